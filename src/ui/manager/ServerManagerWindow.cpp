/*
 * Stands between the server manager's QML window and AppState: it derives the texts, rows and
 * flags the view shows and turns the user's actions into calls on the state. AppState's signals
 * are regrouped into a few coarser ones, so that a change makes the view read a whole section
 * again. Kept here are only things the state does not hold: the focus still to be given, the last
 * deleted server during its undo time, the sort choice and the Prometheus import. The window and
 * its engine are built at the first show() and then reused.
 */
#include "ServerManagerWindow.h"

#include "AppState.h"
#include "Appearance.h"
#include "KeychainHelper.h"
#include "ManagerIcons.h"
#include "SshInputParser.h"

#include <QClipboard>
#include <QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

#ifndef ZENTROVA_AGENT_BASE_URL
// installerCommandFor() compares against this same text to tell that no real address was
// configured, so the two must change together.
#define ZENTROVA_AGENT_BASE_URL "https://zentrova.example/agent"
#endif

ServerManagerWindow::ServerManagerWindow(AppState& state, QObject* parent)
    : QObject(parent), m_state(state)
{
    // The form's texts are translated as well, which is why a change of language counts as a
    // change of the form.
    for (auto signal : {&AppState::serverFormChanged, &AppState::serverTestMessageChanged,
                        &AppState::discoveredSshKeysChanged, &AppState::languageChanged})
        connect(&m_state, signal, this, &ServerManagerWindow::formChanged);
    for (auto signal :
         {&AppState::serversChanged, &AppState::selectedServerIdChanged, &AppState::fleetChanged})
        connect(&m_state, signal, this, &ServerManagerWindow::rowsChanged);
    connect(&m_state, &AppState::languageChanged, this, &ServerManagerWindow::footerChanged);
    // The keyring's state may be learnt while the footer reads it: told afterwards, not from
    // inside that read.
    connect(&m_state, &AppState::secretStoreStatusChanged, this,
            &ServerManagerWindow::footerChanged, Qt::QueuedConnection);
    connect(&m_state, &AppState::languageChanged, this, &ServerManagerWindow::undoChanged);
    // The request is stored rather than passed on, so a view that is built later can still read
    // it. It stays until focusTaken().
    connect(&m_state, &AppState::formFocusRequested, this, [this](const QString& field) {
        m_pendingFocus = field;
        Q_EMIT pendingFocusChanged();
    });
    // When the time is up the deleted record is dropped, with the password and API key it carries,
    // and undoText() turns empty.
    m_undoTimer.setSingleShot(true);
    m_undoTimer.setInterval(undoMs);
    connect(&m_undoTimer, &QTimer::timeout, this, [this] {
        m_deleted.reset();
        Q_EMIT undoChanged();
    });
}

ServerManagerWindow::~ServerManagerWindow()
{
    // Runs before the members are destroyed, so the window goes while the engine and the context
    // objects its bindings use still exist. Deleting null does nothing.
    delete m_window.data();
}

// Returns at once when the window exists. After a failed build m_window stays null, so the next
// show() tries again with a new engine.
bool ServerManagerWindow::ensureWindow()
{
    if (m_window)
        return true;
    // Only this window uses the controls; Fusion unless the user chose a style.
    if (QQuickStyle::name().isEmpty() && qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // The same software renderer as the panel: no GL stack for a flat window.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_engine = std::make_unique<QQmlEngine>();
    // The engine takes ownership of the provider.
    m_engine->addImageProvider(QStringLiteral("managersymbol"), new ManagerIconProvider);
    m_appearance = std::make_unique<Appearance>(QDBusConnection::sessionBus());
    // The context properties have to be set before create(), since the bindings of the QML file
    // look these names up while it is being built.
    QQmlContext* context = m_engine->rootContext();
    context->setContextProperty(QStringLiteral("appState"), &m_state);
    context->setContextProperty(QStringLiteral("manager"), this);
    context->setContextProperty(QStringLiteral("appearance"), m_appearance.get());

    QQmlComponent component(
        m_engine.get(), QUrl(QStringLiteral("qrc:/zentrova/Zentrova/Manager/ServerManager.qml")));
    QObject* root = component.create();
    // Null both when creation failed and when the root element is not a window; in the second case
    // root still has to be deleted.
    m_window = qobject_cast<QQuickWindow*>(root);
    if (!m_window) {
        qWarning("The server manager could not be built: %s", qPrintable(component.errorString()));
        delete root;
        return false;
    }
    m_window->setTitle(title);
    // Tied to visibility and not to the build, so the preparation in appeared() is repeated each
    // time a closed window is shown again.
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            appeared();
    });
    return true;
}

