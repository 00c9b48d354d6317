#include "SecretStore.h"

#include "SecretsModule.h"
#include "SecretsModuleLoader.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringDecoder>

using SecretServiceClient::Outcome;

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

SecretServiceClient::Item itemFor(const QString& account)
{
    return {KeychainHelper::service().toStdString(), account.toStdString()};
}

// What the desktop's keyring manager shows for the item.
std::string labelFor(const QString& account)
{
    return QString(QStringLiteral("Zentrova: ") + account).toStdString();
}

} // namespace

SecretStore& SecretStore::shared()
{
    // Lives as long as the application object, whose bus connection it listens on.
    static SecretStore* instance = new SecretStore(QCoreApplication::instance());
    return *instance;
}

SecretStore::SecretStore(Timing timing, QObject* parent) : QObject(parent), m_timing(timing)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Lock, unlock and new collections are all announced this way.
    bus.connect(secretsName, secretsPath, serviceInterface, QStringLiteral("CollectionChanged"),
                this, SLOT(onCollectionChanged(QDBusObjectPath)));
    bus.connect(secretsName, secretsPath, serviceInterface, QStringLiteral("CollectionCreated"),
                this, SLOT(onCollectionChanged(QDBusObjectPath)));
    auto* watcher =
        new QDBusServiceWatcher(secretsName, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &SecretStore::onServiceOwnerChanged);
}

SecretsModule* SecretStore::client()
{
    if (!m_started) {
        // The first use: the module is loaded, and the service asked for its state.
        m_started = true;
        m_client = SecretsModuleLoader::load();
        note(m_client ? m_client->probe(m_timing.callTimeout) : Outcome::noService);
    }
    return m_client;
}

KeychainHelper::Status SecretStore::status()
{
    client();
    return m_status;
}

bool SecretStore::save(const QString& account, const QString& value)
{
    if (!value.isValidUtf16())
        return false; // no UTF-8 form
    if (value.isEmpty()) {
        remove(account);
        return true;
    }
    // The newest wish for the account wins over a removal still owed.
    m_pendingRemovals.removeAll(account);
    SecretsModule* secrets = client();
    if (!secrets || resting())
        return false;
    carryOutPendingRemovals();
    const Outcome outcome = secrets->store(itemFor(account), labelFor(account), value.toStdString(),
                                           m_timing.callTimeout);
    note(outcome, true);
    return outcome == Outcome::done;
}

