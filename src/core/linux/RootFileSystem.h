#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The file-system type of "/" (ext4, btrfs, ...), as the disk's caption names it.
namespace RootFileSystem {

// From the text of /proc/self/mountinfo: the type of the mount that "/" shows now (the last
// one mounted there), in capitals; empty when none is listed.
[[nodiscard]] QString typeFromMountInfo(QByteArrayView mountInfo);

// Reads <systemRoot>/proc/self/mountinfo; empty when it cannot be read.
[[nodiscard]] QString read(const QByteArray& systemRoot);

} // namespace RootFileSystem
