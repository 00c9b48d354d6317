#pragma once

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <optional>

// Keeps the display awake through the desktop's inhibitor on the session bus: GNOME's
// session manager where it runs (flag 8, idle), else the freedesktop screensaver interface.
class SleepInhibitor final {
public:
    explicit SleepInhibitor(QDBusConnection bus,
                            std::chrono::milliseconds replyTimeout = std::chrono::seconds(2))
        : m_bus(std::move(bus)), m_replyTimeout(replyTimeout)
    {
    }

    // The cookie of the new inhibition, or nothing when no inhibitor confirmed it. Waits for
    // the answer (briefly): the caller needs to know at once whether the display stays awake.
    [[nodiscard]] std::optional<quint32> inhibit(const QString& reason);
    // Releases an inhibition made by this object; unknown cookies are ignored.
    void release(quint32 cookie);

private:
    enum class Service { none, gnomeSession, screenSaver };

    QDBusConnection m_bus;
    std::chrono::milliseconds m_replyTimeout;
    Service m_heldBy = Service::none;
};
