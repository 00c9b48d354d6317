#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A system tree for tests and screenshots: /proc/meminfo with chosen figures, a harmless
// drop_caches, and processes made of statm and exe entries. A process listed here is only
// ever signalled by pid, so give it the pid of a real child when a test ends it.
class FixtureSystem {
public:
    FixtureSystem(double ramPercent = 50, double swapGB = 0, double totalGB = 16);

    void setMemory(double ramPercent, double swapGB, double totalGB = 16);
    // Exact figures, for tests at a threshold.
    void setMemoryKb(qint64 totalKb, qint64 availableKb, qint64 swapUsedKb);
    void addProcess(qint64 pid, double memMB, const QString& executable);
    void removeProcess(qint64 pid);
    [[nodiscard]] QByteArray root() const;

private:
    void write(const QString& relative, const QByteArray& content);
    QTemporaryDir m_dir;
};