void ServerManagerWindow::show()
{
    if (!ensureWindow())
        return;
    m_window->show();
    raise();
}

void ServerManagerWindow::raise()
{
    if (!m_window)
        return;
    // Clears only the minimized bit: a window that was maximized before comes back maximized.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    // raise() changes the stacking order and requestActivate() asks for the keyboard focus;
    // neither implies the other.
    m_window->raise();
    m_window->requestActivate();
}

void ServerManagerWindow::appeared()
{
    m_state.rediscoverSshKeys();
    // With no servers the form opens by itself. One that is already open is left alone, so that
    // typed input is not reset.
    if (m_state.servers().isEmpty() && !m_state.isShowingAddServer())
        m_state.startAddServer();
}

bool ServerManagerWindow::canSubmitFor(ServerConnectionType type, const QString& host,
                                       const QString& url)
{
    // Prometheus needs both fields, the URL to query and the instance kept as host. The other
    // types need just one of them, picked by usesUrl(), and blanks alone do not count.
    if (type == ServerConnectionType::prometheus)
        return !url.trimmed().isEmpty() && !host.trimmed().isEmpty();
    return !(ServerConnectionTypes::usesUrl(type) ? url : host).trimmed().isEmpty();
}

bool ServerManagerWindow::canSubmit() const
{
    return canSubmitFor(m_state.inputServerConnectionType(), m_state.inputServerHost(),
                        m_state.inputServerUrl());
}

bool ServerManagerWindow::isHttp() const
{
    // Asks how the type is reached instead of comparing with one type, unlike isNode() and
    // isPrometheus().
    return ServerConnectionTypes::usesUrl(m_state.inputServerConnectionType());
}

bool ServerManagerWindow::isNode() const
{
    return m_state.inputServerConnectionType() == ServerConnectionType::node;
}

bool ServerManagerWindow::isPrometheus() const
{
    return m_state.inputServerConnectionType() == ServerConnectionType::prometheus;
}

bool ServerManagerWindow::isEditing() const
{
    // A null id stands for a form that adds a new server.
    return !m_state.editingServerId().isNull();
}

QUrl ServerManagerWindow::sshFolder()
{
    return QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/.ssh"));
}

QString ServerManagerWindow::undoLabel() const
{
    return m_state.language() == AppLanguage::pl ? QStringLiteral("Cofnij")
                                                 : QStringLiteral("Undo");
}

QString ServerManagerWindow::previewText() const
{
    // The parse only decides whether there is a preview. With user root, host web1, port 2222 and
    // no jump host, the text after the prefix is "root@web1  •  port 2222".
    if (SshInputParser::parse(m_state.inputServerQuickConnect()).host.isEmpty())
        return {};
    // What the paste put into the fields, not the parse itself.
    const QString via = m_state.inputServerVia();
    return m_state.t(L10nKey::parsedPreviewPrefix) + u' ' + m_state.inputServerUser() + u'@' +
           m_state.inputServerHost() + QStringLiteral("  \u2022  port ") +
           m_state.inputServerPort() +
           (via.isEmpty() ? QString()
                          : QStringLiteral("  \u2022  ") + m_state.t(L10nKey::sshVia).arg(via));
}

// Adds the path in use when the search did not find it, so the selection is among the choices: [a,
// b] with current c becomes [a, b, c], while an empty current or b leaves [a, b].
QStringList ServerManagerWindow::keyChoicesFor(const QStringList& discovered,
                                               const QString& current)
{
    QStringList choices = discovered;
    if (!current.isEmpty() && !choices.contains(current))
        choices.append(current);
    return choices;
}

QStringList ServerManagerWindow::keyChoices() const
{
    return keyChoicesFor(m_state.discoveredSshKeys(), m_state.inputServerKeyPath());
}

bool ServerManagerWindow::messageSuccess() const
{
    // The outcome is read from the mark at the start of the message, so a success text without the
    // green circle does not count as one.
    return m_state.serverTestMessage().startsWith(QStringLiteral("\U0001F7E2"));
}

QString ServerManagerWindow::messageText() const
{
    // The symbol beside the line shows the mark.
    QString text = m_state.serverTestMessage();
    text.remove(QStringLiteral("\U0001F7E2 "));
    text.remove(QStringLiteral("\U0001F534 "));
    return text;
}

