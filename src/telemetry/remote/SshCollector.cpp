#include "SshCollector.h"

#include "CappedStream.h"
#include "SshMux.h"
#include "SshOutput.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What one run needs, worked out before anything starts.
struct Invocation {
    QStringList arguments;
    QProcessEnvironment environment;
    QString askpassPath; // empty unless a script was written; removed after the run
};

QString trimmedUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString() : text.trimmed();
}

QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Writes the askpass script as a new file that only we may read, write and run. Returns its
// path, or an empty text when it could not be written.
QString writeAskpassScript(const QString& directory)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    const QString path =
        directory + QLatin1String("/zentrova_askpass_") + id + QLatin1String(".sh");
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL and O_NOFOLLOW: never write through a file or link someone else put there first.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU);
    if (fd < 0)
        return {};
    const QByteArray text = SshCollector::askpassScript();
    bool written = ::fchmod(fd, S_IRWXU) == 0; // the umask may have taken bits away
    qsizetype done = 0;
    while (written && done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(native.constData());
        return {};
    }
    return path;
}

void removeScript(const QString& path)
{
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

// Says once that a process is over: it finished, or it never started. (QProcess's own state
// signals carry a private tag that coroutine signal awaiting must not bind.)
class ProcessEnd final : public QObject {
    Q_OBJECT

public:
    explicit ProcessEnd(QProcess& process)
    {
        connect(&process, &QProcess::finished, this, &ProcessEnd::ended);
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                Q_EMIT ended();
        });
    }

Q_SIGNALS:
    void ended();
};

bool looksLikeOption(const QString& text)
{
    return text.startsWith(u'-');
}

// Every run under way, so that the app can end them on its way out: the ssh process once it
// runs, and the askpass script once it is written.
struct Running {
    qint64 pid = 0;
    QString askpassPath;
};

std::map<quint64, Running>& runs()
{
    static std::map<quint64, Running> all;
    return all;
}

// Registers a run for as long as it lives.
class RunEntry {
public:
    RunEntry() : m_id(++s_lastId) { runs()[m_id]; }
    ~RunEntry() { runs().erase(m_id); }
    RunEntry(const RunEntry&) = delete;
    RunEntry& operator=(const RunEntry&) = delete;

    void setAskpassPath(const QString& path) { runs()[m_id].askpassPath = path; }
    void setPid(qint64 pid) { runs()[m_id].pid = pid; }

private:
    static inline quint64 s_lastId = 0;
    quint64 m_id;
};

// Whether our child `pid` has ended (or is no longer ours), without reaping it: QProcess reaps
// its own children.
bool hasEnded(qint64 pid)
{
    siginfo_t info{};
    const int result = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT | __WALL);
    return result != 0 || info.si_pid != 0;
}

// Waits until every pid has ended or the time is up; returns those still running.
std::vector<qint64> waitForEnd(std::vector<qint64> pids, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::erase_if(pids, hasEnded);
        if (pids.empty() || std::chrono::steady_clock::now() >= deadline)
            return pids;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A folder only we may enter, made when missing: a real folder (no link), ours, mode 0700.
bool ensurePrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

// One master connection the app runs for a server's polls. It is our child, started to get
// TERM when the app ends, even by a crash: ssh then closes the connection and removes its
// socket. (ssh's own ControlPersist would detach the master from the app.)
class SharedConnection final : public QObject {
public:
    SharedConnection(const QUuid& server, QString socketPath, qsizetype streamLimit)
        : serverId(server), socket(std::move(socketPath)), err(streamLimit)
    {
        idle.setSingleShot(true);
        connect(&process, &QProcess::readyReadStandardError, this,
                [this] { err.append(process.readAllStandardError()); });
    }

    const QUuid serverId;
    const QString socket;
    QProcess process;
    QTimer idle;
    CappedStream err;
};

// The open connections by what they were opened for, and those told to end and not yet gone.
std::map<QByteArray, SharedConnection*>& sharedConnections()
{
    static std::map<QByteArray, SharedConnection*> all;
    return all;
}

std::vector<QPointer<SharedConnection>>& endingConnections()
{
    static std::vector<QPointer<SharedConnection>> all;
    return all;
}

// Everything that decides which connection a poll may reuse: a changed password, key or
// address never reaches the connection opened before.
QByteArray identityOf(const VpsServerConfig& server, const SshOptions& options)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part :
         {server.id.toString(), server.host.trimmed(), QString::number(server.port),
          server.user.trimmed(), server.authType, server.keyPath, server.password,
          server.jumpHost.trimmed(), options.program, options.configFile}) {
        hash.addData(part.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    return hash.result().toHex();
}

// Tells a connection to end: TERM, and KILL if it is still there two seconds later.
void endConnection(SharedConnection* connection)
{
    connection->idle.stop();
    if (connection->process.state() == QProcess::NotRunning) {
        ::unlink(QFile::encodeName(connection->socket).constData());
        connection->deleteLater();
        return;
    }
    endingConnections().emplace_back(connection);
    QObject::connect(&connection->process, &QProcess::finished, connection, [connection] {
        ::unlink(QFile::encodeName(connection->socket).constData());
        std::erase(endingConnections(), QPointer<SharedConnection>(connection));
        connection->deleteLater();
    });
    connection->process.terminate();
    QTimer::singleShot(2000, connection, [connection] { connection->process.kill(); });
}

void endConnectionOf(const QByteArray& identity)
{
    auto& all = sharedConnections();
    if (const auto found = all.find(identity); found != all.end()) {
        SharedConnection* connection = found->second;
        all.erase(found);
        endConnection(connection);
    }
}

} // namespace

