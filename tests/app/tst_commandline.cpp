/*
 * These tests run the built program as a separate process and judge it by its exit code, its two
 * output channels, the files it leaves and what it does on D-Bus. One-shot calls go through
 * runOnce(), while tests that need a living instance start one, wait for its first line and then
 * talk to it with a second process or a D-Bus call. The environment from headless() decides
 * whether a run can reach a bus at all. Instances share one session bus and one service name, so a
 * test has to end its instance before the next one starts its own.
 */
#include "MemoryHistoryFile.h"
#include "TestDesktopServices.h"
#include "TestStatusNotifierWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// ZENTROVA_BINARY has to be a plain string literal defined by the build, because QStringLiteral
// works on literals only.
const QString binary = QStringLiteral(ZENTROVA_BINARY);

// This session's environment without a display, with settings in a scratch directory.
QProcessEnvironment headless(const QTemporaryDir& config, bool withBus)
{
    // Everything not touched below, PATH among it, is inherited from the test's own environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Tests that pass true need DBUS_SESSION_BUS_ADDRESS in their own environment: if it is unset,
    // value() yields an empty string for the system bus address.
    if (!withBus)
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    else // the private bus stands in for the system bus too: no real logind is ever asked
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                   env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    // Only the path is copied, so the caller's QTemporaryDir must outlive each process started
    // with this environment; its destructor deletes the directory.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    return env;
}

// One run of the app to its end: its exit status and what it printed.
struct Run {
    // Stays -1 for a run that did not start, crashed or ran out of time, so a comparison with a
    // real exit code such as 0, 1 or 2 fails.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, so it suits only calls that finish by themselves; a lasting
// instance goes through startInstance().
Run runOnce(const QProcessEnvironment& env, const QStringList& arguments)
{
    QProcess zentrova;
    zentrova.setProcessEnvironment(env);
    zentrova.start(binary, arguments);
    // waitForFinished() is false after a failed start as well as after 15 seconds, and a crash
    // shows only in exitStatus(). All three give the default Run, and the QProcess destructor
    // kills a process that is still alive.
    if (!zentrova.waitForFinished(15000) || zentrova.exitStatus() != QProcess::NormalExit)
        return {};
    // The channels are not merged, so callers can check that a message went to stderr and left
    // stdout empty.
    return {zentrova.exitCode(), zentrova.readAllStandardOutput(), zentrova.readAllStandardError()};
}

// A process holding about 80 MB, so the heaviest processes are never an empty list.
bool startHeavyProcess(QProcess& process)
{
    // 80 << 20 is 83,886,080 bytes, and filling them with 'x' makes the memory really used.
    // "ready" is printed after that and flushed, so the first output means the memory is held. The
    // sleep bounds the helper's life to a minute.
    process.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys, time\nheld = b'x' * (80 << 20)\n"
                                              "print('ready', flush=True)\ntime.sleep(60)\n")});
    return process.waitForStarted() && process.waitForReadyRead(20000);
}

// How many process lines a status-bar tooltip holds.
qsizetype processLines(const QString& tooltip)
{
    // Each process line is recognised by its spaced em dash, so a tooltip with three of them
    // counts as 3.
    return tooltip.count(QString::fromUtf8(" — "));
}

// The app as the session's instance, once it printed its first line.
bool startInstance(QProcess& instance, const QProcessEnvironment& env)
{
    // Returns true with the first line still in the buffer, so a caller can read it. qWaitFor()
    // keeps the event loop turning, which is how the output reaches QProcess while waiting.
    instance.setProcessEnvironment(env);
    instance.start(binary, QStringList());
    return QTest::qWaitFor([&] { return instance.canReadLine(); }, 10000);
}

