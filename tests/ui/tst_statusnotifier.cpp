#include "AppState.h"
#include "StatusNotifierItem.h"
#include "TestStatusNotifierWatcher.h"
#include "TrayController.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

const AppState::Environment laptop{TESTS_DIR "/telemetry/fixtures/laptop-16g"};

// The item lives on this thread, so calls to it must never block: wait in the event loop.
QDBusMessage awaitReply(const QDBusPendingCall& call)
{
    QDBusPendingCallWatcher watcher(call);
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished())
        finished.wait(5000);
    return watcher.reply();
}

QDBusMessage callItem(QDBusConnection bus, const QString& service, const QString& path,
                      const QString& interface, const QString& method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return awaitReply(bus.asyncCall(call));
}

QVariantMap itemProperties(QDBusConnection bus, const QString& service)
{
    const QDBusMessage reply =
        callItem(bus, service, StatusNotifierItem::itemPath,
                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                 {QStringLiteral("org.kde.StatusNotifierItem")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

template <typename T> T demarshall(const QVariant& value)
{
    return qdbus_cast<T>(value.value<QDBusArgument>());
}

} // namespace

// Receives the item's label signal over the bus, as a host would.
class LabelRecorder : public QObject {
    Q_OBJECT
public:
    QStringList labels;
public Q_SLOTS:
    void onLabel(const QString& label, const QString&) { labels.append(label); }
};

// A watcher on the bus and the store's line in the tray, registered.
struct RegisteredTray {
    TestStatusNotifierWatcher watcher{QStringLiteral("watcher")};
    AppState state{laptop};
    TrayController tray{state, QDBusConnection::sessionBus()};

    // False when the item did not get registered.
    [[nodiscard]] bool start()
    {
        if (!watcher.start())
            return false;
        tray.start();
        return QTest::qWaitFor(
            [this] { return tray.mode() == TrayController::Mode::statusNotifier; }, 5000);
    }
    [[nodiscard]] QString service() const { return tray.statusNotifierItem()->serviceName(); }
};

class TestStatusNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void registersAndPublishesTheLine()
    {
        RegisteredTray live;
        QVERIFY(live.start());
        auto& [watcher, state, tray] = live;
        StatusNotifierItem* item = tray.statusNotifierItem();
        QCOMPARE(watcher.registeredItems(), QStringList{item->serviceName()});

        const QVariantMap props = itemProperties(watcher.connection(), item->serviceName());
        QCOMPARE(props.value(QStringLiteral("XAyatanaLabel")).toString(), state.menuBarText());
        QCOMPARE(props.value(QStringLiteral("Id")).toString(), QStringLiteral("zentrova"));
        QCOMPARE(props.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
                 StatusNotifierItem::menuPath);
        const auto toolTip = demarshall<SniToolTip>(props.value(QStringLiteral("ToolTip")));
        QCOMPARE(toolTip.description, state.menuBarText());
        const auto pixmaps = demarshall<SniPixmapList>(props.value(QStringLiteral("IconPixmap")));
        QCOMPARE(pixmaps.size(), 1);
        QCOMPARE(pixmaps[0].bytes.size(), pixmaps[0].width * pixmaps[0].height * 4);
        QVERIFY(QFile::exists(props.value(QStringLiteral("IconName")).toString()));
    }

    void labelSignalOnlyOnChange()
    {
        RegisteredTray live;
        QVERIFY(live.start());
        auto& [watcher, state, tray] = live;

        LabelRecorder recorder;
        QVERIFY(watcher.connection().connect(
            tray.statusNotifierItem()->serviceName(), StatusNotifierItem::itemPath,
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("XAyatanaNewLabel"),
            &recorder, SLOT(onLabel(QString, QString))));

        state.refreshLocal(); // the fixture does not change, so neither does the line
        state.setIsCompact(true);
        QTRY_COMPARE(recorder.labels.size(), 1);
        QCOMPARE(recorder.labels.constFirst(), state.menuBarText());
        state.refreshLocal();
        QTest::qWait(200);
        QCOMPARE(recorder.labels.size(), 1);
    }

    void activationCarriesThePoint()
    {
        RegisteredTray live;
        QSignalSpy panel(&live.tray, &TrayController::panelRequested);
        QVERIFY(live.start());
        auto& [watcher, state, tray] = live;

        const QString service = tray.statusNotifierItem()->serviceName();
        const QDBusMessage reply = callItem(
            watcher.connection(), service, StatusNotifierItem::itemPath,
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {1234, 5});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(panel.count(), 1);
        QCOMPARE(panel.at(0).at(0).toPoint(), QPoint(1234, 5));
    }

    void menuOpensAndQuits()
    {
        TestStatusNotifierWatcher watcher(QStringLiteral("watcher"));
        QVERIFY(watcher.start());
        StatusNotifierItem item(QDBusConnection::sessionBus());
        QSignalSpy activated(&item, &StatusNotifierItem::activated);
        QSignalSpy quit(&item, &StatusNotifierItem::quitRequested);
        QVERIFY(item.publish());
        const QString menuIface = QStringLiteral("com.canonical.dbusmenu");

        const QDBusMessage layout =
            callItem(watcher.connection(), item.serviceName(), StatusNotifierItem::menuPath,
                     menuIface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        const auto root = qdbus_cast<DBusMenuLayoutItem>(layout.arguments().at(1));
        QCOMPARE(root.children.size(), 2);
        QCOMPARE(root.children[0].properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("Open"));
        QCOMPARE(root.children[1].properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("Quit"));

        for (int id : {root.children[0].id, root.children[1].id}) {
            callItem(watcher.connection(), item.serviceName(), StatusNotifierItem::menuPath,
                     menuIface, QStringLiteral("Event"),
                     {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        }
        QCOMPARE(activated.count(), 1);
        QCOMPARE(quit.count(), 1);
    }

    void registersAgainWhenTheWatcherRestarts()
    {
        TestStatusNotifierWatcher watcher(QStringLiteral("watcher"));
        QVERIFY(watcher.start());
        StatusNotifierItem item(QDBusConnection::sessionBus());
        QVERIFY(item.publish());
        QTRY_VERIFY(item.isRegistered());
        QCOMPARE(watcher.registrationCount(), 1);

        watcher.stop();
        QTRY_VERIFY(!item.isRegistered());
        QVERIFY(watcher.start());
        QTRY_COMPARE(watcher.registrationCount(), 2);
        QTRY_VERIFY(item.isRegistered());
        QCOMPARE(watcher.registeredItems(), QStringList{item.serviceName()});
    }

    // No watcher and no X11 tray: the line goes to the terminal until a watcher appears.
    void fallsBackToTheTerminalUntilAWatcherAppears()
    {
        AppState state(laptop);
        TrayController tray(state, QDBusConnection::sessionBus());
        tray.start();
        QCOMPARE(tray.mode(), TrayController::Mode::terminal);

        TestStatusNotifierWatcher watcher(QStringLiteral("late-watcher"));
        QVERIFY(watcher.start());
        QTRY_COMPARE(tray.mode(), TrayController::Mode::statusNotifier);
        QCOMPARE(watcher.registrationCount(), 1);
    }
};

QTEST_MAIN(TestStatusNotifier)
#include "tst_statusnotifier.moc"
