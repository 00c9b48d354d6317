/*
 * Starts a server process and learns its port by reading its log, since the system picks the port
 * only at launch. A failed start leaves the process stopped and returns 0, which no listening
 * server can have as its port.
 */
#include "ListeningProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace ListeningProcess {

quint16 start(QProcess& process, const QString& name, int waitMs, QString& error)
{
    // The log may go to either output stream, so both are read as one.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(5000)) {
        error = name + QStringLiteral(" did not start: ") + process.errorString();
        return 0;
    }
    static const QRegularExpression listening(
        QStringLiteral(R"(msg="Listening on" address=127\.0\.0\.1:(\d+))"));
    // Output is gathered across reads because the line can arrive in pieces.
    QByteArray log;
    const QDeadlineTimer deadline(waitMs);
    // A process that exits early ends the wait before the deadline.
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        log += process.readAll();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    error = name + QStringLiteral(" did not listen: ") + QString::fromUtf8(log.right(2000));
    stop(process, 5000);
    return 0;
}

void stop(QProcess& process, int waitMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace ListeningProcess
