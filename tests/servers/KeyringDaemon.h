#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

// A real gnome-keyring-daemon (secrets component) on the test's private session bus, keeping
// its keyrings in a folder of its own. Started with the password, it makes and unlocks a login
// keyring that is the default collection; started without, there is no usable keyring.
class KeyringDaemon {
public:
    static inline const QByteArray password = "zentrova-test-password";

    KeyringDaemon() = default;
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Starts the daemon and waits until it owns org.freedesktop.secrets.
    [[nodiscard]] bool start(bool unlock = true);
    void stop();
    void pause();  // SIGSTOP: the daemon keeps its bus name but answers nothing
    void resume(); // SIGCONT

    [[nodiscard]] static bool hasOwner();
    // Through the Secret Service API, as another program or the desktop would.
    [[nodiscard]] static bool lockDefault();
    [[nodiscard]] static bool unlockDefault();
    [[nodiscard]] static bool defaultLocked();

    // secret-tool, the command-line client, on the items of our service.
    [[nodiscard]] static std::optional<QByteArray> toolLookup(const QString& account);
    [[nodiscard]] static bool toolStore(const QString& account, const QByteArray& secret);
    // The full listing of the matching items ("[path]", "label = ", "attribute.x = " lines).
    [[nodiscard]] static QString toolSearch(const QString& account);
    [[nodiscard]] static int toolCount(const QString& account);

private:
    QTemporaryDir m_dataHome;
    QProcess m_process;
};
