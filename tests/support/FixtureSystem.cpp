/*
 * Builds a small imitation of /proc inside a temporary directory, which goes away with the object.
 * The constructor makes the folders and the empty drop_caches first, then every later call
 * rewrites whole files below the same root, so figures can change while a reader is running.
 * Callers hand root() to the code under test in place of the real filesystem root.
 */
#include "FixtureSystem.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

FixtureSystem::FixtureSystem(double ramPercent, double swapGB, double totalGB)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("proc/sys/vm"));
    write(QStringLiteral("proc/sys/vm/drop_caches"), {});
    setMemory(ramPercent, swapGB, totalGB);
}

void FixtureSystem::setMemory(double ramPercent, double swapGB, double totalGB)
{
    // Works in kB as meminfo does: 16 GB becomes 16777216 kB, and 50 percent used leaves 8388608
    // kB available.
    const auto totalKb = qint64(totalGB * 1024 * 1024);
    setMemoryKb(totalKb, qint64(double(totalKb) * (1.0 - ramPercent / 100.0)),
                qint64(swapGB * 1024 * 1024));
}

void FixtureSystem::setMemoryKb(qint64 totalKb, qint64 availableKb, qint64 swapUsedKb)
{
    const qint64 swapTotalKb = 4 * 1024 * 1024;
    // Swap is always 4194304 kB in total, so swapUsedKb must not exceed that or SwapFree turns
    // negative.
    const qint64 swapFreeKb = swapTotalKb - swapUsedKb;
    write(QStringLiteral("proc/meminfo"),
          "MemTotal: " + QByteArray::number(totalKb) +
              " kB\nMemFree: 524288 kB\nMemAvailable: " + QByteArray::number(availableKb) +
              " kB\nInactive(anon): 20480 kB\nInactive(file): 40960 kB\n" +
              "SwapTotal: " + QByteArray::number(swapTotalKb) +
              " kB\nSwapFree: " + QByteArray::number(swapFreeKb) + " kB\n");
}

void FixtureSystem::addProcess(qint64 pid, double memMB, const QString& executable)
{
    const QString dir = QStringLiteral("proc/%1").arg(pid);
    QDir(m_dir.path()).mkpath(dir);
    // statm counts pages, not bytes: 100 MB with 4096-byte pages gives 25600, written as the
    // second (resident) field.
    const auto pages = qint64(memMB * 1024 * 1024 / double(sysconf(_SC_PAGESIZE)));
    write(dir + QStringLiteral("/statm"),
          "900000 " + QByteArray::number(pages) + " 100 10 0 500 0\n");
    // The kernel ends each argument with a NUL, so a lone executable gets one too.
    write(dir + QStringLiteral("/cmdline"), executable.toUtf8() + '\0');
    // The kill buttons check a process's start time before they signal it: a real child's
    // stat is mirrored so that its row can end it; a made-up pid gets a stat of its own.
    QFile real(QStringLiteral("/proc/%1/stat").arg(pid));
    // The made-up name is cut to 15 bytes, the kernel's own limit, and 4242 sits in field 22, the
    // start time.
    write(dir + QStringLiteral("/stat"),
          real.open(QIODevice::ReadOnly)
              ? real.readAll()
              : QByteArray::number(pid) + " (" + executable.section(u'/', -1).toUtf8().left(15) +
                    ") S 1 1 1 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 4242 0 0\n");
}

void FixtureSystem::removeProcess(qint64 pid)
{
    QDir(m_dir.filePath(QStringLiteral("proc/%1").arg(pid))).removeRecursively();
}

QByteArray FixtureSystem::root() const
{
    return QFile::encodeName(m_dir.path());
}

void FixtureSystem::write(const QString& relative, const QByteArray& content)
{
    QFile file(m_dir.filePath(relative));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}
