#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

// Desktop services for tests, on their own connection to the (private) session bus and on
// their own thread, so code that waits for a reply on the test's thread gets one. Each
// records every call it receives.

struct RecordedCall {
    QString method;
    QVariantList arguments;
};

class RecordingService : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] QList<RecordedCall> calls() const;
    [[nodiscard]] QList<RecordedCall> calls(const QString& method) const;
    [[nodiscard]] QSet<uint> heldCookies() const;

protected:
    void record(const QString& method, const QVariantList& arguments);
    uint hold();
    void release(uint cookie);

private:
    mutable QMutex m_mutex;
    QList<RecordedCall> m_calls;
    QSet<uint> m_held;
    uint m_nextCookie = 41;
};

class TestScreenSaver final : public RecordingService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);
};

class TestGnomeSessionManager final : public RecordingService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public Q_SLOTS:
    uint Inhibit(const QString& appId, uint toplevelXid, const QString& reason, uint flags);
    void Uninhibit(uint cookie);
};

// xfce4-power-manager's inhibitor (also older KDE).
class TestPowerManagement final : public RecordingService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);
    bool HasInhibit() { return !heldCookies().isEmpty(); }
};

// logind's manager: an inhibition is a descriptor handed to the caller, held until every copy
// of it is closed.
class TestLoginManager final : public RecordingService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~TestLoginManager() override;
    // How many of the descriptors handed out are still open somewhere.
    [[nodiscard]] int openInhibitions() const;
public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    mutable QMutex m_pipesMutex;
    QList<int> m_readEnds;
};

class TestNotifications final : public RecordingService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// Owns the thread and the connection; services added to it answer until it is destroyed.
class TestServiceHost final {
public:
    explicit TestServiceHost(const QString& connectionName);
    ~TestServiceHost();

    // Registers `service` (taking ownership) at `path` under the bus name `busName`.
    bool add(RecordingService* service, const QString& busName, const QString& path);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    QThread m_thread;
    QList<RecordingService*> m_services;
    QStringList m_names;
};
