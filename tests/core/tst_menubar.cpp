/*
 * Checks the status line built from local memory, swap and disk figures, the verdict level that
 * picks its icon, and the number formatting underneath. Test tables come from the functions ending
 * in _data, which Qt Test runs before the slot of the same name, once per slot, with one pass of
 * the slot for each row. The Polish locale set at the start is process-wide, so the later slots
 * run under it and their expected strings with a decimal point double as locale checks.
 */
#include "L10n.h"
#include "MenuBarText.h"
#include "NumberFormat.h"

#include <QLocale>
#include <QTest>
#include <clocale>
#include <limits>

namespace {

// All five arguments are doubles, so swapped ones still compile. The percentage is passed in
// rather than worked out from used and total, which lets a row sit exactly on a limit.
LocalStats statsOf(double usedRam, double totalRam, double percent, double swap, double disk)
{
    LocalStats s;
    s.usedRamGB = usedRam;
    s.totalRamGB = totalRam;
    s.ramPercent = percent;
    s.usedSwapGB = swap;
    s.freeDiskGB = disk;
    return s;
}

} // namespace

class TestMenuBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Numbers must keep their point under a locale whose decimal separator is a comma.
    void initTestCase()
    {
        // The C library and Qt keep separate default locales, so both are switched. A failure here
        // stops the whole run, as Qt Test skips the test slots when initTestCase fails.
        QVERIFY2(std::setlocale(LC_ALL, "pl_PL.UTF-8"), "the pl_PL.UTF-8 locale is not installed");
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        // Proves that the comma is really in force; otherwise the later checks for a point could
        // pass without testing anything.
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
    }

    // The rows pin both sides of the limits: a value on a limit keeps the milder level, so 88.0 %
    // is elevated and 88.01 % critical, and swap of 1.5 is elevated and 1.6 critical.
    void line_data()
    {
        QTest::addColumn<LocalStats>("stats");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("keepAwake");
        QTest::addColumn<QString>("server"); // "" none, "+name" online, "-name" offline
        QTest::addColumn<VerdictLevel>("level");
        QTest::addColumn<QString>("expected");

        // Values are streamed in the order of the columns above, and each must have its column's
        // type.
        auto row = [](const char* name, LocalStats s, bool compact, bool awake, const char* server,
                      VerdictLevel level, const char* expected) {
            QTest::newRow(name) << s << compact << awake << QString::fromUtf8(server) << level
                                << QString::fromUtf8(expected);
        };
        row("normal, optimal", statsOf(10.2, 16.0, 63.75, 0.0, 234.7), false, false, "",
            VerdictLevel::optimal, "🟢 10.2/16G | 💾 234G | 🔄 0.0G");
        row("compact, awake, elevated, online server", statsOf(13.0, 16.0, 81.3, 0.6, 100), true,
            true, "+web", VerdictLevel::elevated, "☕️ ⚡ 81% | 🔄 0.6G | 🟢 web");
        row("75.0 % no swap", statsOf(12.0, 16.0, 75.0, 0.0, 50), false, false, "",
            VerdictLevel::optimal, "🟢 12.0/16G | 💾 50G | 🔄 0.0G");
        row("88.0 % no swap", statsOf(14.08, 16.0, 88.0, 0.0, 50), false, false, "",
            VerdictLevel::elevated, "⚡ 14.1/16G | 💾 50G | 🔄 0.0G");
        // The level comes from the unrounded figure: the line reads 88%, yet the icon is already
        // the critical one.
        row("88.01 % is critical", statsOf(14.1, 16.0, 88.01, 0.0, 50), true, false, "",
            VerdictLevel::critical, "🔥 88% | 🔄 0.0G");
        row("swap 0.5 stays optimal", statsOf(1.6, 16.0, 10.0, 0.5, 50), true, false, "",
            VerdictLevel::optimal, "🟢 10% | 🔄 0.5G");
        row("swap 0.6 elevated", statsOf(1.6, 16.0, 10.0, 0.6, 50), true, false, "",
            VerdictLevel::elevated, "⚡ 10% | 🔄 0.6G");
        row("swap 1.5 still elevated", statsOf(1.6, 16.0, 10.0, 1.5, 50), true, false, "",
            VerdictLevel::elevated, "⚡ 10% | 🔄 1.5G");
        row("swap 1.6 critical", statsOf(1.6, 16.0, 10.0, 1.6, 50), true, false, "",
            VerdictLevel::critical, "🔥 10% | 🔄 1.6G");
        // Used memory is rounded to one decimal (7.96 gives 8.0), while total and disk are cut
        // (15.99 gives 15, 99.99 gives 99).
        row("total 15.99 truncates", statsOf(7.96, 15.99, 49.8, 0.04, 99.99), false, false, "",
            VerdictLevel::optimal, "🟢 8.0/15G | 💾 99G | 🔄 0.0G");
        // A lone "-" is still a server, so the badge appears and the line ends in a space.
        row("offline server with empty name", statsOf(2.0, 8.0, 25.0, 0.0, 10), true, false, "-",
            VerdictLevel::optimal, "🟢 25% | 🔄 0.0G | 🔴 ");
    }
    void line()
    {
        QFETCH(LocalStats, stats);
        QFETCH(bool, compact);
        QFETCH(bool, keepAwake);
        QFETCH(QString, server);
        QFETCH(VerdictLevel, level);
        QFETCH(QString, expected);

        MenuBar::Inputs inputs{stats, compact, keepAwake, std::nullopt};
        // The first character carries the state and the rest is the name: "+web" gives "web" and
        // online. An empty string leaves the badge unset.
        if (!server.isEmpty())
            inputs.server = MenuBar::ServerBadge{server.mid(1), server.startsWith(u'+')};
        QCOMPARE(MenuBar::verdictLevel(stats), level);
        QCOMPARE(MenuBar::text(inputs), expected);
    }

    void verdictRows_data()
    {
        QTest::addColumn<VerdictLevel>("level");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<L10nKey>("label");
        QTest::addColumn<L10nKey>("title");
        QTest::addColumn<L10nKey>("body");
        QTest::newRow("critical") << VerdictLevel::critical << "flame.fill" << L10nKey::criticalLoad
                                  << L10nKey::reactorCriticalTitle << L10nKey::reactorCriticalBody;
        QTest::newRow("elevated") << VerdictLevel::elevated << "bolt.fill" << L10nKey::elevated
                                  << L10nKey::reactorElevatedTitle << L10nKey::reactorElevatedBody;
        QTest::newRow("optimal") << VerdictLevel::optimal << "checkmark.circle.fill"
                                 << L10nKey::optimal << L10nKey::reactorOptimalTitle
                                 << L10nKey::reactorOptimalBody;
    }
    void verdictRows()
    {
        QFETCH(VerdictLevel, level);
        QFETCH(QString, icon);
        QFETCH(L10nKey, label);
        QFETCH(L10nKey, title);
        QFETCH(L10nKey, body);
        // Expected texts are looked up by key, so rewording a translation doesn't break this test;
        // only a level tied to the wrong key does.
        for (AppLanguage lang : Languages::allCases) {
            const ReactorStatus status = MenuBar::reactorStatus(level, lang);
            QCOMPARE(status.icon, icon);
            QCOMPARE(status.label, L10n::text(label, lang));
            const ReactorAdvice advice = MenuBar::reactorAdvice(level, lang);
            QCOMPARE(advice.title, L10n::text(title, lang));
            QCOMPARE(advice.body, L10n::text(body, lang));
        }
        QVERIFY(MenuBar::reactorStatus(level, AppLanguage::en).color.isValid());
    }

    // A broken reading shows placeholders instead of stopping the program.
    void nonFiniteFigures()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // NaN and infinite figures become "?", and the level stays optimal. 1e300 is finite, so it
        // gets no placeholder but a capped number that still fits in a signed 64-bit integer.
        const LocalStats s = statsOf(nan, inf, nan, -inf, 1e300);
        QCOMPARE(MenuBar::text({s, false, false, std::nullopt}),
                 QString::fromUtf8("🟢 ?/?G | 💾 9200000000000000000G | 🔄 ?G"));
        QCOMPARE(MenuBar::text({s, true, false, std::nullopt}),
                 QString::fromUtf8("🟢 ?% | 🔄 ?G"));
    }

    void numberForms_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("integer");
        QTest::addColumn<QString>("decimal");
        QTest::newRow("77.9") << 77.9 << "77"
                              << "77.9";
        QTest::newRow("12.34") << 12.34 << "12"
                               << "12.3";
        QTest::newRow("0.05") << 0.05 << "0"
                              << "0.1";
        // Cutting goes towards zero and leaves no minus sign: "0", not "-0" or "-1".
        QTest::newRow("-0.7") << -0.7 << "0"
                              << "-0.7";
        // 1234567.25 is exact in binary, hence a true tie, and it goes to the even digit: .2, not
        // .3.
        QTest::newRow("large") << 1234567.25 << "1234567"
                               << "1234567.2";
    }
    void numberForms()
    {
        QFETCH(double, value);
        QTEST(NumberFormat::integerPart(value), "integer");
        QTEST(NumberFormat::fixed(value, 1), "decimal");
    }
};

QTEST_GUILESS_MAIN(TestMenuBar)
#include "tst_menubar.moc"
