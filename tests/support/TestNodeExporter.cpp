/*
 * Runs the real node exporter as a child process and points clients at its metrics page. The port
 * comes from its log through ListeningProcess, so metricsUrl() is of use only after start()
 * returned true.
 */
#include "TestNodeExporter.h"

#include "ListeningProcess.h"

#include <QFileInfo>

bool TestNodeExporter::installed()
{
    return QFileInfo(QString::fromLatin1(binary)).isExecutable();
}

bool TestNodeExporter::start()
{
    // A second start() replaces the running exporter, since a QProcess runs one program at a time.
    stop();
    m_error.clear();
    // Port 0: the exporter takes a free port and logs which.
    m_process.setProgram(QString::fromLatin1(binary));
    // The defaults are switched off first, so just the collectors named here report.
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
    m_port = ListeningProcess::start(m_process, QStringLiteral("the exporter"), 10000, m_error);
    return m_port != 0;
}

void TestNodeExporter::stop()
{
    ListeningProcess::stop(m_process, 5000);
}

QUrl TestNodeExporter::metricsUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(m_port));
}
