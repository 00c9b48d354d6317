#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// OpenSSH's sshd on a loopback port, with its own configuration, host key and authorized keys in
// a temporary folder, logging in one dedicated local account (created when absent; needs root).
// Runs that use the account wait for each other; servers of one process share it (a second one
// serves as a jump host), and go in the reverse order of their making.
//
// Every session runs the account's shell with ~/.bashrc, which prints a banner line first, and
// then the script set by setRemoteScript() (by default: the command the client sent). A server
// made with Sessions::plain runs the client's command as a stock server does, through the shell
// alone, with no script in between (for measurements); setRemoteScript() has no effect on it.
//
// sshWrapper() is an ssh for the collector to run: the real /usr/bin/ssh with a known-hosts file
// of this folder (ssh ignores $HOME and would write into the real user's ~/.ssh) and no system
// configuration, which also records its arguments and a copy of any askpass script it was given.
class TestSshServer final {
public:
    static inline const QString account = QStringLiteral("zentrova-sshtest");
    static inline const QByteArray banner = "Welcome to the Zentrova test server!";

    enum class Sessions { scripted, plain };

    explicit TestSshServer(Sessions sessions = Sessions::scripted);
    ~TestSshServer();
    TestSshServer(const TestSshServer&) = delete;
    TestSshServer& operator=(const TestSshServer&) = delete;

    // The account's password for this run: everything a shell could trip over (a leading "-",
    // quotes, "$", "`", "\", blanks, letters beyond ASCII) and a random part. The account is
    // locked again when the server goes, so no other sshd of the machine lets anyone in with it.
    [[nodiscard]] const QString& password() const { return m_password; }

    // Empty when the server runs; else why it cannot (for QSKIP).
    [[nodiscard]] const QString& unavailableReason() const { return m_unavailable; }

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString dir() const { return m_dir.path(); }
    [[nodiscard]] QString path(const QString& name) const { return m_dir.filePath(name); }
    // A private key whose public half is authorized (mode 0600).
    [[nodiscard]] QString clientKey() const { return path(QStringLiteral("client_key")); }
    [[nodiscard]] QString sshWrapper() const { return path(QStringLiteral("ssh")); }

    // What the sessions run instead of the client's command; an empty text restores the default.
    // The script is sh; "$SSH_ORIGINAL_COMMAND" holds the client's command.
    void setRemoteScript(const QByteArray& script);

    // A remote script that never ends (df on a dead mount): it writes its pid, a line of a file
    // of this folder, and sleeps. endHangingSessions() ends every session that ran it, as sshd
    // leaves them running; the server does it too when it goes.
    [[nodiscard]] QByteArray hangingScript(int seconds = 300) const;
    // Whether a session running hangingScript() has started.
    [[nodiscard]] bool sessionHangs() const;
    void endHangingSessions();

    // The arguments of the wrapper's last run (none since clearRecords(): empty), and the askpass
    // script it was handed, with the script's mode in octal.
    [[nodiscard]] QStringList lastArguments() const;
    [[nodiscard]] QByteArray lastAskpassScript() const;
    [[nodiscard]] QString lastAskpassMode() const;
    [[nodiscard]] QString lastAskpassPath() const;
    void clearRecords();

    // How many logins the server's log shows ("Accepted …" lines).
    [[nodiscard]] int acceptedLogins() const;

    // Starts again on the same port with a freshly made host key.
    bool restartWithNewHostKey();

private:
    bool prepareAccount();
    bool writeFiles();
    bool makeHostKey();
    bool start(quint16 port);
    void stop();

    Sessions m_sessions;
    QString m_password;
    int m_accountLock = -1; // one run at a time uses the account
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_sshd;
    quint16 m_port = 0;
    QString m_unavailable;
};
