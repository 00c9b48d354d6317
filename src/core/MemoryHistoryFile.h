#pragma once

#include "MemoryHistory.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The memory history kept across restarts: a small binary file (a few kB) holding the ring
// with wall-clock times, the boot it was taken in, and when it was written. Only what is
// younger than 15 minutes comes back, and only in the same boot with a clock that did not go
// backwards; anything else in the file is dropped whole.
namespace MemoryHistoryFile {

// The two clocks at one moment: the history's monotonic one and the wall clock (ms since 1970).
struct Clocks {
    qint64 monotonicMs = 0;
    qint64 wallMs = 0;
};

[[nodiscard]] QByteArray encode(const MemoryHistory& history, Clocks now, const QByteArray& bootId);

// The samples to put back, oldest first, on the monotonic clock of `now`; empty when the data
// is not such a file, comes from another boot, was written "later" than now, or holds nothing
// younger than 15 minutes.
[[nodiscard]] std::vector<MemoryHistory::Sample> decode(const QByteArray& data, Clocks now,
                                                        const QByteArray& bootId);

// $XDG_STATE_HOME/zentrova/memory-history ($HOME/.local/state when that is unset or relative).
[[nodiscard]] QString defaultPath();

// Replaces the file in one step (a reader sees the old or the new file, never half of one);
// false when it could not be written.
bool save(const QString& path, const QByteArray& data);
// The file's bytes, or nothing when it is missing, unreadable or far too large to be ours.
[[nodiscard]] QByteArray load(const QString& path);

} // namespace MemoryHistoryFile
