// The cost of the local sample that runs on the GUI thread every 4 seconds.
#include "AppState.h"
#include "MemoryHistoryFile.h"
#include "SystemTelemetry.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

static void fetchLocalStats(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SystemTelemetry::shared().fetchLocalStats());
}
BENCHMARK(fetchLocalStats)->Unit(benchmark::kMicrosecond);

// A ZFS host: its arcstats table is read and parsed at every sample too.
static void fetchLocalStatsZfs(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SystemTelemetry::shared().fetchLocalStats(ZFS_FIXTURE));
}
BENCHMARK(fetchLocalStatsZfs)->Unit(benchmark::kMicrosecond);

// What the running instance writes every 5 minutes and at quit: a full ring.
static void encodeHistory(benchmark::State& state)
{
    MemoryHistory history;
    for (std::size_t i = 0; i < MemoryHistory::capacity; ++i)
        history.append(50.0, 0.5, qint64(i) * 4000);
    const QByteArray bootId = "5c35d991-e7e4-43d7-ac08-cc8d46cba7b9";
    for (auto _ : state)
        benchmark::DoNotOptimize(MemoryHistoryFile::encode(history, {900'000, 0}, bootId));
    state.counters["bytes"] =
        double(MemoryHistoryFile::encode(history, {900'000, 0}, bootId).size());
}
BENCHMARK(encodeHistory)->Unit(benchmark::kMicrosecond);

static void refreshLocal(benchmark::State& state)
{
    AppState store;
    for (auto _ : state)
        store.refreshLocal();
}
BENCHMARK(refreshLocal)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // never touch the user's settings
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
