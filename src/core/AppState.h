#pragma once

#include "AppLanguage.h"
#include "CoffeeDuration.h"
#include "L10n.h"
#include "LocalStats.h"
#include "MenuBarText.h"
#include "ProcessHog.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <memory>

class CoffeeManager;
class QNetworkAccessManager;
class QSettings;

// The one store of everything the top-bar line and the panel show, and the operations the
// user can call. Lives on the GUI thread; every property announces its change, and `changed`
// follows any change so that views built from several properties can rebuild once.
class AppState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(LocalStats stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(QList<ProcessHog> hogs READ hogs NOTIFY hogsChanged)
    Q_PROPERTY(bool isCompact READ isCompact WRITE setIsCompact NOTIFY isCompactChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool showReactorPopover MEMBER m_showReactorPopover NOTIFY showReactorPopoverChanged)
    Q_PROPERTY(AppLanguage language READ language WRITE setLanguage NOTIFY languageChanged)
    // Every fixed text in the current language, by key name, for the views.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY languageChanged)

    Q_PROPERTY(ReactorStatus reactorStatus READ reactorStatus NOTIFY changed)
    Q_PROPERTY(ReactorAdvice reactorAdvice READ reactorAdvice NOTIFY changed)
    Q_PROPERTY(QString menuBarText READ menuBarText NOTIFY changed)

public:
    static inline const QString languageStorageKey =
        QStringLiteral("com.larkwell.Zentrova.language");

    // Where the store reads the system from: "/" for this machine, a fixture tree in tests.
    struct Environment {
        QByteArray systemRoot = "/";
        CoffeeManager* coffee = nullptr; // nullptr: the shared keep-awake controller
        QUrl modelServerUrl = QUrl(QStringLiteral("http://127.0.0.1:11434"));
    };

    explicit AppState(QObject* parent = nullptr) : AppState(Environment{}, parent) {}
    explicit AppState(Environment environment, QObject* parent = nullptr);
    ~AppState() override;

    [[nodiscard]] const LocalStats& stats() const { return m_stats; }
    [[nodiscard]] const QList<ProcessHog>& hogs() const { return m_hogs; }
    [[nodiscard]] bool isCompact() const { return m_isCompact; }
    void setIsCompact(bool compact);
    [[nodiscard]] bool launchAtLogin() const { return m_launchAtLogin; }
    // Empty when no message is shown.
    [[nodiscard]] const QString& statusMessage() const { return m_statusMessage; }
    [[nodiscard]] bool showReactorPopover() const { return m_showReactorPopover; }
    [[nodiscard]] AppLanguage language() const { return m_language; }
    [[nodiscard]] const QVariantMap& texts() const;

    [[nodiscard]] ReactorStatus reactorStatus() const;
    [[nodiscard]] ReactorAdvice reactorAdvice() const;
    [[nodiscard]] QString menuBarText() const;

    Q_INVOKABLE void refreshLocal();
    Q_INVOKABLE [[nodiscard]] QString t(L10nKey key) const;
    Q_INVOKABLE void toggleLanguage();
    Q_INVOKABLE void setLanguage(AppLanguage language);
    Q_INVOKABLE void quitApp();

    // Local actions; each reports its outcome in statusMessage, which clears itself.
    Q_INVOKABLE void killHog(qint32 pid, const QString& name, bool force);
    Q_INVOKABLE void purgeMemory();
    Q_INVOKABLE void unloadAIModels();
    Q_INVOKABLE void toggleLaunchAtLogin();

    // Keep-awake on (or off) from the panel, with its outcome as the status message.
    Q_INVOKABLE void toggleCoffee(CoffeeDuration duration);
    // Keep-awake for a duration, or off when none is given, from outside the panel
    // (command line, shortcut). Returns the status message it showed.
    QString setKeepAwake(std::optional<CoffeeDuration> duration);
    [[nodiscard]] CoffeeManager& coffee() const { return *m_coffee; }

    // The settings file behind the store (an INI file under the user's config directory).
    [[nodiscard]] static QString settingsPath();

Q_SIGNALS:
    void statsChanged();
    void hogsChanged();
    void isCompactChanged();
    void launchAtLoginChanged();
    void statusMessageChanged();
    void showReactorPopoverChanged();
    void languageChanged();
    void changed();

private:
    void restoreLanguage();
    QCoro::Task<> purgeMemoryTask();
    QCoro::Task<> unloadAIModelsTask();
    void showStatus(const QString& message, std::chrono::milliseconds clearAfter);
    [[nodiscard]] QString coffeeOutcomeMessage() const;
    void storeLanguage();

    Environment m_environment;
    CoffeeManager* m_coffee;
    std::unique_ptr<QSettings> m_settings;

    LocalStats m_stats;
    QList<ProcessHog> m_hogs;
    bool m_isCompact = false;
    bool m_launchAtLogin = false;
    QString m_statusMessage;
    bool m_showReactorPopover = false;
    AppLanguage m_language = AppLanguage::en;
    mutable QVariantMap m_texts; // built on first use, again after a language change

    QTimer m_localTimer;
    QNetworkAccessManager* m_network = nullptr; // made on first use
};