namespace SshCollector {

QByteArray askpassScript()
{
    // Only the ssh the app started is answered: the ssh it runs in turn to reach a jump host
    // asks for that host's password, which is not this one.
    return QByteArrayLiteral("#!/bin/sh\n"
                             "read -r _ _ _ parent _ < \"/proc/$PPID/stat\" || exit 1\n"
                             "[ \"$parent\" = \"$") +
           askpassParentVariable + "\" ] || exit 1\nprintf '%s\\n' \"$" + askpassSecretVariable +
           "\"\n";
}

int runningCount()
{
    return int(runs().size());
}

QString controlDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() &&
        ensurePrivateDirectory(runtime + QStringLiteral("/zentrova")) &&
        ensurePrivateDirectory(runtime + QStringLiteral("/zentrova/ssh")))
        return runtime + QStringLiteral("/zentrova/ssh");
    // /tmp is shared: the folder must be ours already, or made by us now.
    const QString fallback = QStringLiteral("/tmp/zentrova-ssh-") + QString::number(::geteuid());
    return ensurePrivateDirectory(fallback) ? fallback : QString();
}

QString controlPath(const VpsServerConfig& server, const SshOptions& options)
{
    const auto& all = sharedConnections();
    const auto found = all.find(identityOf(server, options));
    return found == all.end() ? QString() : found->second->socket;
}

void endShared(const QUuid& serverId)
{
    auto& all = sharedConnections();
    for (auto it = all.begin(); it != all.end();) {
        if (it->second->serverId == serverId) {
            SharedConnection* connection = it->second;
            it = all.erase(it);
            endConnection(connection);
        } else {
            ++it;
        }
    }
}

int sharedCount()
{
    return int(sharedConnections().size());
}

void endAll(std::chrono::milliseconds grace)
{
    std::vector<qint64> pids;
    for (const auto& [id, run] : runs()) {
        if (run.pid > 0 && !hasEnded(run.pid)) {
            ::kill(pid_t(run.pid), SIGTERM);
            pids.push_back(run.pid);
        }
    }
    std::vector<SharedConnection*> connections;
    for (const auto& [identity, connection] : sharedConnections())
        connections.push_back(connection);
    sharedConnections().clear();
    for (const QPointer<SharedConnection>& connection : endingConnections()) {
        if (connection)
            connections.push_back(connection);
    }
    endingConnections().clear();
    for (SharedConnection* connection : connections) {
        const qint64 pid = connection->process.processId();
        if (pid > 0 && !hasEnded(pid)) {
            ::kill(pid_t(pid), SIGTERM); // ssh closes the connection and removes its socket
            pids.push_back(pid);
        }
    }
    const std::vector<qint64> stubborn = waitForEnd(std::move(pids), grace);
    for (const qint64 pid : stubborn)
        ::kill(pid_t(pid), SIGKILL);
    (void)waitForEnd(stubborn, std::chrono::seconds(1));
    // The entries stay: each belongs to a fetch that removes it if it is ever resumed.
    for (auto& [id, run] : runs()) {
        removeScript(run.askpassPath);
        run.askpassPath.clear();
        run.pid = 0;
    }
    for (SharedConnection* connection : connections) {
        ::unlink(QFile::encodeName(connection->socket).constData()); // after a KILL
        connection->process.waitForFinished(100);                    // reaps the ssh that ended
        delete connection;
    }
}

