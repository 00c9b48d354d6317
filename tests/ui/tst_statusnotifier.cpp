/*
 * Exercises a tray item end to end over the D-Bus session bus, with the tests acting as both the
 * watcher it registers with and the host that reads and clicks it. Calls go out through the test
 * watcher's connection, run in the event loop, and come back as a message whose type and arguments
 * are compared. Signals from the item or the tray controller are caught by spies, and signals sent
 * over the bus by small recorder objects. Two fixtures share the setup: one publishes a bare item,
 * the other runs the tray controller on an application state. A watcher has to be on the bus
 * before either can register, and one test starts without it on purpose.
 */
#include "AppState.h"
#include "FixtureSystem.h"
#include "StatusNotifierItem.h"
#include "TestStatusNotifierWatcher.h"
#include "TrayController.h"
#include "TrayMenu.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Read-only data shared by the tests that need no particular memory figures. A test that changes
// the figures builds its own FixtureSystem instead, so the others keep seeing the same line.
const AppState::Environment laptop{TESTS_DIR "/telemetry/fixtures/laptop-16g"};

// The item lives on this thread, so calls to it must never block: wait in the event loop.
QDBusMessage awaitReply(const QDBusPendingCall& call)
{
    QDBusPendingCallWatcher watcher(call);
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    // A reply that is already in needs no wait; otherwise the event loop runs for up to 5 seconds,
    // which also lets the item handle the call.
    if (!watcher.isFinished())
        finished.wait(5000);
    // If the wait ran out, this is a message of type InvalidMessage, so a caller's check for
    // ReplyMessage or ErrorMessage fails instead of hanging.
    return watcher.reply();
}

// The D-Bus signature follows from the C++ types in args, so callers must pick them with care: 0
// goes out as a signed integer, 0u as an unsigned one, and a QDBusVariant as a variant.
QDBusMessage callItem(QDBusConnection bus, const QString& service, const QString& path,
                      const QString& interface, const QString& method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return awaitReply(bus.asyncCall(call));
}

// Reads all properties afresh on each call, so two calls around a change can be compared. An
// error, a timeout or an empty reply gives an empty map, whose lookups yield invalid values and
// make the caller's comparison fail.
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

// Structures and arrays inside a property map arrive still marshalled, as a QDBusArgument, and
// need this second step. Strings and object paths arrive ready to use and must not go through it.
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
    // The signal carries two strings, and the slot has to accept both for the string-based connect
    // to match, though just the first is kept.
    void onLabel(const QString& label, const QString&) { labels.append(label); }
};

// Receives the menu's layout signal over the bus.
class LayoutRecorder : public QObject {
    Q_OBJECT
public:
    QList<uint> revisions;
public Q_SLOTS:
    // Keeps revisions in order of arrival, so a test can check both how many updates came and
    // which revision they named.
    void onLayout(uint revision, int) { revisions.append(revision); }
};

// A watcher on the bus and one item published to it.
struct PublishedItem {
    // Declared before the item, so it is built first and destroyed last: the item has its watcher
    // for its whole life.
    TestStatusNotifierWatcher watcher{QStringLiteral("watcher")};
    StatusNotifierItem item{QDBusConnection::sessionBus()};

    // The watcher must be up first, and a failure there skips publishing. True means published,
    // not yet registered: a test that depends on registration has to wait for isRegistered().
    [[nodiscard]] bool start() { return watcher.start() && item.publish(); }
    QDBusMessage callMenu(const QString& method, const QVariantList& args)
    {
        return callItem(watcher.connection(), item.serviceName(), StatusNotifierItem::menuPath,
                        QStringLiteral("com.canonical.dbusmenu"), method, args);
    }
};

// A watcher on the bus and the store's line in the tray, registered.
struct RegisteredTray {
    // The order of these members matters twice: tray refers to state and must come after it, and
    // the tests unpack the struct with "auto& [watcher, state, tray]", which binds by position and
    // not by name.
    TestStatusNotifierWatcher watcher{QStringLiteral("watcher")};
    AppState state{laptop};
    TrayController tray{state, QDBusConnection::sessionBus()};

