/*
 * Checks how supply directories become a PowerTelemetry, when BatteryGuard trips on one, and which
 * durations and texts the awake mode offers. A table-driven slot has a _data partner: Qt Test runs
 * the partner first to fill the rows, then runs the slot once per row, and columns are fetched by
 * name. The reader takes its root directory as an argument, so the rows can use fixture trees or a
 * temporary directory instead of the machine's own supplies. An int column can't hold an absent
 * value, so several tables write -1 for it and the slot turns that into nullopt.
 */
#include "CoffeeDuration.h"
#include "PowerTelemetry.h"
#include "linux/PowerSupplyReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Qt Test finds the functions through the meta-object, so a new test must be a private slot here.
// A slot ending in _data is not run as a test of its own.
class TestPower : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readings_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<bool>("pluggedIn");
        QTest::addColumn<int>("percent"); // -1: no charge known
        QTest::addColumn<bool>("charging");
        QTest::newRow("energy_*, on battery: 99 not 100")
            << "laptop-energy" << false << 99 << false;
        QTest::newRow("charge_*, on battery") << "laptop-charge" << false << 30 << false;
        QTest::newRow("capacity only") << "laptop-capacity" << false << 42 << false;
        QTest::newRow("AC online, charging") << "laptop-ac" << true << 55 << true;
        // An unusable full value removes the charge but not the battery: the machine still counts
        // as running on battery, so pluggedIn stays false.
        QTest::newRow("full of 0: no charge") << "laptop-max0" << false << -1 << false;
        // Without a system battery the machine is taken to be on mains. This row, the mouse-only
        // row and the missing directory expect the same result, so a failed lookup can't look like
        // an empty battery.
        QTest::newRow("desktop without supplies") << "desktop-none" << true << -1 << false;
        QTest::newRow("only a mouse battery") << "mouse-only" << true << -1 << false;
        QTest::newRow("mouse battery skipped") << "mouse-and-laptop" << false << 64 << false;
        QTest::newRow("no tree at all") << "does-not-exist" << true << -1 << false;
    }
    void readings()
    {
        QFETCH(QString, tree);
        QFETCH(int, percent);
        // The tree name is appended to a directory fixed at build time. The reader must cope with
        // a path that doesn't exist, as the last row passes one.
        const PowerTelemetry power =
            getSystemPowerTelemetry(QStringLiteral(FIXTURE_DIR "/") + tree);
        QTEST(power.isPluggedIn, "pluggedIn");
        // Both branches have to yield the same optional type, which is why the number is wrapped
        // explicitly. A row with -1 thus demands an absent charge, not a charge of -1.
        QCOMPARE(power.batteryPercentage, percent < 0 ? std::nullopt : std::optional(percent));
        QTEST(power.isCharging, "charging");
    }

    // Worn or confused batteries report figures out of range; the charge stays within 0–100
    // and never overflows on the way.
    void chargeIsClamped_data()
    {
        QTest::addColumn<QByteArrayList>("attributes"); // name=value of BAT0
        QTest::addColumn<int>("percent");
        QTest::newRow("capacity -5") << QByteArrayList{"capacity=-5"} << 0;
        QTest::newRow("capacity 104") << QByteArrayList{"capacity=104"} << 100;
        QTest::newRow("capacity 100") << QByteArrayList{"capacity=100"} << 100;
        // 3100 of 3000 is about 103%, which must come out as 100.
        QTest::newRow("now above full")
            << QByteArrayList{"charge_now=3100", "charge_full=3000"} << 100;
        // The quotient alone is 9000000000000000, far above what an int holds. Limiting the value
        // only after narrowing it to int could give a wrapped number instead of 100.
        QTest::newRow("now / full beyond INT_MAX")
            << QByteArrayList{"energy_now=9000000000000000", "energy_full=1"} << 100;
        QTest::newRow("negative now") << QByteArrayList{"energy_now=-20", "energy_full=1000"} << 0;
        QTest::newRow("capacity beyond INT_MAX") << QByteArrayList{"capacity=99999999999"} << 100;
    }
    void chargeIsClamped()
    {
        // QFETCH makes a local copy, so the two attributes appended below don't pile up in the
        // row's own data.
        QFETCH(QByteArrayList, attributes);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("BAT0")));
        // These two make BAT0 a discharging battery, so a row needs to name only the charge
        // figures it is about.
        attributes.append("type=Battery");
        attributes.append("status=Discharging");
        for (const QByteArray& attribute : attributes) {
            // Splits at the first equals sign: "capacity=104" gives a file named capacity that
            // holds 104 and a line break, like an attribute in sysfs. Each entry must contain the
            // sign.
            const qsizetype equals = attribute.indexOf('=');
            // Declared inside the loop so that its destructor flushes and closes the file before
            // the reader opens the tree.
            QFile file(root.filePath(QStringLiteral("BAT0/") +
                                     QString::fromLatin1(attribute.left(equals))));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(attribute.mid(equals + 1) + '\n');
        }
        const PowerTelemetry power = getSystemPowerTelemetry(root.path());
        QVERIFY(!power.isPluggedIn);
        // No row expects -1, so a charge that is wrongly absent fails the comparison instead of
        // passing as 0.
        QTEST(power.batteryPercentage.value_or(-1), "percent");
    }

    // The limit is inclusive: 30 at 30 trips, 31 at 30 doesn't. Mains power overrides a low
    // charge, and an unknown charge doesn't trip the guard.
    void guard_data()
    {
        QTest::addColumn<bool>("pluggedIn");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("trips");
        QTest::newRow("30 at 30") << false << 30 << 30 << true;
        QTest::newRow("31 at 30") << false << 31 << 30 << false;
        QTest::newRow("0 at 0") << false << 0 << 0 << true;
        QTest::newRow("1 at 0") << false << 1 << 0 << false;
        QTest::newRow("mains at 5") << true << 5 << 30 << false;
        QTest::newRow("no charge known") << false << -1 << 30 << false;
    }
    void guard()
    {
        QFETCH(bool, pluggedIn);
        QFETCH(int, percent);
        QFETCH(int, threshold);
        // The members are filled by position: plugged in, charge, charging. Reordering the struct
        // would change what this line means.
        PowerTelemetry power{pluggedIn, percent < 0 ? std::nullopt : std::optional(percent), false};
        QTEST(BatteryGuard::trips(power, threshold), "trips");
    }

    // The first argument of alertMessage is the current charge and the second the threshold; 25
    // and 30 differ so that swapping them shows up. fromUtf8 is needed for the Polish letters and
    // the emoji.
    void guardTexts()
    {
        QCOMPARE(BatteryGuard::alertMessage(25, 30),
                 QString::fromUtf8("Bateria: 25% (<= 30%). Podłącz zasilacz."));
        QCOMPARE(BatteryGuard::notificationBody(12),
                 QString::fromUtf8("Ochrona baterii: wyłączono czuwanie (bateria spadła do 12%). "
                                   "Ekran może teraz zasnąć."));
        QCOMPARE(BatteryGuard::notificationTitle,
                 QString::fromUtf8("☕️ Zentrova: Coffee Mode"));
    }

    void durations_data()
    {
        // A seconds value of 0 stands for a duration without an end.
        QTest::addColumn<CoffeeDuration>("duration");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("polish");
        // The raw value doubles as the row name, so it must be unique. The int sits between the
        // strings in the same order as the columns above, because the stream fills them by
        // position.
        auto row = [](CoffeeDuration d, const char* raw, int s, const char* badge, const char* en,
                      const char* pl) {
            QTest::newRow(raw) << d << QString::fromUtf8(raw) << s << QString::fromUtf8(badge)
                               << QString::fromUtf8(en) << QString::fromUtf8(pl);
        };
        row(CoffeeDuration::indefinite, "indefinite", 0, "∞", "Indefinite (Until toggled off)",
            "Bez limitu (Do wyłączenia)");
        row(CoffeeDuration::minutes15, "15m", 900, "15m", "15 Minutes (Espresso)",
            "15 Minut (Espresso)");
        row(CoffeeDuration::minutes30, "30m", 1800, "30m", "30 Minutes", "30 Minut");
        row(CoffeeDuration::minutes60, "1h", 3600, "1h", "1 Hour", "1 Godzina");
        row(CoffeeDuration::minutes120, "2h", 7200, "2h", "2 Hours", "2 Godziny");
    }
    void durations()
    {
        QFETCH(CoffeeDuration, duration);
        QFETCH(QString, raw);
        QFETCH(int, seconds);
        QCOMPARE(CoffeeDurations::rawValue(duration), raw);
        // Together with the line before, this proves that the raw value survives a round trip.
        QCOMPARE(CoffeeDurations::fromRawValue(raw), std::optional(duration));
        QCOMPARE(CoffeeDurations::seconds(duration).value_or(0), seconds);
        QTEST(CoffeeDurations::shortBadge(duration), "badge");
        QTEST(CoffeeDurations::title(duration, AppLanguage::en), "english");
        QTEST(CoffeeDurations::title(duration, AppLanguage::pl), "polish");
        // The enumerator's number has to be its index in allCases, so a duration inserted in one
        // place must be inserted at the same place in the other.
        QCOMPARE(CoffeeDurations::allCases[size_t(duration)], duration);
    }

    // Matching is by exact spelling: an upper-case unit is refused, and "60m" is not another way
    // to write "1h".
    void unknownDurations()
    {
        for (const char* raw : {"15M", "off", "", "60m"})
            QCOMPARE(CoffeeDurations::fromRawValue(QString::fromLatin1(raw)), std::nullopt);
    }

    void countdownTexts_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("seconds"); // -1: no end
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("subtitleEn");
        QTest::addColumn<QString>("subtitlePl");
        auto row = [](const char* name, bool active, int s, int t, const char* rem, const char* en,
                      const char* pl) {
            QTest::newRow(name) << active << s << t << QString::fromUtf8(rem)
                                << QString::fromUtf8(en) << QString::fromUtf8(pl);
        };
        // One call shows 900 s as 15:00 in both the remaining time and the subtitle; the formats
        // part ways for long countdowns.
        row("15 minutes", true, 900, 30, "15:00", "Display awake for 15:00 (Guard: 30%)",
            "Ekran nie zaśnie przez 15:00 (Ochrona: 30%)");
        row("after one tick", true, 899, 30, "14:59", "Display awake for 14:59 (Guard: 30%)",
            "Ekran nie zaśnie przez 14:59 (Ochrona: 30%)");
        row("600 s", true, 600, 30, "10:00", "Display awake for 10:00 (Guard: 30%)",
            "Ekran nie zaśnie przez 10:00 (Ochrona: 30%)");
        // The short text switches to hours and minutes, while the subtitle keeps counting minutes
        // past 60: 7200 / 60 gives 120:00.
        row("two hours", true, 7200, 30, "2h 00m", "Display awake for 120:00 (Guard: 30%)",
            "Ekran nie zaśnie przez 120:00 (Ochrona: 30%)");
        // 7199 s is 1 h, 59 min and 59 s. The short text drops the seconds instead of rounding up
        // to 2h, and the subtitle keeps them as 119:59.
        row("7199 s", true, 7199, 15, "1h 59m", "Display awake for 119:59 (Guard: 15%)",
            "Ekran nie zaśnie przez 119:59 (Ochrona: 15%)");
        row("indefinite", true, -1, 30, "Awake (Infinite)",
            "Display & system awake (∞) (Guard: 30%)",
            "Ekran i system nie zasną (∞) (Ochrona: 30%)");
        // When inactive, the subtitle leaves out both time and threshold. The remaining text isn't
        // told about the state, so it still reads as endless.
        row("idle", false, -1, 30, "Awake (Infinite)", "Display sleep enabled (normal)",
            "Uśpienie ekranu aktywne");
    }
    void countdownTexts()
    {
        QFETCH(bool, active);
        QFETCH(int, seconds);
        QFETCH(int, threshold);
        const std::optional<int> s = seconds < 0 ? std::nullopt : std::optional(seconds);
        // Only the English form of the remaining time is checked, whereas the subtitle is compared
        // in both languages.
        QTEST(CoffeeText::remaining(s, AppLanguage::en), "remaining");
        QTEST(CoffeeText::subtitle(active, s, threshold, AppLanguage::en), "subtitleEn");
        QTEST(CoffeeText::subtitle(active, s, threshold, AppLanguage::pl), "subtitlePl");
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// after the class because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestPower)
#include "tst_power.moc"
