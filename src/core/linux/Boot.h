#pragma once

#include <QByteArray>
#include <QtGlobal>

// The current boot of the machine: the kernel's id for it, which changes at every start, and
// the time since it began.
namespace Boot {

// Reads <systemRoot>/proc/sys/kernel/random/boot_id; empty when it cannot be read or is not
// an id.
[[nodiscard]] QByteArray id(const QByteArray& systemRoot);

// Milliseconds since the boot, suspended time included (so a stretch of sleep keeps its
// length on the memory chart instead of vanishing).
[[nodiscard]] qint64 clockMs();

} // namespace Boot
