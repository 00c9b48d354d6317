/*
 * These tests watch which shared libraries the running program has mapped, to show that the panel,
 * widget and secret modules are loaded only when needed. App starts the program beside a
 * status-notifier watcher and returns once its item is registered; the tests then ask for the
 * panel by a click, a second start or an argument and read the process's map again. The last test
 * does without App: it plays an X11 tray itself on a private Xvfb server and waits for the icon to
 * dock.
 */
#include "TestStatusNotifierWatcher.h"

#include <QDBusMessage>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <xcb/xcb.h>

namespace {

const QString binary = QStringLiteral(ZENTROVA_BINARY);
// Only a part of the message, searched for and counted in the program's stderr.
const QString failure = QStringLiteral("The panel could not be loaded");

// The libraries of Qt Quick and what only the panel needs.
const QStringList panelLibraries{QStringLiteral("zentrova-panel.so"),
                                 QStringLiteral("libQt6Quick.so"), QStringLiteral("libQt6Qml.so"),
                                 QStringLiteral("libQt6Svg.so")};

// Besides those, nothing of the widgets is mapped on a desktop with a status-notifier watcher.
const QStringList widgetLibraries{QStringLiteral("zentrova-systemtray.so"),
                                  QStringLiteral("libQt6Widgets.so")};

// Nor the secret service's client and the GLib libraries under it: no server, no secret read.
const QStringList secretLibraries{QStringLiteral("zentrova-secrets.so"),
                                  QStringLiteral("libsecret-1.so"), QStringLiteral("libgio-2.0.so"),
                                  QStringLiteral("libgobject-2.0.so")};

// Gives the names found in the order of `names`, not of the map, so a full match can be compared
// with the list that was passed in.
QStringList mappedOf(qint64 pid, const QStringList& names)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    // A process that has ended must not look like one with nothing mapped, so the result is a text
    // that equals neither an empty nor a full list.
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    const QString text = QString::fromLocal8Bit(maps.readAll());
    QStringList mapped;
    for (const QString& name : names) {
        // The slash ties the match to the start of a file name, while the end stays open:
        // "libQt6Quick.so" also finds "/usr/lib/libQt6Quick.so.6".
        if (text.contains(u'/' + name))
            mapped.append(name);
    }
    return mapped;
}

// The app in a graphical session of the offscreen platform, with a status-notifier watcher on
// the private bus, and the panel module named by `module` (empty: found as usual).
struct App {
    TestStatusNotifierWatcher watcher{QStringLiteral("panelmodule-watcher")};
    QProcess process;