std::optional<QString> SecretStore::load(const QString& account)
{
    SecretsModule* secrets = client();
    if (!secrets || resting())
        return std::nullopt;
    carryOutPendingRemovals();
    if (m_pendingRemovals.contains(account))
        return std::nullopt; // removed, as far as the application is concerned
    const SecretServiceClient::Lookup lookup =
        secrets->lookup(itemFor(account), m_timing.callTimeout);
    note(lookup.outcome, true);
    if (lookup.outcome != Outcome::done || !lookup.secret)
        return std::nullopt;
    // The service hands back whatever bytes were stored; only UTF-8 text is a secret of ours.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(
        QByteArrayView(lookup.secret->data(), static_cast<qsizetype>(lookup.secret->size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void SecretStore::remove(const QString& account)
{
    Outcome outcome = Outcome::timedOut;
    if (SecretsModule* secrets = client(); !secrets) {
        outcome = Outcome::noService;
    } else if (!resting()) {
        carryOutPendingRemovals();
        outcome = secrets->clear(itemFor(account), m_timing.callTimeout);
        note(outcome, true); // the user's own change to a secret, like a save
    }
    if (outcome == Outcome::done || outcome == Outcome::failed) {
        m_pendingRemovals.removeAll(account);
        return;
    }
    // A locked keyring ignores removals without a word: owe it and do it once it opens.
    if (!m_pendingRemovals.contains(account))
        m_pendingRemovals.append(account);
}

void SecretStore::refresh()
{
    // Before the first use there is nothing to bring up to date: that use asks afresh.
    if (!m_started || !m_client || resting())
        return;
    note(m_client->probe(m_timing.callTimeout));
    carryOutPendingRemovals();
}

void SecretStore::carryOutPendingRemovals()
{
    while (m_client && !m_pendingRemovals.isEmpty() && !resting()) {
        const Outcome outcome =
            m_client->clear(itemFor(m_pendingRemovals.first()), m_timing.callTimeout);
        note(outcome);
        if (outcome != Outcome::done && outcome != Outcome::failed)
            return;
        m_pendingRemovals.removeFirst();
    }
}

bool SecretStore::resting() const
{
    return !m_restUntil.hasExpired();
}

void SecretStore::note(Outcome outcome, bool secretUse)
{
    KeychainHelper::Status status = KeychainHelper::Status::available;
    switch (outcome) {
    case Outcome::done:
    case Outcome::failed: // the service is there; it refused this one call
        break;
    case Outcome::locked:
        status = KeychainHelper::Status::locked;
        break;
    case Outcome::timedOut:
        m_restUntil.setRemainingTime(m_timing.quietAfterTimeout);
        status = KeychainHelper::Status::noSecretService;
        break;
    case Outcome::noService:
        status = KeychainHelper::Status::noSecretService;
        break;
    }
    if (status != m_status) {
        m_status = status;
        Q_EMIT statusChanged();
    }
    // Only a secret the user is saving or reading is worth a prompt: opening the server manager
    // (which asks for the status) must not make the desktop ask for a new keyring's password.
    if (status == KeychainHelper::Status::locked && secretUse && !m_unlockRequested)
        requestUnlock();
}

void SecretStore::requestUnlock()
{
    if (m_unlockInFlight)
        return; // one prompt at a time
    m_unlockRequested = true;
    m_unlockInFlight = true;

    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage readAlias = QDBusMessage::createMethodCall(
        secretsName, secretsPath, serviceInterface, QStringLiteral("ReadAlias"));
    readAlias.setArguments({QStringLiteral("default")});
    readAlias.setAutoStartService(false);
    auto* aliasCall = new QDBusPendingCallWatcher(bus.asyncCall(readAlias), this);
    connect(
        aliasCall, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> alias = *w;
            if (alias.isError()) {
                endUnlockRequest();
                return;
            }
            QDBusMessage open;
            if (alias.value().path() == u"/") {
                // No keyring at all yet: the service asks the user to make one.
                open = QDBusMessage::createMethodCall(secretsName, secretsPath, serviceInterface,
                                                      QStringLiteral("CreateCollection"));
                const QVariantMap properties{
                    {QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                     QStringLiteral("Login")}};
                open.setArguments({properties, QStringLiteral("default")});
            } else {
                open = QDBusMessage::createMethodCall(secretsName, secretsPath, serviceInterface,
                                                      QStringLiteral("Unlock"));
                open.setArguments({QVariant::fromValue(QList<QDBusObjectPath>{alias.value()})});
            }
            open.setAutoStartService(false);
            auto* openCall =
                new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(open), this);
            connect(openCall, &QDBusPendingCallWatcher::finished, this,
                    [this](QDBusPendingCallWatcher* call) {
                        call->deleteLater();
                        const QDBusMessage reply = call->reply();
                        const auto prompt =
                            qvariant_cast<QDBusObjectPath>(reply.arguments().value(1)).path();
                        if (reply.type() == QDBusMessage::ErrorMessage || prompt.isEmpty()) {
                            endUnlockRequest();
                        } else if (prompt == u"/") {
                            endUnlockRequest(); // opened without asking anyone
                        } else {
                            awaitPrompt(prompt);
                        }
                    });
        });
}

void SecretStore::awaitPrompt(const QString& promptPath)
{
    m_promptPath = promptPath;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(secretsName, promptPath, promptInterface, QStringLiteral("Completed"), this,
                SLOT(onPromptCompleted(bool, QDBusVariant)));
    QDBusMessage prompt = QDBusMessage::createMethodCall(secretsName, promptPath, promptInterface,
                                                         QStringLiteral("Prompt"));
    prompt.setArguments({QString()}); // no window of ours to attach it to
    prompt.setAutoStartService(false);
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(prompt), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError())
            endUnlockRequest();
    });
}

void SecretStore::onPromptCompleted(bool, const QDBusVariant&)
{
    endUnlockRequest();
}

void SecretStore::endUnlockRequest()
{
    if (!m_promptPath.isEmpty()) {
        QDBusConnection::sessionBus().disconnect(secretsName, m_promptPath, promptInterface,
                                                 QStringLiteral("Completed"), this,
                                                 SLOT(onPromptCompleted(bool, QDBusVariant)));
        m_promptPath.clear();
    }
    m_unlockInFlight = false;
    refresh();
}

void SecretStore::onCollectionChanged(const QDBusObjectPath&)
{
    refresh();
}

void SecretStore::onServiceOwnerChanged()
{
    // A service that came or went: start afresh, including the offer to unlock.
    m_restUntil = QDeadlineTimer();
    m_unlockRequested = false;
    refresh();
}
