// The cost of the local sample that runs on the GUI thread every 4 seconds.
#include "AppState.h"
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
