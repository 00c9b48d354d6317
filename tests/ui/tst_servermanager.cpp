#include "AppState.h"
#include "CoffeeManager.h"
#include "FixtureSystem.h"
#include "KeyringDaemon.h"
#include "LoadedPanelModule.h"
#include "QuickItems.h"
#include "ServerListJson.h"
#include "ServerManagerWindow.h"
#include "SshInputParser.h"
#include "TestHttpServer.h"
#include "TestSshServer.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// How long the manager offers to bring a deleted server back.
constexpr int undoMs = 6000;

const QByteArray sample = R"({"status":"online","hostname":"web-1",
    "ram":{"total_mb":2048,"used_mb":512},"load":[0.1],"uptime":"1d","disk":{"total_gb":10,"used_gb":2}})";

VpsServerConfig httpServer(const QString& name, const QUrl& base)
{
    VpsServerConfig server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.connectionType = ServerConnectionType::http;
    server.urlString = base.toString() + QStringLiteral("/stats");
    return server;
}

VpsServerConfig sshServer(const QString& name, qint64 port = 22,
                          const QString& authType = QStringLiteral("password"))
{
    VpsServerConfig server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.host = QStringLiteral("203.0.113.10");
    server.port = port;
    server.authType = authType;
    return server;
}

void storeServers(const QList<VpsServerConfig>& servers)
{
    QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
    settings.setValue(AppState::serversStorageKey, ServerListJson::encode(servers));
}

SshOptions failingSsh()
{
    SshOptions options;
    options.program = QStringLiteral("/bin/false");
    return options;
}

// The manager window over a real store whose server list was stored before it started.
struct Manager {
    FixtureSystem system;
    CoffeeManager coffee{{QDBusConnection::sessionBus(), QStringLiteral("/nonexistent"), 1000ms}};
    AppState state;
    std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);

    explicit Manager(SshOptions ssh = failingSsh())
        : state({.systemRoot = system.root(),
                 .coffee = &coffee,
                 .ssh = std::move(ssh),
                 .remoteTimer = false})
    {
        views->showServerManager();
        if (window()) {
            QVERIFY(QTest::qWaitForWindowExposed(window()));
            QVERIFY(QTest::qWaitForWindowActive(window()));
        }
    }
    ~Manager()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!state.isVpsLoading(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!state.isTestingServer(), 30000);
    }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    QQuickWindow* window() const { return quickWindow(views->serverManagerWindow()); }
    // What the views read as `manager`.
    QObject& manager() const { return *views->serverManager(); }
    bool managerFlag(const char* name) const { return manager().property(name).toBool(); }

    QList<QQuickItem*> all(const QString& name) const
    {
        QList<QObject*> found;
        if (window())
            QuickItems::collect(window()->contentItem(), name, found);
        QList<QQuickItem*> items;
        for (QObject* object : found) {
            if (auto* item = qobject_cast<QQuickItem*>(object))
                items.append(item);
        }
        return items;
    }
    QQuickItem* item(const QString& name) const
    {
        const QList<QQuickItem*> found = all(name);
        return found.isEmpty() ? nullptr : found.constFirst();
    }
    QString text(const QString& name) const
    {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString() : QStringLiteral("<missing>");
    }
    // Visible on screen: the item and all its ancestors.
    bool shown(const QString& name) const
    {
        QQuickItem* target = item(name);
        return target && target->isVisible();
    }
    QQuickItem* row(const QString& serverName) const
    {
        for (QQuickItem* row : all(QStringLiteral("serverRow"))) {
            if (row->property("serverName").toString() == serverName)
                return row;
        }
        return nullptr;
    }
    static QQuickItem* within(QQuickItem* from, const QString& name)
    {
        QList<QObject*> found;
        if (from)
            QuickItems::collect(from, name, found);
        return found.isEmpty() ? nullptr : qobject_cast<QQuickItem*>(found.constFirst());
    }
    // Scrolls the form so that `target` is in view, as a user would before clicking it.
    void scrollTo(QQuickItem* target) const
    {
        QQuickItem* scroll = item(QStringLiteral("managerScroll"));
        auto* flickable = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!flickable || !flickable->property("contentY").isValid())
            return;
        QQuickItem* content = flickable->property("contentItem").value<QQuickItem*>();
        if (!content || !content->isAncestorOf(target))
            return;
        const QPointF inContent = target->mapToItem(content, QPointF(0, 0));
        const qreal contentY = flickable->property("contentY").toReal();
        if (inContent.y() < contentY ||
            inContent.y() + target->height() > contentY + flickable->height()) {
            const qreal maxY =
                std::max(0.0, flickable->property("contentHeight").toReal() - flickable->height());
            flickable->setProperty("contentY", std::clamp(inContent.y() - 10, 0.0, maxY));
        }
    }
    void click(QQuickItem* target) const
    {
        QVERIFY(target);
        QVERIFY(target->isVisible());
        scrollTo(target);
        QTest::mouseClick(
            window(), Qt::LeftButton, {},
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    void click(const QString& name) const { click(item(name)); }
    void type(const QString& field, const QString& text) const
    {
        QQuickItem* target = item(field);
        QVERIFY(target);
        scrollTo(target);
        target->forceActiveFocus();
        QVERIFY(target->hasActiveFocus());
        QuickItems::typeText(window(), text);
    }
};

} // namespace

class TestServerManager : public QObject {
    Q_OBJECT

