/*
 * Turns the ring of samples into bytes stamped with wall-clock times, turns such bytes back into
 * samples on the current monotonic clock, and moves the bytes to and from disk. Encoding and
 * decoding must go through the fields in the same order, since nothing in the data names them.
 * Decoding trusts no field unchecked: one bad value drops everything, while samples that are
 * merely too old are skipped one by one.
 */
#include "MemoryHistoryFile.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

namespace MemoryHistoryFile {
namespace {

constexpr quint32 magic = 0x5a4d4831; // "ZMH1"
constexpr quint8 afterGapFlag = 1;
constexpr qint64 largestFile = 64 * 1024;

void prepare(QDataStream& stream)
{
    // These settings fix the byte layout for both directions; changing one makes files already
    // written unreadable.
    stream.setVersion(QDataStream::Qt_6_0);
    stream.setByteOrder(QDataStream::LittleEndian);
    // Percent and gigabytes need no more than a float's precision: it keeps the file small.
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

double finiteOrGap(float value)
{
    return std::isfinite(value) ? double(value) : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

QByteArray encode(const MemoryHistory& history, Clocks now, const QByteArray& bootId)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    prepare(stream);
    stream << magic << bootId << now.wallMs << quint32(history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        const MemoryHistory::Sample& sample = history.at(i);
        // The sample's age carries over between clocks: at monotonic 50000 and wall 1000000, a
        // sample taken at 42000 is 8000 ms old and is stored as 992000.
        const qint64 wallMs = now.wallMs - (now.monotonicMs - sample.atMs);
        stream << wallMs << float(sample.ramPercent) << float(sample.swapUsedGB)
               << quint8(sample.afterGap ? afterGapFlag : 0);
    }
    return data;
}

std::vector<MemoryHistory::Sample> decode(const QByteArray& data, Clocks now,
                                          const QByteArray& bootId)
{
    QDataStream stream(data);
    prepare(stream);
    quint32 fileMagic = 0;
    QByteArray fileBootId;
    qint64 savedWallMs = 0;
    quint32 count = 0;
    // The marker is read alone, so foreign data is turned away before its bytes are taken for an
    // array length.
    stream >> fileMagic;
    if (stream.status() != QDataStream::Ok || fileMagic != magic)
        return {};
    stream >> fileBootId >> savedWallMs >> count;
    // Another boot restarted the monotonic clock; a save "in the future" means the wall clock
    // went backwards since: neither can be placed on today's time line.
    if (stream.status() != QDataStream::Ok || bootId.isEmpty() || fileBootId != bootId ||
        savedWallMs > now.wallMs || count > MemoryHistory::capacity)
        return {};

    std::vector<MemoryHistory::Sample> samples;
    qint64 previousWallMs = std::numeric_limits<qint64>::min();
    for (quint32 i = 0; i < count; ++i) {
        qint64 wallMs = 0;
        float ram = 0;
        float swap = 0;
        quint8 flags = 0;
        stream >> wallMs >> ram >> swap >> flags;
        // Equal times pass. The check comes before the age test, so samples too old to use must
        // still be in order.
        if (stream.status() != QDataStream::Ok || wallMs < previousWallMs || wallMs > savedWallMs)
            return {};
        previousWallMs = wallMs;
        if (wallMs <= now.wallMs - MemoryHistory::spanMs)
            continue; // older than the chart reaches
        MemoryHistory::Sample sample;
        sample.ramPercent = finiteOrGap(ram);
        sample.swapUsedGB = finiteOrGap(swap);
        // The reverse of encoding: at wall 1003000 and monotonic 53000, the stored 992000 is 11000
        // ms old and lands on 42000 again.
        sample.atMs = now.monotonicMs - (now.wallMs - wallMs);
        sample.afterGap = (flags & afterGapFlag) != 0;
        samples.push_back(sample);
    }
    // Bytes left over mean the count does not match the content.
    if (!stream.atEnd())
        return {};
    return samples;
}

QString defaultPath()
{
    // An unset variable reads as an empty string, which is not absolute, so one test covers both
    // cases.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/zentrova/memory-history");
}

bool save(const QString& path, const QByteArray& data)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The old file is replaced only at commit; after a short write commit is skipped and the old
    // file stays.
    return file.write(data) == data.size() && file.commit();
}

QByteArray load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return {};
    // The limit holds even if the file grew after its size was checked.
    return file.read(largestFile);
}

} // namespace MemoryHistoryFile
