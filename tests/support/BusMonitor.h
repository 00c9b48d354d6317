#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

// dbus-monitor on the session bus of the given environment, for the messages that match the
// given rules ("type='method_call',member='…'"). What it printed is kept; it ends with the object.
class BusMonitor final {
public:
    BusMonitor(const QProcessEnvironment& env, const QStringList& rules)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("dbus-monitor"),
                        QStringList{QStringLiteral("--session")} + rules);
    }
    ~BusMonitor()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // Waits until the monitor listens: it announces its own name once it does.
    [[nodiscard]] bool waitUntilListening(int waitMs)
    {
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return saw("NameAcquired") || saw("NameLost"); }, waitMs);
    }
    // Whether what it printed so far holds the text.
    [[nodiscard]] bool saw(const QByteArray& text)
    {
        m_seen += m_process.readAllStandardOutput();
        return m_seen.contains(text);
    }
    [[nodiscard]] const QByteArray& seen() const { return m_seen; }

private:
    QProcess m_process;
    QByteArray m_seen;
};
