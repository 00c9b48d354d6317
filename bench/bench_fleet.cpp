// Fifty servers watched at once for a while (five minutes unless told): half of them names of
// the same local sshd (key login), half loopback HTTP agents. Prints the program's own CPU time
// per round of polls (every server once), the ssh clients' CPU beside it, and the memory the
// program holds. The sshd needs root; without it all fifty are HTTP agents.
//
//   bench_fleet [--duration-seconds=300] [--benchmark_min_time=X --idle-seconds=N]
// A short run (min time under 1 s, as in CI) lasts --idle-seconds instead (10 s unless told).
#include "AppState.h"
#include "ServerListJson.h"
#include "TestHttpServer.h"
#include "TestSshServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

// With RUSAGE_CHILDREN this covers children that have ended and been waited for; a running one
// adds nothing yet.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory of this process, or -1 when it can't be read. From "VmRSS:   51200 kB" the
// label's 6 characters are cut, the blanks trimmed, and the first word, 51200, is taken.
long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Keeps Qt's standard paths away from the user's own files, so it is set before any path is
    // asked for.
    QStandardPaths::setTestModeEnabled(true);
    double seconds = 300;
    bool shortRun = false;
    double idleSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg.startsWith("--benchmark_min_time="))
            shortRun = std::atof(argv[i] + 21) < 1.0;
        else if (arg.startsWith("--idle-seconds="))
            idleSeconds = std::atof(argv[i] + 15);
        else if (arg.startsWith("--duration-seconds="))
            seconds = std::atof(argv[i] + 19);
    }
    // Decided after all arguments are read, so their order doesn't matter; a short run also
    // overrides --duration-seconds.
    if (shortRun)
        seconds = idleSeconds;

    // Declared before the store, so the directory is removed after the store is gone.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    TestSshServer sshd;
    // An empty reason means the sshd can be used.
    const bool withSsh = sshd.unavailableReason().isEmpty();
    if (!withSsh)
        std::printf("no sshd (%s): all fifty servers are HTTP agents\n",
                    qPrintable(sshd.unavailableReason()));
    // Five agents share the HTTP servers: 25 odd indexes give each agent five of them, all fifty
    // give each ten.
    TestHttpServer agents[5];
    const QByteArray body =
        R"({"status":"online","hostname":"agent","ram":{"total_mb":4000,"used_mb":1200},)"
        R"("load":[0.4,0.3,0.2],"uptime":"3d 4h","disk":{"total_gb":40,"used_gb":12}})";
    for (TestHttpServer& agent : agents)
        agent.route("/stats", {200, body});

    QList<VpsServerConfig> servers;
    for (int i = 0; i < 50; ++i) {
        VpsServerConfig server;
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("server-%1").arg(i, 2, 10, QLatin1Char('0'));
        // Even indexes go to sshd, odd ones to the agents: server-06 is SSH, server-07 is HTTP on
        // agents[2].
        if (withSsh && i % 2 == 0) {
            server.host = QStringLiteral("127.0.0.1");
            server.port = sshd.port();
            server.user = TestSshServer::account;
            server.authType = QStringLiteral("key");
            server.keyPath = sshd.clientKey();
        } else {
            server.connectionType = ServerConnectionType::http;
            server.urlString = agents[i % 5].url().toString() + QStringLiteral("/stats");
        }
        servers.append(server);
    }
    {
        // The block ends the QSettings object, which writes the list to disk before AppState is
        // built below and reads its servers.
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        settings.setValue(AppState::serversStorageKey, ServerListJson::encode(servers));
    }

    QTemporaryDir scripts;
    AppState::Environment environment;
    environment.ssh.program = withSsh ? sshd.sshWrapper() : QStringLiteral("/usr/bin/ssh");
    environment.ssh.askpassDirectory = scripts.path();
    // Both baselines are taken right before the store is built, so setting up the test servers and
    // the list isn't charged to it.
    const long rssBefore = rssKiB();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    AppState state(environment);
    int polls = 0;
    int failures = 0;
    // Counts each finished poll, answered or not; failures are a part of polls, not an addition to
    // it.
    QObject::connect(&state.fleetPoller(), &FleetPoller::polled,
                     [&](const VpsServerConfig&, bool answered, const QString&) {
                         ++polls;
                         failures += answered ? 0 : 1;
                     });
    // The loop below runs until this timer quits it. Fractions of a second count: 0.5 becomes 500
    // ms.
    QTimer::singleShot(int(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    // Read while the store still exists, so the memory at the end includes it and its teardown
    // isn't in the CPU time.
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const long rssAfter = rssKiB();
    // Has no baseline, unlike the program's own CPU: it covers every child reaped since the start,
    // and clients still running are left out.
    const double children = cpuSeconds(RUSAGE_CHILDREN);
    // A round is one poll of each of the other 49 servers, so 490 polls are 10 rounds. The result
    // may be a fraction.
    const double rounds = double(polls) / 49.0; // the active server polls itself
    std::printf("fleet of 50 (%s) for %.0f s: %d polls of the others (%d failed), %.1f rounds\n",
                withSsh ? "25 ssh + 25 http" : "50 http", seconds, polls, failures, rounds);
    // A run too short for a single poll has 0 rounds and prints 0.0 instead of dividing by it.
    std::printf("  app CPU: %.3f s in all, %.1f ms per round of 50 servers\n", cpu,
                rounds > 0 ? cpu * 1000 / rounds : 0.0);
    std::printf("  ssh clients' CPU (ended ones): %.3f s\n", children);
    std::printf("  RSS: %ld KiB before the store, %ld KiB at the end\n", rssBefore, rssAfter);
    QFile::remove(AppState::settingsPath());
    return 0;
}