    KeyringDaemon m_keyring;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_keyring.start());
    }
    void init()
    {
        QFile::remove(AppState::settingsPath());
        QDir(QDir::homePath() + QStringLiteral("/.ssh")).removeRecursively();
    }

    // The manager as the first to ask the keyring (no servers stored): its footer learns the
    // keyring's state while it reads it, and still prints no binding loop. (First of the tests:
    // the keyring's state is learnt once per process.)
    void firstToAskTheKeyringWithoutWarnings()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("(qrc:|[Bb]inding loop)")));
        Manager m;
        QVERIFY(m.window());
        QTRY_COMPARE(m.text(QStringLiteral("footerNotice")),
                     L10n::text(L10nKey::keychainNotice, AppLanguage::en));
    }

    // Opening the manager prints no binding loop (or any other QML warning).
    void opensWithoutWarnings()
    {
        // (The offscreen platform's own notices are not the views'.)
        QTest::failOnWarning(QRegularExpression(QStringLiteral("(qrc:|[Bb]inding loop)")));
        storeServers({sshServer(QStringLiteral("web-1"))});
        Manager m;
        QVERIFY(m.window());
        QTest::qWait(200);
        m.click(QStringLiteral("addServerButton"));
        QTRY_VERIFY(m.shown(QStringLiteral("serverForm")));
        QTest::qWait(200);
    }

    // Typing or pasting an address moves nothing under the pointer: the hint and the line
    // that shows what the paste was read as take the same room.
    void formHoldsStillWhileTheAddressIsTyped()
    {
        Manager m;
        QQuickItem* password = m.item(QStringLiteral("passwordField"));
        QVERIFY(password);
        QTRY_VERIFY(m.shown(QStringLiteral("pasteHint")));
        const QPointF before = password->mapToScene({});
        m.type(QStringLiteral("pasteField"), QStringLiteral("ssh -p 2222 admin@203.0.113.10"));
        QTRY_VERIFY(m.shown(QStringLiteral("previewRow")));
        QVERIFY(!m.shown(QStringLiteral("pasteHint")));
        QCOMPARE(password->mapToScene({}), before);
        // Cut back to nothing, the hint returns in the same place.
        m.state.setInputServerQuickConnect(QString());
        m.state.applyMagicPaste(QString());
        QTRY_VERIFY(m.shown(QStringLiteral("pasteHint")));
        QCOMPARE(password->mapToScene({}), before);
    }

    // "Add server" puts the keyboard in the address field.
    void addServerFocusesTheAddress()
    {
        storeServers({sshServer(QStringLiteral("web-1"))});
        Manager m;
        QVERIFY(!m.state.isShowingAddServer());
        m.click(QStringLiteral("addServerButton"));
        QTRY_VERIFY(m.shown(QStringLiteral("pasteField")));
        QTRY_VERIFY(m.item(QStringLiteral("pasteField"))->hasActiveFocus());
    }

    // A failed test's line is about the connection fields: editing one of them takes it away.
    void failedTestLineGoesWhenAFieldIsEdited_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("password") << "passwordField";
        QTest::newRow("address") << "pasteField";
    }
    void failedTestLineGoesWhenAFieldIsEdited()
    {
        QFETCH(QString, field);
        Manager m;
        m.type(QStringLiteral("pasteField"), QStringLiteral("root@203.0.113.10"));
        m.state.connectAndSave();
        QTRY_VERIFY_WITH_TIMEOUT(m.state.lastTestFailed(), 20000);
        QTRY_VERIFY(m.shown(QStringLiteral("messageLine")));
        m.type(field, QStringLiteral("x"));
        QTRY_VERIFY(!m.shown(QStringLiteral("messageLine")));
        QVERIFY(!m.state.lastTestFailed());
        QVERIFY(!m.shown(QStringLiteral("saveAnywayButton")));
    }

    void noServersOpensTheAddForm()
    {
        Manager m;
        QQuickWindow* window = m.window();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("vps-manager"));
        QCOMPARE(window->title(), QStringLiteral("Zentrova \u2014 VPS"));
        QCOMPARE(window->size(), QSize(470, 540));
        QCOMPARE(window->minimumSize(), QSize(470, 540));
        QCOMPARE(window->maximumSize(), QSize(470, 540));
        // Appearing with no servers started the form by itself: header, form, footer, no table.
        QVERIFY(m.state.isShowingAddServer());
        QVERIFY(m.shown(QStringLiteral("serverForm")));
        QVERIFY(!m.shown(QStringLiteral("serverTable")));
        QVERIFY(!m.shown(QStringLiteral("cancelButton")));
        QCOMPARE(m.text(QStringLiteral("windowTitle")), QStringLiteral("VPS Servers"));
        QCOMPARE(m.text(QStringLiteral("formTitle")), QStringLiteral("ADD VPS SERVER"));
        QCOMPARE(m.text(QStringLiteral("footerNotice")),
                 QStringLiteral("Passwords & tokens are stored securely in your system keyring"));
        QVERIFY(!m.managerFlag("footerWarning"));

        // Opened again: the same window, shown and in front.
        window->hide();
        m.state.cancelServerEdit();
        m.state.openServerManager(false);
        m.views->showServerManager();
        QCOMPARE(m.window(), window);
        QTRY_VERIFY(window->isVisible());
        QVERIFY(m.state.isShowingAddServer());
    }

    void selectingRows()
    {
        TestHttpServer first;
        TestHttpServer second;
        for (TestHttpServer* agent : {&first, &second})
            agent->route("/stats", {200, sample});
        const VpsServerConfig a = httpServer(QStringLiteral("web-1"), first.url());
        const VpsServerConfig b = httpServer(QStringLiteral("db-1"), second.url());
        storeServers({a, b});
        Manager m;
        QVERIFY(!m.state.isShowingAddServer());
        QVERIFY(m.shown(QStringLiteral("serverTable")));
        QVERIFY(!m.shown(QStringLiteral("serverForm")));
        QVERIFY(m.shown(QStringLiteral("addServerButton")));
        QCOMPARE(m.all(QStringLiteral("serverRow")).size(), 2);
        QCOMPARE(m.row(QStringLiteral("web-1"))->property("active").toBool(), true);
        QVERIFY(Manager::within(m.row(QStringLiteral("web-1")), QStringLiteral("activeBadge"))
                    ->isVisible());
        QVERIFY(!Manager::within(m.row(QStringLiteral("db-1")), QStringLiteral("activeBadge"))
                     ->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!m.state.isVpsLoading(), 10000);
        const qsizetype before = first.requests().size();

        // The active row again: stored and polled again, still selected.
        QFile::remove(AppState::settingsPath());
        m.click(Manager::within(m.row(QStringLiteral("web-1")), QStringLiteral("selectButton")));
        QCOMPARE(m.state.selectedServerId(), a.id);
        QTRY_COMPARE_WITH_TIMEOUT(first.requests().size(), before + 1, 10000);
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        QCOMPARE(settings.value(AppState::selectedServerStorageKey).toString(),
                 ServerIds::canonical(a.id));

        m.click(Manager::within(m.row(QStringLiteral("db-1")), QStringLiteral("selectButton")));
        QCOMPARE(m.state.selectedServerId(), b.id);
        QTRY_VERIFY(m.row(QStringLiteral("db-1"))->property("active").toBool());
        QVERIFY(!m.row(QStringLiteral("web-1"))->property("active").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!second.requests().isEmpty(), 10000);

        // "Add server" opens an empty form with the advanced options folded, and hides itself.
        m.state.setProperty("showAdvancedServerOptions", true);
        m.click(QStringLiteral("addServerButton"));
        QVERIFY(m.state.isShowingAddServer());
        QVERIFY(!m.state.showAdvancedServerOptions());
        QTRY_VERIFY(!m.shown(QStringLiteral("addServerButton")));
        QVERIFY(m.shown(QStringLiteral("serverForm")));
        QVERIFY(m.shown(QStringLiteral("cancelButton")));
        m.click(QStringLiteral("cancelButton"));
        QVERIFY(!m.state.isShowingAddServer());
        QTRY_VERIFY(!m.shown(QStringLiteral("serverForm")));
    }

    // Import from Prometheus: the instances with node metrics, ticked unless already in the list;
    // the ticked ones become servers read through that Prometheus server, with its token.
    void importFromPrometheus()
    {
        TestHttpServer prometheus;
        QByteArray series;
        for (const char* instance : {"10.0.0.11:9100", "10.0.0.12:9100", "web.example:9100"}) {
            series += QByteArray(series.isEmpty() ? "" : ",") +
                      "{\"metric\":{\"__name__\":\"node_uname_info\",\"instance\":\"" + instance +
                      "\",\"nodename\":\"n-" + QByteArray(instance).left(9) +
                      "\"},\"value\":[1700000000,\"1\"]}";
        }
        prometheus.route("/api/v1/query",
                         {200, "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\","
                               "\"result\":[" +
                                   series + "]}}"});
        VpsServerConfig known;
        known.id = QUuid::createUuid();
        known.name = QStringLiteral("known");
        known.connectionType = ServerConnectionType::prometheus;
        known.urlString = prometheus.url().toString() + u'/';
        known.host = QStringLiteral("10.0.0.11:9100");
        storeServers({known});
        Manager m;
        QTRY_VERIFY(m.shown(QStringLiteral("importButton")));
        m.click(QStringLiteral("importButton"));
        QTRY_VERIFY(m.shown(QStringLiteral("prometheusImport")));
        QVERIFY(!m.shown(QStringLiteral("serverTable")));
        QVERIFY(!m.item(QStringLiteral("addSelectedButton"))->isEnabled());
        m.type(QStringLiteral("importUrlField"), prometheus.url().toString());
        m.type(QStringLiteral("importTokenField"), QStringLiteral("tok"));
        m.click(QStringLiteral("listInstancesButton"));
        QTRY_COMPARE(m.manager().property("importRows").toList().size(), 3);
        // The listing's request (the list's own server is polled meanwhile, without a token).
        bool listed = false;
        for (const TestHttpServer::Request& request : prometheus.requests()) {
            if (request.path.endsWith("?query=node_uname_info")) {
                QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok"));
                listed = true;
            }
        }
        QVERIFY(listed);
        const QVariantList rows = m.manager().property("importRows").toList();
        QCOMPARE(rows[0].toMap().value(QStringLiteral("added")).toBool(), true);
        QCOMPARE(rows[0].toMap().value(QStringLiteral("checked")).toBool(), false);
        QCOMPARE(rows[1].toMap().value(QStringLiteral("checked")).toBool(), true);
        QCOMPARE(m.manager().property("importCheckedCount").toInt(), 2);
        QTRY_VERIFY(m.shown(QStringLiteral("import_web.example:9100")));
        QVERIFY(!m.item(QStringLiteral("import_10.0.0.11:9100"))->isEnabled());

        // The user unticks one and adds the other.
        m.click(QStringLiteral("import_web.example:9100"));
        QTRY_COMPARE(m.manager().property("importCheckedCount").toInt(), 1);
        m.click(QStringLiteral("addSelectedButton"));
        QTRY_VERIFY(!m.shown(QStringLiteral("prometheusImport")));
        QCOMPARE(m.state.servers().size(), 2);
        const VpsServerConfig added = m.state.servers().last();
        QCOMPARE(added.connectionType, ServerConnectionType::prometheus);
        QCOMPARE(added.host, QStringLiteral("10.0.0.12:9100"));
        QCOMPARE(added.name, QStringLiteral("n-10.0.0.12"));
        QCOMPARE(added.urlString, prometheus.url().toString());
        QCOMPARE(added.apiKey, QStringLiteral("tok"));
        QCOMPARE(m.state.selectedServerId(), known.id);
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        const auto stored =
            ServerListJson::decode(settings.value(AppState::serversStorageKey).toByteArray());
        QVERIFY(stored);
        QCOMPARE(stored->size(), 2);
        QCOMPARE(stored->last().connectionType, ServerConnectionType::prometheus);
        QCOMPARE(stored->last().host, QStringLiteral("10.0.0.12:9100"));
        QTRY_VERIFY(m.shown(QStringLiteral("serverTable")));
    }

    // A listing that fails says why, in the window's language.
    void importFailure()
    {
        TestHttpServer prometheus;
        prometheus.route("/api/v1/query", {401, "unauthorized"});
        Manager m;
        QMetaObject::invokeMethod(&m.manager(), "openImport");
        QMetaObject::invokeMethod(&m.manager(), "listInstances",
                                  Q_ARG(QString, prometheus.url().toString()),
                                  Q_ARG(QString, QStringLiteral("wrong")));
        QTRY_VERIFY(!m.managerFlag("importBusy"));
        QCOMPARE(m.manager().property("importMessage").toString(),
                 L10n::text(L10nKey::promErrRefused, m.state.language()));
        QTRY_VERIFY(m.shown(QStringLiteral("importMessage")));
        QVERIFY(m.manager().property("importRows").toList().isEmpty());
        QMetaObject::invokeMethod(&m.manager(), "escape");
        QVERIFY(!m.managerFlag("importShown"));
    }

    // A server read through Prometheus is edited in its own form: the Prometheus server's
    // address, the instance and the token; it is stored back as the same kind.
    void editingAServerReadThroughPrometheus()
    {
        TestHttpServer prometheus; // answers, but has no series of the instance: a failed test
        prometheus.route("/api/v1/query", {200, "{\"status\":\"success\",\"data\":{\"resultType\":"
                                                "\"vector\",\"result\":[]}}"});
        VpsServerConfig record;
        record.id = QUuid::createUuid();
        record.name = QStringLiteral("p");
        record.connectionType = ServerConnectionType::prometheus;
        record.urlString = prometheus.url().toString();
        record.host = QStringLiteral("10.0.0.11:9100");
        storeServers({record});
        Manager m;
        m.state.addOrUpdateServer(record.id, record.name, record.connectionType, record.host, 22,
                                  record.user, record.authType, {}, {}, record.urlString,
                                  QStringLiteral("tok"), true);
        m.click(Manager::within(m.row(QStringLiteral("p")), QStringLiteral("editButton")));
        QCOMPARE(m.state.editingServerId(), record.id);
        m.state.setProperty("showAdvancedServerOptions", true);
        QVERIFY(m.managerFlag("isPrometheus"));
        QTRY_VERIFY(m.shown(QStringLiteral("instanceField")));
        QCOMPARE(m.text(QStringLiteral("urlField")), record.urlString);
        QCOMPARE(m.text(QStringLiteral("instanceField")), record.host);
        QCOMPARE(m.text(QStringLiteral("tokenField")), QStringLiteral("tok"));
        QCOMPARE(m.text(QStringLiteral("httpAgentTag")), QStringLiteral("PROMETHEUS"));
        QCOMPARE(m.item(QStringLiteral("tokenField"))->property("placeholderText").toString(),
                 m.state.t(L10nKey::bearerTokenPlaceholder));
        // Nothing of the agent's or of SSH, and no switch to another kind.
        QVERIFY(!m.shown(QStringLiteral("installerCommand")));
        QVERIFY(!m.shown(QStringLiteral("pasteSection")));
        QVERIFY(!m.shown(QStringLiteral("authSection")));
        QVERIFY(m.shown(QStringLiteral("nameField")));
        QVERIFY(!m.shown(QStringLiteral("connectionModeGroup")));

        // Without an instance there is nothing to read.
        QQuickItem* instance = m.item(QStringLiteral("instanceField"));
        m.type(QStringLiteral("instanceField"), QString());
        QTest::keyClick(m.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m.window(), Qt::Key_Backspace);
        QTRY_COMPARE(m.state.inputServerHost(), QString());
        QVERIFY(!m.managerFlag("canSubmit"));
        QTRY_VERIFY(!m.item(QStringLiteral("connectButton"))->isEnabled());
        QVERIFY(instance->hasActiveFocus());
        QuickItems::typeText(m.window(), QStringLiteral("10.0.0.12:9100"));
        QCOMPARE(m.state.inputServerHost(), QStringLiteral("10.0.0.12:9100"));
        QVERIFY(m.managerFlag("canSubmit"));

        // The test asks that Prometheus server about the new instance, with the token.
        QTRY_VERIFY_WITH_TIMEOUT(!m.state.isVpsLoading(), 20000);
        const qsizetype before = prometheus.requests().size();
        m.click(QStringLiteral("connectButton"));
        QTRY_VERIFY_WITH_TIMEOUT(m.shown(QStringLiteral("saveAnywayButton")), 20000);
        QCOMPARE(m.text(QStringLiteral("messageText")), m.state.t(L10nKey::promErrStale));
        QVERIFY(prometheus.requests().size() > before);
        bool askedForIt = false;
        for (const TestHttpServer::Request& request : prometheus.requests().mid(before)) {
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok"));
            const QByteArray query = QByteArray::fromPercentEncoding(request.path);
            QVERIFY2(!query.contains("11:9100"), query.constData());
            askedForIt = askedForIt || query.contains("12:9100");
        }
        QVERIFY(askedForIt);
        m.click(QStringLiteral("saveAnywayButton"));
        QTRY_VERIFY(!m.shown(QStringLiteral("serverForm")));

        QCOMPARE(m.state.servers().size(), 1);
        const VpsServerConfig saved = m.state.servers().constFirst();
        QCOMPARE(saved.id, record.id);
        QCOMPARE(saved.name, QStringLiteral("p"));
        QCOMPARE(saved.connectionType, ServerConnectionType::prometheus);
        QCOMPARE(saved.urlString, record.urlString);
        QCOMPARE(saved.host, QStringLiteral("10.0.0.12:9100"));
        QCOMPARE(saved.apiKey, QStringLiteral("tok"));
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        const auto stored =
            ServerListJson::decode(settings.value(AppState::serversStorageKey).toByteArray());
        QVERIFY(stored);
        QCOMPARE(stored->size(), 1);
        QCOMPARE(stored->constFirst().connectionType, ServerConnectionType::prometheus);
        QCOMPARE(stored->constFirst().host, QStringLiteral("10.0.0.12:9100"));
    }

    // The subtitle keeps to two lines beside the import button, in both languages.
    void subtitleBesideTheImportButton_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("en") << AppLanguage::en;
        QTest::newRow("pl") << AppLanguage::pl;
    }
    void subtitleBesideTheImportButton()
    {
        QFETCH(AppLanguage, language);
        Manager m;
        m.state.setLanguage(language);
        QTRY_VERIFY(m.shown(QStringLiteral("importButton")));
        QQuickItem* subtitle = m.item(QStringLiteral("windowSubtitle"));
        QVERIFY(subtitle);
        QTRY_COMPARE(m.text(QStringLiteral("windowSubtitle")),
                     m.state.t(L10nKey::vpsWindowSubtitle));
        QTRY_VERIFY(subtitle->property("lineCount").toInt() >= 1);
        QVERIFY2(subtitle->property("lineCount").toInt() <= 2,
                 qPrintable(QString::number(subtitle->property("lineCount").toInt())));
    }

    void deleting_data()
    {
        QTest::addColumn<bool>("deleteEdited");
        QTest::newRow("the server being edited") << true;
        QTest::newRow("another server") << false;
    }
    void deleting()
    {
        QFETCH(bool, deleteEdited);
        TestHttpServer agent;
        agent.route("/stats", {200, sample});
        VpsServerConfig a = httpServer(QStringLiteral("web-1"), agent.url());
        const VpsServerConfig b = httpServer(QStringLiteral("db-1"), agent.url());
        storeServers({a, b});
        Manager m;
        a.apiKey = QStringLiteral("token-of-web-1");
        m.state.addOrUpdateServer(a.id, a.name, a.connectionType, {}, 22, a.user, a.authType, {},
                                  {}, a.urlString, a.apiKey, true);
        QCOMPARE(KeyringDaemon::toolLookup(ServerIds::apiKeyAccount(a.id)),
                 QByteArray("token-of-web-1"));

        m.click(Manager::within(m.row(QStringLiteral("db-1")), QStringLiteral("editButton")));
        QCOMPARE(m.state.editingServerId(), b.id);
        QTRY_COMPARE(m.text(QStringLiteral("formTitle")), QStringLiteral("EDIT VPS SERVER"));

        const QString victim = deleteEdited ? QStringLiteral("db-1") : QStringLiteral("web-1");
        m.click(Manager::within(m.row(victim), QStringLiteral("deleteButton")));
        QTRY_COMPARE(m.all(QStringLiteral("serverRow")).size(), 1);
        QVERIFY(!m.row(victim));
        QCOMPARE(m.state.isShowingAddServer(), !deleteEdited);
        QCOMPARE(m.state.editingServerId(), deleteEdited ? QUuid() : b.id);
        QTRY_VERIFY(m.shown(QStringLiteral("undoBar")));
        QCOMPARE(m.text(QStringLiteral("undoText")), QStringLiteral("Deleted ") + victim);

        // Undone: the row and its secret come back, and the selection is what it was.
        m.click(QStringLiteral("undoButton"));
        QTRY_COMPARE(m.all(QStringLiteral("serverRow")).size(), 2);
        QVERIFY(m.row(victim));
        QCOMPARE(m.state.selectedServerId(), a.id);
        QTRY_VERIFY(!m.shown(QStringLiteral("undoBar")));
        QCOMPARE(KeyringDaemon::toolLookup(ServerIds::apiKeyAccount(a.id)),
                 QByteArray("token-of-web-1"));
        QVERIFY(ServerListJson::decode(QSettings(AppState::settingsPath(), QSettings::IniFormat)
                                           .value(AppState::serversStorageKey)
                                           .toByteArray())
                    ->size() == 2);

        // Not undone within the time: the deletion stays.
        m.click(Manager::within(m.row(victim), QStringLiteral("deleteButton")));
        QTRY_VERIFY(m.shown(QStringLiteral("undoBar")));
        QTRY_VERIFY_WITH_TIMEOUT(!m.shown(QStringLiteral("undoBar")), undoMs + 5000);
        QCOMPARE(m.state.servers().size(), 1);
    }

    void advancedOptionsByRecord_data()
    {
        QTest::addColumn<VpsServerConfig>("server");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("ssh, port 22, password") << sshServer(QStringLiteral("s")) << false;
        QTest::newRow("ssh, port 2222") << sshServer(QStringLiteral("s"), 2222) << true;
        QTest::newRow("ssh, key") << sshServer(QStringLiteral("s"), 22, QStringLiteral("key"))
                                  << true;
        QTest::newRow("http") << httpServer(QStringLiteral("s"), QUrl(QStringLiteral("http://x")))
                              << true;
    }
    void advancedOptionsByRecord()
    {
        QFETCH(VpsServerConfig, server);
        QFETCH(bool, expanded);
        storeServers({server});
        Manager m;
        m.state.setProperty("showAdvancedServerOptions", !expanded);
        m.click(Manager::within(m.row(QStringLiteral("s")), QStringLiteral("editButton")));
        QCOMPARE(m.state.showAdvancedServerOptions(), expanded);
        QTRY_COMPARE(m.shown(QStringLiteral("advancedContent")), expanded);
        // The disclosure toggles it.
        m.click(QStringLiteral("advancedToggle"));
        QCOMPARE(m.state.showAdvancedServerOptions(), !expanded);
        QTRY_COMPARE(m.shown(QStringLiteral("advancedContent")), !expanded);
    }

    void rowsAndLanguage()
    {
        const VpsServerConfig ssh = sshServer(QStringLiteral("prod"));
        const VpsServerConfig http =
            httpServer(QStringLiteral("agent"), QUrl(QStringLiteral("http://198.51.100.7:9123")));
        storeServers({ssh, http});
        Manager m;
        QQuickItem* sshRow = m.row(QStringLiteral("prod"));
        QQuickItem* httpRow = m.row(QStringLiteral("agent"));
        QCOMPARE(Manager::within(sshRow, QStringLiteral("rowDetail"))->property("text").toString(),
                 QStringLiteral("root@203.0.113.10:22"));
        QCOMPARE(Manager::within(httpRow, QStringLiteral("rowDetail"))->property("text").toString(),
                 QStringLiteral("http://198.51.100.7:9123/stats"));

        const auto badges = [&] {
            return QStringList{
                Manager::within(m.row(QStringLiteral("prod")), QStringLiteral("typeBadge"))
                    ->property("text")
                    .toString(),
                Manager::within(m.row(QStringLiteral("agent")), QStringLiteral("typeBadge"))
                    ->property("text")
                    .toString()};
        };
        QCOMPARE(badges(), (QStringList{QStringLiteral("SSH"), QStringLiteral("HTTP")}));
        m.state.startAddServer();
        m.state.setLanguage(AppLanguage::pl);
        QTRY_COMPARE(m.text(QStringLiteral("windowTitle")), QStringLiteral("Serwery VPS"));
        QCOMPARE(m.text(QStringLiteral("tableHeading")), QStringLiteral("TABELA SERWERÓW VPS"));
        QCOMPARE(m.text(QStringLiteral("formTitle")), QStringLiteral("DODAJ SERWER VPS"));
        QCOMPARE(m.text(QStringLiteral("cancelButton")), QStringLiteral("Anuluj"));
        QCOMPARE(m.text(QStringLiteral("connectLabel")), QStringLiteral("Połącz i zapisz"));
        QCOMPARE(m.text(QStringLiteral("footerNotice")),
                 QStringLiteral("Hasła i tokeny są bezpiecznie przechowywane w systemowym pęku "
                                "kluczy"));
        QCOMPARE(badges(), (QStringList{QStringLiteral("SSH"), QStringLiteral("HTTP")}));
        // The longer Polish words stay inside the form.
        QQuickItem* advanced = m.item(QStringLiteral("advancedToggleText"));
        QQuickItem* form = m.item(QStringLiteral("advancedGroup"));
        QVERIFY(advanced && form);
        QVERIFY(advanced->mapToScene(QPointF(advanced->width(), 0)).x() <=
                form->mapToScene(QPointF(form->width(), 0)).x());
        m.state.setLanguage(AppLanguage::en);
        QTRY_COMPARE(m.text(QStringLiteral("windowTitle")), QStringLiteral("VPS Servers"));
    }

    void canSubmit_data()
    {
        QTest::addColumn<bool>("http");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("expected");
        QTest::newRow("ssh, host") << false << "203.0.113.10"
                                   << "" << true;
        QTest::newRow("ssh, no host") << false << ""
                                      << "http://x/stats" << false;
        QTest::newRow("ssh, blanks and a line break") << false << " \t\n "
                                                      << "" << false;
        QTest::newRow("http, url") << true << ""
                                   << "http://x/stats" << true;
        QTest::newRow("http, no url") << true << "203.0.113.10"
                                      << "" << false;
        QTest::newRow("http, blanks") << true << "203.0.113.10"
                                      << "   " << false;
    }
    void canSubmit()
    {
        QFETCH(bool, http);
        QFETCH(QString, host);
        QFETCH(QString, url);
        QFETCH(bool, expected);
        Manager m;
        QMetaObject::invokeMethod(&m.manager(), "setHttpMode", Q_ARG(bool, http));
        m.state.setInputServerHost(host);
        m.state.setInputServerUrl(url);
        QCOMPARE(m.managerFlag("canSubmit"), expected);
        QQuickItem* button = m.item(QStringLiteral("connectButton"));
        QTRY_COMPARE(button->isEnabled(), expected);
        // A disabled button does nothing when clicked.
        m.click(button);
        QCOMPARE(m.state.isTestingServer(), expected);
    }

    void failedTestThenSaveAnyway()
    {
        TestHttpServer agent; // nothing on /stats yet: the test fails
        Manager m;
        QMetaObject::invokeMethod(&m.manager(), "setHttpMode", Q_ARG(bool, true));
        QTRY_VERIFY(m.shown(QStringLiteral("urlField")));
        m.type(QStringLiteral("urlField"), agent.url().toString() + QStringLiteral("/stats"));
        QCOMPARE(m.state.inputServerUrl(), agent.url().toString() + QStringLiteral("/stats"));
        QVERIFY(!m.shown(QStringLiteral("saveAnywayButton")));
        m.click(QStringLiteral("connectButton"));
        QTRY_VERIFY_WITH_TIMEOUT(m.state.lastTestFailed(), 20000);
        QTRY_VERIFY(m.shown(QStringLiteral("messageLine")));
        QVERIFY(!m.managerFlag("messageSuccess"));
        QCOMPARE(m.item(QStringLiteral("messageSymbol"))->property("name").toString(),
                 QStringLiteral("exclamationmark.triangle.fill"));
        QVERIFY(!m.text(QStringLiteral("messageText")).contains(QStringLiteral("\U0001F534")));
        QCOMPARE(m.text(QStringLiteral("messageText")), m.state.t(L10nKey::httpErrGeneric));
        QVERIFY(m.shown(QStringLiteral("saveAnywayButton")));
        QVERIFY(!m.shown(QStringLiteral("cancelButton")));

        // While a new test runs "Save anyway" is gone and the spinner turns.
        agent.route("/stats", {404, "no", 1500});
        m.click(QStringLiteral("connectButton"));
        QTRY_VERIFY(m.state.isTestingServer());
        QTRY_VERIFY(!m.shown(QStringLiteral("saveAnywayButton")));
        QVERIFY(m.shown(QStringLiteral("testSpinner")));
        QCOMPARE(m.text(QStringLiteral("connectLabel")), QStringLiteral("Testing connection..."));
        QVERIFY(!m.item(QStringLiteral("connectButton"))->isEnabled());
        // The running test's line is no failure: no warning sign on it.
        QVERIFY(m.shown(QStringLiteral("messageLine")));
        QVERIFY(!m.shown(QStringLiteral("messageSymbol")));
        QTRY_VERIFY_WITH_TIMEOUT(m.shown(QStringLiteral("saveAnywayButton")), 20000);
        QVERIFY(m.shown(QStringLiteral("messageSymbol")));
        QVERIFY(!m.shown(QStringLiteral("testSpinner")));

        m.click(QStringLiteral("saveAnywayButton"));
        QCOMPARE(m.state.servers().size(), 1);
        QCOMPARE(m.state.servers().constFirst().name, QStringLiteral("HTTP Server"));
        QVERIFY(!m.state.isShowingAddServer());
        QTRY_COMPARE(m.all(QStringLiteral("serverRow")).size(), 1);
        QTRY_VERIFY(!m.shown(QStringLiteral("serverForm")));
    }

    // The installer line: the published one only when the build names a real address; else
    // the one that works with nothing published, with the form's host, user and port, and
    // nothing from the form that a shell would read as more than a name.
    void installerCommandFor_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expected");
        const QString placeholder = QStringLiteral("https://zentrova.example/agent");
        const QString ssh = QStringLiteral("zentrova --agent-installer | ssh ");
        QTest::newRow("published")
            << QStringLiteral("https://dl.example.org/zentrova") << QStringLiteral("vm1")
            << QStringLiteral("root") << QStringLiteral("22")
            << QStringLiteral("curl -fsSL https://dl.example.org/zentrova/install_agent.sh | bash");
        QTest::newRow("placeholder, nothing typed")
            << placeholder << QStringLiteral("") << QStringLiteral("") << QStringLiteral("")
            << QString(ssh + QStringLiteral("root@HOST sh"));
        QTest::newRow("no base URL")
            << QString() << QStringLiteral("vm1") << QStringLiteral("root") << QStringLiteral("22")
            << QString(ssh + QStringLiteral("root@vm1 sh"));
        QTest::newRow("user and port")
            << placeholder << QStringLiteral("203.0.113.10") << QStringLiteral("admin")
            << QStringLiteral("2222")
            << QString(ssh + QStringLiteral("-p 2222 admin@203.0.113.10 sh"));
        QTest::newRow("IPv6") << placeholder << QStringLiteral("[2001:db8::1]")
                              << QStringLiteral("root") << QStringLiteral("22")
                              << QString(ssh + QStringLiteral("root@2001:db8::1 sh"));
        QTest::newRow("shell in the host")
            << placeholder << QStringLiteral("vm1; rm -rf ~") << QStringLiteral("root")
            << QStringLiteral("22") << QString(ssh + QStringLiteral("root@HOST sh"));
        QTest::newRow("option as host")
            << placeholder << QStringLiteral("-oProxyCommand=x") << QStringLiteral("root")
            << QStringLiteral("22") << QString(ssh + QStringLiteral("root@HOST sh"));
        QTest::newRow("shell in the user")
            << placeholder << QStringLiteral("vm1") << QStringLiteral("$(id)")
            << QStringLiteral("x;y") << QString(ssh + QStringLiteral("root@vm1 sh"));
    }
    void installerCommandFor()
    {
        QFETCH(QString, base);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, port);
        QTEST(ServerManagerWindow::installerCommandFor(base, host, user, port), "expected");
    }

    void copyingTheInstallerCommand()
    {
        Manager m;
        QMetaObject::invokeMethod(&m.manager(), "setHttpMode", Q_ARG(bool, true));
        QTRY_VERIFY(m.shown(QStringLiteral("agentSection")));
        QVERIFY(!m.shown(QStringLiteral("pasteSection")));
        QVERIFY(m.shown(QStringLiteral("httpAgentTag")));
        // This build names no published address: the installer the app carries, over ssh, to
        // the host of the agent's address.
        m.state.setInputServerUrl(QStringLiteral("http://198.51.100.9:9123/stats"));
        QTRY_COMPARE(m.text(QStringLiteral("installerCommand")),
                     QStringLiteral("zentrova --agent-installer | ssh root@198.51.100.9 sh"));
        const QString command = m.text(QStringLiteral("installerCommand"));
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        m.click(QStringLiteral("copyButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), command);
        QTRY_VERIFY(m.shown(QStringLiteral("messageLine")));
        QCOMPARE(m.text(QStringLiteral("messageText")),
                 QStringLiteral("Command copied to clipboard!"));
        QCOMPARE(m.item(QStringLiteral("messageSymbol"))->property("name").toString(),
                 QStringLiteral("checkmark.circle.fill"));

        // Back to SSH: every field kept its content.
        m.state.setInputServerUrl(QStringLiteral("http://198.51.100.7:9123/stats"));
        m.state.setProperty("showAdvancedServerOptions", true);
        m.click(QStringLiteral("sshModeButton"));
        QVERIFY(!m.managerFlag("isHttp"));
        QTRY_VERIFY(m.shown(QStringLiteral("pasteSection")));
        QCOMPARE(m.state.inputServerUrl(), QStringLiteral("http://198.51.100.7:9123/stats"));
    }

    // A pasted node exporter switches the form to its type; the agent's installer is not shown.
    void nodeExporterMode()
    {
        Manager m;
        QTRY_VERIFY(m.shown(QStringLiteral("pasteSection")));
        m.state.applyMagicPaste(QStringLiteral("db-1.example:9100"));
        QVERIFY(m.managerFlag("isNode"));
        QVERIFY(m.managerFlag("isHttp"));
        QCOMPARE(m.state.inputServerUrl(), QStringLiteral("http://db-1.example:9100/metrics"));
        QTRY_VERIFY(m.shown(QStringLiteral("urlField")));
        QVERIFY(m.shown(QStringLiteral("tokenField")));
        QVERIFY(!m.shown(QStringLiteral("pasteSection")));
        QVERIFY(!m.shown(QStringLiteral("installerCommand")));
        QCOMPARE(m.text(QStringLiteral("httpAgentTag")), QStringLiteral("NODE EXPORTER"));
        QVERIFY(m.item(QStringLiteral("nodeModeButton"))->property("selected").toBool());
        QVERIFY(!m.item(QStringLiteral("httpModeButton"))->property("selected").toBool());
        QVERIFY(m.managerFlag("canSubmit"));

        m.state.setProperty("showAdvancedServerOptions", true);
        QTRY_VERIFY(m.shown(QStringLiteral("httpModeButton")));
        m.click(QStringLiteral("httpModeButton"));
        QVERIFY(!m.managerFlag("isNode"));
        QTRY_VERIFY(m.shown(QStringLiteral("installerCommand")));
        QCOMPARE(m.text(QStringLiteral("httpAgentTag")), QStringLiteral("HTTP AGENT"));
        m.click(QStringLiteral("nodeModeButton"));
        QVERIFY(m.managerFlag("isNode"));
        QCOMPARE(m.state.inputServerConnectionType(), ServerConnectionType::node);
        m.click(QStringLiteral("sshModeButton"));
        QVERIFY(!m.managerFlag("isHttp"));
        QVERIFY(!m.managerFlag("isNode"));
    }

    void keyFiles_data()
    {
        QTest::addColumn<QString>("chosen"); // "~" stands for the home directory here
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("added");
        QTest::newRow("inside home") << "~/keys/deploy"
                                     << "~/keys/deploy" << 1;
        QTest::newRow("outside home") << "<outside>/key"
                                      << "<outside>/key" << 1;
        QTest::newRow("already discovered") << "~/.ssh/id_rsa"
                                            << "~/.ssh/id_rsa" << 0;
        QTest::newRow("a sibling of home") << "<home>-other/key"
                                           << "<home>-other/key" << 1;
    }
    void keyFiles()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        QFETCH(int, added);
        const QString home = QDir::homePath();
        QTemporaryDir outside; // not under the home directory
        for (QString* text : {&chosen, &stored}) {
            text->replace(QStringLiteral("<home>"), home);
            text->replace(QStringLiteral("<outside>"), outside.path());
        }
        QDir(home).mkpath(QStringLiteral(".ssh"));
        QFile key(home + QStringLiteral("/.ssh/id_rsa"));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("-----BEGIN OPENSSH PRIVATE KEY-----\n");
        key.close();
        Manager m;
        QCOMPARE(m.state.discoveredSshKeys(), QStringList{QStringLiteral("~/.ssh/id_rsa")});

        // The dialog starts in ~/.ssh and takes one existing file.
        QObject* dialog = m.window()->findChild<QObject*>(QStringLiteral("keyDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->property("currentFolder").toUrl(),
                 QUrl::fromLocalFile(home + QStringLiteral("/.ssh")));
        QCOMPARE(dialog->property("fileMode").toInt(), 0); // FileDialog.OpenFile

        m.click(QStringLiteral("keyPill"));
        QCOMPARE(m.state.inputServerAuthType(), QStringLiteral("key"));
        QTRY_VERIFY(m.shown(QStringLiteral("keyPicker")));
        QVERIFY(!m.shown(QStringLiteral("passwordField")));
        const qsizetype before = m.state.discoveredSshKeys().size();
        const QString absolute = chosen.startsWith(u'~') ? home + chosen.mid(1) : chosen;
        // The dialog returns only a file that exists.
        QDir().mkpath(QFileInfo(absolute).path());
        QFile chosenFile(absolute);
        QVERIFY(chosenFile.open(QIODevice::WriteOnly));
        chosenFile.close();
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(absolute));
        QVERIFY(QMetaObject::invokeMethod(dialog, "accepted"));
        QCOMPARE(m.state.inputServerKeyPath(), stored);
        QCOMPARE(m.state.discoveredSshKeys().size(), before + added);
        QCOMPARE(m.state.discoveredSshKeys().count(stored), 1);
        QQuickItem* picker = m.item(QStringLiteral("keyPicker"));
        QTRY_COMPARE(picker->property("currentText").toString(), stored);
    }

    void pickerShowsAPathNotDiscovered()
    {
        Manager m;
        QCOMPARE(m.state.discoveredSshKeys(), QStringList{QStringLiteral("~/.ssh/id_ed25519")});
        // The key pill looks again: a key made since the window appeared is offered.
        QDir(QDir::homePath()).mkpath(QStringLiteral(".ssh"));
        QFile key(QDir::homePath() + QStringLiteral("/.ssh/id_ecdsa"));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("-----BEGIN OPENSSH PRIVATE KEY-----\n");
        key.close();
        m.click(QStringLiteral("keyPill"));
        QCOMPARE(m.state.inputServerAuthType(), QStringLiteral("key"));
        QCOMPARE(m.state.discoveredSshKeys(), QStringList{QStringLiteral("~/.ssh/id_ecdsa")});

        // A path that is not among them is still shown and selected, not added.
        m.state.setInputServerKeyPath(QStringLiteral("/opt/keys/deploy"));
        QQuickItem* picker = m.item(QStringLiteral("keyPicker"));
        QTRY_COMPARE(picker->property("currentText").toString(),
                     QStringLiteral("/opt/keys/deploy"));
        QCOMPARE(picker->property("count").toInt(), 2);
        QCOMPARE(m.state.discoveredSshKeys(), QStringList{QStringLiteral("~/.ssh/id_ecdsa")});
    }

    void typingUpdatesThePreview()
    {
        Manager m;
        QVERIFY(m.shown(QStringLiteral("pasteHint")));
        QVERIFY(!m.shown(QStringLiteral("previewRow")));
        const QString typed = QStringLiteral("ssh -p 2222 admin@10.0.0.5");
        m.type(QStringLiteral("pasteField"), QString());
        QString sofar;
        for (const QChar c : typed) {
            QTest::keyClick(m.window(), c.toLatin1());
            sofar += c;
            QCOMPARE(m.state.inputServerQuickConnect(), sofar);
            const bool host = !SshInputParser::parse(sofar).host.isEmpty();
            QTRY_COMPARE(m.shown(QStringLiteral("previewRow")), host);
            QCOMPARE(m.shown(QStringLiteral("pasteHint")), !host);
            if (host) {
                QCOMPARE(m.text(QStringLiteral("previewText")),
                         QStringLiteral("Detected: ") + m.state.inputServerUser() + u'@' +
                             m.state.inputServerHost() + QStringLiteral("  \u2022  port ") +
                             m.state.inputServerPort());
            }
        }
        QCOMPARE(m.text(QStringLiteral("previewText")),
                 QStringLiteral("Detected: admin@10.0.0.5  \u2022  port 2222"));
        // Selected and cut away: no host, the hint again; undo brings the text back.
        QTest::keySequence(m.window(), QKeySequence::SelectAll);
        QTest::keySequence(m.window(), QKeySequence::Cut);
        QCOMPARE(QGuiApplication::clipboard()->text(), typed);
        QCOMPARE(m.state.inputServerQuickConnect(), QString());
        QTRY_VERIFY(m.shown(QStringLiteral("pasteHint")));
        QTest::keySequence(m.window(), QKeySequence::Paste);
        QCOMPARE(m.state.inputServerQuickConnect(), typed);
        QTRY_VERIFY(m.shown(QStringLiteral("previewRow")));
    }

    void keyboard()
    {
        TestHttpServer agent;
        agent.route("/stats", {200, sample});
        storeServers({httpServer(QStringLiteral("web-1"), agent.url())});
        Manager m;
        m.state.startAddServer();
        QTRY_VERIFY(m.shown(QStringLiteral("pasteField")));
        // Escape cancels the form.
        m.type(QStringLiteral("pasteField"), QStringLiteral("203.0.113.10"));
        QTest::keyClick(m.window(), Qt::Key_Escape);
        QVERIFY(!m.state.isShowingAddServer());
        // Enter submits: with an agent URL the test starts and the server is saved.
        m.state.startAddServer();
        QMetaObject::invokeMethod(&m.manager(), "setHttpMode", Q_ARG(bool, true));
        QTRY_VERIFY(m.shown(QStringLiteral("urlField")));
        m.type(QStringLiteral("urlField"), agent.url().toString() + QStringLiteral("/stats"));
        QTest::keyClick(m.window(), Qt::Key_Return);
        QVERIFY(m.state.isTestingServer());
        QTRY_COMPARE_WITH_TIMEOUT(m.state.servers().size(), 2, 20000);
        QCOMPARE(m.state.servers().constLast().name, QStringLiteral("web-1"));
        // Tab moves from field to field.
        m.state.startAddServer();
        m.state.setProperty("showAdvancedServerOptions", true);
        QTRY_VERIFY(m.shown(QStringLiteral("nameField")));
        m.type(QStringLiteral("nameField"), QStringLiteral("a"));
        QTest::keyClick(m.window(), Qt::Key_Tab);
        QVERIFY(m.window()->activeFocusItem() != m.item(QStringLiteral("nameField")));
        QuickItems::typeText(m.window(), QStringLiteral("deploy"));
        QTRY_VERIFY(m.item(QStringLiteral("userField"))->hasActiveFocus());
        QCOMPARE(m.state.inputServerName(), QStringLiteral("a"));
    }

    void footerFollowsTheKeyring()
    {
        Manager m;
        QVERIFY(!m.managerFlag("footerWarning"));
        QVERIFY(KeyringDaemon::lockDefault());
        // The store notices at its next use of the keyring.
        m.state.startAddServer();
        m.state.saveCurrentServerIgnoringTest();
        QTRY_VERIFY_WITH_TIMEOUT(m.managerFlag("footerWarning"), 10000);
        QTRY_COMPARE(m.text(QStringLiteral("footerNotice")),
                     QStringLiteral("No system keyring available: passwords are kept only until "
                                    "Zentrova quits"));
        m.state.setLanguage(AppLanguage::pl);
        QTRY_COMPARE(m.text(QStringLiteral("footerNotice")),
                     QStringLiteral("Brak systemowego pęku kluczy: hasła są pamiętane tylko do "
                                    "zamknięcia Zentrovy"));
        QVERIFY(KeyringDaemon::unlockDefault());
        QTRY_VERIFY_WITH_TIMEOUT(!m.managerFlag("footerWarning"), 10000);
        m.state.setLanguage(AppLanguage::en);
    }

    void addOverSshNamesTheServerAfterItsHost()
    {
        TestSshServer sshd;
        if (!sshd.unavailableReason().isEmpty())
            QSKIP(qPrintable(sshd.unavailableReason()));
        QTemporaryDir scripts;
        SshOptions options;
        options.program = sshd.sshWrapper();
        options.askpassDirectory = scripts.path();
        Manager m(options);
        m.type(
            QStringLiteral("pasteField"),
            QStringLiteral("ssh -p %1 %2@127.0.0.1").arg(sshd.port()).arg(TestSshServer::account));
        QCOMPARE(m.state.inputServerPort(), QString::number(sshd.port()));
        m.type(QStringLiteral("passwordField"), sshd.password());
        QCOMPARE(m.state.inputServerPassword(), sshd.password());
        m.click(QStringLiteral("connectButton"));
        QTRY_VERIFY(m.shown(QStringLiteral("testSpinner")));
        QTRY_COMPARE_WITH_TIMEOUT(m.all(QStringLiteral("serverRow")).size(), 1, 30000);
        const QString hostname = QSysInfo::machineHostName();
        QVERIFY(m.row(hostname));
        QVERIFY(!m.state.isShowingAddServer());
        QTRY_VERIFY(!m.shown(QStringLiteral("serverForm")));
        QCOMPARE(Manager::within(m.row(hostname), QStringLiteral("rowDetail"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("%1@127.0.0.1:%2").arg(TestSshServer::account).arg(sshd.port()));
        QTRY_VERIFY_WITH_TIMEOUT(!m.state.isVpsLoading(), 30000);
        QVERIFY(m.state.menuBarText().endsWith(QStringLiteral(" | \U0001F7E2 ") + hostname));
        // The panel's card shows the new server.
        m.views->showPanelAt(QPoint(500, 0));
        QQuickWindow* panel = quickWindow(m.views->panelWindow());
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        auto* title = panel->findChild<QQuickItem*>(QStringLiteral("serverTitle"));
        QVERIFY(title);
        QTRY_COMPARE(title->property("text").toString(), hostname.toUpper());
    }

    // (Last: it locks the shared keyring for a while.)
    // A password that could not be read this run (the keyring is locked): the row says
    // "Password needed", and a click opens its form with the password field focused.
    void passwordNeededOpensTheFormOnThePassword()
    {
        const VpsServerConfig web = sshServer(QStringLiteral("web-1"));
        storeServers({web, sshServer(QStringLiteral("db"), 22, QStringLiteral("key"))});
        QVERIFY(KeyringDaemon::lockDefault());
        auto unlock = qScopeGuard([] { QVERIFY(KeyringDaemon::unlockDefault()); });
        Manager m;
        QTRY_COMPARE(m.all(QStringLiteral("serverRow")).size(), 2);
        QQuickItem* badge =
            Manager::within(m.row(QStringLiteral("web-1")), QStringLiteral("passwordNeededBadge"));
        QVERIFY(badge);
        QVERIFY(badge->isVisible());
        QVERIFY(!Manager::within(m.row(QStringLiteral("db")), QStringLiteral("passwordNeededBadge"))
                     ->isVisible());
        m.click(badge);
        QTRY_COMPARE(m.state.editingServerId(), web.id);
        QTRY_VERIFY(m.shown(QStringLiteral("passwordField")));
        QTRY_VERIFY(m.item(QStringLiteral("passwordField"))->hasActiveFocus());
    }
};

QTEST_MAIN(TestServerManager)
#include "tst_servermanager.moc"
