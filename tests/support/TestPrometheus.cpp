/*
 * Runs a real Prometheus server against a configuration written afresh at each start. The
 * configuration and the data share one temporary folder, so a restart of the same object finds its
 * earlier data, and the folder goes when the object does. url() holds good only after start()
 * returned true.
 */
#include "TestPrometheus.h"

#include "ListeningProcess.h"

#include <QFile>
#include <QFileInfo>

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
    // Closing flushes the text to disk before the server reads it.
    config.close();
    // Port 0: the server takes a free port and logs which.
    m_process.setProgram(QString::fromLatin1(binary));
    m_process.setArguments({
        QStringLiteral("--config.file=") + config.fileName(),
        QStringLiteral("--storage.tsdb.path=") + m_dir.filePath(QStringLiteral("data")),
        QStringLiteral("--web.listen-address=127.0.0.1:0"),
        QStringLiteral("--log.level=info"),
    });
    // A port of 0 means failure, with the reason already in m_error.
    m_port = ListeningProcess::start(m_process, QStringLiteral("prometheus"), 20000, m_error);
    return m_port != 0;
}

void TestPrometheus::stop()
{
    ListeningProcess::stop(m_process, 10000);
}

QString TestPrometheus::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}
