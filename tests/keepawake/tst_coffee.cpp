/*
 * Runs CoffeeManager against fake desktop services on a private D-Bus and a fake power-supply
 * tree, and checks its state, its messages and the calls the fakes recorded. A test puts the
 * services it wants on a TestServiceHost, builds a Laptop, and passes the bus connections, the
 * tree and the tick length to the manager through environmentFor. Services have to be on the bus
 * before a start, because the start itself looks for one to hold the display awake. What reaches
 * the fakes over the bus may arrive later than the manager's own state changes, so such checks
 * after a release use the waiting QTRY macros.
 */
#include "AppState.h"
#include "CoffeeManager.h"
#include "TestDesktopServices.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <tuple>

using namespace std::chrono_literals;

namespace {

// The fakes take the real well-known names and paths, since the manager looks for them there; only
// the private bus keeps them apart from the desktop's own.
const QString screenSaverName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString gnomeName = QStringLiteral("org.gnome.SessionManager");
const QString gnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString notificationsName = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A laptop's power-supply tree whose charge and adapter the test can change between ticks.
class Laptop {
public:
    // Status stays "Discharging" whatever the adapter says; later changes touch only the charge
    // and the adapter.
    Laptop(int percent, bool onMains)
    {
        // The folders come first, because QFile creates a missing file but not a missing folder.
        QDir(m_dir.path()).mkpath(QStringLiteral("AC"));
        QDir(m_dir.path()).mkpath(QStringLiteral("BAT0"));
        write(QStringLiteral("AC/type"), "Mains");
        write(QStringLiteral("BAT0/type"), "Battery");
        write(QStringLiteral("BAT0/status"), "Discharging");
        set(percent, onMains);
    }
    // Rewrites the files in place, so the manager sees the new values at its next reading, be that
    // a start or a tick.
    void set(int percent, bool onMains)
    {
        write(QStringLiteral("BAT0/capacity"), QByteArray::number(percent));
        write(QStringLiteral("AC/online"), onMains ? "1" : "0");
    }
    [[nodiscard]] QString root() const { return m_dir.path(); }

private:
    void write(const QString& name, const QByteArray& value)
    {
        QFile file(m_dir.filePath(name));
        // On failure QVERIFY leaves only this helper: the test is marked as failed, but its body
        // runs on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Kernel attribute files end in a newline too, so the reader has to cope with it here as
        // well.
        file.write(value + '\n');
    }
    // Deletes the tree when the Laptop goes, so the Laptop must outlive a manager that still reads
    // it.
    QTemporaryDir m_dir;
};

// A second connection to the private bus stands in for the system bus, so no test ever asks
// the machine's own logind.
QDBusConnection systemStandIn()
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("system-stand-in"));
}

// A tick takes one second off the countdown however long it really lasts, so a tick of 1 ms plays
// 15 minutes in 900 short steps. Tests that want no tick to interfere keep the default of a full
// second.
CoffeeManager::Environment environmentFor(const Laptop& laptop,
                                          std::chrono::milliseconds tick = 1000ms)
{
    // A loaded machine may answer slowly: the test waits long rather than fail.
    return {QDBusConnection::sessionBus(), laptop.root(), tick, 30s, systemStandIn()};
}

const QString powerName = QStringLiteral("org.freedesktop.PowerManagement");
const QString powerPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString loginName = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");

// The inhibitors a desktop may offer, as bits of a test row.
enum Offered { screenSaver = 1, gnome = 2, power = 4, login = 8, silentScreenSaver = 16 };

} // namespace

