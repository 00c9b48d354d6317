#pragma once

#include "KeychainHelper.h"
#include "SecretServiceClient.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

class SecretsModule;

// The secret store on the desktop's secret service (see KeychainHelper), with what it has to
// remember: whether the service can be used, the removals it still owes a locked keyring, and
// the unlock request it made. One shared instance serves the application.
class SecretStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(KeychainHelper::Status status READ status NOTIFY statusChanged)

public:
    struct Timing {
        // The longest a call may take.
        std::chrono::milliseconds callTimeout{2000};
        // After a call timed out the service is left alone this long: a hung service would
        // otherwise cost every call its full time-out.
        std::chrono::milliseconds quietAfterTimeout{10000};
    };

    static SecretStore& shared();
    explicit SecretStore(QObject* parent = nullptr) : SecretStore(Timing{}, parent) {}
    explicit SecretStore(Timing timing, QObject* parent = nullptr);

    bool save(const QString& account, const QString& value);
    [[nodiscard]] std::optional<QString> load(const QString& account);
    void remove(const QString& account);

    // Asking is a use: the first one loads the client and asks the service.
    [[nodiscard]] KeychainHelper::Status status();
    // Removals waiting for the keyring to be unlocked, oldest first.
    [[nodiscard]] const QStringList& pendingRemovals() const { return m_pendingRemovals; }

    // Asks the service to unlock its default collection (or to create one); the desktop shows
    // its own prompt. Done by itself the first time a secret is really saved, read or removed
    // while the keyring is locked or missing; learning the status never asks.
    void requestUnlock();
    // Reads the state again and carries out the pending removals when the keyring is open.
    void refresh();

Q_SIGNALS:
    void statusChanged();

private Q_SLOTS:
    void onCollectionChanged(const QDBusObjectPath& collection);
    void onServiceOwnerChanged();
    void onPromptCompleted(bool dismissed, const QDBusVariant& result);

private:
    // The client, loaded at the first use; nullptr when its module cannot be loaded.
    SecretsModule* client();
    // `secretUse`: the outcome of saving, reading or removing a secret, which may ask for the
    // keyring (learning the status never does).
    void note(SecretServiceClient::Outcome outcome, bool secretUse = false);
    [[nodiscard]] bool resting() const;
    void carryOutPendingRemovals();
    void awaitPrompt(const QString& promptPath);
    void endUnlockRequest();

    Timing m_timing;
    KeychainHelper::Status m_status = KeychainHelper::Status::noSecretService;
    QStringList m_pendingRemovals;
    QDeadlineTimer m_restUntil;
    bool m_started = false;
    SecretsModule* m_client = nullptr;
    bool m_unlockRequested = false; // in this run
    bool m_unlockInFlight = false;
    QString m_promptPath;
};
