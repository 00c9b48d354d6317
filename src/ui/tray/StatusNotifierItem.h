#pragma once

#include "AppLanguage.h"
#include "DBusTypes.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <deque>

class TrayMenu;

// Our top-bar item on the session bus: a StatusNotifierItem with the text label that
// indicator hosts draw, an icon for hosts that ignore labels, a tooltip and a small menu.
// It (re-)registers with the status-notifier watcher whenever one appears on the bus, and
// again whenever the watcher drops it or forgets it while we are still here (some hosts drop
// an item that answered too quickly, and never ask for it again).
class StatusNotifierItem final : public QObject {
    Q_OBJECT

public:
    // When registering again: the first retry after `firstDelayMs`, each further one after
    // twice the previous delay up to `maxDelayMs`, at most `triesPerMinute` registrations in
    // any minute; the watcher's list is checked `checkAfterMs` after it confirmed us.
    struct RetryPolicy {
        int firstDelayMs = 250;
        int maxDelayMs = 8000;
        int triesPerMinute = 12;
        int checkAfterMs = 3000;
    };

    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString itemPath = QStringLiteral("/StatusNotifierItem");
    static inline const QString menuPath = QStringLiteral("/MenuBar");

    explicit StatusNotifierItem(QDBusConnection bus, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the item and its menu and asks the watcher to show it. False when the item
    // could not even be exported (no bus, name taken).
    bool publish();

    // The line shown as label and tooltip; hosts are told only when it really changed.
    void setLine(const QString& line);
    // The language of the item's menu.
    void setLanguage(AppLanguage language);
    // The icon image; `key` names its content, so an unchanged key costs nothing.
    void setIcon(const QImage& image, const QString& key);

    [[nodiscard]] const QString& serviceName() const { return m_serviceName; }
    // True once a watcher confirmed the registration (not merely asked for). A drop by the
    // watcher does not clear it while we are registering again.
    [[nodiscard]] bool isRegistered() const { return m_registered; }
    void setRetryPolicy(const RetryPolicy& policy) { m_policy = policy; }

    // A host's activation token for the window that the next activation shows; empty ones
    // (sent by hosts that have none) are ignored.
    void setActivationToken(const QString& token);
    // Tells the app the user asked for the panel. A fresh activation token from the host is
    // handed to the windowing system for exactly this activation.
    void activate(QPoint pos);
    // A point at the item a host gave (with an activation or a request for the menu).
    void notePosition(QPoint pos);
    // The last point at the item a host gave; null before any.
    [[nodiscard]] QPoint lastPosition() const { return m_lastPosition; }

    // Read by the D-Bus adaptor.
    [[nodiscard]] const QString& line() const { return m_line; }
    [[nodiscard]] QString labelGuide() const;
    [[nodiscard]] const QString& iconFile() const { return m_iconFile; }
    [[nodiscard]] const SniPixmapList& iconPixmaps() const { return m_iconPixmaps; }
    [[nodiscard]] SniToolTip toolTip() const;

Q_SIGNALS:
    // The user asked for the panel: at `pos` in screen coordinates, or anywhere (null point).
    void activated(QPoint pos);
    void quitRequested();
    void registrationChanged(bool registered);

    // Relayed to D-Bus by the adaptor.
    void NewIcon();
    void NewToolTip();
    void NewTitle();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private Q_SLOTS:
    void onItemUnregistered(const QString& item);
    void onHostRegistered();

private:
    void registerWithWatcher();
    void setRegistered(bool registered);
    [[nodiscard]] bool isUs(const QString& item) const;
    void registerAgainSoon();
    void pruneTries();
    void checkStillListed();

    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcherWatch;
    TrayMenu* m_menu;
    QString m_serviceName;
    bool m_published = false;
    bool m_registered = false;
    QString m_line;
    QString m_iconKey;
    QString m_iconFile;
    SniPixmapList m_iconPixmaps;

    RetryPolicy m_policy;
    QTimer m_retryTimer;
    QTimer m_checkTimer;
    QElapsedTimer m_clock;
    std::deque<qint64> m_recentTries; // m_clock times of the registrations of the last minute
    int m_retryDelayMs = 0;           // 0: no drop since the last registration that held
    QPoint m_lastPosition;
    QString m_activationToken;
    QElapsedTimer m_tokenAge;
};
