#include "SshCollector.h"

#include "SshOutput.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QUuid>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/prctl.h>
#include <sys/stat.h>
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

// Keeps at most `limit` bytes of what a stream writes and drops the rest as it comes, so a
// flooding server cannot fill our memory.
class CappedStream {
public:
    explicit CappedStream(qsizetype limit) : m_limit(limit) {}

    void append(const QByteArray& chunk)
    {
        const qsizetype room = m_limit - m_kept.size();
        if (chunk.size() > room) {
            m_kept.append(chunk.left(qMax<qsizetype>(room, 0)));
            m_overflowed = true;
        } else {
            m_kept.append(chunk);
        }
    }

    // What was kept; after an overflow only whole lines, so no cut-off line is read as data.
    [[nodiscard]] QByteArray wholeLines() const
    {
        if (!m_overflowed)
            return m_kept;
        return m_kept.left(m_kept.lastIndexOf('\n') + 1);
    }

    // What was kept, without a character the limit cut in two.
    [[nodiscard]] QByteArray text() const
    {
        if (!m_overflowed)
            return m_kept;
        // Step back over continuation bytes to the lead byte of the last character.
        qsizetype lead = m_kept.size() - 1;
        while (lead >= 0 && m_kept.size() - lead < 4 && (uchar(m_kept[lead]) & 0xC0) == 0x80)
            --lead;
        if (lead < 0)
            return m_kept;
        const uchar first = uchar(m_kept[lead]);
        const qsizetype length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
        return m_kept.size() - lead < length ? m_kept.left(lead) : m_kept;
    }

private:
    qsizetype m_limit;
    QByteArray m_kept;
    bool m_overflowed = false;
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

} // namespace

namespace SshCollector {

QByteArray askpassScript()
{
    return QByteArrayLiteral("#!/bin/sh\nprintf '%s\\n' \"$") + askpassSecretVariable + "\"\n";
}

int runningCount()
{
    return int(runs().size());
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
}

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

    RunEntry entry;
    Invocation run;
    run.environment = QProcessEnvironment::systemEnvironment();
    run.arguments = QStringList{QStringLiteral("-p"), portText, QStringLiteral("-o"),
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
    run.arguments << QStringLiteral("--") << user + u'@' + host << SshOutput::remoteCommand();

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

    ProcessEnd end(process); // before start(): a program that cannot run fails inside it
    process.start();
    entry.setPid(process.processId());
    bool timedOut = false;
    if (process.state() != QProcess::NotRunning) {
        const auto ended = co_await qCoro(&end, &ProcessEnd::ended, options.timeLimit);
        if (!ended && process.state() != QProcess::NotRunning) {
            timedOut = true;
            process.kill();
            if (process.state() != QProcess::NotRunning)
                co_await qCoro(&end, &ProcessEnd::ended);
        }
    }
    if (process.error() == QProcess::FailedToStart) {
        removeScript(run.askpassPath);
        co_return ServerTestResult::failure(SshErrorKind::unknown, process.errorString());
    }
    removeScript(run.askpassPath);
    out.append(process.readAllStandardOutput());
    err.append(process.readAllStandardError());

    if (timedOut) {
        co_return ServerTestResult::failure(
            SshErrorKind::timeout, QStringLiteral("No complete answer within %1 s; ssh was ended")
                                       .arg(options.timeLimit.count() / 1000.0));
    }
    const bool exitedCleanly =
        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!exitedCleanly) {
        const QString errText = trimmedUtf8(err.text());
        co_return ServerTestResult::failure(SshErrors::classifySshStderr(errText), errText);
    }
    const std::chrono::duration<double> now = std::chrono::system_clock::now().time_since_epoch();
    co_return SshOutput::parse(out.wholeLines(), now.count());
}

} // namespace SshCollector

#include "SshCollector.moc"
