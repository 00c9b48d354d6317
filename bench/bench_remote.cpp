// One remote poll as the program makes it, beside the least it could cost:
// - over SSH, against a local sshd, next to a bare "ssh … true" with the same options and to a
//   bare ssh running the same remote command, taken in turns so all see the same machine load
//   (key login, then password login);
// - over SSH, a poll over the shared connection beside one that logs in afresh, with the bare
//   transport ("true" as the command: through ssh for a fresh login, through the program's own
//   session request for the shared connection) apart from the whole poll: CPU of both ends and
//   of this program, and the logins the server saw;
// - over HTTP, against a loopback agent.
// The sshd needs root (it logs in a test account); without it only the HTTP figures are printed.
#include "HttpCollector.h"
#include "SshCollector.h"
#include "SshMux.h"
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
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sys/resource.h>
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

// ssh's configuration for every run here: no system configuration, and the server's known
// hosts file in its own folder (ssh ignores $HOME and would write into the real ~/.ssh).
QString sshConfig(const TestSshServer& sshd)
{
    return sshd.path(QStringLiteral("bench_ssh_config"));
}

bool writeSshConfig(const TestSshServer& sshd)
{
    QFile file(sshConfig(sshd));
    return file.open(QIODevice::WriteOnly) &&
           file.write("UserKnownHostsFile " +
                      QFile::encodeName(sshd.path(QStringLiteral("known_hosts"))) +
                      "\nGlobalKnownHostsFile /dev/null\n") > 0;
}