// Qt Test runs the private slots in order, and a slot ending in _data supplies the rows for the
// one of the same name. Each test builds its own host and manager, so no inhibition or bus name is
// left for the next.
class TestCoffee : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sends the QStandardPaths locations to test folders before any test runs, away from the
    // user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Follows the cookie through a start, a replacement and a stop: the fake must hold exactly the
    // one that assertionID reports.
    void screenSaverHoldsExactlyOneInhibition()
    {
        TestServiceHost host(QStringLiteral("services"));
        auto* screenSaver = new TestScreenSaver;
        QVERIFY(host.add(screenSaver, screenSaverName, screenSaverPath));
        Laptop laptop(80, true);
        CoffeeManager coffee(environmentFor(laptop));

        QVERIFY(coffee.start(CoffeeDuration::minutes15));
        QVERIFY(coffee.isActive());
        // 15 × 60 = 900, read before the first tick can take a second off.
        QCOMPARE(coffee.remainingSeconds(), std::optional(900));
        QCOMPARE(coffee.currentDuration(), CoffeeDuration::minutes15);
        QCOMPARE(screenSaver->heldCookies(), QSet<uint>{coffee.assertionID()});
        const auto inhibit = screenSaver->calls(QStringLiteral("Inhibit"));
        QCOMPARE(inhibit.size(), 1);
        QCOMPARE(inhibit[0].arguments,
                 (QVariantList{QStringLiteral("Zentrova"),
                               QStringLiteral("Zentrova: Coffee Mode Active")}));

        QVERIFY(coffee.start(CoffeeDuration::minutes120)); // a new duration replaces the run
        QCOMPARE(coffee.remainingSeconds(), std::optional(7200));
        // The old cookie's release may reach the fake after start has returned, so this waits
        // until only the new one is left.
        QTRY_COMPARE(screenSaver->heldCookies(), QSet<uint>{coffee.assertionID()});

        coffee.stop();
        QVERIFY(!coffee.isActive());
        // An id of 0 stands for no inhibition held.
        QCOMPARE(coffee.assertionID(), 0u);
        QCOMPARE(coffee.remainingSeconds(), std::nullopt);
        // A stop clears the countdown but keeps the last chosen duration.
        QCOMPARE(coffee.currentDuration(), CoffeeDuration::minutes120);
        QTRY_VERIFY(screenSaver->heldCookies().isEmpty());
        // One release for the replaced 15-minute run and one for the stop.
        QCOMPARE(screenSaver->calls(QStringLiteral("UnInhibit")).size(), 2);
    }

    // The first inhibitor that answers holds the display awake, in the order the desktops are
    // tried; a stop releases exactly that one, and no other is ever asked to release.
    void firstInhibitorThatAnswersHolds_data()
    {
        // A sum of Offered bits: gnome | power | login is 2 + 4 + 8 = 14.
        QTest::addColumn<int>("offered");
        QTest::addColumn<SleepInhibitor::Service>("holder");
        QTest::newRow("screen saver first (KDE, GNOME)")
            << (screenSaver | gnome | power | login) << SleepInhibitor::Service::screenSaver;
        QTest::newRow("GNOME session without a screen saver")
            << (gnome | power | login) << SleepInhibitor::Service::gnomeSession;
        QTest::newRow("power manager (Xfce)")
            << (power | login) << SleepInhibitor::Service::powerManagement;
        // The cast is needed: the other rows become int through |, but a lone enumerator would not
        // match the int column.
        QTest::newRow("logind last") << int(login) << SleepInhibitor::Service::login;
        // 16 + 4 = 20: the name has an owner but the call fails, so having an owner is not enough
        // to be chosen.
        QTest::newRow("a screen saver that does not answer is passed over")
            << (silentScreenSaver | power) << SleepInhibitor::Service::powerManagement;
    }
    void firstInhibitorThatAnswersHolds()
    {
        // Puts only the row's services on the bus, starts, and checks who was asked and with which
        // arguments; then it replaces the run, stops it and counts the releases.
        QFETCH(int, offered);
        QFETCH(SleepInhibitor::Service, holder);
        TestServiceHost host(QStringLiteral("services"));
        auto* screen = new TestScreenSaver;
        auto* session = new TestGnomeSessionManager;
        auto* powerManager = new TestPowerManagement;
        auto* logind = new TestLoginManager;
        // Those the desktop does not offer stay here, never asked.
        std::vector<std::unique_ptr<RecordingService>> unused;
        if (offered & screenSaver)
            QVERIFY(host.add(screen, screenSaverName, screenSaverPath));
        else if (offered & silentScreenSaver) // owns the name, but nothing answers at the path
            QVERIFY(host.add(screen, screenSaverName, QStringLiteral("/elsewhere")));
        else
            unused.emplace_back(screen);
        // The tuple type is spelled out on the first entry so that the braced ones after it
        // convert to it, each fake passing as its RecordingService base.
        for (auto [bit, service, name, path] :
             {std::tuple<int, RecordingService*, QString, QString>{gnome, session, gnomeName,
                                                                   gnomePath},
              {power, powerManager, powerName, powerPath},
              {login, logind, loginName, loginPath}}) {
            if (offered & bit)
                QVERIFY(host.add(service, name, path));
            else
                unused.emplace_back(service);
        }
        Laptop laptop(80, true);
        // Declared after the host and the laptop, so it is destroyed first, while the services and
        // the tree still exist.
        CoffeeManager coffee(environmentFor(laptop));
        const QString reason = QStringLiteral("Zentrova: Coffee Mode Active");

        QVERIFY(coffee.start(CoffeeDuration::minutes15));
        QVERIFY(!coffee.inhibitorMissing());
        QCOMPARE(coffee.inhibitorService(), holder);
        // Holds for logind as well, although logind answers with a file descriptor and not with a
        // cookie.
        QVERIFY(coffee.assertionID() != 0);
        QCOMPARE(coffee.refusalMessage(AppLanguage::en), QString());
        using Service = SleepInhibitor::Service;
        // Only the holder and the ones before it were asked.
        if (offered & screenSaver) {
            QCOMPARE(screen->calls(QStringLiteral("Inhibit")).size(), 1);
            QCOMPARE(screen->calls(QStringLiteral("Inhibit"))[0].arguments,
                     (QVariantList{QStringLiteral("Zentrova"), reason}));
        }
        if (holder == Service::screenSaver) {
            QCOMPARE(screen->heldCookies(), QSet<uint>{coffee.assertionID()});
            QVERIFY(session->calls().isEmpty());
        }
        if (holder == Service::gnomeSession) {
            // GNOME's session manager takes four arguments, with the reason third, where the
            // screen saver takes two.
            QCOMPARE(session->calls(QStringLiteral("Inhibit"))[0].arguments,
                     (QVariantList{QStringLiteral("Zentrova"), 0u, reason, 8u}));
            QCOMPARE(session->heldCookies(), QSet<uint>{coffee.assertionID()});
        }
        if (holder == Service::powerManagement) {
            QCOMPARE(powerManager->calls(QStringLiteral("Inhibit"))[0].arguments,
                     (QVariantList{QStringLiteral("Zentrova"), reason}));
            QCOMPARE(powerManager->heldCookies(), QSet<uint>{coffee.assertionID()});
            QVERIFY(powerManager->HasInhibit());
        }
        if (holder == Service::login) {
            QCOMPARE(logind->calls(QStringLiteral("Inhibit"))[0].arguments,
                     (QVariantList{QStringLiteral("idle"), QStringLiteral("Zentrova"), reason,
                                   QStringLiteral("block")}));
            // A logind inhibition lasts as long as its descriptor stays open, so open ones are
            // counted here in place of cookies.
            QCOMPARE(logind->openInhibitions(), 1);
        }
        // Services later in the order must not be asked once one has answered. Where the power
        // manager was not offered, its fake never joined the bus and passes trivially.
        if (holder != Service::powerManagement)
            QVERIFY(powerManager->calls().isEmpty());
        if (holder != Service::login)
            QVERIFY(logind->calls().isEmpty());

        // A new duration replaces the run with one inhibition, held by the same service.
        QVERIFY(coffee.start(CoffeeDuration::minutes30));
        QCOMPARE(coffee.inhibitorService(), holder);
        // The replaced run's descriptor may be seen as closed a little later, so the count can
        // pass through 2 before it settles at 1.
        if (holder == Service::login)
            QTRY_COMPARE(logind->openInhibitions(), 1);

        coffee.stop();
        QCOMPARE(coffee.assertionID(), 0u);
        QCOMPARE(coffee.inhibitorService(), Service::none);
        // Checked on all fakes whoever was the holder; those never asked hold nothing from the
        // beginning.
        QTRY_VERIFY(screen->heldCookies().isEmpty());
        QTRY_VERIFY(session->heldCookies().isEmpty());
        QTRY_VERIFY(powerManager->heldCookies().isEmpty());
        QTRY_COMPARE(logind->openInhibitions(), 0);
        for (const RecordingService* service :
             {static_cast<RecordingService*>(screen), static_cast<RecordingService*>(session),
              static_cast<RecordingService*>(powerManager)}) {
            // The release is spelled UnInhibit by the screen saver and power manager but Uninhibit
            // by GNOME, so both are added up. A holder with cookies shows two inhibits, for 15 and
            // 30 minutes, and two releases; the others show 0 and 0. Logind is left out because it
            // has no release call.
            const int released = int(service->calls(QStringLiteral("UnInhibit")).size() +
                                     service->calls(QStringLiteral("Uninhibit")).size());
            // each inhibition it handed out was released once
            QCOMPARE(released, int(service->calls(QStringLiteral("Inhibit")).size()));
        }
    }

    // Depends on an empty bus: a service left behind by an earlier test would let the start
    // succeed.
    void noInhibitorMeansNoStart()
    {
        Laptop laptop(80, true);
        CoffeeManager coffee(environmentFor(laptop));
        QSignalSpy activeSpy(&coffee, &CoffeeManager::isActiveChanged);
        QVERIFY(!coffee.start(CoffeeDuration::minutes30));
        QVERIFY(!coffee.isActive());
        QCOMPARE(coffee.assertionID(), 0u);
        // The guard's message stays empty, as the battery had no part in this refusal; the missing
        // inhibitor is reported through its own flag.
        QCOMPARE(coffee.guardAlertMessage(), QString());
        // The mode must not flicker on and off again while the start fails.
        QCOMPARE(activeSpy.count(), 0);
        // A refusal is never silent: the card and the command line say why, in the language.
        QVERIFY(coffee.inhibitorMissing());
        QCOMPARE(coffee.refusalMessage(AppLanguage::en),
                 QStringLiteral("Keep-awake did not start: no service of this desktop keeps the "
                                "display awake (screen saver, session manager, power manager, "
                                "logind)."));
        QVERIFY(coffee.refusalMessage(AppLanguage::pl)
                    .startsWith(QString::fromUtf8("Czuwanie nie zostało włączone: ")));

        // Once an inhibitor appears, the next start holds it and the reason goes.
        TestServiceHost host(QStringLiteral("services"));
        QVERIFY(host.add(new TestPowerManagement, powerName, powerPath));
        // Created after the refusal, so the single signal counted is the flag going back to false.
        QSignalSpy missingSpy(&coffee, &CoffeeManager::inhibitorMissingChanged);
        QVERIFY(coffee.start(CoffeeDuration::minutes30));
        QVERIFY(!coffee.inhibitorMissing());
        QCOMPARE(missingSpy.count(), 1);
        QCOMPARE(coffee.refusalMessage(AppLanguage::en), QString());
        coffee.stop();
    }

    // Tests both sides of the limit, which is inclusive: 30 at 30 is refused, 31 at 30 starts. A
    // threshold of 0 does not turn the guard off, since 0 <= 0 still refuses.
    void guardAtStart_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QString>("refusal"); // empty: the start goes through
        QTest::newRow("30 at 30") << 30 << 30
                                  << QString::fromUtf8("Bateria: 30% (<= 30%). Podłącz zasilacz.");
        QTest::newRow("31 at 30") << 31 << 30 << QString();
        QTest::newRow("0 at 0") << 0 << 0
                                << QString::fromUtf8("Bateria: 0% (<= 0%). Podłącz zasilacz.");
        QTest::newRow("1 at 0") << 1 << 0 << QString();
    }
    void guardAtStart()
    {
        QFETCH(int, percent);
        QFETCH(int, threshold);
        QFETCH(QString, refusal);
        TestServiceHost host(QStringLiteral("services"));
        auto* screenSaver = new TestScreenSaver;
        QVERIFY(host.add(screenSaver, screenSaverName, screenSaverPath));
        // On battery, because the guard ignores the charge while the adapter is in.
        Laptop laptop(percent, false);
        CoffeeManager coffee(environmentFor(laptop));
        // Has to come before the start, which is where the guard compares the charge with it.
        coffee.setBatterySafetyThreshold(threshold);

        QCOMPARE(coffee.start(CoffeeDuration::minutes15), refusal.isEmpty());
        QCOMPARE(coffee.isActive(), refusal.isEmpty());
        QCOMPARE(coffee.guardAlertMessage(), refusal);
        // Only the introduction follows the language; the guard's own text is Polish even when
        // English is asked for.
        QCOMPARE(coffee.refusalMessage(AppLanguage::en),
                 refusal.isEmpty() ? QString()
                                   : QStringLiteral("Keep-awake did not start: ") + refusal);
        // The guard decides before the bus is used: a refused start sends no Inhibit at all, so
        // there is nothing to release.
        QCOMPARE(screenSaver->calls(QStringLiteral("Inhibit")).size(), refusal.isEmpty() ? 1 : 0);

        if (!refusal.isEmpty()) { // a start that passes the guard clears the old refusal
            // Same charge, adapter in: only the power source changes, so the start passes for that
            // reason alone.
            laptop.set(percent, true);
            QVERIFY(coffee.start(CoffeeDuration::minutes15));
            QCOMPARE(coffee.guardAlertMessage(), QString());
        }
    }

    // A refused start leaves keep-awake off, and the countdown of the run before must not
    // stay on the card.
    void refusedStartClearsTheCountdown_data()
    {
        QTest::addColumn<bool>("byGuard");
        QTest::newRow("battery guard") << true;
        QTest::newRow("no inhibitor any more") << false;
    }
    // Starts a run of 30 minutes, takes away one condition for starting, and starts again. The
    // second start must end the first run too, not leave it counting.
    void refusedStartClearsTheCountdown()
    {
        QFETCH(bool, byGuard);
        auto host = std::make_unique<TestServiceHost>(QStringLiteral("services"));
        QVERIFY(host->add(new TestScreenSaver, screenSaverName, screenSaverPath));
        // On battery, but at 80% well above the limit, so the first start passes and the guard can
        // be tripped later by the charge alone.
        Laptop laptop(80, false);
        CoffeeManager coffee(environmentFor(laptop));
        QVERIFY(coffee.start(CoffeeDuration::minutes30));
        QCOMPARE(coffee.remainingSeconds(), std::optional(1800));

        // 20% is under the default limit of 30%. The other row destroys the host, which takes the
        // screen saver off the bus.
        if (byGuard)
            laptop.set(20, false);
        else
            host.reset();
        // Watches the second start only: the countdown must go from 1800 to none in one signal,
        // with no value in between.
        QSignalSpy remaining(&coffee, &CoffeeManager::remainingSecondsChanged);
        QVERIFY(!coffee.start(CoffeeDuration::minutes30));
        QVERIFY(!coffee.isActive());
        QCOMPARE(coffee.remainingSeconds(), std::nullopt);
        // The property form shows "no countdown" as an invalid QVariant, not as 0.
        QVERIFY(!coffee.remainingSecondsValue().isValid());
        QCOMPARE(remaining.count(), 1);
        QCOMPARE(coffee.statusSubtitle(AppLanguage::en),
                 QStringLiteral("Display sleep enabled (normal)"));
    }

    // Lets the charge fall during a run and checks that the guard ends it with one desktop
    // notification and a released inhibition.
    void guardStopsARunningModeOnce()
    {
        TestServiceHost host(QStringLiteral("services"));
        auto* screenSaver = new TestScreenSaver;
        auto* notifications = new TestNotifications;
        QVERIFY(host.add(screenSaver, screenSaverName, screenSaverPath));
        QVERIFY(host.add(notifications, notificationsName, notificationsPath));
        Laptop laptop(50, false);
        CoffeeManager coffee(environmentFor(laptop, 5ms));

        // An indefinite run has no countdown to end it, so when it goes off the guard must have
        // done it.
        QVERIFY(coffee.start(CoffeeDuration::indefinite));
        // From 50% to 12%, past the default limit of 30%; the next tick should notice.
        laptop.set(12, false);
        QTRY_VERIFY(!coffee.isActive());
        // This message belongs to refused starts; a run that is cut short is announced by the
        // notification instead.
        QCOMPARE(coffee.guardAlertMessage(), QString());
        QTRY_COMPARE(notifications->calls(QStringLiteral("Notify")).size(), 1);
        // 50 ms is time for about ten ticks of 5 ms, enough for a repeated notification to show
        // up.
        QTest::qWait(50); // further ticks find the mode off and send nothing more
        const auto notify = notifications->calls(QStringLiteral("Notify"));
        QCOMPARE(notify.size(), 1);
        QCOMPARE(notify[0].arguments.at(2).toString(),
                 QString::fromUtf8("☕️ Zentrova: Coffee Mode"));
        QCOMPARE(notify[0].arguments.at(3).toString(),
                 QString::fromUtf8("Ochrona baterii: wyłączono czuwanie (bateria spadła do 12%). "
                                   "Ekran może teraz zasnąć."));
        QTRY_VERIFY(screenSaver->heldCookies().isEmpty());
    }

    // 900 right after the start, 899 after the first tick, off at the 900th without a 0.
    void countdownEndsWithoutPublishingZero()
    {
        TestServiceHost host(QStringLiteral("services"));
        QVERIFY(host.add(new TestScreenSaver, screenSaverName, screenSaverPath));
        Laptop laptop(80, true);
        CoffeeManager coffee(environmentFor(laptop, 1ms));
        // The 900 is published during this call, before the recording below is connected, so it is
        // not in the list.
        QVERIFY(coffee.start(CoffeeDuration::minutes15));
        QCOMPARE(coffee.formattedRemaining(AppLanguage::en), QStringLiteral("15:00"));

        QList<QVariant> published;
        // Stores the value current at each signal, so a 0 shown even briefly would be caught.
        connect(&coffee, &CoffeeManager::remainingSecondsChanged, this,
                [&] { published.append(coffee.remainingSecondsValue()); });
        // 900 ticks of 1 ms need about a second at best; the long timeout leaves room for a loaded
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(!coffee.isActive(), 20000);
        // Indexes 0 to 898 hold 899 down to 1, and index 899 holds the invalid value sent at the
        // stop: 900 entries.
        QCOMPARE(published.size(), 900); // 899 … 1, then none when it stops
        QCOMPARE(published.first(), QVariant(899));
        QCOMPARE(published.at(898), QVariant(1));
        QVERIFY(!published.last().isValid());
        // Running out keeps the chosen duration, just as a stop by hand does.
        QCOMPARE(coffee.currentDuration(), CoffeeDuration::minutes15);
        QCOMPARE(coffee.assertionID(), 0u);
    }

    // Goes through AppState: the toggle must reach the menu bar text and the status message, for a
    // start, a stop and a refusal.
    void storeShowsTheCupAndTheOutcome()
    {
        TestServiceHost host(QStringLiteral("services"));
        QVERIFY(host.add(new TestScreenSaver, screenSaverName, screenSaverPath));
        Laptop laptop(80, true);
        CoffeeManager coffee(environmentFor(laptop));
        // Holds a pointer to the manager, which is declared earlier and so outlives it.
        AppState state({TESTS_DIR "/telemetry/fixtures/laptop-16g", &coffee});
        state.setLanguage(AppLanguage::en); // whatever an earlier run stored
        QSignalSpy changed(&state, &AppState::changed);

        state.toggleCoffee(CoffeeDuration::minutes30);
        QVERIFY(state.menuBarText().startsWith(QString::fromUtf8("☕️ ⚡ ")));
        QCOMPARE(state.statusMessage(), QStringLiteral("Coffee Mode Active (Display Awake)"));
        QVERIFY(changed.count() >= 2); // the cup and the message, without waiting for a tick

        // Switched during the run, to show that the message of the stop takes the language set at
        // that moment.
        state.setLanguage(AppLanguage::pl);
        // The same call as before, but with the mode on it stops the run; only the cup leaves the
        // menu bar text.
        state.toggleCoffee(CoffeeDuration::minutes30);
        QVERIFY(state.menuBarText().startsWith(QString::fromUtf8("⚡ ")));
        QCOMPARE(state.statusMessage(), QString::fromUtf8("Tryb Kawki Wyłączony"));
        // The message goes away by itself after a while. Waiting for that also ensures that the
        // next text comes from the refused toggle.
        QTRY_COMPARE_WITH_TIMEOUT(state.statusMessage(), QString(), 20000);

        laptop.set(20, false); // refused by the guard: its own (Polish) text
        state.setLanguage(AppLanguage::en);
        state.toggleCoffee(CoffeeDuration::minutes30);
        // 20 <= 30 with the default limit. The guard's text appears here as it is, without the
        // introduction that refusalMessage adds.
        QCOMPARE(state.statusMessage(),
                 QString::fromUtf8("Bateria: 20% (<= 30%). Podłącz zasilacz."));
    }
};

// Makes a main with a QCoreApplication, so the tests need no display. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCoffee)
#include "tst_coffee.moc"
