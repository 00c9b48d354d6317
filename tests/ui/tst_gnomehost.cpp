// The real app in a real GNOME Shell with its AppIndicator extension, headless, on the test's
// private session bus: under Wayland (ZENTROVA_GNOME_SESSION=wayland, the default) or on a
// virtual X screen (=x11). The shell is asked about its own top bar and windows through its
// Eval method, which a small extension of this test unlocks; clicks go through a virtual
// pointer of the shell, so the item gets exactly the calls a user's clicks make.
//
// ZENTROVA_GNOME_STARTS sets how many starts in a row must keep the item (20 unless set).
// Without GNOME Shell installed the test is skipped, unless ZENTROVA_REQUIRE_DESKTOPS is set
// (scripts/e2e-desktops.sh installs it and sets that).
#include "DesktopTools.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QString binary = QStringLiteral(ZENTROVA_BINARY);
const QString helperUuid = QStringLiteral("zentrova-e2e@tests");
constexpr int timeoutMs = 30000;

using DesktopTools::nameOwned;

// Runs script in the shell; its result as JSON, or nothing when the shell refused or failed.
std::optional<QJsonValue> shellEval(const QString& script)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    call << script;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 ||
        !reply.arguments().at(0).toBool())
        return std::nullopt;
    const QByteArray json = "[" + reply.arguments().at(1).toString().toUtf8() + "]";
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray() || document.array().isEmpty())
        return QJsonValue();
    return document.array().at(0);
}

QRect rectOf(const QJsonObject& object)
{
    return {object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt(),
            object.value(QStringLiteral("w")).toInt(), object.value(QStringLiteral("h")).toInt()};
}

// Our item in the top bar, as the shell sees it.
struct BarItem {
    QString label;
    QRect area;
};

// The panel window, as the shell sees it.
struct PanelWindow {
    QRect frame;
    int bufferHeight = 0;
    bool focused = false;
    bool x11 = false; // an X11 client (through Xwayland on a Wayland session)
};

// The X display and its authority file of the Xwayland server `shell` started, when it runs.
std::optional<std::pair<QString, QString>> xwaylandOf(qint64 shell)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid …"; the name may hold spaces, the last ')' ends it.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (close < 0 || rest.size() < 2 || rest.at(1).toLongLong() != shell ||
            !line.contains("(Xwayland)"))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        const qsizetype auth = args.indexOf("-auth");
        if (args.size() < 2 || !args.at(1).startsWith(':') || auth < 0 || auth + 1 >= args.size())
            continue;
        return std::pair(QString::fromLocal8Bit(args.at(1)),
                         QString::fromLocal8Bit(args.at(auth + 1)));
    }
    return std::nullopt;
}

} // namespace

class TestGnomeHost : public QObject {
    Q_OBJECT

    bool m_x11 = false;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_desktop; // system bus, X server, shell
    std::unique_ptr<QProcess> m_app;
    DesktopTools::HeavyProcesses m_heavy;
    QTemporaryDir m_shellLog;
    qint64 m_shellLogShown = 0; // what of the shell's log a failed check has shown already

