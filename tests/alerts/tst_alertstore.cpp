// The alerts as the store keeps them: the switches stored with the other settings, and a bus
// with no notification server on it, where nothing breaks and one line says so once.
#include "AppState.h"
#include "CoffeeManager.h"
#include "FixtureSystem.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A session bus of the test's own that starts no services on demand: nothing on it can answer
// for org.freedesktop.Notifications, even where a notification server is installed.
constexpr char bareBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// Standard error of this process, caught in a file while it lives.
class CaughtStderr {
public:
    explicit CaughtStderr(const QString& path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~CaughtStderr()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    CaughtStderr(const CaughtStderr&) = delete;
    CaughtStderr& operator=(const CaughtStderr&) = delete;

private:
    int m_saved = -1;
};

} // namespace

class TestAlertStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QFile::remove(AppState::settingsPath()); }

    void switchesHaveDefaultsAndAreStored()
    {
        FixtureSystem system;
        {
            AppState state({system.root()});
            const QVariantMap defaults{{u"memory_critical"_s, true},
                                       {u"swap_heavy"_s, false},
                                       {u"disk_low"_s, true},
                                       {u"server_down"_s, true}};
            QCOMPARE(state.alertSwitches(), defaults);
            QSignalSpy spy(&state, &AppState::alertSwitchesChanged);
            state.setAlertEnabled(u"swap_heavy"_s, true);
            state.setAlertEnabled(u"server_down"_s, false);
            state.setAlertEnabled(u"server_down"_s, false); // no change, no signal
            state.setAlertEnabled(u"no_such_kind"_s, false);
            QCOMPARE(spy.count(), 2);
        }
        QSettings settings(AppState::settingsPath(), QSettings::IniFormat);
        QCOMPARE(settings.value(AppState::alertStorageKeyPrefix + u"swap_heavy"_s).toBool(), true);
        // A value that is no switch keeps the default.
        settings.setValue(AppState::alertStorageKeyPrefix + u"disk_low"_s, u"maybe"_s);
        settings.sync();

        AppState again({system.root()});
        QCOMPARE(again.alertSwitches().value(u"swap_heavy"_s).toBool(), true);
        QCOMPARE(again.alertSwitches().value(u"server_down"_s).toBool(), false);
        QCOMPARE(again.alertSwitches().value(u"disk_low"_s).toBool(), true);
        QCOMPARE(again.alertSwitches().value(u"memory_critical"_s).toBool(), true);
    }

    // Swap heavy fires once switched on, turning it off forgets it, and a failed reading of
    // the swap (no meminfo) is no reason to clear or fire.
    void switchingOffAFiringAlertForgetsIt()
    {
        FixtureSystem system(40, 2.0);
        qint64 clockMs = 0;
        AppState::Environment environment{system.root()};
        environment.clockMs = [&clockMs] { return clockMs; };
        AppState state(environment);
        // The disk of the machine running the test is whatever it is.
        state.setAlertEnabled(u"disk_low"_s, false);
        state.setAlertEnabled(u"swap_heavy"_s, true);
        QSignalSpy alerts(&state, &AppState::alertsChanged);
        for (int i = 0; i < 16; ++i) {
            clockMs += 4000;
            state.refreshLocal();
        }
        // 2 GB of swap is also a critical verdict.
        QCOMPARE(state.firingAlerts(), (QStringList{u"memory_critical"_s, u"swap_heavy"_s}));
        QCOMPARE(alerts.count(), 2);

        const QString meminfo = QString::fromLocal8Bit(system.root()) + u"/proc/meminfo"_s;
        QVERIFY(QFile::remove(meminfo));
        for (int i = 0; i < 30; ++i) {
            clockMs += 4000;
            state.refreshLocal();
        }
        QCOMPARE(state.firingAlerts(), (QStringList{u"memory_critical"_s, u"swap_heavy"_s}));

        state.setAlertEnabled(u"swap_heavy"_s, false);
        QCOMPARE(state.firingAlerts(), QStringList{u"memory_critical"_s});
        QCOMPARE(alerts.count(), 3);
    }

    void noNotificationServer()
    {
        const QString dbusDaemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        QVERIFY2(!dbusDaemon.isEmpty(), "dbus-daemon is missing");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile config(dir.filePath(u"bus.conf"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QString::fromLatin1(bareBusConfig).arg(dir.path()).toUtf8());
        config.close();
        QProcess daemon;
        daemon.start(dbusDaemon, {u"--nofork"_s, u"--print-address=1"_s,
                                  u"--config-file="_s + config.fileName()});
        QVERIFY(daemon.waitForStarted());
        QTRY_VERIFY(daemon.canReadLine());
        const QString address = QString::fromUtf8(daemon.readLine().trimmed());
        QDBusConnection bus = QDBusConnection::connectToBus(address, u"bare"_s);
        QVERIFY(bus.isConnected());

        const QString errors = dir.filePath(u"stderr.txt"_s);
        {
            CaughtStderr caught(errors);
            FixtureSystem system(95, 2.0);
            qint64 clockMs = 0;
            AppState::Environment environment{system.root()};
            environment.clockMs = [&clockMs] { return clockMs; };
            environment.notificationBus = bus;
            AppState state(environment);
            state.setAlertEnabled(u"disk_low"_s, false);
            state.setAlertEnabled(u"swap_heavy"_s, true);
            auto run = [&](double ramPercent, double swapGB, int seconds) {
                system.setMemory(ramPercent, swapGB);
                for (int s = 0; s < seconds; s += 4) {
                    clockMs += 4000;
                    state.refreshLocal();
                    QTest::qWait(20); // the answers (errors) come back meanwhile
                }
            };
            // Two alerts fire, clear and fire again: four notifications nobody takes.
            run(95, 2.0, 64);
            QCOMPARE(state.firingAlerts(), (QStringList{u"memory_critical"_s, u"swap_heavy"_s}));
            run(40, 0.1, 64);
            QVERIFY(state.firingAlerts().isEmpty());
            run(95, 2.0, 64);
            QCOMPARE(state.firingAlerts(), (QStringList{u"memory_critical"_s, u"swap_heavy"_s}));
            QTest::qWait(300);
        }
        QDBusConnection::disconnectFromBus(u"bare"_s);
        daemon.terminate();
        QVERIFY(daemon.waitForFinished());

        QFile caught(errors);
        QVERIFY(caught.open(QIODevice::ReadOnly));
        const QByteArray text = caught.readAll();
        QCOMPARE(text, QByteArray("Zentrova: no notification server answered; alerts are not "
                                  "shown.\n"));
    }
};

QTEST_GUILESS_MAIN(TestAlertStore)
#include "tst_alertstore.moc"
