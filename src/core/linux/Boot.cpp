/*
 * Reads the kernel's boot id, checking its form, and the boot clock in milliseconds.
 */
#include "Boot.h"

#include <QFile>
#include <QUuid>
#include <chrono>
#include <ctime>

namespace Boot {

QByteArray id(const QByteArray& systemRoot)
{
    QByteArray path = systemRoot;
    if (!path.endsWith('/'))
        path += '/';
    QFile file(QString::fromLocal8Bit(path + "proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A UUID's text is 36 characters, so 64 bytes hold it with its newline, which must go before
    // the comparison and the return.
    const QByteArray text = file.read(64).trimmed();
    return QUuid::fromString(QLatin1String(text)).isNull() ? QByteArray() : text;
}

qint64 clockMs()
{
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) // older kernels: the monotonic clock
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Part milliseconds are cut off: 12 s and 345,678,901 ns give 12345.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace Boot
