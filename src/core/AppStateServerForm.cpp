/*
 * Holds the add and edit form for a server record, from filling its fields through testing them to
 * saving. The fields feed buildDraftServerConfig, whose record goes to testServer and, after a
 * success or at the user's demand, to addOrUpdateServer. Tests and ssh alias lookups are
 * coroutines that may end after the form has moved on, so m_formSession goes up whenever the form
 * is opened or left, and a waiting coroutine compares the number it started with. Code that fills
 * several fields writes the members directly and emits serverFormChanged once at the end.
 */
#include "AppState.h"

#include "ServerFailure.h"
#include "SshAliases.h"
#include "SshInputParser.h"
#include "SystemTelemetry.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

const QString defaultKeyPath = QStringLiteral("~/.ssh/id_ed25519");

// An optional sign and ASCII digits only, within 64 bits; anything else is the default port.
qint64 portFromText(const QString& text)
{
    // toLongLong alone would ignore spaces around the number, so the pattern is matched first.
    // "2222" and "+2222" both give 2222; " 2222", "22a" and an empty text fail the match and give
    // 22.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return 22;
    bool ok = false;
    // A number of twenty nines passes the pattern but overflows 64 bits, so ok turns false and 22
    // is returned.
    const qint64 port = text.toLongLong(&ok, 10);
    return ok ? port : 22;
}

} // namespace

// The setters neither trim nor check; buildDraftServerConfig does that when the record is made, so
// half-typed text can stand in the form.
void AppState::setInputServerConnectionType(ServerConnectionType type)
{
    setFormField(m_inputServerConnectionType, type);
}
void AppState::setInputServerQuickConnect(const QString& text)
{
    setFormField(m_inputServerQuickConnect, text);
}
void AppState::setInputServerName(const QString& text)
{
    setFormField(m_inputServerName, text);
}
void AppState::setInputServerHost(const QString& text)
{
    setFormField(m_inputServerHost, text);
}
void AppState::setInputServerPort(const QString& text)
{
    setFormField(m_inputServerPort, text);
}
void AppState::setInputServerUser(const QString& text)
{
    setFormField(m_inputServerUser, text);
}
void AppState::setInputServerAuthType(const QString& text)
{
    setFormField(m_inputServerAuthType, text);
}
void AppState::setInputServerPassword(const QString& text)
{
    setFormField(m_inputServerPassword, text);
}
void AppState::setInputServerKeyPath(const QString& text)
{
    setFormField(m_inputServerKeyPath, text);
}
void AppState::setInputServerUrl(const QString& text)
{
    setFormField(m_inputServerUrl, text);
}
void AppState::setInputServerKey(const QString& text)
{
    setFormField(m_inputServerKey, text);
}

void AppState::setDiscoveredSshKeys(const QStringList& keys)
{
    if (m_discoveredSshKeys == keys)
        return;
    m_discoveredSshKeys = keys;
    Q_EMIT discoveredSshKeysChanged();
}

void AppState::rediscoverSshKeys()
{
    setDiscoveredSshKeys(SshInputParser::discoverLocalSshKeys(m_environment.home));
}

void AppState::setServerTestMessage(const QString& message)
{
    if (m_serverTestMessage == message)
        return;
    m_serverTestMessage = message;
    Q_EMIT serverTestMessageChanged();
}

void AppState::setIsTestingServer(bool testing)
{
    if (m_isTestingServer == testing)
        return;
    m_isTestingServer = testing;
    Q_EMIT isTestingServerChanged();
}

void AppState::startAddServer()
{
    // A test begun for the earlier form runs on, but it finds another session number and neither
    // writes its line nor saves.
    ++m_formSession;
    m_editingServerId = QUuid();
    m_inputServerConnectionType = ServerConnectionType::ssh;
    m_inputServerQuickConnect.clear();
    m_inputServerName.clear();
    m_inputServerHost.clear();
    m_inputServerPort = QStringLiteral("22");
    m_inputServerUser = QStringLiteral("root");
    m_inputServerAuthType = QStringLiteral("password");
    m_inputServerPassword.clear();
    // Looked up afresh: a key made since the start is offered at once.
    const QStringList keys = SshInputParser::discoverLocalSshKeys(m_environment.home);
    m_inputServerKeyPath = keys.isEmpty() ? defaultKeyPath : keys.constFirst();
    m_inputServerUrl.clear();
    m_inputServerKey.clear();
    m_inputServerJumpHost.clear();
    // m_inputServerJumpHost goes into the saved record; m_aliasJumpHost holds what ssh reported
    // for an alias and is not part of the draft.
    m_aliasJumpHost.clear();
    m_sshConfigHosts = SshAliases::hostNames(sshConfigFile());
    m_isShowingAddServer = true;
    m_lastTestFailed = false;
    Q_EMIT serverFormChanged();
    setServerTestMessage(QString());
}