namespace {

// How one ssh run ended.
struct RunOutcome {
    QString startError; // set when ssh could not start
    bool timedOut = false;
    bool clean = false; // exited with 0
    QByteArray out;     // whole lines of the standard output
    QString err;        // the standard error, trimmed
};

// Runs ssh to its end, or until the time limit, reading both streams as they come.
QCoro::Task<RunOutcome> runToEnd(const SshOptions& options, const Invocation& run, RunEntry& entry)
{
    QProcess process;
    process.setProgram(options.program);
    process.setArguments(run.arguments);
    process.setProcessEnvironment(run.environment);
    // Never the user's terminal or the file a shell loop reads: the server could read it.
    process.setStandardInputFile(QProcess::nullDevice());
    // ssh holds the password in its environment: it must not outlive the app, even a crashed one.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // the app ended before the line above took effect
            ::_exit(127);
    });
    CappedStream out(options.streamLimit);
    CappedStream err(options.streamLimit);
    // Both pipes are emptied as they fill, so a talkative child never blocks on a full pipe.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&] { out.append(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                     [&] { err.append(process.readAllStandardError()); });

    RunOutcome outcome;
    ProcessEnd end(process); // before start(): a program that cannot run fails inside it
    process.start();
    entry.setPid(process.processId());
    if (process.state() != QProcess::NotRunning) {
        const auto ended = co_await qCoro(&end, &ProcessEnd::ended, options.timeLimit);
        if (!ended && process.state() != QProcess::NotRunning) {
            outcome.timedOut = true;
            process.kill();
            if (process.state() != QProcess::NotRunning)
                co_await qCoro(&end, &ProcessEnd::ended);
        }
    }
    if (process.error() == QProcess::FailedToStart) {
        outcome.startError = process.errorString();
        co_return outcome;
    }
    out.append(process.readAllStandardOutput());
    err.append(process.readAllStandardError());
    outcome.clean = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    outcome.out = out.wholeLines();
    outcome.err = trimmedUtf8(err.text());
    co_return outcome;
}

QString timeoutText(const SshOptions& options)
{
    return QStringLiteral("No complete answer within %1 s; ssh was ended")
        .arg(options.timeLimit.count() / 1000.0);
}

// A free socket name for a new connection: a short hash (the socket path limit is 108 bytes)
// and a count, so a connection still ending never removes the socket of its successor.
QString newSocketPath(const QByteArray& identity, const SshOptions& options)
{
    static quint64 count = 0;
    const QString directory =
        options.controlDirectory.isEmpty() ? controlDirectory() : options.controlDirectory;
    if (directory.isEmpty())
        return {};
    const QString path =
        directory + u'/' + QString::fromLatin1(identity.left(12)) + u'-' + QString::number(++count);
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return {};
    ::unlink(QFile::encodeName(path).constData()); // left by a master that was killed
    return path;
}

