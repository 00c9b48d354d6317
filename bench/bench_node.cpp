// A node exporter's page: the reading of a real one (the fixture, taken from Debian's exporter),
// whole and keeping only the figures the app uses, and one direct poll of a live exporter on
// loopback as the app makes it (the app's CPU only; skipped when the exporter is not installed);
// polls through Prometheus; and, printed last, one poll of 50 servers through Prometheus beside
// 5 SSH polls with fresh logins (the SSH side needs root for the test sshd's account).
#include "NodeCollector.h"
#include "NodeMetrics.h"
#include "PromCollector.h"
#include "PromText.h"
#include "SshCollector.h"
#include "TestNodeExporter.h"
#include "TestPrometheus.h"
#include "TestSshServer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

QByteArray page()
{
    QFile file(QStringLiteral(NODE_PAGE));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void parseWholePage(benchmark::State& state)
{
    const QByteArray text = page();
    for (auto _ : state) {
        PromText::Parsed parsed = PromText::parse(text);
        benchmark::DoNotOptimize(parsed);
        if (!parsed.ok())
            state.SkipWithError("the fixture page was refused");
    }
    state.counters["lines"] = double(text.count('\n'));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(parseWholePage)->Unit(benchmark::kMicrosecond);

void parseNodeFigures(benchmark::State& state)
{
    const QByteArray text = page();
    for (auto _ : state) {
        PromText::Parsed parsed = PromText::parse(text, &NodeMetrics::names());
        std::optional<VpsTelemetry> telemetry = NodeMetrics::telemetry(parsed.samples, 0);
        benchmark::DoNotOptimize(telemetry);
        if (!telemetry)
            state.SkipWithError("no figures in the fixture page");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(parseNodeFigures)->Unit(benchmark::kMicrosecond);

void pollDirect(benchmark::State& state)
{
    if (!TestNodeExporter::installed()) {
        state.SkipWithError("prometheus-node-exporter is not installed");
        return;
    }
    TestNodeExporter exporter;
    if (!exporter.start()) {
        state.SkipWithError(qPrintable(exporter.error()));
        return;
    }
    QNetworkAccessManager network;
    VpsServerConfig server;
    server.connectionType = ServerConnectionType::node;
    server.urlString = exporter.metricsUrl().toString();
    for (auto _ : state) {
        NodeCollector::Result result = QCoro::waitFor(NodeCollector::fetch(network, server));
        if (!result.telemetry)
            state.SkipWithError("the poll failed");
    }
}
// The process's CPU per poll: the app's share, the exporter is another process.
BENCHMARK(pollDirect)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

QList<VpsServerConfig> promServers(const QString& url, const QStringList& instances)
{
    QList<VpsServerConfig> servers;
    for (const QString& instance : instances) {
        VpsServerConfig server;
        server.connectionType = ServerConnectionType::prometheus;
        server.urlString = url;
        server.host = instance;
        servers.append(server);
    }
    return servers;
}

void runPolls(benchmark::State& state, QNetworkAccessManager& network,
              const QList<VpsServerConfig>& servers)
{
    for (auto _ : state) {
        const QList<PromCollector::Result> results =
            QCoro::waitFor(PromCollector::poll(network, servers));
        for (const PromCollector::Result& result : results) {
            if (!result.telemetry) {
                state.SkipWithError("a server had no figures");
                return;
            }
        }
    }
    state.counters["servers"] = double(servers.size());
}

// Two real node exporters scraped every second by Debian's prometheus; every figure of both in
// one query each.
void pollThroughPrometheus2(benchmark::State& state)
{
    if (!TestNodeExporter::installed() || !TestPrometheus::installed()) {
        state.SkipWithError("prometheus or prometheus-node-exporter is not installed");
        return;
    }
    TestNodeExporter first;
    TestNodeExporter second;
    if (!first.start() || !second.start()) {
        state.SkipWithError("the exporters did not start");
        return;
    }
    const QStringList instances{QStringLiteral("127.0.0.1:%1").arg(first.port()),
                                QStringLiteral("127.0.0.1:%1").arg(second.port())};
    TestPrometheus prometheus;
    if (!prometheus.start(instances)) {
        state.SkipWithError(qPrintable(prometheus.error()));
        return;
    }
    QNetworkAccessManager network;
    const QList<VpsServerConfig> servers = promServers(prometheus.url(), instances);
    // Until both have been scraped.
    const QDeadlineTimer deadline(30000);
    for (;;) {
        const QList<PromCollector::Result> results =
            QCoro::waitFor(PromCollector::poll(network, servers));
        if (results[0].telemetry && results[1].telemetry)
            break;
        if (deadline.hasExpired()) {
            state.SkipWithError("prometheus did not scrape the exporters");
            return;
        }
        QThread::msleep(200);
    }
    runPolls(state, network, servers);
}
BENCHMARK(pollThroughPrometheus2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Fifty servers: the answers of a Prometheus server in its API's JSON form, served from files by
// another process (python3's http.server, which ignores the query), one series per server in
// every answer.
class FiftyAnswers {
public:
    FiftyAnswers()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("api/v1"));
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        QByteArray series;
        QByteArray targets;
        for (int i = 0; i < 50; ++i) {
            const QByteArray instance = "10.0." + QByteArray::number(i / 200) + '.' +
                                        QByteArray::number(i % 200 + 10) + ":9100";
            m_instances.append(QString::fromLatin1(instance));
            const QByteArray sep = i ? "," : "";
            series += sep + "{\"metric\":{\"instance\":\"" + instance +
                      "\",\"job\":\"node\",\"nodename\":\"host-" + QByteArray::number(i) +
                      "\",\"device\":\"/dev/vda1\",\"fstype\":\"ext4\",\"mountpoint\":\"/\"},"
                      "\"value\":[" +
                      QByteArray::number(now, 'f', 3) + ",\"" + QByteArray::number(now, 'f', 3) +
                      "\"]}";
            targets += sep + "{\"labels\":{\"instance\":\"" + instance +
                       "\"},\"scrapeInterval\":\"15s\",\"health\":\"up\"}";
        }
        QFile query(m_dir.filePath(QStringLiteral("api/v1/query")));
        QFile target(m_dir.filePath(QStringLiteral("api/v1/targets")));
        if (!query.open(QIODevice::WriteOnly) || !target.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write the answers");
            return;
        }
        query.write("{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[" +
                    series + "]}}");
        target.write("{\"status\":\"success\",\"data\":{\"activeTargets\":[" + targets +
                     "],\"droppedTargets\":[]}}");
        query.close();
        target.close();

        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("python3"),
                       {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                        QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--directory"), m_dir.path()});
        static const QRegularExpression serving(QStringLiteral(R"(port (\d+))"));
        QByteArray log;
        const QDeadlineTimer deadline(10000);
        while (!m_port && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
            m_server.waitForReadyRead(100);
            log += m_server.readAll();
            const QRegularExpressionMatch match = serving.match(QString::fromUtf8(log));
            if (match.hasMatch())
                m_port = quint16(match.captured(1).toUInt());
        }
        if (!m_port)
            m_error = QStringLiteral("python3's http.server did not start");
    }
    ~FiftyAnswers()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    FiftyAnswers(const FiftyAnswers&) = delete;
    FiftyAnswers& operator=(const FiftyAnswers&) = delete;

    // Empty when the answers are served.
    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] QList<VpsServerConfig> servers() const
    {
        return promServers(QStringLiteral("http://127.0.0.1:%1").arg(m_port), m_instances);
    }

private:
    QTemporaryDir m_dir;
    QStringList m_instances;
    QProcess m_server;
    quint16 m_port = 0;
    QString m_error;
};

void pollThroughPrometheus50(benchmark::State& state)
{
    FiftyAnswers answers;
    if (!answers.error().isEmpty()) {
        state.SkipWithError(qPrintable(answers.error()));
        return;
    }
    QNetworkAccessManager network;
    runPolls(state, network, answers.servers());
}
BENCHMARK(pollThroughPrometheus50)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// CPU time of this process and of its ended, reaped children (the ssh clients it ran), in ms.
// Servers started here (sshd and its sessions, the answers' http.server) still run, so they are
// not counted: they stand for the remote side.
double ownCpuMs()
{
    double ms = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        ms += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    }
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The aim of reading a fleet through Prometheus: one poll of 50 servers through it costs the
// desktop less CPU than 5 SSH polls, each a fresh login as to 5 different servers (key login,
// the ssh client included, the sshd not: it is the servers' side).
void prometheusBesideSsh(int rounds)
{
    std::printf("CPU of the desktop side per poll round, median of %d rounds\n", rounds);
    FiftyAnswers answers;
    double prometheusMs = -1;
    if (!answers.error().isEmpty()) {
        std::printf("  50 servers through Prometheus: skipped, %s\n", qPrintable(answers.error()));
    } else {
        QNetworkAccessManager network;
        const QList<VpsServerConfig> servers = answers.servers();
        bool ok = true;
        std::vector<double> cpu;
        for (int i = 0; i <= rounds; ++i) {
            const double before = ownCpuMs();
            const QList<PromCollector::Result> results =
                QCoro::waitFor(PromCollector::poll(network, servers));
            if (i > 0) // the first opens the connections
                cpu.push_back(ownCpuMs() - before);
            for (const PromCollector::Result& result : results)
                ok = ok && result.telemetry.has_value();
        }
        prometheusMs = median(cpu);
        std::printf("  50 servers through Prometheus (one poll):  %7.2f ms%s\n", prometheusMs,
                    ok ? "" : " (SOME SERVERS FAILED)");
    }

    TestSshServer sshd;
    if (!sshd.unavailableReason().isEmpty()) {
        std::printf("  5 SSH polls: skipped, %s\n", qPrintable(sshd.unavailableReason()));
        return;
    }
    VpsServerConfig server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = sshd.port();
    server.user = TestSshServer::account;
    server.authType = QStringLiteral("key");
    server.keyPath = sshd.clientKey();
    SshOptions fresh;
    fresh.program = sshd.sshWrapper();
    fresh.shareConnection = false;
    bool ok = true;
    std::vector<double> cpu;
    for (int i = 0; i < rounds; ++i) {
        const double before = ownCpuMs();
        for (int poll = 0; poll < 5; ++poll)
            ok = QCoro::waitFor(SshCollector::fetch(server, fresh)).telemetry.has_value() && ok;
        cpu.push_back(ownCpuMs() - before);
    }
    const double sshMs = median(cpu);
    std::printf("  5 SSH polls, fresh logins (ssh included):  %7.2f ms%s\n", sshMs,
                ok ? "" : " (SOME POLLS FAILED)");
    if (prometheusMs >= 0 && sshMs > 0)
        std::printf("  Prometheus (50) / SSH (5):                 %7.2fx\n", prometheusMs / sshMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool short_ = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0)
            short_ = std::atof(argv[i] + 21) < 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Enough rounds for a steady median, few enough for the short run.
    prometheusBesideSsh(short_ ? 3 : 10);
    return 0;
}
