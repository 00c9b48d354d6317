/*
 * Stands in for desktop services on D-Bus and lets a test inspect what was asked of them. The host
 * moves each service to its own thread and exports its slots; a slot records its arguments, then
 * hands out or releases a cookie. Recording happens on the host's thread while the test reads from
 * another, so shared lists are touched only under a mutex and handed out as copies.
 */
#include "TestDesktopServices.h"

#include <QMutexLocker>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

QList<RecordedCall> RecordingService::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<RecordedCall> RecordingService::calls(const QString& method) const
{
    QList<RecordedCall> matching;
    // Works on the copy from calls(), which takes the lock itself; locking here as well would
    // deadlock, as QMutex is not recursive.
    for (const RecordedCall& call : calls()) {
        if (call.method == method)
            matching.append(call);
    }
    return matching;
}

QSet<uint> RecordingService::heldCookies() const
{
    QMutexLocker lock(&m_mutex);
    return m_held;
}

void RecordingService::record(const QString& method, const QVariantList& arguments)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({method, arguments});
}

uint RecordingService::hold()
{
    QMutexLocker lock(&m_mutex);
    // Cookies count up from 41 and are not reused after a release, so the first two calls get 41
    // and 42.
    const uint cookie = m_nextCookie++;
    m_held.insert(cookie);
    return cookie;
}

void RecordingService::release(uint cookie)
{
    QMutexLocker lock(&m_mutex);
    // Removing an unknown cookie changes nothing; the call still shows up in the record.
    m_held.remove(cookie);
}

uint TestScreenSaver::Inhibit(const QString& application, const QString& reason)
{
    record(QStringLiteral("Inhibit"), {application, reason});
    return hold();
}

void TestScreenSaver::UnInhibit(uint cookie)
{
    record(QStringLiteral("UnInhibit"), {cookie});
    release(cookie);
}

uint TestGnomeSessionManager::Inhibit(const QString& appId, uint toplevelXid, const QString& reason,
                                      uint flags)
{
    record(QStringLiteral("Inhibit"), {appId, toplevelXid, reason, flags});
    return hold();
}

void TestGnomeSessionManager::Uninhibit(uint cookie)
{
    record(QStringLiteral("Uninhibit"), {cookie});
    release(cookie);
}

uint TestPowerManagement::Inhibit(const QString& application, const QString& reason)
{
    record(QStringLiteral("Inhibit"), {application, reason});
    return hold();
}

void TestPowerManagement::UnInhibit(uint cookie)
{
    record(QStringLiteral("UnInhibit"), {cookie});
    release(cookie);
}

TestLoginManager::~TestLoginManager()
{
    // Only the reading ends belong to this object; the writing ends were closed or handed over in
    // Inhibit.
    for (const int fd : std::as_const(m_readEnds))
        ::close(fd);
}

QDBusUnixFileDescriptor TestLoginManager::Inhibit(const QString& what, const QString& who,
                                                  const QString& why, const QString& mode)
{
    record(QStringLiteral("Inhibit"), {what, who, why, mode});
    int ends[2];
    // Close-on-exec keeps child processes from inheriting an end, which would make an inhibition
    // look held after the caller let go. A failed pipe gives the caller an invalid descriptor.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    {
        const QMutexLocker lock(&m_pipesMutex);
        m_readEnds.append(ends[0]);
    }
    // The reply carries its own copy; ours goes at once, so only the caller's keeps it open.
    QDBusUnixFileDescriptor handed(ends[1]);
    ::close(ends[1]);
    return handed;
}

int TestLoginManager::openInhibitions() const
{
    const QMutexLocker lock(&m_pipesMutex);
    int open = 0;
    for (const int fd : m_readEnds) {
        // A zero timeout makes this a mere look. With nothing written, poll returns 0 while a
        // writer exists; three pipes with one hung up count as 2.
        pollfd watch{fd, POLLIN, 0};
        // A pipe whose writing ends are all closed reads as hung up.
        if (::poll(&watch, 1, 0) == 0 || !(watch.revents & POLLHUP))
            ++open;
    }
    return open;
}

uint TestNotifications::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                               const QString& summary, const QString& body,
                               const QStringList& actions, const QVariantMap& hints,
                               int expireTimeout)
{
    Q_UNUSED(appIcon);
    Q_UNUSED(actions);
    Q_UNUSED(hints);
    record(QStringLiteral("Notify"), {appName, replacesId, summary, body, expireTimeout});
    // The id comes from the cookie counter, even when replacesId names an earlier notification.
    return hold();
}

TestServiceHost::TestServiceHost(const QString& connectionName)
    : m_connectionName(connectionName),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    m_thread.start();
}

TestServiceHost::~TestServiceHost()
{
    // Names go first so that no new caller finds the services. They are then deleted on the thread
    // they live in, and the thread must have finished before its QThread member is destroyed.
    for (const QString& name : std::as_const(m_names))
        m_bus.unregisterService(name);
    for (RecordingService* service : std::as_const(m_services))
        QMetaObject::invokeMethod(service, &QObject::deleteLater);
    m_thread.quit();
    m_thread.wait();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool TestServiceHost::add(RecordingService* service, const QString& busName, const QString& path)
{
    // Must be called from the thread the service lives in, and the service must have no parent, or
    // Qt refuses the move.
    service->moveToThread(&m_thread);
    m_services.append(service);
    // The object is exported before the name is claimed, so whoever sees the name finds the
    // object. On failure the service is still owned here and deleted with the host.
    if (!m_bus.registerObject(path, service, QDBusConnection::ExportAllSlots))
        return false;
    m_names.append(busName);
    return m_bus.registerService(busName);
}
