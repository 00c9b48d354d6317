/*
 * Builds a private sshd for tests and takes it down again. The constructor checks for the programs
 * and for root, takes the account lock or shares the one this process holds, sets the account's
 * password, writes keys and scripts into m_dir and then tries ports until start() succeeds; a
 * failed step leaves its reason in m_unavailable. Sessions, the ssh wrapper and sshd report back
 * through files in that folder, which the query methods read. The destructor stops sshd, locks the
 * account and kills leftover sessions, in that order.
 */
#include "TestSshServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString sshdProgram = QStringLiteral("/usr/sbin/sshd");

// Runs a set-up program to its end; true when it exited with 0.
bool runQuietly(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10'000))
        return false;
    process.write(input);
    // Programs such as chpasswd read to the end of their input, so they finish only once this end
    // is closed.
    process.closeWriteChannel();
    process.waitForFinished(60'000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Writes to a temporary file that commit() renames into place, so a reader sees the old content or
// the new, not half of it.
bool writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return false;
    return QFile::setPermissions(path, permissions);
}

// A missing file reads as empty, which the callers take as nothing recorded yet.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr QFile::Permissions readable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions runnable =
    readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

// The servers of this process share the account and its lock: a second one (a jump host) takes
// the first one's password rather than waiting for its own lock.
int g_accountHolders = 0;
QString g_accountPassword;

// Port 0 lets the system choose. The probe closes on return, so another process can take the port
// before sshd binds it; that is why the constructor makes several attempts, each with a new port.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

TestSshServer::TestSshServer(Sessions sessions)
    : m_sessions(sessions), m_dir(QDir::tempPath() + QStringLiteral("/zentrova-sshd-XXXXXX"))
{
    if (!QFile::exists(sshdProgram) || !QFile::exists(QStringLiteral("/usr/bin/ssh"))) {
        m_unavailable = QStringLiteral("openssh-server and openssh-client are not installed");
        return;
    }
    if (::geteuid() != 0) {
        m_unavailable = QStringLiteral("the test sshd logs in its own account and needs root");
        return;
    }
    // The session runs as the test account and must reach the scripts in this folder.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    if (g_accountHolders > 0) {
        m_password = g_accountPassword;
        // m_accountLock has three states: -1 has no share in the account, -2 uses the first
        // server's lock, and 0 or more is the open lock file. The destructor tells them apart.
        m_accountLock = -2; // held by the first server of this process
    } else {
        // Test runs of other build folders may want the account at the same time.
        m_accountLock = ::open("/run/zentrova-sshtest.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Blocks until the other run lets go. An flock belongs to the open file, which is why
        // O_CLOEXEC matters: a child that inherited the descriptor would hold the lock after it is
        // closed here.
        if (m_accountLock < 0 || ::flock(m_accountLock, LOCK_EX) != 0) {
            m_unavailable = QStringLiteral("could not lock /run/zentrova-sshtest.lock");
            return;
        }
        if (!prepareAccount()) {
            m_unavailable = QStringLiteral("could not set up the account ") + account;
            ::close(m_accountLock);
            m_accountLock = -1;
            return;
        }
        g_accountPassword = m_password;
    }
    // Counted before the files are written, so the destructor's decrement also matches when a step
    // below fails.
    ++g_accountHolders;
    if (!writeFiles() || !makeHostKey()) {
        m_unavailable = QStringLiteral("could not write the sshd files");
        return;
    }
    // sshd refuses to start without its privilege-separation folder, which only a running
    // system sshd would have made.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    ::chmod("/run/sshd", 0755);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(freeLoopbackPort()))
            return;
    }
    m_unavailable = QStringLiteral("sshd did not start: ") +
                    QString::fromUtf8(readFile(path(QStringLiteral("sshd.log"))));
}

TestSshServer::~TestSshServer()
{
    stop();
    if (m_accountLock != -1)
        --g_accountHolders;
    // Only the lock's owner disables the password; a server that shares it leaves it valid for the
    // first one.
    if (m_accountLock >= 0) {
        runQuietly(QStringLiteral("/usr/sbin/usermod"), {QStringLiteral("--lock"), account});
        ::close(m_accountLock); // and with it the lock
    }
    // Needs the pid file, which m_dir deletes only after this body has run.
    endHangingSessions();
}

// Returns the text to pass to setRemoteScript(). The exec replaces the shell by sleep under the
// same pid, so the number written by "echo $$" is the one to kill.
QByteArray TestSshServer::hangingScript(int seconds) const
{
    // Written by the sessions, which run as the test account.
    const QString pids = path(QStringLiteral("hanging.pid"));
    QFile file(pids);
    // Created here with write access for everyone, because the sessions append under the test
    // account while the folder belongs to root.
    if (file.open(QIODevice::Append))
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                            QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
    return "echo $$ >> " + QFile::encodeName(pids) + "\nexec sleep " + QByteArray::number(seconds) +
           "\n";
}

bool TestSshServer::sessionHangs() const
{
    return !readFile(path(QStringLiteral("hanging.pid"))).trimmed().isEmpty();
}