void AppState::startEditServer(const VpsServerConfig& server)
{
    ++m_formSession;
    m_editingServerId = server.id;
    m_inputServerConnectionType = server.connectionType;
    m_inputServerName = server.name;
    m_inputServerHost = server.host;
    m_inputServerPort = QString::number(server.port);
    m_inputServerUser = server.user;
    // Rebuilds a command line that says the same as the record. User root on web1 at port 22
    // without a jump host gives root@web1; with port 2222 and jump host gate it gives ssh -J gate
    // -p 2222 root@web1.
    const QString address = server.user + u'@' + server.host;
    m_inputServerQuickConnect =
        server.port == 22 && server.jumpHost.isEmpty()
            ? address
            : QStringLiteral("ssh ") +
                  (server.jumpHost.isEmpty() ? QString()
                                             : QStringLiteral("-J ") + server.jumpHost + u' ') +
                  (server.port == 22
                       ? QString()
                       : QStringLiteral("-p ") + QString::number(server.port) + u' ') +
                  address;
    m_inputServerJumpHost = server.jumpHost;
    m_aliasJumpHost.clear();
    m_sshConfigHosts = SshAliases::hostNames(sshConfigFile());
    m_inputServerAuthType = server.authType;
    m_inputServerPassword = server.password;
    m_inputServerKeyPath = server.keyPath.isEmpty() ? defaultKeyPath : server.keyPath;
    m_inputServerUrl = server.urlString;
    m_inputServerKey = server.apiKey;
    m_isShowingAddServer = true;
    m_lastTestFailed = false;
    Q_EMIT serverFormChanged();
    setServerTestMessage(QString());
}

void AppState::startEditServerById(const QUuid& id)
{
    for (const VpsServerConfig& server : std::as_const(m_servers)) {
        if (server.id == id) {
            startEditServer(server);
            return;
        }
    }
}

void AppState::cancelServerEdit()
{
    ++m_formSession;
    m_editingServerId = QUuid();
    m_isShowingAddServer = false;
    m_lastTestFailed = false;
    Q_EMIT serverFormChanged();
    setServerTestMessage(QString());
}

// Spreads one pasted text over the form fields. A node exporter address is tried first and changes
// only the type and the URL; other text goes through the ssh parser. Parts missing there leave a
// typed user, the port and the key alone, whereas host and jump host are replaced in any case.
void AppState::applyMagicPaste(const QString& text)
{
    if (const std::optional<QString> node = SshInputParser::nodeExporterUrl(text)) {
        m_inputServerConnectionType = ServerConnectionType::node;
        m_inputServerUrl = *node;
        m_lastTestFailed = false;
        Q_EMIT serverFormChanged();
        return;
    }
    const ParsedSshInput parsed = SshInputParser::parse(text);
    m_inputServerHost = parsed.host;
    if (parsed.user)
        m_inputServerUser = *parsed.user;
    else if (m_inputServerUser.trimmed().isEmpty())
        m_inputServerUser = QStringLiteral("root");
    if (parsed.port)
        m_inputServerPort = QString::number(*parsed.port);
    if (parsed.keyPath) {
        m_inputServerKeyPath = *parsed.keyPath;
        m_inputServerAuthType = QStringLiteral("key");
    }
    // Without a jump host in the text the field is emptied, or the one of an earlier paste would
    // be saved with the new host.
    m_inputServerJumpHost = parsed.jumpHost.value_or(QString());
    m_aliasJumpHost.clear();
    // Voids the answer to a lookup begun for an earlier paste, even when both name the same alias.
    // It must come before lookUpAlias, which notes the number.
    ++m_aliasLookups;
    m_lastTestFailed = false;
    Q_EMIT serverFormChanged();
    // A name of the ssh configuration: ssh says what it stands for; the alias stays the host,
    // so that ssh applies the rest of the entry (jump host, key, options) itself.
    if (m_sshConfigHosts.contains(parsed.host))
        (void)lookUpAlias(parsed.host, parsed.user.has_value(), parsed.port.has_value());
}