// Opens the shared connection: an ssh master that logs in and waits for the polls. Its
// socket appears once the login is done. Returns the failure when it could not.
QCoro::Task<std::optional<ServerTestResult>> openShared(const QByteArray& identity,
                                                        const VpsServerConfig& server,
                                                        const SshOptions& options, Invocation run,
                                                        RunEntry& entry, QString target)
{
    const QString socket = newSocketPath(identity, options);
    if (socket.isEmpty())
        co_return std::nullopt; // no private folder: the poll logs in by itself
    // A program that never calls endAll() still ends its connections with its application.
    static const bool cleanUpRegistered = [] {
        qAddPostRoutine([] { endAll(); });
        return true;
    }();
    Q_UNUSED(cleanUpRegistered)
    auto* created = new SharedConnection(server.id, socket, options.streamLimit);
    sharedConnections()[identity] = created;
    QPointer<SharedConnection> connection(created);
    QObject::connect(&created->idle, &QTimer::timeout, created, [identity, created] {
        auto& all = sharedConnections();
        if (const auto found = all.find(identity); found != all.end() && found->second == created)
            endConnectionOf(identity);
    });
    QProcess& process = created->process;
    process.setProgram(options.program);
    process.setArguments(run.arguments +
                         QStringList{QStringLiteral("-M"), QStringLiteral("-N"),
                                     QStringLiteral("-o"), QStringLiteral("ControlPersist=no"),
                                     QStringLiteral("-o"), QStringLiteral("ControlPath=") + socket,
                                     QStringLiteral("--"), target});
    process.setProcessEnvironment(run.environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // TERM, not KILL: ssh then removes its socket. It holds the password in its environment
    // for no longer than the app lives.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
    });
    process.start();
    entry.setPid(process.processId());
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    const QByteArray native = QFile::encodeName(socket);
    for (;;) {
        if (!connection)
            co_return ServerTestResult::failure(SshErrorKind::unknown,
                                                QStringLiteral("The connection was ended"));
        if (connection->process.state() == QProcess::NotRunning) {
            const QString startError = connection->process.error() == QProcess::FailedToStart
                                           ? connection->process.errorString()
                                           : QString();
            connection->err.append(connection->process.readAllStandardError());
            const QString errText = trimmedUtf8(connection->err.text());
            endConnectionOf(identity);
            if (!startError.isEmpty())
                co_return ServerTestResult::failure(SshErrorKind::unknown, startError);
            co_return ServerTestResult::failure(SshErrors::classifySshStderr(errText), errText);
        }
        struct stat info {};
        if (::lstat(native.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            co_return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) {
            endConnectionOf(identity);
            co_return ServerTestResult::failure(SshErrorKind::timeout, timeoutText(options));
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

// The sample or the failure one run came to.
ServerTestResult resultOf(const RunOutcome& outcome, const SshOptions& options)
{
    if (!outcome.startError.isEmpty())
        return ServerTestResult::failure(SshErrorKind::unknown, outcome.startError);
    if (outcome.timedOut)
        return ServerTestResult::failure(SshErrorKind::timeout, timeoutText(options));
    if (!outcome.clean)
        return ServerTestResult::failure(SshErrors::classifySshStderr(outcome.err), outcome.err);
    const std::chrono::duration<double> now = std::chrono::system_clock::now().time_since_epoch();
    return SshOutput::parse(outcome.out, now.count());
}

} // namespace

QCoro::Task<ServerTestResult> fetch(VpsServerConfig server, SshOptions options)
{
    const QString host = server.host.trimmed();
    if (host.isEmpty())
        co_return ServerTestResult::failure(SshErrorKind::dnsFailed, QStringLiteral("Empty host"));
    const QString portText = QString::number(server.port);
    QString user = server.user.trimmed();
    if (user.isEmpty())
        user = QStringLiteral("root");
    // ssh reads "-oProxyCommand=…" as an option even after the other options, and runs it.
    if (looksLikeOption(host))
        co_return ServerTestResult::failure(
            SshErrorKind::unknown,
            QStringLiteral("Refused host \"%1\": a host cannot begin with \"-\"").arg(host));
    if (looksLikeOption(user))
        co_return ServerTestResult::failure(
            SshErrorKind::unknown,
            QStringLiteral("Refused user \"%1\": a user name cannot begin with \"-\"").arg(user));
    const QString jump = server.jumpHost.trimmed();
    if (looksLikeOption(jump))
        co_return ServerTestResult::failure(
            SshErrorKind::unknown,
            QStringLiteral("Refused jump host \"%1\": it cannot begin with \"-\"").arg(jump));

    RunEntry entry;
    Invocation run;
    run.environment = QProcessEnvironment::systemEnvironment();
    if (!options.configFile.isEmpty())
        run.arguments << QStringLiteral("-F") << options.configFile;
    run.arguments << QStringList{QStringLiteral("-p"), portText, QStringLiteral("-o"),
                                 QStringLiteral("StrictHostKeyChecking=accept-new"),
                                 QStringLiteral("-o"), QStringLiteral("ConnectTimeout=6"),
                                 QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=3"),
                                 // With one missed keep-alive the server's delay after a wrong
                                 // password already counted as a time-out.
                                 QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=3"),
                                 // Keeps "Permanently added … to the list of known hosts" out.
                                 QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")};

    if (server.authType == QLatin1String("password") && !server.password.isEmpty()) {
        run.askpassPath = writeAskpassScript(options.askpassDirectory);
        entry.setAskpassPath(run.askpassPath);
    }
    if (!run.askpassPath.isEmpty()) {
        run.arguments << QStringLiteral("-o") << QStringLiteral("BatchMode=no")
                      << QStringLiteral("-o") << QStringLiteral("NumberOfPasswordPrompts=1");
        run.environment.insert(QStringLiteral("SSH_ASKPASS"), run.askpassPath);
        run.environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        run.environment.insert(QStringLiteral("DISPLAY"), QStringLiteral("zentrova:0"));
        run.environment.insert(QLatin1String(askpassSecretVariable), server.password);
        run.environment.insert(QLatin1String(askpassParentVariable), QString::number(::getpid()));
    } else {
        run.arguments << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
        if (server.authType == QLatin1String("key") && !server.keyPath.isEmpty()) {
            const QString expanded = expandTilde(server.keyPath);
            if (!QFileInfo::exists(expanded)) {
                co_return ServerTestResult::failure(SshErrorKind::keyMissing,
                                                    QStringLiteral("Key file not found: ") +
                                                        server.keyPath);
            }
            run.arguments << QStringLiteral("-i") << expanded;
        }
    }
    if (!jump.isEmpty())
        run.arguments << QStringLiteral("-J") << jump;
    const QString target = user + u'@' + host;

    // A shared connection: opened by the first poll; the polls after it ask its master for a
    // session themselves, with no ssh started for them.
    if (options.shareConnection) {
        const QByteArray identity = identityOf(server, options);
        if (const auto found = sharedConnections().find(identity);
            found != sharedConnections().end() &&
            found->second->process.state() == QProcess::NotRunning)
            endConnectionOf(identity); // the server or the network ended it
        QString socket = controlPath(server, options);
        if (socket.isEmpty()) {
            std::optional<ServerTestResult> failed =
                co_await openShared(identity, server, options, run, entry, target);
            if (failed) {
                removeScript(run.askpassPath);
                co_return std::move(*failed);
            }
            socket = controlPath(server, options);
        }
        if (!socket.isEmpty()) {
            if (const auto found = sharedConnections().find(identity);
                found != sharedConnections().end())
                found->second->idle.stop(); // not ended while this poll runs
            const SshMux::Outcome session =
                co_await SshMux::run(socket, SshOutput::remoteCommand().toUtf8(), options.timeLimit,
                                     options.streamLimit);
            const auto found = sharedConnections().find(identity);
            const bool stillOpen =
                found != sharedConnections().end() && found->second->socket == socket;
            if (!session.refused) {
                removeScript(run.askpassPath);
                RunOutcome outcome;
                outcome.timedOut = session.timedOut;
                outcome.clean = session.exitStatus == 0u && !session.timedOut;
                outcome.out = session.out;
                outcome.err = trimmedUtf8(session.err);
                if (!session.exitStatus && outcome.err.isEmpty())
                    outcome.err = QStringLiteral(
                        "The shared connection closed before the remote command ended");
                // After a failure the next poll logs in afresh: a changed password or host key
                // is met then, not hidden behind the old connection.
                if (stillOpen && outcome.clean)
                    found->second->idle.start(options.idleLimit);
                else if (stillOpen)
                    endConnectionOf(identity);
                co_return resultOf(outcome, options);
            }
            // The socket took no session (its master is going, or is not one): this poll logs
            // in by itself and the next one opens a new connection.
            if (stillOpen)
                endConnectionOf(identity);
        }
    }
    run.arguments << QStringLiteral("--") << target << SshOutput::remoteCommand();

    const RunOutcome outcome = co_await runToEnd(options, run, entry);
    removeScript(run.askpassPath);
    co_return resultOf(outcome, options);
}

} // namespace SshCollector

#include "SshCollector.moc"