QString ServerManagerWindow::rowDetail(const VpsServerConfig& server)
{
    // Has to come before the usesUrl() test: instances read through one server share its URL, and
    // only the host tells them apart.
    if (server.connectionType == ServerConnectionType::prometheus)
        return server.host + QStringLiteral(" \u2022 ") + server.urlString;
    if (ServerConnectionTypes::usesUrl(server.connectionType))
        return server.urlString;
    return server.user + u'@' + server.host + u':' + QString::number(server.port);
}

QVariantList ServerManagerWindow::rows() const
{
    const QVariantList fleet = m_state.fleet();
    QVariantList rows;
    for (qsizetype i = 0; i < m_state.servers().size(); ++i) {
        const VpsServerConfig& server = m_state.servers()[i];
        // The fleet is matched to the servers by position. Where it is shorter the row starts
        // empty, and the keys inserted below replace equal ones from the fleet.
        QVariantMap row = i < fleet.size() ? fleet[i].toMap() : QVariantMap();
        row.insert(QStringLiteral("id"), ServerIds::canonical(server.id));
        row.insert(QStringLiteral("name"), server.name);
        row.insert(QStringLiteral("type"),
                   server.hasLaterType()
                       ? server.laterType.value(QLatin1StringView("connectionType")).toString()
                       : ServerConnectionTypes::rawValue(server.connectionType));
        row.insert(QStringLiteral("detail"), rowDetail(server));
        row.insert(QStringLiteral("active"), server.id == m_state.selectedServerId());
        row.insert(QStringLiteral("needsPassword"), m_state.needsPassword(server));
        rows.append(row);
    }
    if (m_sortByStatus) {
        // Failing first, then those not known yet, then the ones that answer; the list's own
        // order within each.
        const auto rank = [](const QVariant& row) {
            // States online, failing and none rank 2, 0 and 1, so the rows come out as failing,
            // none, online. A state with another name ranks as not known.
            const QString state = row.toMap().value(QStringLiteral("state")).toString();
            return state == QLatin1String("failing") ? 0 : state == QLatin1String("online") ? 2 : 1;
        };
        // A stable sort is needed to keep equal ranks in list order. Only this copy is sorted; the
        // order in AppState stays.
        std::stable_sort(rows.begin(), rows.end(), [&rank](const QVariant& a, const QVariant& b) {
            return rank(a) < rank(b);
        });
    }
    return rows;
}

void ServerManagerWindow::setSortByStatus(bool sort)
{
    // An unchanged value sends no signal, which spares the view a rebuild of its rows.
    if (m_sortByStatus == sort)
        return;
    m_sortByStatus = sort;
    Q_EMIT rowsChanged();
}

// Builds the shell line the user pastes. A configured address gives a download piped to bash;
// otherwise the installer is piped over ssh. Host "[::1]", user "admin" and port "2222" give
// "zentrova --agent-installer | ssh -p 2222 admin@::1 sh".
QString ServerManagerWindow::installerCommandFor(const QString& baseUrl, const QString& host,
                                                 const QString& user, const QString& port)
{
    const QString base = baseUrl.trimmed();
    if (!base.isEmpty() && base != QLatin1String("https://zentrova.example/agent"))
        return QStringLiteral("curl -fsSL ") + base + QStringLiteral("/install_agent.sh | bash");
    // The form fields end up in a shell line, so these patterns admit no spaces, quotes or
    // semicolons. Input that does not match is replaced by a default or left out.
    static const QRegularExpression hostForm(QStringLiteral("^[A-Za-z0-9._:\\[\\]%-]+$"));
    static const QRegularExpression userForm(QStringLiteral("^[A-Za-z0-9._][A-Za-z0-9._-]*$"));
    static const QRegularExpression portForm(QStringLiteral("^[0-9]{1,5}$"));
    QString h = host.trimmed();
    // HOST is a visible placeholder for the user to fill in. A leading dash is refused because it
    // looks like an option.
    if (!hostForm.match(h).hasMatch() || h.startsWith(u'-'))
        h = QStringLiteral("HOST");
    // A bare IPv6 address is written without brackets after the user.
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    QString u = user.trimmed();
    if (!userForm.match(u).hasMatch())
        u = QStringLiteral("root");
    const QString p = port.trimmed();
    // 22 is the default of ssh, so "-p" appears only for another number.
    const bool otherPort = portForm.match(p).hasMatch() && p != QLatin1String("22");
    return QStringLiteral("zentrova --agent-installer | ssh ") +
           (otherPort ? QStringLiteral("-p ") + p + u' ' : QString()) + u + u'@' + h +
           QStringLiteral(" sh");
}