QString AppState::sshConfigFile() const
{
    return m_environment.ssh.configFile.isEmpty()
               ? m_environment.home + QStringLiteral("/.ssh/config")
               : m_environment.ssh.configFile;
}

// Fills in user and port where the paste left them out. The alias is taken by value because the
// coroutine outlives the call and a reference could dangle after the first suspension.
QCoro::Task<> AppState::lookUpAlias(QString alias, bool keepUser, bool keepPort)
{
    // The object may be destroyed during the wait, so self is the first condition tested
    // afterwards; the members compared after it need a live object.
    QPointer<AppState> self(this);
    const quint64 lookup = m_aliasLookups;
    const quint64 session = m_formSession;
    std::optional<SshAlias> resolved = co_await SshAliases::resolve(
        alias, m_environment.ssh.configFile, m_environment.ssh.program);
    // The form moved on meanwhile (closed, another paste): the answer is of no use.
    if (!self || !resolved || lookup != m_aliasLookups || session != m_formSession ||
        m_inputServerHost != alias)
        co_return;
    // An alias pasted as admin@web1 keeps admin although the configuration names another user,
    // while the port, absent from the paste, is taken from ssh.
    if (!keepUser && !resolved->user.isEmpty())
        m_inputServerUser = resolved->user;
    if (!keepPort)
        m_inputServerPort = QString::number(resolved->port);
    m_aliasJumpHost = resolved->proxyJump;
    Q_EMIT serverFormChanged();
    Q_EMIT aliasResolved(alias);
}

// Makes a record of the fields without saving it. A new server gets a fresh id at each call, and
// addOrUpdateServer makes another when saving, so the id of such a draft must not be used to find
// the saved record.
VpsServerConfig AppState::buildDraftServerConfig(const std::optional<QString>& resolvedName) const
{
    VpsServerConfig draft;
    draft.id = m_editingServerId.isNull() ? QUuid::createUuid() : m_editingServerId;
    const QString name = m_inputServerName.trimmed();
    draft.name = !name.isEmpty() ? name : resolvedName.value_or(QString());
    draft.connectionType = m_inputServerConnectionType;
    draft.host = m_inputServerHost.trimmed();
    draft.port = portFromText(m_inputServerPort);
    const QString user = m_inputServerUser.trimmed();
    draft.user = user.isEmpty() ? QStringLiteral("root") : user;
    draft.authType = m_inputServerAuthType;
    draft.password = m_inputServerPassword;
    draft.keyPath = m_inputServerKeyPath.trimmed();
    draft.urlString = m_inputServerUrl.trimmed();
    draft.apiKey = m_inputServerKey.trimmed();
    draft.isEnabled = true;
    draft.jumpHost = m_inputServerJumpHost.trimmed();
    return draft;
}

QCoro::Task<ConnectionTestResult> AppState::testServer(VpsServerConfig server)
{
    QPointer<AppState> self(this);
    const quint64 session = m_formSession;
    ++m_runningTests;
    setIsTestingServer(true);
    setFormField(m_lastTestFailed, false);
    setServerTestMessage(t(L10nKey::testingConnection));

    QCoro::Task<ConnectionTestResult> test =
        ServerFailure::check(network(), std::move(server), m_language, m_environment.ssh);
    ConnectionTestResult result = co_await std::move(test);
    if (!self)
        co_return result;
    // With two tests at once the count goes from 2 to 1 and the indicator stays on; the end of the
    // second brings 0 and turns it off.
    setIsTestingServer(--m_runningTests > 0);
    // A form closed or opened anew meanwhile has no use for this line.
    if (session == m_formSession) {
        setFormField(m_lastTestFailed, !result.success);
        setServerTestMessage(
            (result.success ? QStringLiteral("\U0001F7E2 ") : QStringLiteral("\U0001F534 ")) +
            result.message);
    }
    co_return result;
}