// The first figure needs exactly one decimal and the total none: "7.4/16G" fits, "7.45/16G" and
// "7.4/16.0G" do not. The leading cup is optional, so the same pattern serves with and without
// keep-awake. The anchors reject text before or after the line.
const QRegularExpression linePattern(QStringLiteral(
    "^(\u2615\uFE0F )?(\U0001F525|\u26A1|\U0001F7E2) \\d+\\.\\d/\\d+G \\| \U0001F4BE \\d+G \\| "
    "\U0001F504 \\d+\\.\\dG$"));

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the slot of the
// same name. A failed check returns from the slot at once; the destructors of its local QProcess
// objects then kill what is still running.
class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printWorksWithoutDisplayOrBus()
    {
        QTemporaryDir config;
        // Both spellings have to give the same form, which pins text as the default of --format.
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("--print")},
              QStringList{QStringLiteral("--print"), QStringLiteral("--format"),
                          QStringLiteral("text")}}) {
            const Run run = runOnce(headless(config, false), arguments);
            QCOMPARE(run.exitCode, 0);
            // Skipping empty parts drops the piece after the final newline; otherwise "line\n"
            // would split into two parts and the size check would fail.
            const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(linePattern.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        }
    }

    // The status-bar form: one JSON object a line with the line, the advice and the heaviest
    // processes, the verdict's class, the RAM percentage and the alerts firing.
    void printsJsonForStatusBars()
    {
        // Declared before the run and alive until the slot ends, so the python3 process is there
        // when the program looks for the heaviest ones.
        QProcess heavy;
        QVERIFY(startHeavyProcess(heavy));
        QTemporaryDir config;
        const Run run =
            runOnce(headless(config, false), {QStringLiteral("--print"), QStringLiteral("--format"),
                                              QStringLiteral("json")});
        QCOMPARE(run.exitCode, 0);
        // A final newline together with a count of one proves that the object is on a single line,
        // which a line-by-line reader depends on.
        QVERIFY(run.out.endsWith('\n'));
        QCOMPARE(run.out.count('\n'), 1);
        QJsonParseError error;
        // object() on a document that failed to parse is just empty, so the error is checked
        // before any key.
        const QJsonObject object = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The memory stalls come with a kernel that reports memory pressure.
        QFile pressure(QStringLiteral("/proc/pressure/memory"));
        // The file may exist and still give nothing to read; that counts as a kernel without
        // memory pressure.
        const bool hasPressure =
            pressure.open(QIODevice::ReadOnly) && !pressure.readAll().isEmpty();
        // QJsonObject::keys() returns the names sorted, so this list has to stay in alphabetical
        // order.
        QStringList keys{QStringLiteral("alerts"),     QStringLiteral("class"),
                         QStringLiteral("percentage"), QStringLiteral("servers"),
                         QStringLiteral("text"),       QStringLiteral("tooltip")};
        // Index 3 keeps the order: alerts, class and percentage take 0 to 2, and "psi_some_avg10"
        // sorts before "servers".
        if (hasPressure)
            keys.insert(3, QStringLiteral("psi_some_avg10"));
        QCOMPARE(object.keys(), keys);
        if (hasPressure) {
            // The default of -1 makes a value that is not a number fail the range check, where the
            // usual default of 0 would pass it.
            const double stalls = object[QStringLiteral("psi_some_avg10")].toDouble(-1);
            QVERIFY(stalls >= 0 && stalls <= 100);
        }
        // One run is too short for an alert to hold: the array is there, empty.
        QVERIFY(object[QStringLiteral("alerts")].isArray());
        QVERIFY(object[QStringLiteral("alerts")].toArray().isEmpty());
        // No server is listed in this home: the array is there, empty.
        QCOMPARE(object[QStringLiteral("servers")].toArray(), QJsonArray());
        QVERIFY2(linePattern.match(object[QStringLiteral("text")].toString()).hasMatch(),
                 run.out.constData());
        QVERIFY(QStringList({QStringLiteral("optimal"), QStringLiteral("elevated"),
                             QStringLiteral("critical")})
                    .contains(object[QStringLiteral("class")].toString()));
        const QJsonValue percentage = object[QStringLiteral("percentage")];
        QVERIFY(percentage.isDouble());
        // toInt() falls back to 0 for a number with a fraction, so 41.5 would compare as 41.5
        // against 0 and fail, while 41 equals 41.
        QCOMPARE(percentage.toDouble(), double(percentage.toInt()));
        QVERIFY(percentage.toInt() > 0 && percentage.toInt() <= 100);
        // The heaviest processes were looked for (the heavy one among them), a line each.
        const QString tooltip = object[QStringLiteral("tooltip")].toString();
        // At least one line shows that processes were listed, and five is the most the tooltip may
        // hold.
        QVERIFY2(processLines(tooltip) >= 1 && processLines(tooltip) <= 5, qPrintable(tooltip));
        QVERIFY2(tooltip.contains(QStringLiteral("python3")), qPrintable(tooltip));

        // What other tools read it with takes it too.
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-m"), QStringLiteral("json.tool")});
        QVERIFY(python.waitForStarted());
        python.write(run.out);
        // json.tool reads its input to the end, so without closing the channel it would wait for
        // more and not exit.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(10000));
        QCOMPARE(python.exitCode(), 0);
    }

    // Watch mode does not end by itself, so this test reads lines as they come and stops the
    // program, instead of using runOnce().
    void watchPrintsJsonEveryRefresh()
    {
        QProcess heavy;
        QVERIFY(startHeavyProcess(heavy));
        QTemporaryDir config;
        QProcess zentrova;
        zentrova.setProcessEnvironment(headless(config, false));
        zentrova.start(binary, {QStringLiteral("--watch"), QStringLiteral("--format"),
                                QStringLiteral("json")});
        QList<QByteArray> lines;
        // The lambda is called again on each try and adds to the same list, so lines from earlier
        // tries are kept. Two lines are the least that shows a refresh after the first print.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Only complete lines are taken; a half-written one stays in the buffer for the
                // next try.
                while (zentrova.canReadLine())
                    lines << zentrova.readLine();
                return lines.size() >= 2;
            }(),
            15000);
        zentrova.terminate();
        QVERIFY(zentrova.waitForFinished(5000));
        for (const QByteArray& line : lines) {
            // Each line is parsed alone, so an object spread over several lines would fail here.
            const QJsonDocument document = QJsonDocument::fromJson(line);
            QVERIFY2(document.isObject(), line.constData());
            QVERIFY(processLines(document[QStringLiteral("tooltip")].toString()) >= 1);
        }
    }

    // The rows fix two exit codes: 1 for an option the program does not know, 2 for a known option
    // with a bad value or without the option it belongs to.
    void versionAndBadOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--no-such-option")} << 1
                                        << "zentrova: Unknown option 'no-such-option'.";
        QTest::newRow("unknown format")
            << QStringList{QStringLiteral("--print"), QStringLiteral("--format"),
                           QStringLiteral("yaml")}
            << 2 << "Unknown format \"yaml\": text or json.";
        QTest::newRow("format alone")
            << QStringList{QStringLiteral("--format"), QStringLiteral("json")} << 2
            << "--format goes with --print or --watch.";
    }
    void versionAndBadOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir config;
        const Run version = runOnce(headless(config, false), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // The literal has to change together with the program's version number.
        QCOMPARE(version.out.trimmed(), QByteArray("zentrova 2.2"));

        const Run bad = runOnce(headless(config, false), arguments);
        QCOMPARE(bad.exitCode, exitCode);
        // Complaints go to stderr only, so a script that reads stdout gets nothing it could take
        // for a result.
        QCOMPARE(bad.out, QByteArray());
        // The whole of stderr has to equal the message; an additional warning there would fail the
        // row too.
        QCOMPARE(QString::fromUtf8(bad.err).trimmed(), message);
    }

    // Without a graphical session the app prints its line; a second start says so and leaves.
    void secondInstanceExits()
    {
        QTemporaryDir config;
        QProcess first;
        // Both starts get the same bus and the same settings directory, as two starts in one
        // session would.
        first.setProcessEnvironment(headless(config, true));
        first.start(binary, QStringList());
        QVERIFY(first.waitForStarted());
        // The second start waits for the first one's line, the sign that the first instance is up.
        QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine(), 10000);
        QVERIFY(linePattern.match(QString::fromUtf8(first.readLine()).trimmed()).hasMatch());

        QProcess second;
        second.setProcessEnvironment(headless(config, true));
        second.start(binary, QStringList());
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray("Zentrova is already running.\n"));
        // Checked before terminate(), since a second start must not end or replace the first.
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(5000));
    }

    // `--keep-awake` drives the running instance through its D-Bus interface.
    void keepAwakeDrivesTheRunningInstance()
    {
        QTemporaryDir config;
        const QProcessEnvironment env = headless(config, true);
        // Returns the exit code and the trimmed text of stdout and stderr together, so the checks
        // below do not depend on which channel carries a message.
        auto run = [&](const QStringList& args) {
            QProcess client;
            client.setProcessEnvironment(env);
            client.setProcessChannelMode(QProcess::MergedChannels);
            client.start(binary, args);
            client.waitForFinished(10000);
            return std::pair(client.exitCode(), QString::fromUtf8(client.readAll()).trimmed());
        };

        // Has to come before the instance is started: a valid duration with nobody to receive it
        // gives 1, whereas the invalid one after it gives 2.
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
        // One cookie stands for one inhibition, so this also catches a request made twice.
        QCOMPARE(screenSaver->heldCookies().size(), 1);

        // The instance's line now carries the cup.
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("com.larkwell.Zentrova"), QStringLiteral("/Zentrova"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        // Get takes the interface name first and the property name second.
        get << QStringLiteral("com.larkwell.Zentrova.Control") << QStringLiteral("Line");
        // The blocking call is answered by another process, so it cannot wait on this one's event
        // loop.
        const QDBusMessage line = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
        QCOMPARE(line.type(), QDBusMessage::ReplyMessage);
        // Get wraps its result in a variant, so the argument has to be unwrapped before it can be
        // read as a string. The prefix is the same cup and space that linePattern allows.
        QVERIFY(line.arguments().at(0).value<QDBusVariant>().variant().toString().startsWith(
            QString::fromUtf8("☕️ ")));

        // The running instance must not change the answer: still 2, with the refused value named.
        const auto [badCode, badText] = run({QStringLiteral("--keep-awake"), QStringLiteral("5m")});
        QCOMPARE(badCode, 2);
        QVERIFY(badText.contains(QStringLiteral("5m")));

        const auto [offCode, offText] =
            run({QStringLiteral("--keep-awake"), QStringLiteral("off")});
        QCOMPARE(offCode, 0);
        QCOMPARE(offText, QStringLiteral("Coffee Mode Disabled"));
        // Retried, as the release may reach the screen saver only after the client has exited.
        QTRY_VERIFY(screenSaver->heldCookies().isEmpty());

        instance.terminate();
        QVERIFY(instance.waitForFinished(5000));
    }

    // With nothing to hold the inhibition, keep-awake fails and says why.
    void keepAwakeWithoutAnInhibitorFails()
    {
        QTemporaryDir config;
        // No screen saver is put on the bus here, and headless() points the system bus at the same
        // private bus, so the machine's own logind cannot take the inhibition.
        const QProcessEnvironment env = headless(config, true);
        QProcess instance;
        QVERIFY(startInstance(instance, env));

        const Run client = runOnce(env, {QStringLiteral("--keep-awake"), QStringLiteral("15m")});
        QCOMPARE(client.exitCode, 1);
        QCOMPARE(client.out, QByteArray());
        QCOMPARE(QString::fromUtf8(client.err).trimmed(),
                 QStringLiteral("Keep-awake did not start: no service of this desktop keeps the "
                                "display awake (screen saver, session manager, power manager, "
                                "logind)."));
        instance.terminate();
        QVERIFY(instance.waitForFinished(5000));
    }

    // The running instance keeps the chart's last 15 minutes across a quit and a new start;
    // the new run puts the old samples back with a gap marked before its own. A one-off
    // --print leaves the file alone.
    void historyOutlivesARestart()
    {
        QFile bootFile(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!bootFile.open(QIODevice::ReadOnly))
            QSKIP("this kernel does not tell its boot id");
        // The file ends in a newline, which has to go before the id is handed to decode().
        const QByteArray bootId = bootFile.readAll().trimmed();
        QTemporaryDir config;
        QTemporaryDir state;
        QProcessEnvironment env = headless(config, true);
        env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
        const QString file = state.filePath(QStringLiteral("zentrova/memory-history"));
        // Reads the file afresh on each call and decodes it against the clock of that moment, so
        // the two calls below show what each run left behind.
        const auto kept = [&] {
            const qint64 wallMs = QDateTime::currentMSecsSinceEpoch();
            return MemoryHistoryFile::decode(MemoryHistoryFile::load(file), {wallMs, wallMs},
                                             bootId);
        };

        // Runs before any instance, while the file cannot exist yet; afterwards its absence would
        // prove nothing about --print.
        QCOMPARE(runOnce(env, {QStringLiteral("--print")}).exitCode, 0);
        QVERIFY(!QFile::exists(file));

        QProcess first;
        QVERIFY(startInstance(first, env));
        // The file is read only once the process has ended, so no write can still be under way.
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
        const std::vector<MemoryHistory::Sample> before = kept();
        // With no samples here the loop further down would pass without checking anything.
        QVERIFY(!before.empty());

        QProcess second;
        QVERIFY(startInstance(second, env));
        second.terminate();
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        const std::vector<MemoryHistory::Sample> after = kept();
        // The second run has to add at least one sample; that also makes the index before.size()
        // valid below.
        QVERIFY(after.size() > before.size());
        // The old samples come first and in their old order. With 2 before and 3 after, entries 0
        // and 1 match the old ones without a gap, and entry 2 carries the mark.
        for (std::size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].ramPercent, before[i].ramPercent);
            QVERIFY(!after[i].afterGap);
        }
        QVERIFY(after[before.size()].afterGap);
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
        QVERIFY(startInstance(instance, env));
        // The inhibition has to be held before the signal is sent, or its release would prove
        // nothing.
        QCOMPARE(
            runOnce(env, {QStringLiteral("--keep-awake"), QStringLiteral("indefinite")}).exitCode,
            0);
        QCOMPARE(screenSaver->heldCookies().size(), 1);

        // Sent directly because QProcess::terminate() gives only SIGTERM, and one row needs
        // SIGINT.
        QCOMPARE(::kill(pid_t(instance.processId()), signal), 0);
        QVERIFY(instance.waitForFinished(10000));
        // A process that dies of the signal itself is reported as CrashExit, so this shows that
        // the program handled it and left by its normal way out.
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
        // Puts back one of the variables that headless() removed, so the session counts as
        // graphical. The offscreen platform keeps Qt from connecting to the display named here,
        // which does not exist.
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("no-such-display"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess instance;
        instance.setProcessEnvironment(env);
        instance.start(binary, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(instance.canReadLine(), 10000);
        QVERIFY(linePattern.match(QString::fromUtf8(instance.readLine()).trimmed()).hasMatch());
        QString why;
        // Each try appends what has arrived since the last one, because reading empties the
        // buffer. The message may come in pieces, and the full text is needed for the count at the
        // end.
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
        // Nothing restarts the instance, so the registration has to come from its waiting for a
        // host.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrationCount(), 1, 10000);
        // Collects what was written after the wait above, so that a repeated message would be
        // counted.
        why += QString::fromUtf8(instance.readAllStandardError());
        QCOMPARE(why.count(QStringLiteral("no status-notifier host")), 1); // said once only
        instance.terminate();
        QVERIFY(instance.waitForFinished(5000));
        QCOMPARE(instance.exitCode(), 0);
    }
};

// A core application is enough: the test needs an event loop for processes and D-Bus but no
// display of its own.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