QString ServerManagerWindow::installerCommand() const
{
    // The host the user typed or pasted, else the one of the agent's address.
    QString host = m_state.inputServerHost();
    // fromUserInput() supplies a missing scheme, so "web1:9100" still yields the host web1.
    if (host.trimmed().isEmpty())
        host = QUrl::fromUserInput(m_state.inputServerUrl().trimmed()).host();
    return installerCommandFor(QStringLiteral(ZENTROVA_AGENT_BASE_URL), host,
                               m_state.inputServerUser(), m_state.inputServerPort());
}

// Called once the view has given the focus. Clearing the name keeps the field from being focused
// again and lets a later request for the same field count as a change.
void ServerManagerWindow::focusTaken()
{
    if (m_pendingFocus.isEmpty())
        return;
    m_pendingFocus.clear();
    Q_EMIT pendingFocusChanged();
}

bool ServerManagerWindow::footerWarning() const
{
    // Every status other than available warns, and footerNotice() picks its text by the same test.
    return m_state.secretStoreStatus() != KeychainHelper::Status::available;
}

QString ServerManagerWindow::footerNotice() const
{
    if (!footerWarning())
        return m_state.t(L10nKey::keychainNotice);
    return m_state.t(L10nKey::keychainUnavailableNotice);
}

QString ServerManagerWindow::undoText() const
{
    if (!m_deleted)
        return {};
    return (m_state.language() == AppLanguage::pl ? QStringLiteral("Usunięto ")
                                                  : QStringLiteral("Deleted ")) +
           m_deleted->name;
}

void ServerManagerWindow::startAdding()
{
    m_state.startAddServer();
    // Set by name: if the state had no such property, setProperty() would create a dynamic one
    // without an error, so the name must be kept in step.
    m_state.setProperty("showAdvancedServerOptions", false);
    // Comes after startAddServer(), so that this field wins over a focus requested during that
    // call.
    m_pendingFocus = QStringLiteral("address");
    Q_EMIT pendingFocusChanged();
}

void ServerManagerWindow::selectRow(const QString& id)
{
    // Selecting the active row again stores and polls again: it never deselects.
    if (const std::optional<QUuid> parsed = ServerIds::parse(id))
        m_state.selectServer(*parsed);
}

void ServerManagerWindow::editRow(const QString& id)
{
    const std::optional<QUuid> parsed = ServerIds::parse(id);
    if (!parsed)
        return;
    for (const VpsServerConfig& server : m_state.servers()) {
        if (server.id != *parsed)
            continue;
        const VpsServerConfig record = server; // the list changes under the call
        m_state.startEditServer(record);
        // Unfolds the advanced options when the record holds something they would hide: port 2222
        // or a key opens them, while ssh with a password on port 22 leaves them folded.
        const bool advanced = record.connectionType == ServerConnectionType::http ||
                              record.port != 22 || record.authType == QLatin1String("key");
        m_state.setProperty("showAdvancedServerOptions", advanced);
        // The loop must not go on, as the list it walks may have changed in the call.
        return;
    }
}

// Takes a copy for the undo, then deletes. There is a single slot: a second deletion replaces the
// first record and restarts the time.
void ServerManagerWindow::deleteRow(const QString& id)
{
    const std::optional<QUuid> parsed = ServerIds::parse(id);
    if (!parsed)
        return;
    for (const VpsServerConfig& server : m_state.servers()) {
        if (server.id == *parsed) {
            m_deleted = server;
            // Noted before the deletion, which can move the selection to another server.
            m_deletedWasSelected = server.id == m_state.selectedServerId();
            break;
        }
    }
    // m_deleted may still hold an earlier deletion, so its id is compared too: after A was
    // deleted, an unknown id must neither delete anything nor restart A's time.
    if (!m_deleted || m_deleted->id != *parsed)
        return;
    m_state.deleteServer(*parsed);
    // A form still editing the deleted server is closed; saving it would refer to a record that is
    // gone.
    if (m_state.editingServerId() == *parsed)
        m_state.cancelServerEdit();
    m_undoTimer.start();
    Q_EMIT undoChanged();
}

