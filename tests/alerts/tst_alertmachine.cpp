/*
 * Checks alert timing by running timed samples through an AlertMachine and comparing a readable
 * trace of its transitions with the expected one. Helper functions build the sample lists, and
 * condition() turns each figure into an AlertCondition through AlertRules, so levels and hold
 * times are tested together. Time comes only from the samples, so ten minutes pass without
 * waiting. Separate tests cover the Alerts set, whose switches drop firing state, and the wording
 * of AlertMessages in English and Polish.
 */
#include "AlertMessages.h"
#include "AlertRule.h"
#include "Alerts.h"
#include "MenuBarText.h"

#include <QTest>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One timed sample for a kind: a figure (RAM %, swap GB, free disk GB of `diskTotalGB`, or
// 1/0 for a poll that answered or failed), nothing for a reading that could not be taken, or
// a reset (the watched server changed).
struct Sample {
    qint64 atMs = 0;
    std::optional<double> value;
    // Takes precedence over value: the test loop resets the machine and skips to the next sample
    // without feeding anything.
    bool reset = false;
};
using Samples = QList<Sample>;

// At 200 GB the two disk levels lie apart: 5 GB is 2.5 % and 5 % is 10 GB, so a row can meet one
// without the other.
constexpr double diskTotalGB = 200;

// Samples every `stepS` seconds from `fromS` up to and including `toS`.
Samples steady(int fromS, int toS, int stepS, double value)
{
    // Both ends count: steady(0, 32, 4, 89) gives nine samples spanning 32 s, and equal ends give
    // exactly one.
    Samples samples;
    for (int s = fromS; s <= toS; s += stepS)
        samples.append({qint64(s) * 1000, value});
    return samples;
}

// The same, flipping between two figures at each sample.
Samples swinging(int fromS, int toS, int stepS, double first, double second)
{
    Samples samples;
    // The first figure falls on fromS itself, so swinging(36, 636, 4, 87, 89) gives 87 at 36 s and
    // 89 at 40 s.
    bool odd = false;
    for (int s = fromS; s <= toS; s += stepS, odd = !odd)
        samples.append({qint64(s) * 1000, odd ? second : first});
    return samples;
}

// Not the same as a figure of 0, which stands for a failed poll or a disk with nothing free.
Samples unread(int atS)
{
    return {{qint64(atS) * 1000, std::nullopt}};
}

Samples resetAt(int atS)
{
    return {{qint64(atS) * 1000, std::nullopt, true}};
}

// Maps a sample's figure to what the machine is fed. An empty value is passed on to the kind's
// rule instead of being answered here, so the unread rows exercise the rules' own handling.
AlertCondition condition(AlertKind kind, const std::optional<double>& value)
{
    switch (kind) {
    case AlertKind::memoryCritical: {
        if (!value)
            return AlertRules::memory(std::nullopt);
        // Goes through the menu bar's verdict instead of a level written here, so these rows also
        // fail if that verdict moves. Only the RAM figure is set; the other fields keep their
        // defaults.
        LocalStats stats;
        stats.ramPercent = *value;
        return AlertRules::memory(MenuBar::verdictLevel(stats) == VerdictLevel::critical);
    }
    case AlertKind::swapHeavy:
        return AlertRules::swap(value);
    case AlertKind::diskLow:
        // Free and total go empty together, as for a volume that gave no figures at all.
        return AlertRules::disk(value, value ? std::optional(diskTotalGB) : std::nullopt);
    case AlertKind::serverDown:
        return AlertRules::server(value ? std::optional(*value != 0) : std::nullopt);
    }
    // Reached only by a value outside the four cases, since each of them returns.
    return AlertCondition::unknown;
}

// "fired 32s told, held 32s": what happened, when, whether the user was told, and for how long
// the bad condition had lasted.
QString describe(qint64 atMs, const AlertTransition& transition)
{
    // Chained arg() calls fill the lowest remaining marker first, so their order must follow the
    // numbering. Dividing by 1000 drops milliseconds, which loses nothing for samples at whole
    // seconds.
    return QStringLiteral("%1 %2s %3, held %4s")
        .arg(transition.type == AlertTransition::Type::fired ? QStringLiteral("fired")
                                                             : QStringLiteral("cleared"))
        .arg(atMs / 1000)
        .arg(transition.notify ? QStringLiteral("told") : QStringLiteral("silent"))
        .arg(transition.lastedMs / 1000);
}

} // namespace