QCoro::Task<bool> AppState::connectAndSaveServer()
{
    QPointer<AppState> self(this);
    const quint64 session = m_formSession;
    const VpsServerConfig draft = buildDraftServerConfig(std::nullopt);
    QCoro::Task<ConnectionTestResult> test = testServer(draft);
    const ConnectionTestResult result = co_await std::move(test);
    // Cancelled, or the form was opened for another server while the test ran: the user has
    // left this server, so nothing is saved.
    if (!self || session != m_formSession || !result.success)
        co_return false;

    // The name field and the server being edited are read again; the rest is the tested draft.
    QString name = m_inputServerName.trimmed();
    // For an unnamed server the host name it reported is used, then the host of the form; if that
    // is empty too, addOrUpdateServer picks a name by type.
    if (name.isEmpty())
        name = result.telemetry && result.telemetry->hostname ? *result.telemetry->hostname
                                                              : draft.host;
    const std::optional<QUuid> id =
        m_editingServerId.isNull() ? std::nullopt : std::optional(m_editingServerId);
    addOrUpdateServer(id, name, draft.connectionType, draft.host, draft.port, draft.user,
                      draft.authType, draft.password, draft.keyPath, draft.urlString, draft.apiKey,
                      true, draft.jumpHost);
    // The sample of the test is shown at once, when it belongs to the server on show.
    const std::optional<VpsServerConfig> active = activeServer();
    // A new server has just been selected by addOrUpdateServer, so its id is found in
    // m_selectedServerId.
    if (result.telemetry && active && (id ? active->id == *id : active->id == m_selectedServerId))
        setVps(result.telemetry);

    // A second save started from the same form finds another number after its own test and does
    // not add the server twice.
    ++m_formSession;
    m_editingServerId = QUuid();
    m_isShowingAddServer = false;
    m_lastTestFailed = false;
    Q_EMIT serverFormChanged();
    co_return true;
}

void AppState::connectAndSave()
{
    (void)connectAndSaveServer();
}

// An empty name is let through, as addOrUpdateServer fills it. Closing through cancelServerEdit
// raises the session, so a test still running cannot save the server a second time.
void AppState::saveCurrentServerIgnoringTest()
{
    const VpsServerConfig draft = buildDraftServerConfig(std::nullopt);
    const std::optional<QUuid> id =
        m_editingServerId.isNull() ? std::nullopt : std::optional(m_editingServerId);
    addOrUpdateServer(id, draft.name, draft.connectionType, draft.host, draft.port, draft.user,
                      draft.authType, draft.password, draft.keyPath, draft.urlString, draft.apiKey,
                      true, draft.jumpHost);
    cancelServerEdit();
}

void AppState::dismissFailedTest()
{
    // While a test runs the message belongs to that test, and clearing it would blank its progress
    // line.
    if (!m_lastTestFailed || m_isTestingServer)
        return;
    setFormField(m_lastTestFailed, false);
    setServerTestMessage(QString());
}

void AppState::askForPassword(const QString& id)
{
    const std::optional<QUuid> parsed = ServerIds::parse(id);
    if (!parsed)
        return;
    for (const VpsServerConfig& server : std::as_const(m_servers)) {
        if (server.id != *parsed)
            continue;
        const VpsServerConfig record = server; // the list may change under the calls
        startEditServer(record);
        // Comes after startEditServer, which sets the type from the record and would undo this.
        setFormField(m_inputServerAuthType, QStringLiteral("password"));
        Q_EMIT serverManagerRequested();
        Q_EMIT formFocusRequested(QStringLiteral("password"));
        return;
    }
}

void AppState::askForActiveServerPassword()
{
    if (const std::optional<VpsServerConfig> active = activeServer())
        askForPassword(ServerIds::canonical(active->id));
}

// An empty list leads to the add form in either case. Otherwise an open form is closed, and the
// new session number keeps its running test from saving.
void AppState::openServerManager(bool startAdding)
{
    if (startAdding || m_servers.isEmpty()) {
        startAddServer();
    } else {
        ++m_formSession;
        setFormField(m_isShowingAddServer, false);
        setServerTestMessage(QString());
    }
    Q_EMIT serverManagerRequested();
}