void ServerManagerWindow::undoDelete()
{
    if (!m_deleted)
        return;
    // Copied because the reset below destroys the record. The present selection is read here as
    // well, before adding the server can change it.
    const VpsServerConfig server = *m_deleted;
    const QUuid selected = m_state.selectedServerId();
    m_deleted.reset();
    m_undoTimer.stop();
    Q_EMIT undoChanged();
    // Comes back with its id and secrets; the selection is what it was before the deletion.
    m_state.addOrUpdateServer(server.id, server.name, server.connectionType, server.host,
                              server.port, server.user, server.authType, server.password,
                              server.keyPath, server.urlString, server.apiKey, server.isEnabled);
    // If the deleted server was the selected one it is selected again; otherwise the selection
    // made by now is kept, even if the user changed it after the deletion.
    const QUuid wanted = m_deletedWasSelected ? server.id : selected;
    if (m_state.selectedServerId() != wanted)
        m_state.selectServer(wanted);
}

void ServerManagerWindow::chooseAuthType(const QString& type)
{
    m_state.setInputServerAuthType(type);
    // Searches again so that a key created while the window was open is offered.
    if (type == QLatin1String("key"))
        m_state.rediscoverSshKeys();
}

void ServerManagerWindow::setHttpMode(bool http)
{
    // Switching off leads to ssh from whichever type was set, not back to the previous one.
    m_state.setInputServerConnectionType(http ? ServerConnectionType::http
                                              : ServerConnectionType::ssh);
}

void ServerManagerWindow::setNodeMode()
{
    m_state.setInputServerConnectionType(ServerConnectionType::node);
}

QString ServerManagerWindow::shortenedKeyPath(const QString& path, const QString& home)
{
    const QString base = QDir::cleanPath(home);
    // The slash after the base keeps the match on whole folder names: with home /home/user,
    // /home/user/.ssh/id becomes ~/.ssh/id, but /home/user2/id stays. cleanPath() has removed a
    // trailing slash, so the cut leaves the one before .ssh.
    if (!base.isEmpty() && base != u'/' && path.startsWith(base + u'/'))
        return u'~' + path.mid(base.size());
    return path;
}

void ServerManagerWindow::keyFileChosen(const QUrl& file)
{
    if (!file.isLocalFile())
        return;
    const QString path = shortenedKeyPath(file.toLocalFile(), QDir::homePath());
    if (path.isEmpty())
        return;
    m_state.setInputServerKeyPath(path);
    // Added to the known keys, so the file remains a choice after the user picks another one.
    if (!m_state.discoveredSshKeys().contains(path))
        m_state.setDiscoveredSshKeys(m_state.discoveredSshKeys() + QStringList{path});
}

void ServerManagerWindow::copyInstallerCommand()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(installerCommand());
    // The confirmation uses the line of the connection test, so messageText() shows it and it
    // replaces an earlier result.
    m_state.setServerTestMessage(m_state.t(L10nKey::commandCopied));
}

void ServerManagerWindow::submit()
{
    if (m_importShown)
        return; // the import view's own button lists the instances

    // An empty list counts as an open form. While a test is running a further submit is ignored,
    // so no second attempt starts beside it.
    if (m_state.isShowingAddServer() || m_state.servers().isEmpty()) {
        if (canSubmit() && !m_state.isTestingServer())
            m_state.connectAndSave();
    }
}

// Steps back one level at a time: the import, then the form, then the window. With no servers
// there is no list to return to, so the form is not cancelled and the window closes.
void ServerManagerWindow::escape()
{
    if (m_importShown) {
        closeImport();
        return;
    }
    if (m_state.isShowingAddServer() && !m_state.servers().isEmpty())
        m_state.cancelServerEdit();
    else if (m_window)
        m_window->close();
}

namespace {

// The servers of the list already read through `url` as `instance`.
bool alreadyListed(const QList<VpsServerConfig>& servers, const QString& url,
                   const QString& instance)
{
    // Both addresses go through baseUrl(), so they are compared in the same reduced form and not
    // as typed.
    const QString base = PromCollector::baseUrl(url);
    return std::any_of(servers.cbegin(), servers.cend(), [&](const VpsServerConfig& server) {
        return server.connectionType == ServerConnectionType::prometheus &&
               server.host == instance && PromCollector::baseUrl(server.urlString) == base;
    });
}

// The window, texts and callback are taken by value because they must live in the coroutine's
// frame after the caller has returned. The window may be destroyed during the wait, hence the
// check before apply.
QCoro::Task<> listInto(QPointer<ServerManagerWindow> window, QNetworkAccessManager& network,
                       QString url, QString token,
                       std::function<void(const PromCollector::Listing&)> apply)
{
    QCoro::Task<PromCollector::Listing> request =
        PromCollector::instances(network, std::move(url), std::move(token));
    const PromCollector::Listing listing = co_await std::move(request);
    if (window)
        apply(listing);
}

} // namespace

