/*
 * Takes its own readings from /proc/meminfo and statvfs() and compares the agent's document with
 * them: sizes almost exactly, moving figures within a margin. A failed check returns from the
 * function at once, so the later ones are skipped.
 */
#include "MachineFigures.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

namespace {

// The name is matched with a newline before it, so only at the start of a line; the caller puts
// one before the first line for this. Gives -1 when the name is absent.
double meminfoKb(const QByteArray& meminfo, const QByteArray& name)
{
    static const QRegularExpression number(u"^\\s*(\\d+)"_s);
    const qsizetype at = meminfo.indexOf(QByteArray("\n" + name + ":"));
    if (at < 0)
        return -1;
    // The 2 skips the newline and the colon. "MemTotal:  16384000 kB" gives 16384000, which the
    // caller turns into 16000 MB.
    const QByteArray rest = meminfo.mid(at + name.size() + 2, 40);
    return number.match(QString::fromLatin1(rest)).captured(1).toDouble();
}

} // namespace

void checkDescribesThisMachine(const QJsonObject& document)
{
    QCOMPARE(document.value(u"status").toString(), u"online"_s);
    QCOMPARE(document.value(u"hostname").toString(), QHostInfo::localHostName());
    QCOMPARE(document.value(u"load").toArray().size(), 3);
    QVERIFY(QRegularExpression(u"^(\\d+d )?\\d+h$"_s)
                .match(document.value(u"uptime").toString())
                .hasMatch());
    QVERIFY(QRegularExpression(u"^\\d+\\.\\d+$"_s)
                .match(document.value(u"timestamp").toString())
                .hasMatch());

    QFile file(u"/proc/meminfo"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray meminfo = "\n" + file.readAll();
    const double totalMb = meminfoKb(meminfo, "MemTotal") / 1024;
    const double usedMb = totalMb - meminfoKb(meminfo, "MemAvailable") / 1024;
    const QJsonObject ram = document.value(u"ram").toObject();
    QCOMPARE_LE(qAbs(ram.value(u"total_mb").toDouble() - totalMb), 0.1);
    QCOMPARE_LE(qAbs(ram.value(u"used_mb").toDouble() - usedMb), totalMb * 0.1);
    // Compared with the document's own figures, so memory use that moved between the two readings
    // does not matter.
    QCOMPARE_LE(qAbs(ram.value(u"percent").toDouble() -
                     ram.value(u"used_mb").toDouble() / ram.value(u"total_mb").toDouble() * 100),
                0.1);

    struct statvfs fs {};
    QCOMPARE(statvfs("/", &fs), 0);
    const double gib = 1024.0 * 1024 * 1024;
    const double totalGb = double(fs.f_blocks) * double(fs.f_frsize) / gib;
    const double usedGb = double(fs.f_blocks - fs.f_bfree) * double(fs.f_frsize) / gib;
    // f_bavail leaves out blocks reserved for root, which f_bfree includes, so used and free may
    // not add up to the total. With 100 GB in all, 40 free and 35 available, used is 60 and the
    // percentage 60 / 95, about 63.
    const double freeGb = double(fs.f_bavail) * double(fs.f_frsize) / gib;
    // 10 GB on a 500 GB disk, 1 GB on one of 50 GB or less.
    const double slack = qMax(1.0, totalGb * 0.02); // builds beside us write to the same disk
    const QJsonObject disk = document.value(u"disk").toObject();
    QCOMPARE_LE(qAbs(disk.value(u"total_gb").toDouble() - totalGb), 0.01);
    QCOMPARE_LE(qAbs(disk.value(u"used_gb").toDouble() - usedGb), slack);
    QCOMPARE_LE(qAbs(disk.value(u"free_gb").toDouble() - freeGb), slack);
    QCOMPARE_LE(qAbs(disk.value(u"percent").toDouble() - usedGb / (usedGb + freeGb) * 100), 3.0);
}