    explicit App(const QString& module, const QStringList& arguments = {})
    {
        // The watcher has to be up before the program starts, so that the item finds it at once.
        QVERIFY(watcher.start());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("zentrova-test"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        // Removed, not just left alone, since the tester's environment might name a module.
        if (module.isEmpty())
            env.remove(QStringLiteral("ZENTROVA_PANEL_MODULE"));
        else
            env.insert(QStringLiteral("ZENTROVA_PANEL_MODULE"), module);
        process.setProcessEnvironment(env);
        process.start(binary, arguments);
        QVERIFY(process.waitForStarted());
        // Once this holds the item list is not empty, which activate() relies on when it takes the
        // first entry.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registeredItems().size(), 1, 20000);
    }
    ~App()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The host's click on the item.
    bool activate()
    {
        const QString item = watcher.registeredItems().constFirst();
        // An item may be registered as a service with a path or as a service alone. For
        // ":1.42/StatusNotifierItem" the slash is at 5 and left(5) gives ":1.42"; without a slash
        // the whole text is the service.
        const qsizetype slash = item.indexOf(u'/');
        QDBusMessage call = QDBusMessage::createMethodCall(
            slash < 0 ? item : item.left(slash), QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        // Activate takes the x and y of the click as two integers.
        call.setArguments({600, 0});
        // An error or a timeout is also returned as a message, so only the reply type counts as
        // success.
        return watcher.connection().call(call, QDBus::Block, 20000).type() ==
               QDBusMessage::ReplyMessage;
    }
    // A second start, which asks this one for its panel.
    QString startAgain()
    {
        QProcess second;
        // The same environment leads the second start to the same bus and so to the running
        // instance.
        second.setProcessEnvironment(process.processEnvironment());
        second.start(binary, QStringList());
        if (!second.waitForFinished(20000))
            return QStringLiteral("(still running)");
        return QString::fromLocal8Bit(second.readAllStandardOutput()).trimmed();
    }
    [[nodiscard]] QStringList mapped() const
    {
        return mappedOf(process.processId(), panelLibraries);
    }
};

} // namespace

class TestPanelModule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // At rest the app maps none of the panel's libraries; each way of asking for the panel
    // loads the module then.
    void panelLibrariesOnlyOnceThePanelIsWanted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("item activated") << "activate";
        QTest::newRow("second start") << "again";
        QTest::newRow("--show-panel") << "argument";
    }
    void panelLibrariesOnlyOnceThePanelIsWanted()
    {
        QFETCH(QString, how);
        const bool atStart = how == QLatin1String("argument");
        // The argument row asks for the panel at start, so there is no state at rest to check for
        // it.
        App app(QString(), atStart ? QStringList{QStringLiteral("--show-panel")} : QStringList());
        if (!atStart) {
            // Leaves time for a late load to show up before the map is read.
            QTest::qWait(1000);
            QCOMPARE(mappedOf(app.process.processId(),
                              panelLibraries + widgetLibraries + secretLibraries),
                     QStringList());
            if (how == QLatin1String("activate"))
                QVERIFY(app.activate());
            else
                QCOMPARE(app.startAgain(),
                         QStringLiteral("Zentrova is already running; its panel is open."));
        }
        // Compares with the whole list, so all four libraries have to be mapped, not just the
        // first.
        QTRY_COMPARE_WITH_TIMEOUT(app.mapped(), panelLibraries, 20000);
        QCOMPARE(app.process.state(), QProcess::Running);
        QCOMPARE(mappedOf(app.process.processId(), {widgetLibraries.constFirst()}), QStringList());
        // The views come compiled with the module: nothing was compiled into the user's cache.
        QTest::qWait(500);
        // The program inherits this test's cache location. Compiled files put there by other Qt
        // Quick programs would fail the check too, so the location has to start without them.
        QStringList cached;
        QDirIterator files(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (file.endsWith(QLatin1String(".qmlc")) || file.endsWith(QLatin1String(".jsc")))
                cached.append(file);
        }
        QCOMPARE(cached, QStringList());
        QVERIFY(!app.process.readAllStandardError().contains(failure.toUtf8()));
    }

    // A missing or broken module is said once; the item and the app carry on without a panel.
    void missingOrBrokenModule_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("missing") << QString();
        QTest::newRow("not a library") << QStringLiteral("not a shared object\n");
    }
    void missingOrBrokenModule()
    {
        QFETCH(QString, content);
        QTemporaryDir dir;
        const QString module = dir.filePath(QStringLiteral("zentrova-panel.so"));
        // The "missing" row passes a null string, for which no file is created; the path then
        // leads nowhere.
        if (!content.isNull()) {
            QFile file(module);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content.toUtf8());
        }
        App app(module, {QStringLiteral("--show-panel")});
        QByteArray errors;
        // Output is gathered over all tries and kept, as the count below covers everything from
        // the start on.
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += app.process.readAllStandardError()).contains(failure.toUtf8()), 20000);
        QVERIFY2(errors.contains(module.toUtf8()), errors.constData());
        // Asked again, by the host and by a second start (which is not told that a panel
        // opened): no crash, no second message.
        QVERIFY(app.activate());
        QCOMPARE(app.startAgain(), QStringLiteral("Zentrova is already running."));
        QVERIFY(app.activate());
        // Gives a second message time to arrive before the count.
        QTest::qWait(500);
        errors += app.process.readAllStandardError();
        QCOMPARE(errors.count(failure.toUtf8()), 1);
        QCOMPARE(app.process.state(), QProcess::Running);
        QCOMPARE(app.watcher.registeredItems().size(), 1);
        QCOMPARE(app.mapped(), QStringList());
    }

    // On X11 without a watcher the icon goes into an XEmbed tray, through the module that
    // brings the widgets: the app docks its icon with the tray's selection owner.
    void xembedTrayWithoutAWatcher()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed");
        QProcess xvfb;
        // With -displayfd Xvfb picks a free display number itself and writes it to the given
        // descriptor, here stdout, when it is ready. A line "99" becomes the display ":99".
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 20000);
        const QByteArray display = ':' + xvfb.readLine().trimmed();
        // Scope guards run in reverse order of declaration: the program is stopped first, then the
        // X connection is closed, and the server goes last.
        const auto stopXvfb = qScopeGuard([&] {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        });

        // A minimal tray: the owner of the screen's tray selection.
        xcb_connection_t* x = xcb_connect(display.constData(), nullptr);
        // xcb_connect() returns an object even when it fails, so the error state has to be asked
        // for.
        QVERIFY(x && !xcb_connection_has_error(x));
        const auto disconnect = qScopeGuard([x] { xcb_disconnect(x); });
        // The 0 lets the server create an atom that does not exist yet. The reply is allocated
        // with malloc, hence free(), which also accepts the null of a failed request.
        auto atom = [x](const char* name) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                x, xcb_intern_atom(x, 0, uint16_t(qstrlen(name)), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return value;
        };
        // The trailing 0 is the screen number and matches the screen that Xvfb was given.
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        const xcb_atom_t opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
        const xcb_atom_t manager = atom("MANAGER");
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_window_t tray = xcb_generate_id(x);
        xcb_create_window(x, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // Ownership is taken before the announcement, so whoever reacts to it already finds the
        // tray window as owner.
        xcb_set_selection_owner(x, tray, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t announce{};
        announce.response_type = XCB_CLIENT_MESSAGE;
        announce.format = 32;
        announce.window = screen->root;
        announce.type = manager;
        announce.data.data32[0] = XCB_CURRENT_TIME;
        announce.data.data32[1] = selection;
        announce.data.data32[2] = tray;
        // A tray manager announces itself to the root window with this mask, carrying the time,
        // the selection and its window.
        xcb_send_event(x, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&announce));
        // xcb only queues requests; without the flush the tray might not exist when the program
        // looks for it.
        xcb_flush(x);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(binary, QStringList());
        QVERIFY(app.waitForStarted());
        const auto stopApp = qScopeGuard([&] {
            app.terminate();
            app.waitForFinished(10000);
        });

        bool docked = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Takes events until none is left. Each one is allocated by xcb and has to be
                // freed here.
                while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
                    // The top bit marks an event sent by another client, as a dock request is: 161
                    // & 0x7f gives 33, the client message type.
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                        // SYSTEM_TRAY_REQUEST_DOCK with the icon's window
                        if (message->type == opcode && message->data.data32[1] == 0 &&
                            message->data.data32[2] != 0)
                            docked = true;
                    }
                    free(event);
                }
                return docked;
            }(),
            20000);
        // Here both widget libraries are expected, the opposite of a session with a watcher.
        QCOMPARE(mappedOf(app.processId(), widgetLibraries), widgetLibraries);
        QCOMPARE(app.state(), QProcess::Running);
        const QByteArray errors = app.readAllStandardError();
        // A docked icon must not come with the fallback of printing the line.
        QVERIFY2(!errors.contains("printing the line here"), errors.constData());
    }
};

QTEST_GUILESS_MAIN(TestPanelModule)
#include "tst_panelmodule.moc"