void TestSshServer::endHangingSessions()
{
    QFile file(path(QStringLiteral("hanging.pid")));
    if (!file.open(QIODevice::ReadWrite))
        return;
    // "4711\n4712\n" splits into 4711, 4712 and an empty piece; toInt() fails on the empty one,
    // which is skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        const int pid = line.trimmed().toInt(&ok);
        // Only a real pid: kill(0) would end our own process group.
        if (ok && pid > 1)
            ::kill(pid, SIGKILL);
    }
    // Emptied rather than removed: sessionHangs() turns false, while the file keeps the
    // permissions that let later sessions append.
    file.resize(0);
}

bool TestSshServer::prepareAccount()
{
    // Another test run may be creating it at the same moment; then useradd fails, but the
    // account is there.
    if (!::getpwnam(account.toUtf8().constData()))
        runQuietly(QStringLiteral("/usr/sbin/useradd"),
                   {QStringLiteral("--create-home"), QStringLiteral("--shell"),
                    QStringLiteral("/bin/bash"), account});
    const passwd* entry = ::getpwnam(account.toUtf8().constData());
    if (!entry)
        return false;
    // The 12 hex digits at the end make it differ from run to run. Neither part has a line break,
    // which would end chpasswd's "name:password" line early.
    m_password = QStringLiteral("-Pa ss\"$`\\'x \u017C\u00F3\u0142w!") +
                 QUuid::createUuid().toString(QUuid::Id128).left(12);
    // chpasswd fails while another process holds the password files' lock: try a few times.
    bool passwordSet = false;
    for (int attempt = 0; attempt < 10 && !passwordSet; ++attempt) {
        // Setting a password also undoes the lock that an earlier run's destructor put on the
        // account.
        passwordSet = runQuietly(QStringLiteral("/usr/sbin/chpasswd"), {},
                                 (account + u':' + m_password + u'\n').toUtf8());
        if (!passwordSet)
            QThread::msleep(300);
    }
    if (!passwordSet)
        return false;
    // Many servers greet from their start-up files; this one does too.
    const QString bashrc = QString::fromLocal8Bit(entry->pw_dir) + QStringLiteral("/.bashrc");
    const QByteArray text = "# Written by Zentrova's tests.\necho \"" + banner + "\"\n";
    if (readFile(bashrc) != text) {
        if (!writeFile(bashrc, text, readable))
            return false;
        ::chown(QFile::encodeName(bashrc).constData(), entry->pw_uid, entry->pw_gid);
    }
    return true;
}

bool TestSshServer::writeFiles()
{
    const QByteArray dir = QFile::encodeName(m_dir.path());
    if (!runQuietly(QStringLiteral("/usr/bin/ssh-keygen"),
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                     QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                     QStringLiteral("zentrova-test"), QStringLiteral("-f"), clientKey()}))
        return false;
    setRemoteScript({});
    // printf ends each argument with a NUL, so arguments with blanks or line breaks stay apart.
    // ssh keeps the first value it gets for an option, so the known-hosts options placed before
    // "$@" win over the caller's. The askpass script is copied before ssh starts, so it can still
    // be read if the caller deletes it.
    const QByteArray wrapper =
        "#!/bin/sh\n"
        "# The real ssh, kept away from the user's known hosts and configuration.\n"
        "printf '%s\\0' \"$@\" > " +
        dir +
        "/last-args\n"
        "if [ -n \"$SSH_ASKPASS\" ]; then\n"
        "    cp \"$SSH_ASKPASS\" " +
        dir +
        "/last-askpass\n"
        "    stat -c %a \"$SSH_ASKPASS\" > " +
        dir +
        "/last-askpass-mode\n"
        "    printf '%s' \"$SSH_ASKPASS\" > " +
        dir +
        "/last-askpass-path\n"
        "fi\n"
        "exec /usr/bin/ssh -F /dev/null -o UserKnownHostsFile=" +
        dir +
        "/known_hosts"
        " -o GlobalKnownHostsFile=/dev/null \"$@\"\n";
    return writeFile(sshWrapper(), wrapper, runnable) &&
           QFile::copy(clientKey() + QStringLiteral(".pub"),
                       path(QStringLiteral("authorized_keys")));
}

bool TestSshServer::makeHostKey()
{
    // ssh-keygen asks before it overwrites a key, and with its input closed nobody would answer.
    QFile::remove(path(QStringLiteral("host_key")));
    QFile::remove(path(QStringLiteral("host_key.pub")));
    return runQuietly(QStringLiteral("/usr/bin/ssh-keygen"),
                      {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                       QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                       path(QStringLiteral("host_key"))});
}

void TestSshServer::setRemoteScript(const QByteArray& script)
{
    // The default hands the client's command, which sshd puts in SSH_ORIGINAL_COMMAND under
    // ForceCommand, to a shell. A running server picks up a new script with its next session,
    // without a restart.
    const QByteArray body =
        script.isEmpty() ? "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n" : script;
    writeFile(path(QStringLiteral("session.sh")), "#!/bin/sh\n" + body, runnable);
}

