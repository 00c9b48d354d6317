#include "TestPrometheus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

bool TestPrometheus::installed()
{
    return QFileInfo(QString::fromLatin1(binary)).isExecutable();
}

bool TestPrometheus::start(const QStringList& targets)
{
    stop();
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QStringList quoted;
    for (const QString& target : targets)
        quoted.append(u'\'' + target + u'\'');
    QFile config(m_dir.filePath(QStringLiteral("prometheus.yml")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the configuration");
        return false;
    }
    config.write("global:\n"
                 "  scrape_interval: 1s\n"
                 "  scrape_timeout: 1s\n"
                 "scrape_configs:\n"
                 "  - job_name: node\n"
                 "    static_configs:\n"
                 "      - targets: [" +
                 quoted.join(QStringLiteral(", ")).toUtf8() + "]\n");
    config.close();
    // Port 0: the server takes a free port and logs which.
    m_process.setProgram(QString::fromLatin1(binary));
    m_process.setArguments({
        QStringLiteral("--config.file=") + config.fileName(),
        QStringLiteral("--storage.tsdb.path=") + m_dir.filePath(QStringLiteral("data")),
        QStringLiteral("--web.listen-address=127.0.0.1:0"),
        QStringLiteral("--log.level=info"),
    });
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("prometheus did not start: ") + m_process.errorString();
        return false;
    }
    static const QRegularExpression listening(
        QStringLiteral(R"(msg="Listening on" address=127\.0\.0\.1:(\d+))"));
    QByteArray log;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        log += m_process.readAll();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
    }
    m_error = QStringLiteral("prometheus did not listen: ") + QString::fromUtf8(log.right(2000));
    stop();
    return false;
}

void TestPrometheus::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString TestPrometheus::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}
