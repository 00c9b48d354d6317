#include "TestNodeExporter.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

bool TestNodeExporter::installed()
{
    return QFileInfo(QString::fromLatin1(binary)).isExecutable();
}

bool TestNodeExporter::start()
{
    stop();
    m_error.clear();
    // Port 0: the exporter takes a free port and logs which.
    m_process.setProgram(QString::fromLatin1(binary));
    m_process.setArguments({
        QStringLiteral("--web.listen-address=127.0.0.1:0"),
        QStringLiteral("--collector.disable-defaults"),
        QStringLiteral("--collector.uname"),
        QStringLiteral("--collector.meminfo"),
        QStringLiteral("--collector.loadavg"),
        QStringLiteral("--collector.filesystem"),
        QStringLiteral("--collector.time"),
        QStringLiteral("--collector.stat"),
    });
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("the exporter did not start: ") + m_process.errorString();
        return false;
    }
    static const QRegularExpression listening(
        QStringLiteral(R"(msg="Listening on" address=127\.0\.0\.1:(\d+))"));
    QByteArray log;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        log += m_process.readAll();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
    }
    m_error = QStringLiteral("the exporter did not listen: ") + QString::fromUtf8(log.right(2000));
    stop();
    return false;
}

void TestNodeExporter::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QUrl TestNodeExporter::metricsUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(m_port));
}
