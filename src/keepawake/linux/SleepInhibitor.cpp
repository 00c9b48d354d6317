#include "SleepInhibitor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString appName = QStringLiteral("Zentrova");
const QString loginService = QStringLiteral("org.freedesktop.login1");
constexpr quint32 gnomeInhibitIdle = 8;

// A session-bus inhibitor that hands out a cookie: where it is and how its two methods are
// spelled (the spelling of the release differs between them).
struct CookieInhibitor {
    SleepInhibitor::Service service;
    const char* name;
    const char* path;
    const char* interface;
    const char* releaseMethod;
};

constexpr std::array<CookieInhibitor, 3> cookieInhibitors{{
    {SleepInhibitor::Service::screenSaver, "org.freedesktop.ScreenSaver",
     "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "UnInhibit"},
    {SleepInhibitor::Service::gnomeSession, "org.gnome.SessionManager", "/org/gnome/SessionManager",
     "org.gnome.SessionManager", "Uninhibit"},
    {SleepInhibitor::Service::powerManagement, "org.freedesktop.PowerManagement",
     "/org/freedesktop/PowerManagement/Inhibit", "org.freedesktop.PowerManagement.Inhibit",
     "UnInhibit"},
}};

const CookieInhibitor* cookieInhibitor(SleepInhibitor::Service service)
{
    for (const CookieInhibitor& inhibitor : cookieInhibitors) {
        if (inhibitor.service == service)
            return &inhibitor;
    }
    return nullptr;
}

QDBusMessage callOf(const CookieInhibitor& inhibitor, const char* method)
{
    return QDBusMessage::createMethodCall(
        QString::fromLatin1(inhibitor.name), QString::fromLatin1(inhibitor.path),
        QString::fromLatin1(inhibitor.interface), QString::fromLatin1(method));
}

std::optional<quint32> cookieOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    bool ok = false;
    const quint32 cookie = reply.arguments().constFirst().toUInt(&ok);
    // 0 is our "nothing held"; an inhibitor that answers 0 gave us nothing to release.
    return ok && cookie != 0 ? std::optional(cookie) : std::nullopt;
}

// Whether `name` runs on `bus` or the bus can start it. Asking only such services keeps a
// desktop without them from costing a reply time-out each. The list of startable names is
// fetched once per attempt, when first needed.
bool offered(QDBusConnection& bus, const QString& name, std::optional<QStringList>& startable)
{
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return false;
    if (daemon->isServiceRegistered(name).value())
        return true;
    if (!startable)
        startable = daemon->activatableServiceNames().value();
    return startable->contains(name);
}

} // namespace

SleepInhibitor::~SleepInhibitor()
{
    release(m_heldId);
}

std::optional<quint32> SleepInhibitor::inhibit(const QString& reason)
{
    release(m_heldId);
    std::optional<QStringList> startable;
    for (const CookieInhibitor& inhibitor : cookieInhibitors) {
        if (!offered(m_bus, QString::fromLatin1(inhibitor.name), startable))
            continue;
        if (const auto cookie = ask(inhibitor.service, reason))
            return cookie;
    }
    return askLogin(reason);
}

std::optional<quint32> SleepInhibitor::ask(Service service, const QString& reason)
{
    const CookieInhibitor& inhibitor = *cookieInhibitor(service);
    QDBusMessage call = callOf(inhibitor, "Inhibit");
    if (service == Service::gnomeSession)
        call << appName << quint32(0) << reason << gnomeInhibitIdle;
    else
        call << appName << reason;
    const auto cookie = cookieOf(m_bus.call(call, QDBus::Block, int(m_replyTimeout.count())));
    if (cookie) {
        m_heldBy = service;
        m_heldId = *cookie;
    }
    return cookie;
}

QDBusConnection SleepInhibitor::systemBus()
{
    if (!m_systemBus)
        m_systemBus = QDBusConnection::systemBus();
    return *m_systemBus;
}

std::optional<quint32> SleepInhibitor::askLogin(const QString& reason)
{
    QDBusConnection bus = systemBus();
    std::optional<QStringList> startable;
    if (!bus.isConnected() ||
        !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing) ||
        !offered(bus, loginService, startable))
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        loginService, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << appName << reason << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(m_replyTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid())
        return std::nullopt;
    // Our own copy, above the standard three so it is never 0 (our "nothing held"), and not
    // handed on to programs we start: the inhibition ends when the last copy closes.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return std::nullopt;
    m_loginFd = fd;
    m_heldBy = Service::login;
    m_heldId = quint32(fd);
    return m_heldId;
}

void SleepInhibitor::release(quint32 id)
{
    if (m_heldBy == Service::none || id != m_heldId)
        return;
    if (m_heldBy == Service::login) {
        ::close(m_loginFd);
        m_loginFd = -1;
    } else {
        QDBusMessage call =
            callOf(*cookieInhibitor(m_heldBy), cookieInhibitor(m_heldBy)->releaseMethod);
        call << id;
        // The release is not waited for: the inhibitor also drops it when our connection goes.
        m_bus.asyncCall(call);
    }
    m_heldBy = Service::none;
    m_heldId = 0;
}