// The collector's options up to the authentication, then the target and "true".
QStringList bareArguments(const TestSshServer& sshd, const QStringList& auth,
                          const QString& command = QStringLiteral("true"))
{
    return QStringList{QStringLiteral("-F"), sshConfig(sshd),
                       QStringLiteral("-p"), QString::number(sshd.port()),
                       QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                       QStringLiteral("-o"), QStringLiteral("ConnectTimeout=6"),
                       QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=3"),
                       QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=3"),
                       QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")} +
           auth +
           QStringList{QStringLiteral("--"), TestSshServer::account + QStringLiteral("@127.0.0.1"),
                       command};
}

bool runBare(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess ssh;
    ssh.setProcessEnvironment(environment);
    ssh.start(QStringLiteral("/usr/bin/ssh"), arguments);
    return ssh.waitForFinished(60'000) && ssh.exitCode() == 0;
}

void compareSsh(const TestSshServer& sshd, const char* label, const VpsServerConfig& server,
                const QStringList& auth, const QProcessEnvironment& environment, int rounds)
{
    SshOptions options;
    options.configFile = sshConfig(sshd);
    bool pollOk = true;
    bool bareOk = true;
    bool sameOk = true;
    std::vector<double> polls;
    std::vector<double> bares;
    std::vector<double> sames;
    const QStringList arguments = bareArguments(sshd, auth);
    const QStringList sameCommand = bareArguments(sshd, auth, SshOutput::remoteCommand());
    for (int i = 0; i < rounds; ++i) {
        sames.push_back(timed([&] { return runBare(sameCommand, environment); }, sameOk));
        polls.push_back(timed(
            [&] {
                return QCoro::waitFor(SshCollector::fetch(server, options)).telemetry.has_value();
            },
            pollOk));
        bares.push_back(timed([&] { return runBare(arguments, environment); }, bareOk));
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

// The processes under this one (ssh, its master, the sshd and its sessions: both ends of the
// connection run here), with their CPU time in ticks, the ended ones they reaped included.
struct Descendants {
    int count = 0;
    double ticks = 0;
};

Descendants descendants()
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
    Descendants found{0, ownChildren};
    for (const auto& [pid, entry] : all) {
        long up = entry.parent;
        for (int depth = 0; depth < 64 && up > 1 && up != self; ++depth)
            up = all.contains(up) ? all[up].parent : 0;
        if (up == self) {
            ++found.count;
            found.ticks += entry.ticks;
        }
    }
    return found;
}

double ticksToMs(double ticks)
{
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

double ownCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// One kind of run measured over the rounds: wall time, CPU of both ends of the connection and
// CPU of this program (the collector's own share: starting ssh, reading, parsing).
struct Costs {
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> own;
    bool ok = true;
    int logins = 0;

    // Both ends and this program: all the CPU a run costs.
    [[nodiscard]] std::vector<double> total() const
    {
        std::vector<double> sum;
        for (size_t i = 0; i < cpu.size(); ++i)
            sum.push_back(cpu[i] + own[i]);
        return sum;
    }

    void print(const char* label) const
    {
        std::printf("    %-18s wall %7.1f ms   CPU both ends %6.1f ms (mean %6.1f)   CPU here "
                    "%4.1f ms%s\n",
                    label, figures(wall).medianMs, figures(cpu).medianMs, figures(cpu).meanMs,
                    figures(own).medianMs, ok ? "" : "   (SOME RUNS FAILED)");
    }
};

// Runs `work` once and adds its figures. The server ends a connection a moment after the client
// is gone; that work belongs to this run, so the figures are read once the processes left are
// as many as `expected` (or after two seconds).
void measure(const TestSshServer& sshd, Costs& costs, int expected,
             const std::function<bool()>& work)
{
    const int logins = sshd.acceptedLogins();
    const double cpuBefore = descendants().ticks;
    const double ownBefore = ownCpuMs();
    QElapsedTimer clock;
    clock.start();
    costs.ok = work() && costs.ok;
    costs.wall.push_back(double(clock.nsecsElapsed()) / 1e6);
    costs.own.push_back(ownCpuMs() - ownBefore);
    Descendants after = descendants();
    for (QElapsedTimer settle; !settle.isValid() || settle.elapsed() < 2000;) {
        if (!settle.isValid())
            settle.start();
        if (after.count <= expected)
            break;
        QThread::msleep(10);
        after = descendants();
    }
    costs.cpu.push_back(ticksToMs(after.ticks - cpuBefore));
    costs.logins += sshd.acceptedLogins() - logins;
}

// A poll over the shared connection beside one that logs in afresh, in turns, and apart from
// the remote command the same two ways of reaching the server with "true" as the command: what
// sharing saves is the login, while the command costs the same either way.
void compareShared(const TestSshServer& sshd, const VpsServerConfig& server,
                   const SshOptions& fresh, const QStringList& auth,
                   const QProcessEnvironment& askpass, int rounds)
{
    SshOptions shared = fresh;
    shared.shareConnection = true;
    const auto poll = [&server](const SshOptions& options) {
        return [&server, &options] {
            return QCoro::waitFor(SshCollector::fetch(server, options)).telemetry.has_value();
        };
    };
    const int idle = descendants().count; // the sshd alone
    Costs first;
    measure(sshd, first, idle + 3, poll(shared)); // the master, and its connection's two sshd
    const int connected = descendants().count;
    const QString socket = SshCollector::controlPath(server, shared);
    const QStringList freshTrue = bareArguments(sshd, auth);
    const auto sharedTrue = [&socket] {
        const SshMux::Outcome outcome = QCoro::waitFor(
            SshMux::run(socket, QByteArrayLiteral("true"), std::chrono::seconds(20), 64 * 1024));
        return !outcome.refused && outcome.exitStatus == 0u;
    };
    Costs freshPoll;
    Costs sharedPoll;
    Costs freshTransport;
    Costs sharedTransport;
    for (int i = 0; i < rounds; ++i) {
        measure(sshd, freshPoll, connected, poll(fresh));
        measure(sshd, sharedPoll, connected, poll(shared));
        measure(sshd, freshTransport, connected, [&] { return runBare(freshTrue, askpass); });
        measure(sshd, sharedTransport, connected, sharedTrue);
    }
    const bool sameMaster = SshCollector::controlPath(server, shared) == socket;
    // The master's work between runs (a keep-alive every few seconds) is left out; its ending
    // is not counted either: once the connection ends, some of its time drops out of view.
    SshCollector::endAll();

    const auto ratio = [](const std::vector<double>& part, const std::vector<double>& whole) {
        return figures(part).medianMs / figures(whole).medianMs;
    };
    const auto meanRatio = [](const std::vector<double>& part, const std::vector<double>& whole) {
        return figures(part).meanMs / figures(whole).meanMs;
    };
    const std::vector<double> sharedPollTotal = sharedPoll.total();
    const std::vector<double> sharedTransportTotal = sharedTransport.total();
    std::vector<double> command;
    for (size_t i = 0; i < sharedPollTotal.size(); ++i)
        command.push_back(sharedPollTotal[i] - sharedTransportTotal[i]);
    std::printf("SSH, password login, fresh login vs shared connection, %d rounds in turns, "
                "medians%s\n",
                rounds, sameMaster ? "" : " (THE MASTER WAS REPLACED)");
    std::printf("  transport alone (\"true\" as the command):\n");
    freshTransport.print("fresh login");
    sharedTransport.print("shared connection");
    std::printf("    shared / fresh:    wall %.2fx, CPU both ends and here %.2fx (mean %.2fx)\n",
                ratio(sharedTransport.wall, freshTransport.wall),
                ratio(sharedTransport.total(), freshTransport.total()),
                meanRatio(sharedTransport.total(), freshTransport.total()));
    std::printf("  whole poll (the collector's fetch: remote command, reading, parsing):\n");
    freshPoll.print("fresh login");
    sharedPoll.print("shared connection");
    std::printf("    shared / fresh:    wall %.2fx, CPU both ends and here %.2fx (mean %.2fx)\n",
                ratio(sharedPoll.wall, freshPoll.wall),
                ratio(sharedPoll.total(), freshPoll.total()),
                meanRatio(sharedPoll.total(), freshPoll.total()));
    std::printf("  the remote command's own CPU (shared poll - shared true): median %.1f ms, "
                "mean %.1f ms, paid by both\n",
                figures(command).medianMs, figures(command).meanMs);
    std::printf("  first shared poll (logs in, starts the master): wall %.1f ms, CPU %.1f ms\n",
                first.wall.front(), first.cpu.front());
    std::printf("  logins over %d polls: fresh %d, shared %d (the first one included)\n", rounds,
                freshPoll.logins, first.logins + sharedPoll.logins);
}

void sshFigures(int rounds)
{
    // Sessions run the command through the account's shell alone, as on a stock server; the
    // real ssh runs, as in the app, with no wrapper script in between.
    TestSshServer sshd(TestSshServer::Sessions::plain);
    if (!sshd.unavailableReason().isEmpty()) {
        std::printf("SSH: skipped, %s\n", qPrintable(sshd.unavailableReason()));
        return;
    }
    if (!writeSshConfig(sshd)) {
        std::printf("SSH: skipped, could not write %s\n", qPrintable(sshConfig(sshd)));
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
    const QStringList passwordAuth{QStringLiteral("-o"), QStringLiteral("BatchMode=no"),
                                   QStringLiteral("-o"),
                                   QStringLiteral("NumberOfPasswordPrompts=1")};
    compareSsh(sshd, "password login", server, passwordAuth, askpass, rounds);
    SshOptions options;
    options.configFile = sshConfig(sshd);
    compareShared(sshd, server, options, passwordAuth, askpass, rounds);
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