    QProcess* startDesktopProgram(const QString& program, const QStringList& args,
                                  const QProcessEnvironment& env)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        // These are chatty; their output would bury the test's. What the bus and the X
        // server print on their standard output (their address) is read; the shell's lines go
        // to a file, shown when a check fails.
        if (program == QLatin1String("gnome-shell")) {
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->setStandardOutputFile(m_shellLog.filePath(QStringLiteral("shell.log")));
        } else {
            process->setStandardErrorFile(QProcess::nullDevice());
        }
        process->start(program, args);
        m_desktop.push_back(std::move(process));
        return m_desktop.back().get();
    }

    // What the shell printed since the last failed check (at most its last 40 lines).
    void showShellLog()
    {
        QFile log(m_shellLog.filePath(QStringLiteral("shell.log")));
        if (!log.open(QIODevice::ReadOnly) || !log.seek(m_shellLogShown))
            return;
        QList<QByteArray> lines = log.readAll().split('\n');
        m_shellLogShown = log.pos();
        lines.removeAll(QByteArray());
        if (lines.isEmpty()) {
            qInfo("the shell printed nothing since the last failed check");
            return;
        }
        qInfo("the shell's output since the last failed check:");
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 40); i < lines.size(); ++i)
            qInfo("  shell: %s", lines[i].constData());
    }

    bool run(const QString& program, const QStringList& args) const
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(program, args);
        return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // The app as a user's session starts it: on Wayland it picks its platform itself (with
    // X11 away, as where Xwayland is not installed).
    void startApp(bool withoutX11 = false)
    {
        m_app = std::make_unique<QProcess>();
        QProcessEnvironment env = m_env;
        if (m_x11)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (withoutX11) {
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("XAUTHORITY"));
        }
        m_app->setProcessEnvironment(env);
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->start(binary, QStringList());
        QVERIFY(m_app->waitForStarted());
    }

    void stopApp()
    {
        if (!m_app || m_app->state() == QProcess::NotRunning)
            return;
        m_app->terminate();
        if (!m_app->waitForFinished(timeoutMs)) {
            m_app->kill();
            m_app->waitForFinished();
        }
    }

    // The running app's bus connection: the shell names the item by it.
    [[nodiscard]] QString appConnection() const
    {
        if (!m_app)
            return QString();
        const QDBusReply<QString> owner = QDBusConnection::sessionBus().interface()->serviceOwner(
            QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(m_app->processId()));
        return owner.isValid() ? owner.value() : QString();
    }

    // Our item (the running app's) in the top bar, when the shell shows it.
    [[nodiscard]] std::optional<BarItem> barItem() const
    {
        if (appConnection().isEmpty())
            return std::nullopt;
        const std::optional<QJsonValue> found = shellEval(QStringLiteral(R"((() => {
  const Main = imports.ui.main;
  for (const [key, item] of Object.entries(Main.panel.statusArea)) {
    if (!item || !key.startsWith('appindicator-') || !key.includes('%1@/') || !item.mapped)
      continue;
    const [x, y] = item.get_transformed_position();
    const [w, h] = item.get_transformed_size();
    return {label: item._label ? item._label.text : '', x, y, w, h};
  }
  return null;
})())")
                                                              .arg(appConnection()));
        if (!found || !found->isObject())
            return std::nullopt;
        const QJsonObject item = found->toObject();
        return BarItem{item.value(QStringLiteral("label")).toString(), rectOf(item)};
    }

    // The entries of our item's open menu, by label.
    [[nodiscard]] QMap<QString, QRect> openMenuEntries() const
    {
        const std::optional<QJsonValue> found = shellEval(QStringLiteral(R"((() => {
  const Main = imports.ui.main;
  const entries = [];
  for (const [key, item] of Object.entries(Main.panel.statusArea)) {
    if (!item || !key.startsWith('appindicator-') || !key.includes('%1@/') || !item.menu ||
        !item.menu.isOpen)
      continue;
    for (const entry of item.menu._getMenuItems()) {
      if (!entry.mapped || !entry.label)
        continue;
      const [x, y] = entry.get_transformed_position();
      const [w, h] = entry.get_transformed_size();
      entries.push({label: entry.label.text, x, y, w, h});
    }
  }
  return entries;
})())")
                                                              .arg(appConnection()));
        QMap<QString, QRect> entries;
        for (const QJsonValue& entry : found.value_or(QJsonValue()).toArray()) {
            entries.insert(entry.toObject().value(QStringLiteral("label")).toString(),
                           rectOf(entry.toObject()));
        }
        return entries;
    }

    [[nodiscard]] static std::optional<PanelWindow> panelWindow()
    {
        const std::optional<QJsonValue> found = shellEval(QStringLiteral(R"((() => {
  for (const actor of global.get_window_actors()) {
    const w = actor.meta_window;
    if (w.get_title() !== 'Zentrova' || !actor.visible || !w.showing_on_its_workspace())
      continue;
    const frame = w.get_frame_rect();
    return {x: frame.x, y: frame.y, w: frame.width, h: frame.height,
            bufferHeight: w.get_buffer_rect().height, focused: w.has_focus(),
            x11: w.get_client_type() === imports.gi.Meta.WindowClientType.X11};
  }
  return null;
})())"));
        if (!found || !found->isObject())
            return std::nullopt;
        const QJsonObject window = found->toObject();
        return PanelWindow{rectOf(window), window.value(QStringLiteral("bufferHeight")).toInt(),
                           window.value(QStringLiteral("focused")).toBool(),
                           window.value(QStringLiteral("x11")).toBool()};
    }

    // A click of the shell's own virtual pointer (1 left, 2 middle, 3 right).
    static bool click(QPoint at, int button = 1)
    {
        return shellEval(QStringLiteral(R"((() => {
  const Clutter = imports.gi.Clutter;
  if (!global.zentrovaPointer) {
    const seat = Clutter.get_default_backend().get_default_seat();
    global.zentrovaPointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
  }
  const pointer = global.zentrovaPointer;
  pointer.notify_absolute_motion(Clutter.CURRENT_TIME, %1, %2);
  pointer.notify_button(Clutter.CURRENT_TIME, %3, Clutter.ButtonState.PRESSED);
  pointer.notify_button(Clutter.CURRENT_TIME, %3, Clutter.ButtonState.RELEASED);
  return true;
})())")
                             .arg(at.x())
                             .arg(at.y())
                             .arg(button))
            .has_value();
    }

    // Closes the panel as the window manager's close does (it need not have the focus).
    static bool closePanel()
    {
        return shellEval(QStringLiteral(R"((() => {
  for (const actor of global.get_window_actors()) {
    if (actor.meta_window.get_title() === 'Zentrova')
      actor.meta_window.delete(global.get_current_time());
  }
  return true;
})())"))
            .has_value();
    }

    // Whether the shell shows the desktop: its start-up is over, the overview is closed and
    // nothing of the shell holds the pointer and keyboard (a modal shell gives no window the
    // focus, whoever asks). With leave, the overview is asked to close.
    static bool atTheDesktop(bool leave = false)
    {
        const std::optional<QJsonValue> idle =
            shellEval(QStringLiteral(R"((() => {
  const Main = imports.ui.main;
  if (Main.layoutManager._startingUp)
    return false;
  if (%1)
    Main.overview.hide();
  return !Main.overview.visible && Main.modalCount === 0;
})())")
                          .arg(leave ? QLatin1String("true") : QLatin1String("false")));
        return idle && idle->toBool();
    }

    // A middle click on the item. A click the shell takes while it is still busy with a closing
    // window reaches nothing: as a user would, click again when no panel came.
    [[nodiscard]] bool middleClickOpens()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<BarItem> item = barItem();
            if (!item || !click(item->area.center(), 2))
                return false;
            if (QTest::qWaitFor([] { return panelWindow().has_value(); }, 5000))
                return true;
            qWarning("middle click %d on the item at %d,%d brought no panel", attempt + 1,
                     item->area.center().x(), item->area.center().y());
        }
        return false;
    }

    // A left click on the item opens its menu; "Open" in it toggles the panel.
    void openThroughTheMenu()
    {
        QVERIFY2(atTheDesktop(), "the shell is not at its desktop");
        const std::optional<BarItem> item = barItem();
        QVERIFY2(item, "the item is not in the top bar");
        QMap<QString, QRect> entries;
        // A click the shell takes while it is still busy with a closing window opens nothing:
        // as a user would, click again.
        for (int attempt = 0; attempt < 3 && !entries.contains(QStringLiteral("Open")); ++attempt) {
            QVERIFY(click(item->area.center()));
            (void)QTest::qWaitFor(
                [&] { return (entries = openMenuEntries()).contains(QStringLiteral("Open")); },
                5000);
        }
        QVERIFY2(entries.contains(QStringLiteral("Open")), "a left click opened no menu");
        QTest::qWait(500); // the menu slides in: its entries' places settle
        entries = openMenuEntries();
        QVERIFY(click(entries.value(QStringLiteral("Open")).center()));
    }

    // Whether the shell gives the panel the focus (it may take a moment after mapping).
    [[nodiscard]] static bool panelFocused()
    {
        return QTest::qWaitFor([] { return panelWindow().value_or(PanelWindow()).focused; }, 5000);
    }

    // Whether the open panel settles under the item, its top edge at the bar.
    // Both are read afresh until they agree: the panel is mapped again once its content settled,
    // and the shell's layout of its bar can be caught mid-way (an item reported a few pixels
    // tall for a moment).
    [[nodiscard]] bool panelAtTheItem(const char* how) const
    {
        std::optional<PanelWindow> window;
        std::optional<BarItem> item;
        (void)QTest::qWaitFor(
            [&] {
                window = panelWindow();
                item = barItem();
                return window && item &&
                       DesktopTools::panelAtItem("", window->frame, item->area,
                                                 item->area.bottom() + 1, false);
            },
            5000);
        if (!window || !item)
            return false;
        const QString record = QStringLiteral("%1 (%2)").arg(
            QLatin1String(how),
            m_x11 ? QLatin1String("GNOME X11") : QLatin1String("GNOME Wayland"));
        return DesktopTools::panelAtItem(qPrintable(record), window->frame, item->area,
                                         item->area.bottom() + 1, false);
    }

    // On a Wayland session the panel is shown through Xwayland, which lets it be placed.
    void verifyPanelThroughX11() const
    {
        const std::optional<PanelWindow> window = panelWindow();
        QVERIFY(window);
        QVERIFY2(window->x11, "the panel is not an X11 window");
    }

    // The panel's height once it is up and whole: its frame is all of its drawn content
    // (callers compare it with a later opening, once everything in it has long settled).
    static int wholePanelHeight()
    {
        std::optional<PanelWindow> window;
        // The size settles a few frames after mapping.
        (void)QTest::qWaitFor(
            [&] {
                window = panelWindow();
                return window && window->frame.height() == window->bufferHeight;
            },
            timeoutMs);
        if (!window) {
            const QJsonValue windows =
                shellEval(QStringLiteral("global.get_window_actors().map(a => "
                                         "[a.meta_window.get_title(), a.visible])"))
                    .value_or(QJsonValue());
            qWarning("no panel window; the shell's windows: %s",
                     QJsonDocument(windows.toArray()).toJson(QJsonDocument::Compact).constData());
            return -1;
        }
        if (window->frame.height() != window->bufferHeight) {
            qWarning("panel window %dx%d, drawn %d high", window->frame.width(),
                     window->frame.height(), window->bufferHeight);
            return -1;
        }
        return window->frame.height();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const bool required = qEnvironmentVariableIsSet("ZENTROVA_REQUIRE_DESKTOPS");
        m_x11 = qEnvironmentVariable("ZENTROVA_GNOME_SESSION") == QLatin1String("x11");
        QStringList tools = {QStringLiteral("gnome-shell"), QStringLiteral("gsettings"),
                             QStringLiteral("dbus-daemon")};
        tools.append(m_x11 ? QStringLiteral("Xvfb") : QStringLiteral("Xwayland"));
        for (const QString& tool : tools) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                if (!required)
                    QSKIP("GNOME Shell is not installed (scripts/e2e-desktops.sh installs it)");
                QFAIL(qPrintable(tool + QStringLiteral(" is missing")));
            }
        }

        // A small extension of our own lets the test ask the shell about itself.
        const QString extensions =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/gnome-shell/extensions/") + helperUuid;
        QVERIFY(QDir().mkpath(extensions));
        QFile metadata(extensions + QStringLiteral("/metadata.json"));
        QVERIFY(metadata.open(QIODevice::WriteOnly));
        metadata.write(R"({"uuid": "zentrova-e2e@tests", "name": "Zentrova end-to-end tests",
 "description": "Lets the tests evaluate code in the shell.", "shell-version": ["43"]})");
        metadata.close();
        QFile extension(extensions + QStringLiteral("/extension.js"));
        QVERIFY(extension.open(QIODevice::WriteOnly));
        extension.write("function init() {}\n"
                        "function enable() { global.context.unsafe_mode = true; }\n"
                        "function disable() { global.context.unsafe_mode = false; }\n");
        extension.close();

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));

        // The shell's login-manager code needs a system bus: a private one stands in.
        QProcess* systemBus =
            startDesktopProgram(QStringLiteral("dbus-daemon"),
                                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address=1")},
                                m_env);
        QTRY_VERIFY_WITH_TIMEOUT(systemBus->canReadLine(), timeoutMs);
        m_env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                     QString::fromUtf8(systemBus->readLine().trimmed()));

        QVERIFY(run(QStringLiteral("gsettings"),
                    {QStringLiteral("set"), QStringLiteral("org.gnome.shell"),
                     QStringLiteral("enabled-extensions"),
                     QStringLiteral("['ubuntu-appindicators@ubuntu.com', '%1']").arg(helperUuid)}));

        QStringList shellArgs;
        if (m_x11) {
            QProcess* xvfb = startDesktopProgram(
                QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")},
                m_env);
            QTRY_VERIFY_WITH_TIMEOUT(xvfb->canReadLine(), timeoutMs);
            m_env.insert(QStringLiteral("DISPLAY"),
                         u':' + QString::fromLatin1(xvfb->readLine().trimmed()));
            m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
            shellArgs = {QStringLiteral("--x11"), QStringLiteral("--replace")};
        } else {
            const QString display =
                QStringLiteral("zentrova-e2e-%1").arg(QCoreApplication::applicationPid());
            m_env.remove(QStringLiteral("DISPLAY"));
            m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
            m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
            shellArgs = {QStringLiteral("--headless"), QStringLiteral("--virtual-monitor"),
                         QStringLiteral("1280x800"), QStringLiteral("--wayland-display"), display};
        }
        QProcessEnvironment shellEnv = m_env;
        shellEnv.remove(QStringLiteral("WAYLAND_DISPLAY")); // its own, not a parent's
        const QProcess* shell =
            startDesktopProgram(QStringLiteral("gnome-shell"), shellArgs, shellEnv);
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(QStringLiteral("org.gnome.Shell")), timeoutMs);
        if (!m_x11) {
            // The shell runs an Xwayland server of its own, as a user's session does; the
            // app's session learns its display.
            std::optional<std::pair<QString, QString>> xwayland;
            QTRY_VERIFY_WITH_TIMEOUT((xwayland = xwaylandOf(shell->processId())).has_value(),
                                     timeoutMs);
            m_env.insert(QStringLiteral("DISPLAY"), xwayland->first);
            m_env.insert(QStringLiteral("XAUTHORITY"), xwayland->second);
        }
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(QStringLiteral("org.kde.StatusNotifierWatcher")),
                                 timeoutMs);
        // The shell starts in its overview; the desktop is what a user works in. The overview
        // is left once the start-up animation is over (that animation opens it again).
        QVERIFY2(QTest::qWaitFor(
                     [] {
                         QTest::qWait(500);
                         return atTheDesktop(true);
                     },
                     timeoutMs),
                 "the shell stays in its overview");
    }

    // A check that failed with the panel open does not leave it to the next one.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            showShellLog();
        if (panelWindow()) {
            QVERIFY(closePanel());
            QTRY_VERIFY_WITH_TIMEOUT(!panelWindow(), timeoutMs);
        }
    }

    void cleanupTestCase()
    {
        stopApp();
        DesktopTools::stopInReverse(m_desktop);
    }

    // This shell's extension drops an item that answers it quickly in about half of all
    // starts; the item must come back by itself every time.
    void itemStaysThroughStarts()
    {
        const int starts = qEnvironmentVariableIsSet("ZENTROVA_GNOME_STARTS")
                               ? qEnvironmentVariableIntValue("ZENTROVA_GNOME_STARTS")
                               : 20;
        int kept = 0;
        int dropsSeen = 0;
        for (int start = 1; start <= starts; ++start) {
            startApp();
            QVERIFY2(QTest::qWaitFor([&] { return barItem().has_value(); }, timeoutMs),
                     qPrintable(QStringLiteral("start %1: the item never appeared").arg(start)));
            // Watched for 5 s: a drop shows as a moment without the item.
            bool dropped = false;
            QElapsedTimer watched;
            watched.start();
            while (watched.elapsed() < 5000) {
                QTest::qWait(200);
                dropped = dropped || !barItem();
            }
            const std::optional<BarItem> item = barItem();
            if (item && !item->label.isEmpty())
                ++kept;
            else
                qWarning("start %d: no item 5 s after it appeared (%s)", start,
                         item ? "it has no label" : "not in the top bar");
            dropsSeen += dropped ? 1 : 0;
            QCOMPARE(m_app->state(), QProcess::Running);
            if (start < starts) {
                stopApp();
                QCOMPARE(m_app->exitCode(), 0);
            }
        }
        qInfo("%s session: the item was in the top bar 5 s after %d of %d starts; the shell "
              "dropped it (and it came back) in %d of them",
              m_x11 ? "X11" : "Wayland", kept, starts, dropsSeen);
        QCOMPARE(kept, starts);
    }

    // The menu's "Open" maps the panel whole and focused.
    void menuOpenShowsTheWholePanel()
    {
        QVERIFY2(m_app && barItem(), "the item is not in the top bar");
        QVERIFY(!panelWindow());
        // The process list, and so the panel's height, must not change between the openings.
        QVERIFY(m_heavy.start(5, timeoutMs));
        openThroughTheMenu();
        const int firstHeight = wholePanelHeight();
        QVERIFY2(firstHeight > 0, "the panel is not up whole");
        QVERIFY2(panelFocused(), "after the menu's Open the panel has no focus");
        verifyPanelThroughX11();
        QVERIFY2(panelAtTheItem("the menu's Open"), "the panel is not at the item");

        // The next opening shows it as it is once everything in it has settled.
        QVERIFY(closePanel());
        QTRY_VERIFY_WITH_TIMEOUT(!panelWindow(), timeoutMs);
        QTest::qWait(1000);
        openThroughTheMenu();
        QCOMPARE(wholePanelHeight(), firstHeight);
        QVERIFY(closePanel());
        QTRY_VERIFY_WITH_TIMEOUT(!panelWindow(), timeoutMs);
    }

    // A middle click comes with an activation token, handed on for the panel's window; the
    // panel is mapped whole and focused.
    void middleClickShowsTheWholePanel()
    {
        const std::optional<BarItem> item = barItem();
        QVERIFY2(item, "the item is not in the top bar");
        QVERIFY(!panelWindow());
        QVERIFY2(atTheDesktop(), "the shell is not at its desktop");
        QVERIFY2(middleClickOpens(), "a middle click opened no panel");
        QVERIFY2(wholePanelHeight() > 0, "the panel is not up whole");
        QVERIFY2(panelFocused(), "after a middle click the panel has no focus");
        verifyPanelThroughX11();
        QVERIFY2(panelAtTheItem("a middle click"), "the panel is not at the item");
        QVERIFY(closePanel());
        QTRY_VERIFY_WITH_TIMEOUT(!panelWindow(), timeoutMs);
    }

    // Without an X server on a Wayland session the app stays a Wayland client: the panel
    // still opens whole and focused (where the shell puts it).
    void withoutXwaylandThePanelStaysOnWayland()
    {
        if (m_x11)
            QSKIP("a Wayland session's case");
        stopApp();
        startApp(true);
        // Clicked once it is drawn whole, with its label (the item widens when that comes).
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const std::optional<BarItem> item = barItem();
                         return item && !item->label.isEmpty();
                     },
                     timeoutMs),
                 "the item never appeared");
        QTest::qWait(1000);
        QVERIFY2(atTheDesktop(), "the shell is not at its desktop");
        QVERIFY2(middleClickOpens(), "a middle click opened no panel");
        QVERIFY2(wholePanelHeight() > 0, "the panel is not up whole");
        QVERIFY2(panelFocused(), "after a middle click the panel has no focus");
        const std::optional<PanelWindow> window = panelWindow();
        QVERIFY(window);
        QVERIFY2(!window->x11, "the panel is an X11 window");
        QVERIFY(closePanel());
        QTRY_VERIFY_WITH_TIMEOUT(!panelWindow(), timeoutMs);
    }
};

QTEST_GUILESS_MAIN(TestGnomeHost)
#include "tst_gnomehost.moc"
