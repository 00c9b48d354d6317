// The real app on a virtual X screen whose desktop shows no tray icons (no status-notifier
// watcher on the private session bus, no XEmbed tray), as stock GNOME without its extension:
// after a few seconds the panel opens as an ordinary window with a notice, and a second start
// says where it is. A host that comes later gets the item, and the window becomes the pop-over.
//
// Set ZENTROVA_DESKTOP_SHOTS to a directory to keep screenshots of each step.
#include "DesktopTools.h"
#include "TestStatusNotifierWatcher.h"

#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <xcb/xcb.h>

namespace {

const QString binary = QStringLiteral(ZENTROVA_BINARY);
constexpr int timeoutMs = 30000;

} // namespace

class TestNoTray : public QObject {
    Q_OBJECT

    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_desktop; // the X server
    std::unique_ptr<QProcess> m_app;
    QString m_stderr;
    int m_shot = 0;

    std::optional<QByteArray> tool(const QString& program, const QStringList& args,
                                   int waitMs = timeoutMs) const
    {
        return DesktopTools::run(m_env, program, args, waitMs);
    }

    // The id of the visible window titled "Zentrova", waiting up to waitMs for one to show
    // (0: as things are now), or nothing.
    [[nodiscard]] std::optional<QByteArray> panelWindow(int waitMs) const
    {
        QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QStringLiteral("^Zentrova$")};
        if (waitMs > 0)
            args.insert(1, QStringLiteral("--sync"));
        const auto ids = tool(QStringLiteral("xdotool"), args, waitMs > 0 ? waitMs : timeoutMs);
        if (!ids)
            return std::nullopt;
        return ids->split('\n').constFirst().trimmed();
    }

    // One property of a window as xprop prints it ("NAME(TYPE) = value").
    [[nodiscard]] QString property(const QByteArray& id, const QString& name) const
    {
        return QString::fromUtf8(tool(QStringLiteral("xprop"),
                                      {QStringLiteral("-id"), QString::fromLatin1(id), name})
                                     .value_or(QByteArray()))
            .trimmed();
    }

    void keepShot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ZENTROVA_DESKTOP_SHOTS");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        DesktopTools::grab(m_env, {0, 0, 1280, 800}, timeoutMs)
            .save(QStringLiteral("%1/notray-%2-%3.png")
                      .arg(dir)
                      .arg(++m_shot, 2, 10, QChar(u'0'))
                      .arg(name));
    }

    // The window's kind: the first of its types, the one window managers go by.
    [[nodiscard]] QString windowKind(const QByteArray& id) const
    {
        const QString types = property(id, QStringLiteral("_NET_WM_WINDOW_TYPE"));
        return types.mid(types.indexOf(QLatin1String("= ")) + 2).section(u',', 0, 0).trimmed();
    }

    // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
    bool closeWindow(const QByteArray& id) const
    {
        const QByteArray display = m_env.value(QStringLiteral("DISPLAY")).toLatin1();
        xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        const auto atom = [connection](const char* name) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
            const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return found;
        };
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(id.toULong());
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        // A round trip before leaving: the X server drops the requests it has not read yet
        // of a client that hung up, which a busy server often has not.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        const bool sent = !xcb_connection_has_error(connection) && message.window != 0;
        xcb_disconnect(connection);
        return sent;
    }

    QString secondStart()
    {
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.start(binary, QStringList());
        if (!second.waitForFinished(timeoutMs) || second.exitCode() != 0)
            return {};
        return QString::fromUtf8(second.readAllStandardOutput()).trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString& program : {QStringLiteral("Xvfb"), QStringLiteral("xdotool"),
                                       QStringLiteral("xprop"), QStringLiteral("import")}) {
            QVERIFY2(!QStandardPaths::findExecutable(program).isEmpty(),
                     qPrintable(program + QStringLiteral(" is missing: install the test packages "
                                                         "(scripts/common.sh)")));
        }
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        auto xvfb = std::make_unique<QProcess>();
        xvfb->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x800x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QTRY_VERIFY_WITH_TIMEOUT(xvfb->canReadLine(), timeoutMs);
        m_env.insert(QStringLiteral("DISPLAY"),
                     u':' + QString::fromLatin1(xvfb->readLine().trimmed()));
        m_desktop.push_back(std::move(xvfb));
        // The settings say Polish, so the notice's language is the one chosen.
        QSettings settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                               QStringLiteral("/zentrova/zentrova.conf"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("com.larkwell.Zentrova.language"), QStringLiteral("pl"));
    }

    void cleanupTestCase()
    {
        if (m_app && m_app->state() != QProcess::NotRunning) {
            m_app->kill();
            m_app->waitForFinished();
        }
        DesktopTools::stopInReverse(m_desktop);
    }

    void withoutAHostThePanelIsAWindow()
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(m_env);
        QElapsedTimer clock;
        clock.start();
        m_app->start(binary, QStringList());
        QVERIFY(m_app->waitForStarted());

        // Not at once: a host may still come in the first seconds.
        QVERIFY(!panelWindow(2000));
        const auto window = panelWindow(timeoutMs);
        QVERIFY2(window, "no window appeared without a tray host");
        QVERIFY2(clock.elapsed() < 15000, "the window came long after the start");
        // An ordinary window of the app: its kind, its class (the desktop entry's
        // StartupWMClass) and its icon.
        QCOMPARE(windowKind(*window), QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL"));
        QFile entry(QStringLiteral(TESTS_DIR "/../data/com.larkwell.Zentrova.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString wmClass = QRegularExpression(QStringLiteral("^StartupWMClass=(.*)$"),
                                                   QRegularExpression::MultilineOption)
                                    .match(QString::fromUtf8(entry.readAll()))
                                    .captured(1);
        QVERIFY(!wmClass.isEmpty());
        QVERIFY2(property(*window, QStringLiteral("WM_CLASS"))
                     .endsWith(QStringLiteral("\"%1\"").arg(wmClass)),
                 qPrintable(property(*window, QStringLiteral("WM_CLASS"))));
        QVERIFY2(property(*window, QStringLiteral("_NET_WM_ICON")).contains(u'='),
                 "the window carries no icon");
        QTest::qWait(500); // one frame for the content
        keepShot(QStringLiteral("window"));
        // The window with its notice is taller than this 800 px screen lets it be: it stops
        // inside the screen and its content scrolls.
        const QString geometry =
            QString::fromUtf8(tool(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                    QString::fromLatin1(*window)})
                                  .value_or(QByteArray()));
        const auto field = [&](const char* name) {
            return QRegularExpression(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(name)),
                                      QRegularExpression::MultilineOption)
                .match(geometry)
                .captured(1);
        };
        QVERIFY2(!field("HEIGHT").isEmpty(), qPrintable(geometry));
        QVERIFY2(field("Y").toInt() >= 0 && field("Y").toInt() + field("HEIGHT").toInt() <= 800,
                 qPrintable(geometry));

        // The terminal hears why once, in plain words, and no line every few seconds.
        QTest::qWait(5000);
        m_stderr += QString::fromUtf8(m_app->readAllStandardError());
        QCOMPARE(m_stderr.count(QStringLiteral("shows no tray icons")), 1);
        QCOMPARE(m_app->readAllStandardOutput(), QByteArray());
    }

    void closingTheWindowKeepsTheAppRunning()
    {
        const auto window = panelWindow(1000);
        QVERIFY(window);
        QVERIFY(closeWindow(*window));
        QTRY_VERIFY_WITH_TIMEOUT(!panelWindow(0), timeoutMs);
        QTest::qWait(1000);
        QCOMPARE(m_app->state(), QProcess::Running);
    }

    void secondStartSaysWhereTheWindowIs()
    {
        QVERIFY(!panelWindow(0));
        const QString said = secondStart();
        QVERIFY2(said.contains(QStringLiteral("no tray icons")) &&
                     said.contains(QStringLiteral("window")),
                 qPrintable(said));
        QVERIFY2(panelWindow(timeoutMs), "the window is not shown after a second start");
        QCOMPARE(m_app->state(), QProcess::Running);
    }

    void aHostThatComesLaterGetsTheItem()
    {
        const auto window = panelWindow(1000);
        QVERIFY(window);
        TestStatusNotifierWatcher watcher(QStringLiteral("late-host"));
        QVERIFY(watcher.start());
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.registeredItems().isEmpty(), timeoutMs);

        // The window of its own is gone: what shows now is the pop-over, without the notice.
        const auto isNormalWindow = [this] {
            const auto id = panelWindow(0);
            return id && windowKind(*id) == QLatin1String("_NET_WM_WINDOW_TYPE_NORMAL");
        };
        QTRY_VERIFY_WITH_TIMEOUT(!isNormalWindow(), timeoutMs);
        const QString item = watcher.registeredItems().constFirst();
        const qsizetype slash = item.indexOf(u'/');
        QDBusMessage activate = QDBusMessage::createMethodCall(
            slash < 0 ? item : item.left(slash),
            slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash),
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        activate << 1200 << 30;
        // A click that closed the pop-over is answered by a second one that opens it.
        QDBusMessage reply = watcher.connection().call(activate, QDBus::Block, timeoutMs);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        if (!panelWindow(3000)) {
            reply = watcher.connection().call(activate, QDBus::Block, timeoutMs);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        }
        const auto popOver = panelWindow(timeoutMs);
        QVERIFY2(popOver, "the item's click shows no panel");
        QCOMPARE(windowKind(*popOver), QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
        QTest::qWait(500);
        keepShot(QStringLiteral("pop-over"));

        // A second start now speaks of the open panel, not of a missing tray.
        const QString said = secondStart();
        QVERIFY2(!said.isEmpty() && !said.contains(QStringLiteral("no tray icons")),
                 qPrintable(said));

        m_app->terminate();
        QVERIFY(m_app->waitForFinished(timeoutMs));
        QCOMPARE(m_app->exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNoTray)
#include "tst_notray.moc"
