// One remote poll as the program makes it, beside the least it could cost:
// - over SSH, against a local sshd, next to a bare "ssh … true" with the same options and to a
//   bare ssh running the same remote command, taken in turns so all see the same machine load
//   (key login, then password login);
// - over HTTP, against a loopback agent.
// The sshd needs root (it logs in a test account); without it only the HTTP figures are printed.
#include "HttpCollector.h"
#include "SshCollector.h"
#include "SshOutput.h"
#include "TestHttpServer.h"
#include "TestSshServer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

struct Figures {
    double medianMs = 0;
    double meanMs = 0;
};

Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double v : samples)
        sum += v;
    return {samples[samples.size() / 2], sum / double(samples.size())};
}

double timed(const std::function<bool()>& work, bool& ok)
{
    QElapsedTimer clock;
    clock.start();
    ok = work() && ok;
    return double(clock.nsecsElapsed()) / 1e6;
}

// The collector's options up to the authentication, then the target and "true".
QStringList bareArguments(const TestSshServer& sshd, const QStringList& auth,
                          const QString& command = QStringLiteral("true"))
{
    return QStringList{QStringLiteral("-p"), QString::number(sshd.port()),
                       QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                       QStringLiteral("-o"), QStringLiteral("ConnectTimeout=6"),
                       QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=3"),
                       QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=3"),
                       QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")} +
           auth +
           QStringList{QStringLiteral("--"), TestSshServer::account + QStringLiteral("@127.0.0.1"),
                       command};
}

bool runBare(const TestSshServer& sshd, const QStringList& arguments,
             const QProcessEnvironment& environment)
{
    QProcess ssh;
    ssh.setProcessEnvironment(environment);
    ssh.start(sshd.sshWrapper(), arguments);
    return ssh.waitForFinished(60'000) && ssh.exitCode() == 0;
}

void compareSsh(const TestSshServer& sshd, const char* label, const VpsServerConfig& server,
                const QStringList& auth, const QProcessEnvironment& environment, int rounds)
{
    SshOptions options;
    options.program = sshd.sshWrapper();
    bool pollOk = true;
    bool bareOk = true;
    bool sameOk = true;
    std::vector<double> polls;
    std::vector<double> bares;
    std::vector<double> sames;
    const QStringList arguments = bareArguments(sshd, auth);
    const QStringList sameCommand = bareArguments(sshd, auth, SshOutput::remoteCommand());
    for (int i = 0; i < rounds; ++i) {
        sames.push_back(timed([&] { return runBare(sshd, sameCommand, environment); }, sameOk));
        polls.push_back(timed(
            [&] {
                return QCoro::waitFor(SshCollector::fetch(server, options)).telemetry.has_value();
            },
            pollOk));
        bares.push_back(timed([&] { return runBare(sshd, arguments, environment); }, bareOk));
    }
    // What the remote command itself costs on this machine (the server here), without ssh.
    bool localOk = true;
    std::vector<double> locals;
    for (int i = 0; i < rounds; ++i) {
        locals.push_back(timed(
            [] {
                QProcess shell;
                shell.start(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), SshOutput::remoteCommand()});
                return shell.waitForFinished(60'000) && shell.exitCode() == 0;
            },
            localOk));
    }
    const Figures poll = figures(polls);
    const Figures bare = figures(bares);
    const Figures same = figures(sames);
    const Figures local = figures(locals);
    std::printf("SSH, %s, %d rounds taken in turns%s\n", label, rounds,
                pollOk && bareOk ? "" : " (SOME RUNS FAILED)");
    std::printf("  one poll (fetch and parse):  median %7.1f ms, mean %7.1f ms\n", poll.medianMs,
                poll.meanMs);
    std::printf("  bare ssh ... true:           median %7.1f ms, mean %7.1f ms\n", bare.medianMs,
                bare.meanMs);
    std::printf("  poll / bare:                 %.2fx (median), %.2fx (mean)\n",
                poll.medianMs / bare.medianMs, poll.meanMs / bare.meanMs);
    std::printf("  bare ssh with the same command: median %7.1f ms, mean %7.1f ms%s\n",
                same.medianMs, same.meanMs, sameOk ? "" : " (SOME RUNS FAILED)");
    std::printf("  poll / bare with the command: %.2fx (median), %.2fx (mean)\n",
                poll.medianMs / same.medianMs, poll.meanMs / same.meanMs);
    std::printf("  the remote command alone:    median %7.1f ms (sh -c here, no ssh)%s\n",
                local.medianMs, localOk ? "" : " (SOME RUNS FAILED)");
    std::printf("  poll - bare - command:       %+7.1f ms (median)\n",
                poll.medianMs - bare.medianMs - local.medianMs);
}

// CPU time of every process under this one, the ended ones included: ssh, its master, the sshd
// and its sessions (both ends of the connection run here), in ms.
double descendantsCpuMs()
{
    struct Entry {
        long parent = 0;
        double ticks = 0;
    };
    std::map<long, Entry> all;
    double ownChildren = 0;
    const long self = long(::getpid());
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const long pid = name.toLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the name in parentheses: state, ppid, ..., utime, stime, cutime, cstime.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15)
            continue;
        const double children = fields[13].toDouble() + fields[14].toDouble();
        if (pid == self)
            ownChildren = children;
        else
            all[pid] = {fields[1].toLong(),
                        fields[11].toDouble() + fields[12].toDouble() + children};
    }
    double ticks = ownChildren;
    for (const auto& [pid, entry] : all) {
        long up = entry.parent;
        for (int depth = 0; depth < 64 && up > 1 && up != self; ++depth)
            up = all.contains(up) ? all[up].parent : 0;
        if (up == self)
            ticks += entry.ticks;
    }
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// A poll over the shared connection beside one that logs in afresh, in turns, with the CPU
// time of both ends and the logins the server saw.
void compareShared(const TestSshServer& sshd, const VpsServerConfig& server, int rounds)
{
    SshOptions fresh;
    fresh.program = sshd.sshWrapper();
    SshOptions shared = fresh;
    shared.shareConnection = true;
    bool ok = true;
    std::vector<double> freshWall;
    std::vector<double> sharedWall;
    std::vector<double> freshCpu;
    std::vector<double> sharedCpu;
    int freshLogins = 0;
    int sharedLogins = 0;
    const auto measure = [&](const SshOptions& options, std::vector<double>& wall,
                             std::vector<double>& cpu, int& logins) {
        const int before = sshd.acceptedLogins();
        const double cpuBefore = descendantsCpuMs();
        wall.push_back(timed(
            [&] {
                return QCoro::waitFor(SshCollector::fetch(server, options)).telemetry.has_value();
            },
            ok));
        cpu.push_back(descendantsCpuMs() - cpuBefore);
        logins += sshd.acceptedLogins() - before;
    };
    for (int i = 0; i < rounds; ++i) {
        measure(fresh, freshWall, freshCpu, freshLogins);
        measure(shared, sharedWall, sharedCpu, sharedLogins);
    }
    // The master ends here; what it spent since the last poll is counted with the shared polls.
    const double cpuBefore = descendantsCpuMs();
    SshCollector::endAll();
    sharedCpu.back() += descendantsCpuMs() - cpuBefore;
    const Figures freshW = figures(freshWall);
    const Figures sharedW = figures(sharedWall);
    const Figures freshC = figures(freshCpu);
    const Figures sharedC = figures(sharedCpu);
    std::printf("SSH, password login, fresh login vs shared connection, %d polls each in turns%s\n",
                rounds, ok ? "" : " (SOME POLLS FAILED)");
    std::printf("  fresh:  wall median %7.1f ms, mean %7.1f ms; CPU (both ends) mean %6.1f ms; "
                "logins %d\n",
                freshW.medianMs, freshW.meanMs, freshC.meanMs, freshLogins);
    std::printf("  shared: wall median %7.1f ms, mean %7.1f ms; CPU (both ends) mean %6.1f ms; "
                "logins %d\n",
                sharedW.medianMs, sharedW.meanMs, sharedC.meanMs, sharedLogins);
    std::printf("  shared / fresh: wall %.2fx (median), %.2fx (mean); CPU %.2fx (mean)\n",
                sharedW.medianMs / freshW.medianMs, sharedW.meanMs / freshW.meanMs,
                sharedC.meanMs / freshC.meanMs);
}