QVariantList ServerManagerWindow::importRows() const
{
    QVariantList rows;
    for (const PromCollector::Instance& instance : m_importInstances) {
        rows.append(QVariantMap{
            {QStringLiteral("instance"), instance.instance},
            {QStringLiteral("nodename"), instance.nodename},
            {QStringLiteral("checked"), m_importChecked.contains(instance.instance)},
            {QStringLiteral("added"),
             alreadyListed(m_state.servers(), m_importUrl, instance.instance)},
        });
    }
    return rows;
}

int ServerManagerWindow::importCheckedCount() const
{
    return int(m_importChecked.size());
}

void ServerManagerWindow::openImport()
{
    m_importShown = true;
    Q_EMIT importChanged();
}

void ServerManagerWindow::closeImport()
{
    ++m_importGeneration; // a listing under way is not shown any more
    m_importShown = false;
    m_importBusy = false;
    m_importMessage.clear();
    m_importInstances.clear();
    m_importChecked.clear();
    Q_EMIT importChanged();
}

void ServerManagerWindow::listInstances(const QString& url, const QString& token)
{
    if (url.trimmed().isEmpty())
        return;
    // Each request gets its own number, and a reply counts only while that number is current. If
    // request 5 starts while 4 is under way, the late reply of 4 finds 5 and is dropped;
    // closeImport() has the same effect.
    const quint64 generation = ++m_importGeneration;
    m_importBusy = true;
    m_importMessage.clear();
    m_importInstances.clear();
    m_importChecked.clear();
    Q_EMIT importChanged();
    // The task is discarded on purpose: a QCoro task starts at once and runs on without its
    // handle.
    QPointer<ServerManagerWindow> self(this);
    (void)listInto(self, m_importNetwork, url, token,
                   [self, generation, url, token](const PromCollector::Listing& listing) {
                       if (!self || self->m_importGeneration != generation)
                           return;
                       self->m_importBusy = false;
                       // Keeps the address and token this listing was asked with, since the fields
                       // may be edited before addImported() uses them.
                       self->m_importUrl = url.trimmed();
                       self->m_importToken = token.trimmed();
                       self->m_importInstances = listing.instances;
                       // Instances that are not yet in the list start out checked, so adding at
                       // once takes all the new ones.
                       for (const PromCollector::Instance& instance : listing.instances) {
                           if (!alreadyListed(self->m_state.servers(), url, instance.instance))
                               self->m_importChecked.insert(instance.instance);
                       }
                       const AppLanguage lang = self->m_state.language();
                       // A failure is reported before emptiness, as a failed listing may have no
                       // instances either.
                       if (listing.failure)
                           self->m_importMessage =
                               L10n::text(PromCollector::textKey(*listing.failure), lang);
                       else if (listing.instances.isEmpty())
                           self->m_importMessage = L10n::text(L10nKey::importNoInstances, lang);
                       Q_EMIT self->importChanged();
                   });
}

void ServerManagerWindow::setImportChecked(const QString& instance, bool checked)
{
    if (checked)
        m_importChecked.insert(instance);
    else
        m_importChecked.remove(instance);
    Q_EMIT importChanged();
}

void ServerManagerWindow::addImported()
{
    QList<VpsServerConfig> servers;
    // Walks the listing and not the checked set, so the servers are added in the order shown, and
    // a checked name that is not listed has no effect.
    for (const PromCollector::Instance& instance : std::as_const(m_importInstances)) {
        // Tested again because the server list may have changed since the boxes were ticked.
        if (!m_importChecked.contains(instance.instance) ||
            alreadyListed(m_state.servers(), m_importUrl, instance.instance))
            continue;
        VpsServerConfig server;
        server.connectionType = ServerConnectionType::prometheus;
        server.name = instance.nodename.isEmpty() ? instance.instance : instance.nodename;
        // The instance name is stored as host, which alreadyListed() later matches together with
        // the URL.
        server.host = instance.instance;
        server.urlString = m_importUrl;
        server.apiKey = m_importToken;
        servers.append(server);
    }
    // Handed over in one call, and before closeImport() clears the listing. With nothing checked
    // the list is empty and the view still closes.
    m_state.addServers(servers);
    closeImport();
}
