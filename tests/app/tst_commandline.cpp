#include "TestDesktopServices.h"
#include "TestStatusNotifierWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

const QString binary = QStringLiteral(ZENTROVA_BINARY);

// This session's environment without a display, with settings in a scratch directory.
QProcessEnvironment headless(const QTemporaryDir& config, bool withBus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!withBus)
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    return env;
}

const QRegularExpression linePattern(QStringLiteral(
    "^(\u2615\uFE0F )?(\U0001F525|\u26A1|\U0001F7E2) \\d+\\.\\d/\\d+G \\| \U0001F4BE \\d+G \\| "
    "\U0001F504 \\d+\\.\\dG$"));

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printWorksWithoutDisplayOrBus()
    {
        QTemporaryDir config;
        QProcess zentrova;
        zentrova.setProcessEnvironment(headless(config, false));
        zentrova.start(binary, {QStringLiteral("--print")});
        QVERIFY(zentrova.waitForFinished(10000));
        QCOMPARE(zentrova.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zentrova.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(zentrova.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(linePattern.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    }

    void versionAndBadOptions()
    {
        QTemporaryDir config;
        QProcess zentrova;
        zentrova.setProcessEnvironment(headless(config, false));
        zentrova.start(binary, {QStringLiteral("--version")});
        QVERIFY(zentrova.waitForFinished(10000));
        QCOMPARE(zentrova.exitCode(), 0);
        QCOMPARE(zentrova.readAllStandardOutput().trimmed(), QByteArray("zentrova 2.2"));

        zentrova.start(binary, {QStringLiteral("--no-such-option")});
        QVERIFY(zentrova.waitForFinished(10000));
        QVERIFY(zentrova.exitCode() != 0);
    }

    // Without a graphical session the app prints its line; a second start says so and leaves.
    void secondInstanceExits()
    {
        QTemporaryDir config;
        QProcess first;
        first.setProcessEnvironment(headless(config, true));
        first.start(binary, QStringList());
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine(), 10000);
        QVERIFY(linePattern.match(QString::fromUtf8(first.readLine()).trimmed()).hasMatch());

        QProcess second;
        second.setProcessEnvironment(headless(config, true));
        second.start(binary, QStringList());
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray("Zentrova is already running.\n"));
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(5000));
    }

    // `--keep-awake` drives the running instance through its D-Bus interface.
    void keepAwakeDrivesTheRunningInstance()
    {
        QTemporaryDir config;
        const QProcessEnvironment env = headless(config, true);
        auto run = [&](const QStringList& args) {
            QProcess client;
            client.setProcessEnvironment(env);
            client.setProcessChannelMode(QProcess::MergedChannels);
            client.start(binary, args);
            client.waitForFinished(10000);
            return std::pair(client.exitCode(), QString::fromUtf8(client.readAll()).trimmed());
        };

        const auto [noInstanceCode, noInstanceText] =
            run({QStringLiteral("--keep-awake"), QStringLiteral("15m")});
        QCOMPARE(noInstanceCode, 1);
        QCOMPARE(noInstanceText, QStringLiteral("Zentrova is not running."));
        // A choice that is no duration is refused before any instance is looked for.
        const auto [badAloneCode, badAloneText] =
            run({QStringLiteral("--keep-awake"), QStringLiteral("5m")});
        QCOMPARE(badAloneCode, 2);
        QVERIFY(badAloneText.contains(QStringLiteral("5m")));

        TestServiceHost host(QStringLiteral("services"));
        auto* screenSaver = new TestScreenSaver;
        QVERIFY(host.add(screenSaver, QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver")));
        QProcess instance;
        instance.setProcessEnvironment(env);
        instance.start(binary, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(instance.canReadLine(), 10000);

        const auto [onCode, onText] = run({QStringLiteral("--keep-awake"), QStringLiteral("15m")});
        QCOMPARE(onCode, 0);
        QCOMPARE(onText, QStringLiteral("Coffee Mode Active (Display Awake)"));
        QCOMPARE(screenSaver->heldCookies().size(), 1);

        // The instance's line now carries the cup.
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("com.larkwell.Zentrova"), QStringLiteral("/Zentrova"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("com.larkwell.Zentrova.Control") << QStringLiteral("Line");
        const QDBusMessage line = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
        QCOMPARE(line.type(), QDBusMessage::ReplyMessage);
        QVERIFY(line.arguments().at(0).value<QDBusVariant>().variant().toString().startsWith(
            QString::fromUtf8("☕️ ")));

        const auto [badCode, badText] = run({QStringLiteral("--keep-awake"), QStringLiteral("5m")});
        QCOMPARE(badCode, 2);
        QVERIFY(badText.contains(QStringLiteral("5m")));

        const auto [offCode, offText] =
            run({QStringLiteral("--keep-awake"), QStringLiteral("off")});
        QCOMPARE(offCode, 0);
        QCOMPARE(offText, QStringLiteral("Coffee Mode Disabled"));
        QTRY_VERIFY(screenSaver->heldCookies().isEmpty());

        instance.terminate();
        QVERIFY(instance.waitForFinished(5000));
    }

    // With nothing to hold the inhibition, keep-awake fails and says why.
    void keepAwakeWithoutAnInhibitorFails()
    {
        QTemporaryDir config;
        const QProcessEnvironment env = headless(config, true);
        QProcess instance;
        instance.setProcessEnvironment(env);
        instance.start(binary, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(instance.canReadLine(), 10000);

        QProcess client;
        client.setProcessEnvironment(env);
        client.start(binary, {QStringLiteral("--keep-awake"), QStringLiteral("15m")});
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitCode(), 1);
        QCOMPARE(client.readAllStandardOutput(), QByteArray());
        QCOMPARE(QString::fromUtf8(client.readAllStandardError()).trimmed(),
                 QStringLiteral("Keep-awake did not start: no screen-saver inhibitor on this "
                                "desktop."));
        instance.terminate();
        QVERIFY(instance.waitForFinished(5000));
    }

    // Logout, `kill` and Ctrl-C end the app as its Quit entry does: the inhibition is
    // released and the exit status is 0.
    void terminationSignalsQuitCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void terminationSignalsQuitCleanly()
    {
        QFETCH(int, signal);
        QTemporaryDir config;
        const QProcessEnvironment env = headless(config, true);
        TestServiceHost host(QStringLiteral("services"));
        auto* screenSaver = new TestScreenSaver;
        QVERIFY(host.add(screenSaver, QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver")));
        QProcess instance;
        instance.setProcessEnvironment(env);
        instance.start(binary, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(instance.canReadLine(), 10000);
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(binary, {QStringLiteral("--keep-awake"), QStringLiteral("indefinite")});
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(screenSaver->heldCookies().size(), 1);

        QCOMPARE(::kill(pid_t(instance.processId()), signal), 0);
        QVERIFY(instance.waitForFinished(10000));
        QCOMPARE(instance.exitStatus(), QProcess::NormalExit);
        QCOMPARE(instance.exitCode(), 0);
        QTRY_VERIFY(screenSaver->heldCookies().isEmpty());
        // The instance's name is free again.
        QTRY_VERIFY(!QDBusConnection::sessionBus()
                         .interface()
                         ->isServiceRegistered(QStringLiteral("com.larkwell.Zentrova"))
                         .value());
    }

    // On a desktop the app shows its item; with no status-notifier host to show it, it says
    // so once on stderr, prints its line meanwhile and shows the item once a host appears.
    void withoutAHostItSaysWhyAndWaitsForOne()
    {
        QTemporaryDir config;
        QProcessEnvironment env = headless(config, true);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("no-such-display"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess instance;
        instance.setProcessEnvironment(env);
        instance.start(binary, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(instance.canReadLine(), 10000);
        QVERIFY(linePattern.match(QString::fromUtf8(instance.readLine()).trimmed()).hasMatch());
        QString why;
        QTRY_VERIFY_WITH_TIMEOUT((why += QString::fromUtf8(instance.readAllStandardError()))
                                     .contains(QStringLiteral("no status-notifier host")),
                                 10000);

        // A second start opens the running one's panel instead.
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(binary, QStringList());
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(),
                 QByteArray("Zentrova is already running; its panel is open.\n"));

        TestStatusNotifierWatcher watcher(QStringLiteral("late-watcher"));
        QVERIFY(watcher.start());
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrationCount(), 1, 10000);
        why += QString::fromUtf8(instance.readAllStandardError());
        QCOMPARE(why.count(QStringLiteral("no status-notifier host")), 1); // said once only
        instance.terminate();
        QVERIFY(instance.waitForFinished(5000));
        QCOMPARE(instance.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