void sshFigures(int rounds)
{
    TestSshServer sshd;
    if (!sshd.unavailableReason().isEmpty()) {
        std::printf("SSH: skipped, %s\n", qPrintable(sshd.unavailableReason()));
        return;
    }
    VpsServerConfig server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = sshd.port();
    server.user = TestSshServer::account;

    server.authType = QStringLiteral("key");
    server.keyPath = sshd.clientKey();
    const QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
    compareSsh(sshd, "key login", server,
               {QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-i"),
                sshd.clientKey()},
               plain, rounds);

    // The bare run gets an askpass script of the same kind, written once.
    const QString script = sshd.path(QStringLiteral("bench_askpass.sh"));
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    file.write(SshCollector::askpassScript());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment askpass = plain;
    askpass.insert(QStringLiteral("SSH_ASKPASS"), script);
    askpass.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    askpass.insert(QStringLiteral("DISPLAY"), QStringLiteral("zentrova:0"));
    askpass.insert(QLatin1String(SshCollector::askpassSecretVariable), sshd.password());
    askpass.insert(QLatin1String(SshCollector::askpassParentVariable),
                   QString::number(QCoreApplication::applicationPid()));
    server.authType = QStringLiteral("password");
    server.password = sshd.password();
    compareSsh(sshd, "password login", server,
               {QStringLiteral("-o"), QStringLiteral("BatchMode=no"), QStringLiteral("-o"),
                QStringLiteral("NumberOfPasswordPrompts=1")},
               askpass, rounds);
    compareShared(sshd, server, rounds);
}

void httpFigures(int rounds)
{
    TestHttpServer agent;
    TestHttpServer::Reply reply;
    reply.body = R"({"status":"online","hostname":"agent-1","ram":{"total_mb":4096,"used_mb":1024,
        "percent":25.0},"load":[0.5,0.4,0.3],"uptime":"2d 1h","disk":{"total_gb":80,"used_gb":20,
        "free_gb":60,"percent":25}})";
    agent.route("/stats", reply);
    QNetworkAccessManager network;
    VpsServerConfig server;
    server.connectionType = ServerConnectionType::http;
    server.urlString = agent.url().toString() + QStringLiteral("/stats");
    server.apiKey = QStringLiteral("bench-token");
    bool ok = true;
    std::vector<double> polls;
    for (int i = 0; i < rounds; ++i) {
        polls.push_back(timed(
            [&] { return QCoro::waitFor(HttpCollector::fetch(network, server)).has_value(); }, ok));
    }
    const Figures poll = figures(polls);
    std::printf("HTTP, loopback agent, %d polls%s\n", rounds, ok ? "" : " (SOME POLLS FAILED)");
    std::printf("  one poll (request, answer, decode): median %.3f ms, mean %.3f ms\n",
                poll.medianMs, poll.meanMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A short run (the test script passes a small --benchmark_min_time) takes fewer rounds.
    bool shortRun = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--benchmark_min_time=", 21) == 0)
            shortRun = std::atof(argv[i] + 21) < 1.0;
    }
    sshFigures(shortRun ? 5 : 20);
    httpFigures(shortRun ? 100 : 500);
    return 0;
}
