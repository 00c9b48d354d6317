#pragma once

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <optional>

// Keeps the display awake through whichever inhibitor the desktop offers, tried in this order:
// the freedesktop screen saver (KDE, GNOME, xfce4-screensaver), GNOME's session manager (flag 8,
// idle), the freedesktop power manager (xfce4-power-manager, older KDE) on the session bus, and
// last logind's idle inhibitor on the system bus, held as a file descriptor. The first one that
// answers holds the inhibition; only a service that is running or can be started on its bus is
// asked, so a desktop without one costs no waiting.
class SleepInhibitor final {
public:
    enum class Service { none, screenSaver, gnomeSession, powerManagement, login };

    // `systemBus` stands in for the system bus (tests pass a private one); without it the
    // system's own is used, connected only when the session bus offers nothing.
    explicit SleepInhibitor(QDBusConnection sessionBus,
                            std::optional<QDBusConnection> systemBus = std::nullopt,
                            std::chrono::milliseconds replyTimeout = std::chrono::seconds(2))
        : m_bus(std::move(sessionBus)), m_systemBus(std::move(systemBus)),
          m_replyTimeout(replyTimeout)
    {
    }
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // A non-zero identifier of the new inhibition (the service's cookie, or the descriptor
    // logind gave), or nothing when no inhibitor confirmed it. Waits for the answer (briefly):
    // the caller needs to know at once whether the display stays awake. An inhibition held
    // before is released first.
    [[nodiscard]] std::optional<quint32> inhibit(const QString& reason);
    // Releases the inhibition `inhibit` returned; other identifiers are ignored.
    void release(quint32 id);
    // Who holds the present inhibition.
    [[nodiscard]] Service heldBy() const { return m_heldBy; }

private:
    std::optional<quint32> ask(Service service, const QString& reason);
    std::optional<quint32> askLogin(const QString& reason);
    QDBusConnection systemBus();

    QDBusConnection m_bus;
    std::optional<QDBusConnection> m_systemBus;
    std::chrono::milliseconds m_replyTimeout;
    Service m_heldBy = Service::none;
    quint32 m_heldId = 0;
    int m_loginFd = -1; // logind's inhibition lasts while this descriptor is open
};