    // False when the item did not get registered.
    [[nodiscard]] bool start()
    {
        if (!watcher.start())
            return false;
        tray.start();
        // Registration goes over the bus and completes in the event loop, so the mode is polled
        // for up to 5 seconds instead of being read right after start().
        return QTest::qWaitFor(
            [this] { return tray.mode() == TrayController::Mode::statusNotifier; }, 5000);
    }
    [[nodiscard]] QString service() const { return tray.statusNotifierItem()->serviceName(); }
};

// Each bus test builds its own watcher and item, so registration counts start from zero every
// time. A slot whose name ends in _data supplies the rows for the slot of the same name without
// it.
class TestStatusNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sends QStandardPaths to test locations before any state is built, so the tests neither read
    // nor write the user's own settings and caches found that way.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void registersAndPublishesTheLine()
    {
        RegisteredTray live;
        QVERIFY(live.start());
        auto& [watcher, state, tray] = live;
        StatusNotifierItem* item = tray.statusNotifierItem();
        // Registered by its object path, under the connection's unique name.
        QCOMPARE(watcher.registeredItems(),
                 QStringList{QDBusConnection::sessionBus().baseService() +
                             StatusNotifierItem::itemPath});

        // Fetched through the watcher's connection, so the values pass through D-Bus marshalling
        // as they would for a real host.
        const QVariantMap props = itemProperties(watcher.connection(), item->serviceName());
        QCOMPARE(props.value(QStringLiteral("XAyatanaLabel")).toString(), state.menuBarText());
        QCOMPARE(props.value(QStringLiteral("Id")).toString(), QStringLiteral("zentrova"));
        QCOMPARE(props.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
                 StatusNotifierItem::menuPath);
        const auto toolTip = demarshall<SniToolTip>(props.value(QStringLiteral("ToolTip")));
        QCOMPARE(toolTip.description, state.menuBarText());
        const auto pixmaps = demarshall<SniPixmapList>(props.value(QStringLiteral("IconPixmap")));
        QCOMPARE(pixmaps.size(), 1);
        // Four bytes per pixel with no row padding: a 22 by 22 icon must carry exactly 1936 bytes,
        // or a host would read past or misalign the rows.
        QCOMPARE(pixmaps[0].bytes.size(), pixmaps[0].width * pixmaps[0].height * 4);
        // The icon name is the path of a file and not a theme name, so the file has to exist by
        // the time a host reads the property.
        QVERIFY(QFile::exists(props.value(QStringLiteral("IconName")).toString()));
    }

    // The icon is a chip filled with the RAM in use, tinted by the verdict: it changes with the
    // verdict and with each 5 % step of the fill, not with every figure of the label.
    void iconFollowsTheFillStepAndTheVerdict()
    {
        FixtureSystem system(50, 0);
        TestStatusNotifierWatcher watcher(QStringLiteral("watcher"));
        QVERIFY(watcher.start());
        AppState state({system.root()});
        TrayController tray(state, QDBusConnection::sessionBus());
        tray.start();
        QTRY_COMPARE(tray.mode(), TrayController::Mode::statusNotifier);
        const QString service = tray.statusNotifierItem()->serviceName();
        // Asks the item over the bus each time. Comparing paths is enough to see a change, because
        // a new look has to come with a new icon name for a host to load it.
        auto iconName = [&] {
            return itemProperties(watcher.connection(), service)
                .value(QStringLiteral("IconName"))
                .toString();
        };
        const QString optimal = iconName();
        QVERIFY(QFile::exists(optimal));

        system.setMemory(52, 0); // other figures, the same 5 % step and verdict
        // The fixture's new figures take effect on this call, so each setMemory() is followed by a
        // refresh before the icon is read again.
        state.refreshLocal();
        QCOMPARE(iconName(), optimal);

        system.setMemory(60, 0); // the same verdict, a fuller chip
        state.refreshLocal();
        // From 50 to 60 the fill moves two 5 % steps, so the name must change although the verdict
        // does not.
        QVERIFY(iconName() != optimal);

        system.setMemory(80, 0);
        state.refreshLocal();
        const QString elevated = iconName();
        QVERIFY(elevated != optimal);
        QImage image(elevated);
        QVERIFY(!image.isNull());
        image = image.convertToFormat(QImage::Format_ARGB32);
        // Taken from the state and not written here as a number, so a change of palette does not
        // break the test.
        const QColor orange = state.reactorStatus().color;
        // The filled part of the chip is tinted by the verdict.
        int tinted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Skips transparent and half-transparent pixels, such as smoothed edges, whose
                // colour says little about the fill.
                if (pixel.alpha() < 250)
                    continue;
                // Sums the differences of the three channels. Being off by 2 in each gives 6 and
                // still counts as tinted; 3, 3 and 1 give 7 and do not.
                const int off = qAbs(pixel.red() - orange.red()) +
                                qAbs(pixel.green() - orange.green()) +
                                qAbs(pixel.blue() - orange.blue());
                if (off <= 6)
                    ++tinted;
            }
        }
        // More than a tenth of the whole image must match: for 64 by 64 pixels that is at least
        // 410 of 4096.
        QVERIFY(tinted > image.width() * image.height() / 10); // a filled glyph, not a speck
    }

    void labelSignalOnlyOnChange()
    {
        RegisteredTray live;
        QVERIFY(live.start());
        auto& [watcher, state, tray] = live;

        LabelRecorder recorder;
        // Connected after registration, so anything announced during start-up stays out of the
        // count.
        QVERIFY(watcher.connection().connect(
            tray.statusNotifierItem()->serviceName(), StatusNotifierItem::itemPath,
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("XAyatanaNewLabel"),
            &recorder, SLOT(onLabel(QString, QString))));

        state.refreshLocal(); // the fixture does not change, so neither does the line
        state.setIsCompact(true);
        QTRY_COMPARE(recorder.labels.size(), 1);
        // Signals from one sender arrive in order, so a needless one from the refresh above would
        // be first in the list and carry the old text, failing here even if the count was read as
        // 1.
        QCOMPARE(recorder.labels.constFirst(), state.menuBarText());
        state.refreshLocal();
        // The absence of a signal cannot be waited for, so this leaves 200 ms for an unwanted one
        // to arrive before the count is checked again.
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
        // Checked without waiting: the panel request has to be out by the time the host gets its
        // reply.
        QCOMPARE(panel.count(), 1);
        QCOMPARE(panel.at(0).at(0).toPoint(), QPoint(1234, 5));
    }

    // "Open" in the item's menu comes without a point: the panel opens where a host last
    // said the item is (its activations and its requests for the menu), not at a point a
    // host gave as (0, 0) for none.
    void menuOpenGoesToTheItemsLastPoint_data()
    {
        // Calls and points run in parallel: the call at index i is sent with the point at index i,
        // so both lists in a row need the same length.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<QPoint>>("points");
        QTest::addColumn<QPoint>("opensAt");
        // With nothing reported, the panel request still comes, carrying a null point, which
        // equals (0, 0).
        QTest::newRow("no point yet") << QStringList() << QList<QPoint>() << QPoint();
        QTest::newRow("after an activation") << QStringList{QStringLiteral("Activate")}
                                             << QList<QPoint>{{1234, 5}} << QPoint(1234, 5);
        QTest::newRow("after a secondary activation")
            << QStringList{QStringLiteral("SecondaryActivate")} << QList<QPoint>{{640, 790}}
            << QPoint(640, 790);
        // The latest point wins, whichever method brought it: the menu request at (1100, 12)
        // replaces the activation at (1234, 5).
        QTest::newRow("after the menu was asked for")
            << QStringList{QStringLiteral("Activate"), QStringLiteral("ContextMenu")}
            << QList<QPoint>{{1234, 5}, {1100, 12}} << QPoint(1100, 12);
        // The reverse order with a (0, 0) activation last: it must not overwrite (1100, 12), which
        // would send the panel to the screen's corner.
        QTest::newRow("(0, 0) is no point")
            << QStringList{QStringLiteral("ContextMenu"), QStringLiteral("Activate")}
            << QList<QPoint>{{1100, 12}, {0, 0}} << QPoint(1100, 12);
    }
    void menuOpenGoesToTheItemsLastPoint()
    {
        QFETCH(QStringList, calls);
        QFETCH(QList<QPoint>, points);
        QFETCH(QPoint, opensAt);
        RegisteredTray live;
        QSignalSpy panel(&live.tray, &TrayController::panelRequested);
        QVERIFY(live.start());
        auto& [watcher, state, tray] = live;
        const QString service = tray.statusNotifierItem()->serviceName();
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const QDBusMessage reply =
                callItem(watcher.connection(), service, StatusNotifierItem::itemPath,
                         QStringLiteral("org.kde.StatusNotifierItem"), calls.at(i),
                         {points.at(i).x(), points.at(i).y()});
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        }
        // The activations above ask for the panel too. Without clearing them, the count and the
        // first point below would be theirs and not the menu's.
        panel.clear();
        const QDBusMessage open =
            callItem(watcher.connection(), service, StatusNotifierItem::menuPath,
                     QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                     {int(TrayMenu::openId), QStringLiteral("clicked"),
                      QVariant::fromValue(QDBusVariant(0)), 0u});
        QCOMPARE(open.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(panel.count(), 1);
        QCOMPARE(panel.at(0).at(0).toPoint(), opensAt);
    }

    // The menu's "Open" on X11 opens the panel under the pointer at the bar's edge, or clear
    // of the pointer where the desktop keeps no room for its bar.
    void menuOpenOnX11GoesToTheBarsEdge_data()
    {
        QTest::addColumn<QPoint>("pointer");
        // The part of the screen left over by the desktop's bars. When it equals the screen, no
        // room is kept and the bar's edge cannot be derived from it.
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("opensAt");
        const QRect screen(0, 0, 1280, 800);
        // The free area starts at y = 27, so the panel goes there. The pointer's x of 1150 is kept
        // and its y of 60 dropped.
        QTest::newRow("on the menu under a top bar")
            << QPoint(1150, 60) << QRect(0, 27, 1280, 773) << QPoint(1150, 27);
        // The edge is 0 + 770 = 770, one past the last free row. QRect::bottom() would give 769,
        // so the two must not be mixed up.
        QTest::newRow("on the menu above a bottom bar")
            << QPoint(300, 700) << QRect(0, 0, 1280, 770) << QPoint(300, 770);
        // With no edge to use, the point moves 32 pixels from the pointer towards the middle of
        // the screen: 10 + 32 = 42 near the top, 790 - 32 = 758 near the bottom.
        QTest::newRow("no room kept, top") << QPoint(1150, 10) << screen << QPoint(1150, 42);
        QTest::newRow("no room kept, bottom") << QPoint(300, 790) << screen << QPoint(300, 758);
    }
    void menuOpenOnX11GoesToTheBarsEdge()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, available);
        // Needs neither a bus nor a tray, as barEdge() works from its arguments alone. QTEST
        // compares the result with the row's "opensAt" column.
        QTEST(TrayController::barEdge(pointer, QRect(0, 0, 1280, 800), available), "opensAt");
    }

    // Hosts act on entries with single events (GNOME, KDE) or event groups (Ayatana).
    void menuEntriesAct_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("entry");
        // False stands for the quit entry: the row then expects a quit request and no activation.
        QTest::addColumn<bool>("opens");
        QTest::newRow("Event Open") << "Event" << int(TrayMenu::openId) << true;
        QTest::newRow("Event Quit") << "Event" << int(TrayMenu::quitId) << false;
        QTest::newRow("EventGroup Open") << "EventGroup" << int(TrayMenu::openId) << true;
        QTest::newRow("EventGroup Quit") << "EventGroup" << int(TrayMenu::quitId) << false;
    }
    void menuEntriesAct()
    {
        QFETCH(QString, method);
        QFETCH(int, entry);
        QFETCH(bool, opens);
        PublishedItem live;
        QVERIFY(live.start());
        QSignalSpy activated(&live.item, &StatusNotifierItem::activated);
        QSignalSpy quit(&live.item, &StatusNotifierItem::quitRequested);

        // What an indicator host sends on a left click, then on the chosen entry.
        const QDBusMessage shown =
            live.callMenu(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0})});
        QCOMPARE(shown.type(), QDBusMessage::ReplyMessage);
        // Both forms carry the same four values. Event takes them as separate arguments, while
        // EventGroup takes a list of structures, here with a single one.
        const QDBusMessage reply =
            method == QLatin1String("Event")
                ? live.callMenu(method, {entry, QStringLiteral("clicked"),
                                         QVariant::fromValue(QDBusVariant(0)), 0u})
                : live.callMenu(method, {QVariant::fromValue(
                                            DBusMenuEventList{{entry, QStringLiteral("clicked"),
                                                               QDBusVariant(QString()), 0u}})});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // Waits on the sum, as either signal may be the right one. With a sum of 1, the next check
        // settles which: no activation means it was the quit request.
        QTRY_COMPARE(activated.count() + quit.count(), 1);
        QCOMPARE(activated.count(), opens ? 1 : 0);
    }

    // Hosts put what they like into an event's data: GNOME a number, Plasma an empty string.
    void menuEventsTakeAnyData_data()
    {
        QTest::addColumn<QVariant>("data");
        // Each value is wrapped in a QVariant because the column's type is QVariant itself, and
        // QTest requires the two to match.
        QTest::newRow("int") << QVariant(0);
        QTest::newRow("uint") << QVariant(0u);
        QTest::newRow("empty string") << QVariant(QString());
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("double") << QVariant(1.5);
        QTest::newRow("bytes") << QVariant(QByteArray("x"));
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("k"), 1}});
    }
    void menuEventsTakeAnyData()
    {
        QFETCH(QVariant, data);
        PublishedItem live;
        QVERIFY(live.start());
        QSignalSpy activated(&live.item, &StatusNotifierItem::activated);
        // The extra QDBusVariant makes the value travel as a D-Bus variant. A plain QVariant would
        // be sent as its content, and the call's signature would change with each row.
        const QVariant wrapped = QVariant::fromValue(QDBusVariant(data));
        QCOMPARE(live.callMenu(QStringLiteral("Event"),
                               {int(TrayMenu::rootId), QStringLiteral("opened"), wrapped, 0u})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(live.callMenu(QStringLiteral("EventGroup"),
                               {QVariant::fromValue(
                                   DBusMenuEventList{{TrayMenu::rootId, QStringLiteral("closed"),
                                                      QDBusVariant(data), 0u}})})
                     .type(),
                 QDBusMessage::ReplyMessage);
        // Opening and closing the root are accepted but must not act, so the click on "Open" below
        // accounts for the one activation expected at the end.
        QCOMPARE(activated.count(), 0);
        QCOMPARE(live.callMenu(QStringLiteral("Event"),
                               {int(TrayMenu::openId), QStringLiteral("clicked"), wrapped, 0u})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(activated.count(), 1);
    }

    // Every call naming an entry or property the menu lacks gets an error reply at once, so
    // no host waits for an answer that never comes.
    void menuRejectsWhatItLacks_data()
    {
        // The id 99 is one the menu does not have. The row with an unknown property name uses a
        // real entry, so that each kind of miss is tested on its own.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        const QVariant clicked = QVariant::fromValue(QDBusVariant(0));
        QTest::newRow("GetProperty id")
            << "GetProperty" << QVariantList{99, QStringLiteral("label")};
        QTest::newRow("GetProperty name")
            << "GetProperty" << QVariantList{int(TrayMenu::openId), QStringLiteral("no-such")};
        QTest::newRow("GetLayout id") << "GetLayout" << QVariantList{99, -1, QStringList()};
        QTest::newRow("Event id") << "Event"
                                  << QVariantList{99, QStringLiteral("clicked"), clicked, 0u};
        // A group whose ids are all unknown is an error as a whole, unlike AboutToShowGroup, which
        // answers normally and lists the unknown ids.
        QTest::newRow("EventGroup ids")
            << "EventGroup"
            << QVariantList{QVariant::fromValue(
                   DBusMenuEventList{{99, QStringLiteral("clicked"), QDBusVariant(0), 0u}})};
        QTest::newRow("AboutToShow id") << "AboutToShow" << QVariantList{99};
    }
    void menuRejectsWhatItLacks()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        PublishedItem live;
        QVERIFY(live.start());
        const QDBusMessage reply = live.callMenu(method, args);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        // The name is checked as well as the type, since a bus failure such as an unknown method
        // is an error message too.
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    }

    void menuAnswersHostQueries()
    {
        PublishedItem live;
        QVERIFY(live.start());

        const QDBusMessage group = live.callMenu(QStringLiteral("AboutToShowGroup"),
                                                 {QVariant::fromValue(QList<int>{0, 1, 99})});
        QCOMPARE(group.type(), QDBusMessage::ReplyMessage);
        // The first list holds entries whose layout needs reading again, none here; the second
        // holds ids the menu lacks. Of 0, 1 and 99, just 99 is reported.
        QCOMPARE(qdbus_cast<QList<int>>(group.arguments().at(0)), QList<int>());
        QCOMPARE(qdbus_cast<QList<int>>(group.arguments().at(1)), QList<int>{99});

        // Uses value(0) and not at(0), so an error reply without the expected argument gives an
        // invalid variant and a failed comparison instead of an assertion.
        auto property = [&](int id, const QString& name) {
            const QDBusMessage reply = live.callMenu(QStringLiteral("GetProperty"), {id, name});
            return reply.arguments().value(0).value<QDBusVariant>().variant();
        };
        QCOMPARE(property(TrayMenu::openId, QStringLiteral("label")).toString(),
                 QStringLiteral("Open"));
        QCOMPARE(property(TrayMenu::quitId, QStringLiteral("enabled")).toBool(), true);

        const QDBusMessage props = live.callMenu(
            QStringLiteral("GetGroupProperties"),
            {QVariant::fromValue(QList<int>{1, 2, 99}), QStringList{QStringLiteral("label")}});
        QCOMPARE(props.type(), QDBusMessage::ReplyMessage);
        const auto items = qdbus_cast<DBusMenuItemList>(props.arguments().at(0));
        // Three ids were asked for and 99 is left out without an error, so two items remain, in
        // the order requested.
        QCOMPARE(items.size(), 2);
        // The whole map is compared, so a property beyond the requested label would fail the test.
        QCOMPARE(items[1].properties,
                 QVariantMap({{QStringLiteral("label"), QStringLiteral("Quit")}}));
    }

    // The entries follow the store's language, and hosts are told to read them again.
    void menuFollowsTheLanguage()
    {
        RegisteredTray live;
        QVERIFY(live.start());
        auto& [watcher, state, tray] = live;
        const QString service = tray.statusNotifierItem()->serviceName();
        LayoutRecorder recorder;
        QVERIFY(watcher.connection().connect(
            service, StatusNotifierItem::menuPath, QStringLiteral("com.canonical.dbusmenu"),
            QStringLiteral("LayoutUpdated"), &recorder, SLOT(onLayout(uint, int))));
        // Asks for the tree from the root (0), at full depth (-1) and with all properties (an
        // empty name list), and returns the revision together with the labels so both come from
        // one reply.
        auto labels = [&] {
            const QDBusMessage layout =
                callItem(watcher.connection(), service, StatusNotifierItem::menuPath,
                         QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                         {0, -1, QStringList()});
            const auto root = qdbus_cast<DBusMenuLayoutItem>(layout.arguments().at(1));
            QStringList texts;
            for (const DBusMenuLayoutItem& child : root.children)
                texts.append(child.properties.value(QStringLiteral("label")).toString());
            return std::pair(layout.arguments().at(0).toUInt(), texts);
        };
        const auto [firstRevision, english] = labels();
        QCOMPARE(english, QStringList({QStringLiteral("Open"), QStringLiteral("Quit")}));

        state.setLanguage(AppLanguage::pl);
        QTRY_COMPARE(recorder.revisions.size(), 1);
        const auto [revision, polish] = labels();
        QCOMPARE(polish, QStringList({QStringLiteral("Otwórz"), QStringLiteral("Zakończ")}));
        QVERIFY(revision > firstRevision);
        // The revision announced must be the one GetLayout now returns; otherwise a host could not
        // tell whether the layout it holds is current.
        QCOMPARE(recorder.revisions.constFirst(), revision);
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
        // Waits until the item has noticed the loss. Restarting at once could hide the gap, and
        // the test would no longer show a recovery.
        QTRY_VERIFY(!item.isRegistered());
        QVERIFY(watcher.start());
        // The watcher keeps its count across stop(), so 2 is the first registration plus exactly
        // one more.
        QTRY_COMPARE(watcher.registrationCount(), 2);
        QTRY_VERIFY(item.isRegistered());
        QCOMPARE(watcher.registeredItems(),
                 QStringList{QDBusConnection::sessionBus().baseService() +
                             StatusNotifierItem::itemPath});
    }

    // A watcher may drop a live item, with a word or silently, or get a new host that did not
    // see it: the item registers again, and the app never leaves the bar meanwhile.
    void registersAgainWhenDropped_data()
    {
        // Selects what the watcher does to the item; the second column selects the form in which
        // it lists items, which the item must recognise as its own.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("atBeforePath");
        QTest::newRow("unregistered") << "unregistered" << false;
        QTest::newRow("unregistered, named with an at sign") << "unregistered" << true;
        QTest::newRow("missing from the list") << "missing" << false;
        QTest::newRow("missing, named with an at sign") << "missing" << true;
        QTest::newRow("host registered") << "host" << false;
    }
    void registersAgainWhenDropped()
    {
        QFETCH(QString, how);
        QFETCH(bool, atBeforePath);
        RegisteredTray live;
        // Set before start(), so the first registration is already listed in the form under test.
        live.watcher.setAtBeforePath(atBeforePath);
        QVERIFY(live.start());
        auto& [watcher, state, tray] = live;
        QCOMPARE(watcher.registeredItems().size(), 1);
        const QString listed = watcher.registeredItems().constFirst();
        // Created after registration, so the initial change of mode is not counted.
        QSignalSpy modes(&tray, &TrayController::modeChanged);

        if (how == QLatin1String("host"))
            watcher.announceHost();
        else
            watcher.forget(listed, how == QLatin1String("unregistered"));
        // The row without a signal leaves the item to find out by itself, hence 20 seconds instead
        // of the default timeout.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrationCount(), 2, 20000);
        QCOMPARE(watcher.registeredItems(), QStringList{listed});
        QCOMPARE(tray.mode(), TrayController::Mode::statusNotifier);
        // The mode check alone would miss a brief fallback that had already been undone; a count
        // of zero rules it out.
        QCOMPARE(modes.count(), 0);
    }

    // A watcher that drops the item every time gets a bounded number of registrations.
    void registrationsAreBounded()
    {
        TestStatusNotifierWatcher watcher(QStringLiteral("watcher"));
        watcher.setDropsItems(true);
        QVERIFY(watcher.start());
        StatusNotifierItem item(QDBusConnection::sessionBus());
        // Short delays use up the four tries within a moment. At no more than 40 ms apart, an
        // unbounded item would add around 50 registrations in the 2 seconds waited below.
        item.setRetryPolicy(
            {.firstDelayMs = 10, .maxDelayMs = 40, .triesPerMinute = 4, .checkAfterMs = 3000});
        QVERIFY(item.publish());
        QTRY_COMPARE(watcher.registrationCount(), 4);
        QTest::qWait(2000); // without the bound, dozens more would come meanwhile
        QCOMPARE(watcher.registrationCount(), 4);
        // Once the tries are used up, the item still counts itself as registered although the
        // watcher keeps dropping it.
        QVERIFY(item.isRegistered());
    }

    // Wayland hosts send a token just before the activation; it is in the environment, where
    // the windowing system takes it, while exactly that activation is handled.
    void activationTokenServesOneActivation()
    {
        PublishedItem live;
        QVERIFY(live.start());
        QStringList seen;
        // Runs directly inside the signal, as both objects live on this thread, so it records the
        // variable as it stands while the activation is being handled.
        connect(&live.item, &StatusNotifierItem::activated, this,
                [&] { seen.append(qEnvironmentVariable("XDG_ACTIVATION_TOKEN")); });
        auto callItemMethod = [&](const QString& method, const QVariantList& args) {
            return callItem(live.watcher.connection(), live.item.serviceName(),
                            StatusNotifierItem::itemPath,
                            QStringLiteral("org.kde.StatusNotifierItem"), method, args)
                .type();
        };
        const QString provide = QStringLiteral("ProvideXdgActivationToken");

        QCOMPARE(callItemMethod(provide, {QStringLiteral("token-1")}), QDBusMessage::ReplyMessage);
        QCOMPARE(callItemMethod(QStringLiteral("Activate"), {10, 20}), QDBusMessage::ReplyMessage);
        // The same call again with no new token: the first activation has used up token-1, so this
        // one must see none.
        QCOMPARE(callItemMethod(QStringLiteral("Activate"), {10, 20}), QDBusMessage::ReplyMessage);
        QCOMPARE(callItemMethod(provide, {QStringLiteral("token-2")}), QDBusMessage::ReplyMessage);
        QCOMPARE(callItemMethod(QStringLiteral("XAyatanaSecondaryActivate"), {0u}),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(callItemMethod(provide, {QString()}), QDBusMessage::ReplyMessage); // none to give
        QCOMPARE(callItemMethod(QStringLiteral("SecondaryActivate"), {0, 0}),
                 QDBusMessage::ReplyMessage);
        // The last token is for a click in the menu, which lives at another object path than the
        // item but has to be served the same way.
        QCOMPARE(callItemMethod(provide, {QStringLiteral("token-3")}), QDBusMessage::ReplyMessage);
        QCOMPARE(live.callMenu(QStringLiteral("Event"),
                               {int(TrayMenu::openId), QStringLiteral("clicked"),
                                QVariant::fromValue(QDBusVariant(0)), 0u})
                     .type(),
                 QDBusMessage::ReplyMessage);

        // One record per activation, five in all, in the order sent; the calls that merely provide
        // a token add none.
        QCOMPARE(seen, QStringList({QStringLiteral("token-1"), QString(), QStringLiteral("token-2"),
                                    QString(), QStringLiteral("token-3")}));
        // The variable must be removed and not just emptied, since this check also reports one
        // that is set to nothing. A leftover would be picked up by later windows or child
        // processes.
        QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    }

    // No watcher and no X11 tray: the line goes to the terminal until a watcher appears.
    void fallsBackToTheTerminalUntilAWatcherAppears()
    {
        // Needs a session bus with no watcher on it at the start, so watchers from earlier tests
        // must be gone by now.
        AppState state(laptop);
        TrayController tray(state, QDBusConnection::sessionBus());
        tray.start();
        // Read straight after start(): the fallback is in place at once and does not wait for a
        // watcher to turn up.
        QCOMPARE(tray.mode(), TrayController::Mode::terminal);

        TestStatusNotifierWatcher watcher(QStringLiteral("late-watcher"));
        QVERIFY(watcher.start());
        // The controller keeps looking out for a watcher while in terminal mode, so the switch
        // needs no second start().
        QTRY_COMPARE(tray.mode(), TrayController::Mode::statusNotifier);
        QCOMPARE(watcher.registrationCount(), 1);
    }
};

// The include after this holds the moc output for the Q_OBJECT classes defined in this source;
// without it their signals, slots and test functions would not link.
QTEST_MAIN(TestStatusNotifier)
#include "tst_statusnotifier.moc"
