// A node exporter's page: the reading of a real one (the fixture, taken from Debian's exporter),
// whole and keeping only the figures the app uses, and one direct poll of a live exporter on
// loopback as the app makes it (the app's CPU only; skipped when the exporter is not installed).
#include "NodeCollector.h"
#include "NodeMetrics.h"
#include "PromText.h"
#include "TestNodeExporter.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