// Lets the test tables carry these types through addColumn() and QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(AlertKind)
Q_DECLARE_METATYPE(Samples)
Q_DECLARE_METATYPE(AlertMessages::Text)

// The alerts' rules as built, one table of timed samples per case: an alert fires once when
// its condition has held, clears once when the other has, never flaps in between, and a
// reading that could not be taken changes nothing.
class TestAlertMachine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transitions_data()
    {
        // Each row must stream its values in this column order and with exactly these types;
        // QFETCH then finds them by name.
        QTest::addColumn<AlertKind>("kind");
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<QStringList>("expected");

        const auto memory = AlertKind::memoryCritical;
        const auto swap = AlertKind::swapHeavy;
        const auto disk = AlertKind::diskLow;
        const auto server = AlertKind::serverDown;

        // Samples come every 4 s, so the 30 s hold is first met at 32 s. Afterwards each 89 breaks
        // the run towards clearing, so the machine stays firing to the end and has nothing more to
        // report.
        QTest::newRow("memory: critical for 32 s, then swinging 87-89 % for 10 min: one alert")
            << memory << steady(0, 32, 4, 89) + swinging(36, 636, 4, 87, 89)
            << QStringList{u"fired 32s told, held 32s"_s};
        QTest::newRow("memory: swinging 87-89 % from the start never holds 30 s")
            << memory << swinging(0, 600, 4, 89, 87) << QStringList{};
        // The run from 0 to 28 s is ended by the 50 % sample at 32 s, the very sample that would
        // have completed it.
        QTest::newRow("memory: 28 s critical is not yet 30 s")
            << memory << steady(0, 28, 4, 89) + steady(32, 60, 4, 50) << QStringList{};
        QTest::newRow("memory: exactly 88 % is not critical")
            << memory << steady(0, 120, 4, 88) << QStringList{};
        // The run still counts from 0 s, so it fires at 32 s as if the sample at 28 s had been
        // critical.
        QTest::newRow("memory: an unread sample inside the 30 s changes nothing")
            << memory << steady(0, 24, 4, 89) + unread(28) + steady(32, 40, 4, 89)
            << QStringList{u"fired 32s told, held 32s"_s};
        QTest::newRow("memory: unread samples only never fire")
            << memory << unread(0) + unread(40) + unread(80) << QStringList{};
        // The clearing run goes from 36 to 96 s, but "held" counts from the first bad sample at 0
        // s, hence 96 s. The second episode counts afresh from 100 s.
        QTest::newRow("memory: clears after 60 s elevated, fires again at once when it returns")
            << memory << steady(0, 32, 4, 89) + steady(36, 96, 4, 80) + steady(100, 132, 4, 95)
            << QStringList{u"fired 32s told, held 32s"_s, u"cleared 96s told, held 96s"_s,
                           u"fired 132s told, held 32s"_s};
        // The calm run from 36 to 92 s falls 4 s short. The alert is therefore still firing when
        // 89 % returns, and 104 more seconds of it cannot fire again.
        QTest::newRow("memory: 56 s optimal is not yet 60 s: no clearing")
            << memory << steady(0, 32, 4, 89) + steady(36, 92, 4, 40) + steady(96, 200, 4, 89)
            << QStringList{u"fired 32s told, held 32s"_s};
        QTest::newRow("memory: an unread sample inside the 60 s does not break the clearing")
            << memory
            << steady(0, 32, 4, 89) + steady(36, 60, 4, 40) + unread(64) + steady(68, 96, 4, 40)
            << QStringList{u"fired 32s told, held 32s"_s, u"cleared 96s told, held 96s"_s};

        // Samples at 1.2 GB neither clear the alert nor start the clearing run, which begins at
        // 368 s and ends at 428 s.
        QTest::newRow("swap: above 1.5 GB for 60 s fires; between the levels holds; "
                      "below 1.0 GB for 60 s clears")
            << swap << steady(0, 60, 4, 1.6) + steady(64, 364, 4, 1.2) + steady(368, 428, 4, 0.8)
            << QStringList{u"fired 60s told, held 60s"_s, u"cleared 428s told, held 428s"_s};
        // Two runs of 56 s, from 0 and from 64 s, are not added up: the single 1.2 GB sample at 60
        // s restarts the count.
        QTest::newRow("swap: the band between the levels breaks the run to firing")
            << swap << steady(0, 56, 4, 1.6) + steady(60, 60, 4, 1.2) + steady(64, 120, 4, 1.6)
            << QStringList{};
        QTest::newRow("swap: exactly 1.5 GB is not above it")
            << swap << steady(0, 200, 4, 1.5) << QStringList{};

        // Of 200 GB, 4 GB is 2 %, 12 GB is 6 % and 20 GB is 10 %. Clearing takes its own 60 s,
        // from 304 to 364 s.
        QTest::newRow("disk: under 5 GB free for 60 s fires; 6 % holds; over 7 % clears")
            << disk << steady(0, 60, 4, 4) + steady(64, 300, 4, 12) + steady(304, 364, 4, 20)
            << QStringList{u"fired 60s told, held 60s"_s, u"cleared 364s told, held 364s"_s};
        // 9.5 GB of 200 is 4.75 %, so the percentage alone makes this bad.
        QTest::newRow("disk: under 5 % free fires though more than 5 GB are free")
            << disk << steady(0, 60, 4, 9.5) << QStringList{u"fired 60s told, held 60s"_s};
        QTest::newRow("disk: a volume that could not be read is not a full disk")
            << disk << unread(0) + unread(60) + unread(120) << QStringList{};

        // The answer at 50 s starts the count again, so neither pair of failures reaches three.
        QTest::newRow("server: two failures and an answer: nothing")
            << server << steady(0, 25, 25, 0) + steady(50, 50, 25, 1) + steady(75, 100, 25, 0)
            << QStringList{};
        // Polls at 0, 25 and 50 s make three failures. Clearing needs no hold: the answer at 200 s
        // is enough.
        QTest::newRow("server: three failed polls: one down; the first answer: one back")
            << server << steady(0, 175, 25, 0) + steady(200, 250, 25, 1)
            << QStringList{u"fired 50s told, held 50s"_s, u"cleared 200s told, held 200s"_s};
        // The reset drops the firing state without a transition but keeps the time of the last
        // notice. Firing at 125 s, only 75 s after that notice, is silent, and so is its clearing.
        // That real clearing ends the gap, so the firing at 225 s is told.
        QTest::newRow("server: a new server is watched: no back for the old one, the gap holds")
            << server
            << steady(0, 50, 25, 0) + resetAt(60) + steady(75, 125, 25, 0) +
                   steady(150, 150, 25, 1) + steady(175, 225, 25, 0)
            << QStringList{u"fired 50s told, held 50s"_s, u"fired 125s silent, held 50s"_s,
                           u"cleared 150s silent, held 75s"_s, u"fired 225s told, held 50s"_s};
        // The notice at 50 s is 625 s old by 675 s, past the ten minutes.
        QTest::newRow("server: after a reset, firing again 10 min later is told")
            << server << steady(0, 50, 25, 0) + resetAt(60) + steady(625, 675, 25, 0)
            << QStringList{u"fired 50s told, held 50s"_s, u"fired 675s told, held 50s"_s};
    }
    void transitions()
    {
        QFETCH(AlertKind, kind);
        QFETCH(Samples, samples);
        QFETCH(QStringList, expected);

        // A fresh machine for each row, so no run or notice time carries over from the row before.
        AlertMachine machine(AlertRules::defaultRule(kind));
        QStringList happened;
        for (const Sample& sample : samples) {
            if (sample.reset) {
                machine.reset();
                QVERIFY(!machine.firing());
                continue;
            }
            const bool wasFiring = machine.firing();
            const std::optional<AlertTransition> transition =
                machine.feed(condition(kind, sample.value), sample.atMs);
            if (transition)
                happened.append(describe(sample.atMs, *transition));
            // The firing state may flip only together with a reported transition, and must flip
            // whenever one is reported.
            QCOMPARE(machine.firing(), transition ? !wasFiring : wasFiring);
        }
        QCOMPARE(happened, expected);
    }

    // The set of four: defaults, and a switch that turns a firing alert off forgets it.
    void switchesAndDefaults()
    {
        Alerts alerts;
        QVERIFY(alerts.enabled(AlertKind::memoryCritical));
        QVERIFY(!alerts.enabled(AlertKind::swapHeavy));
        QVERIFY(alerts.enabled(AlertKind::diskLow));
        QVERIFY(alerts.enabled(AlertKind::serverDown));

        // Swap is off: its samples are not taken.
        for (int s = 0; s <= 120; s += 4)
            QVERIFY(!alerts.feed(AlertKind::swapHeavy, AlertCondition::bad, s * 1000));
        // 120 s of bad samples is twice what swap needs to fire, so only the switch can explain
        // the empty list.
        QVERIFY(alerts.firingKinds().isEmpty());

        // Failures at 0, 25 and 50 s, just enough to fire. The cast discards the returned
        // transition on purpose; the state is checked below.
        for (int poll = 0; poll < 3; ++poll)
            (void)alerts.feed(AlertKind::serverDown, AlertCondition::bad, poll * 25000);
        QCOMPARE(alerts.firingKinds(), QList<AlertKind>{AlertKind::serverDown});
        QVERIFY(alerts.setEnabled(AlertKind::serverDown, false));
        // setEnabled() returns whether the switch changed, so repeating the same value gives
        // false.
        QVERIFY(!alerts.setEnabled(AlertKind::serverDown, false));
        QVERIFY(alerts.firingKinds().isEmpty());
        QVERIFY(alerts.setEnabled(AlertKind::serverDown, true));
        QVERIFY(!alerts.firing(AlertKind::serverDown));
        // Back on, it starts from nothing: one more failure is not three.
        QVERIFY(!alerts.feed(AlertKind::serverDown, AlertCondition::bad, 100000));
    }

    void messages_data()
    {
        QTest::addColumn<AlertMessages::Text>("text");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        // Leftover seconds are dropped, not rounded: 12 min 59 s reads as 12 min.
        QTest::newRow("back, EN") << AlertMessages::serverBack(u"web-1"_s, 12 * 60000 + 59000,
                                                               AppLanguage::en)
                                  << u"web-1 is back after 12 min"_s << u""_s;
        QTest::newRow("back, PL") << AlertMessages::serverBack(u"web-1"_s, 40000, AppLanguage::pl)
                                  << u"web-1 znów działa po 40 s"_s << u""_s;
        QTest::newRow("back after hours")
            << AlertMessages::serverBack(u"db"_s, (3 * 60 + 5) * 60000, AppLanguage::en)
            << u"db is back after 3 h 5 min"_s << u""_s;
        QTest::newRow("down carries the failure")
            << AlertMessages::serverDown(u"web-1"_s, u"Wrong password or username."_s,
                                         AppLanguage::en)
            << u"web-1 is down"_s << u"Wrong password or username."_s;
        // The RAM percentage is cut, so 93.7 shows as 93 and not 94, while swap keeps two
        // decimals.
        QTest::newRow("memory, PL") << AlertMessages::memoryCritical(93.7, 1.254, AppLanguage::pl)
                                    << u"Krytyczny stan pamięci"_s
                                    << u"RAM 93% \u2022 Swap 1.25 GB. Zamknij ciężkie aplikacje "_s
                                       u"lub wyczyść cache."_s;
        // Free space is rounded to one decimal, 4.26 to 4.3, and 4.26 of 200 is 2.13 %, shown as 2
        // %.
        QTest::newRow("disk, EN") << AlertMessages::diskLow(4.26, 200, AppLanguage::en)
                                  << u"Low disk space"_s << u"4.3 GB free on / (2%)."_s;
    }
    void messages()
    {
        QFETCH(AlertMessages::Text, text);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QCOMPARE(text.summary, summary);
        QCOMPARE(text.body, body);
    }
};

// Runs with a core application only, so no display is needed. The moc file included below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAlertMachine)
#include "tst_alertmachine.moc"