bool TestSshServer::start(quint16 port)
{
    const QByteArray dir = QFile::encodeName(m_dir.path());
    // StrictModes is off because sshd would otherwise reject authorized_keys below a
    // world-writable folder, as the system's temporary folder usually is.
    const QByteArray config = "ListenAddress 127.0.0.1\n"
                              "Port " +
                              QByteArray::number(port) +
                              "\n"
                              "HostKey " +
                              dir +
                              "/host_key\n"
                              "PidFile none\n"
                              // Through PAM, like a stock server: a wrong password then
                              // costs the 2-5 s failure delay the client has to sit out.
                              "UsePAM yes\n"
                              "StrictModes no\n"
                              "PasswordAuthentication yes\n"
                              "KbdInteractiveAuthentication no\n"
                              "PubkeyAuthentication yes\n"
                              "AuthorizedKeysFile " +
                              dir +
                              "/authorized_keys\n"
                              "AllowUsers " +
                              account.toUtf8() +
                              "\n"
                              "PermitRootLogin no\n"
                              "PrintMotd no\n"
                              "MaxStartups 100\n"
                              "LogLevel VERBOSE\n";
    QByteArray forced;
    // With this line a client asking for "df -k" gets session.sh, and "df -k" reaches the script
    // only as a variable.
    if (m_sessions == Sessions::scripted)
        forced = "ForceCommand " + dir + "/session.sh\n";
    if (!writeFile(path(QStringLiteral("sshd_config")), config + forced, readable))
        return false;

    m_sshd = std::make_unique<QProcess>();
    // Ends with the test even when the test crashes and cannot stop it.
    m_sshd->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Appending keeps the log of earlier attempts and of the time before a restart, so
    // acceptedLogins() counts over the server's whole life.
    m_sshd->setStandardOutputFile(path(QStringLiteral("sshd.log")), QIODevice::Append);
    m_sshd->setStandardErrorFile(path(QStringLiteral("sshd.log")), QIODevice::Append);
    // -D keeps sshd in the foreground, so m_sshd is the listener itself and can be stopped; -e
    // sends its log to stderr and so to sshd.log.
    m_sshd->start(sshdProgram, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                                path(QStringLiteral("sshd_config"))});
    if (!m_sshd->waitForStarted(10'000))
        return false;
    // Ready once it accepts connections; gone when the port was taken meanwhile.
    const QDeadlineTimer deadline(30'000);
    while (!deadline.hasExpired() && m_sshd->state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(1000)) {
            // Set on success and left alone by stop(), so restartWithNewHostKey() can ask for the
            // same port.
            m_port = port;
            return true;
        }
        // Serves as the pause between probes and lets QProcess notice an exit, since this loop
        // does not return to an event loop that would update state().
        m_sshd->waitForFinished(100);
    }
    stop();
    return false;
}

void TestSshServer::stop()
{
    if (!m_sshd)
        return;
    m_sshd->terminate();
    if (!m_sshd->waitForFinished(10'000))
        m_sshd->kill();
    m_sshd->waitForFinished(10'000);
    m_sshd.reset();
}

bool TestSshServer::restartWithNewHostKey()
{
    stop();
    // sshd loads its host key when it starts, so the new one must be in place before start().
    if (!makeHostKey())
        return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (start(m_port))
            return true;
        QThread::msleep(250); // the old listener may hold the port for a moment
    }
    return false;
}

QStringList TestSshServer::lastArguments() const
{
    QStringList arguments;
    const QByteArray recorded = readFile(path(QStringLiteral("last-args")));
    // "-p\0" and "22\0" split into "-p", "22" and an empty piece, which is dropped below; a
    // missing file gives one empty piece and so an empty list.
    for (const QByteArray& argument : recorded.split('\0'))
        arguments.append(QString::fromUtf8(argument));
    if (!arguments.isEmpty())
        arguments.removeLast(); // after the final terminator
    return arguments;
}

QByteArray TestSshServer::lastAskpassScript() const
{
    return readFile(path(QStringLiteral("last-askpass")));
}

QString TestSshServer::lastAskpassMode() const
{
    return QString::fromUtf8(readFile(path(QStringLiteral("last-askpass-mode"))).trimmed());
}

QString TestSshServer::lastAskpassPath() const
{
    return QString::fromUtf8(readFile(path(QStringLiteral("last-askpass-path"))));
}

void TestSshServer::clearRecords()
{
    // The wrapper writes the askpass records only when SSH_ASKPASS is set, so without this a run
    // that has none would still show those of an earlier run.
    for (const char* name : {"last-args", "last-askpass", "last-askpass-mode", "last-askpass-path"})
        QFile::remove(path(QString::fromLatin1(name)));
}

int TestSshServer::acceptedLogins() const
{
    const QByteArray log = readFile(path(QStringLiteral("sshd.log")));
    // "Accepted publickey for …", "Accepted password for …"; not the key checks before them.
    static const QRegularExpression login(QStringLiteral("Accepted [a-z-]+ for "));
    int count = 0;
    for (QRegularExpressionMatchIterator it = login.globalMatch(QString::fromUtf8(log));
         it.hasNext(); it.next())
        ++count;
    return count;
}
