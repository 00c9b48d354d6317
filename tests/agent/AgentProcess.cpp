/*
 * Runs the agent as a child process for tests and talks to it in raw bytes. The constructor writes
 * the token file, start() launches the agent on port 0 and learns the real port from its output,
 * and exchange() then needs only that port.
 */
#include "AgentProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

AgentProcess::AgentProcess(const QStringList& extraArguments) : m_extraArguments(extraArguments)
{
    QFile file(tokenFile());
    if (file.open(QIODevice::WriteOnly)) {
        // Narrowed before the token is written, so the token is never in a file with wider
        // permissions.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(token + '\n');
    }
}

AgentProcess::~AgentProcess()
{
    // Runs before m_dir is destroyed, so the token file outlives the process.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        // Collects the process after kill(); returns at once if it has already ended.
        m_process.waitForFinished(10000);
    }
}

QString AgentProcess::tokenFile() const
{
    return m_dir.filePath(QStringLiteral("token"));
}

bool AgentProcess::start()
{
    QStringList arguments{QStringLiteral("--address"),    QStringLiteral("127.0.0.1"),
                          QStringLiteral("--port"),       QStringLiteral("0"),
                          QStringLiteral("--token-file"), tokenFile()};
    arguments += m_extraArguments;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(ZENTROVA_AGENT), arguments);
    if (!m_process.waitForStarted(30000))
        return false;
    static const QRegularExpression listening(QStringLiteral(R"(listening on 127\.0\.0\.1:(\d+))"));
    QByteArray output;
    // At most 300 waits of 100 ms, about 30 s; an agent that exits early ends the loop sooner.
    for (int i = 0; i < 300 && m_port == 0; ++i) {
        m_process.waitForReadyRead(100);
        output += m_process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch())
            m_port = match.captured(1).toUShort();
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    return m_port != 0;
}

QByteArray exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(20000))
        return {};
    socket.write(request);
    QByteArray reply;
    // The agent answers once and closes: read until the end of the stream.
    for (int i = 0; i < 200 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.waitForReadyRead(100);
        reply += socket.readAll();
    }
    // Takes the bytes that arrived together with the close, which the loop may have left unread.
    reply += socket.readAll();
    return reply;
}
