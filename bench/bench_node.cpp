// A node exporter's page: the reading of a real one (the fixture, taken from Debian's exporter),
// whole and keeping only the figures the app uses, and one direct poll of a live exporter on
// loopback as the app makes it (the app's CPU only; skipped when the exporter is not installed).
#include "NodeCollector.h"
#include "NodeMetrics.h"
#include "PromCollector.h"
#include "PromText.h"
#include "TestNodeExporter.h"
#include "TestPrometheus.h"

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
#include <benchmark/benchmark.h>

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
void pollThroughPrometheus50(benchmark::State& state)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("api/v1"));
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    QStringList instances;
    QByteArray series;
    QByteArray targets;
    for (int i = 0; i < 50; ++i) {
        const QByteArray instance = "10.0." + QByteArray::number(i / 200) + '.' +
                                    QByteArray::number(i % 200 + 10) + ":9100";
        instances.append(QString::fromLatin1(instance));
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
    QFile query(dir.filePath(QStringLiteral("api/v1/query")));
    QFile target(dir.filePath(QStringLiteral("api/v1/targets")));
    if (!query.open(QIODevice::WriteOnly) || !target.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the answers");
        return;
    }
    query.write("{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[" +
                series + "]}}");
    target.write("{\"status\":\"success\",\"data\":{\"activeTargets\":[" + targets +
                 "],\"droppedTargets\":[]}}");
    query.close();
    target.close();

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                  QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("--directory"), dir.path()});
    static const QRegularExpression serving(QStringLiteral(R"(port (\d+))"));
    QByteArray log;
    quint16 port = 0;
    const QDeadlineTimer deadline(10000);
    while (!port && !deadline.hasExpired() && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(100);
        log += server.readAll();
        const QRegularExpressionMatch match = serving.match(QString::fromUtf8(log));
        if (match.hasMatch())
            port = quint16(match.captured(1).toUInt());
    }
    if (!port) {
        state.SkipWithError("python3's http.server did not start");
        return;
    }
    QNetworkAccessManager network;
    runPolls(state, network,
             promServers(QStringLiteral("http://127.0.0.1:%1").arg(port), instances));
    server.terminate();
    server.waitForFinished(5000);
}
BENCHMARK(pollThroughPrometheus50)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
