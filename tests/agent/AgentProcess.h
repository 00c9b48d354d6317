#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// zentrova-agent started by a test on a loopback port the system picks, with a token file of
// its own (mode 0600) in a temporary directory.
class AgentProcess {
public:
    static inline const QByteArray token = "7f3a9c0e5b1d4f2a8e6c0b9d7a5f3e1c";

    explicit AgentProcess(const QStringList& extraArguments = {});
    ~AgentProcess();

    // True once the agent has said where it listens (waits generously).
    [[nodiscard]] bool start();
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QProcess& process() { return m_process; }
    [[nodiscard]] QString tokenFile() const;

private:
    QTemporaryDir m_dir;
    QStringList m_extraArguments;
    QProcess m_process;
    quint16 m_port = 0;
};

// Sends raw bytes on one connection and returns everything the agent sent back before it
// closed the connection (empty on failure).
QByteArray exchange(quint16 port, const QByteArray& request);
