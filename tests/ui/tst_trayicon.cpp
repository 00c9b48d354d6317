// The item's icon carries the state on hosts that draw only the icon: the module fills from
// the bottom with the RAM in use, a red dot shows a server that is not online, a cup shows
// keep-awake. Set ZENTROVA_ICON_SHOTS to a directory to keep the drawn icons, on a light and a
// dark bar, at each size.
#include "TrayIconPainter.h"

#include <QDir>
#include <QPainter>
#include <QTest>

namespace {

const QColor green(0x30, 0xd1, 0x58);
const QColor orange(0xff, 0x9f, 0x0a);

bool fullColour(const QColor& pixel, const QColor& colour)
{
    return pixel.alpha() > 240 && std::abs(pixel.red() - colour.red()) < 30 &&
           std::abs(pixel.green() - colour.green()) < 30 &&
           std::abs(pixel.blue() - colour.blue()) < 30;
}

// How many rows of the module are filled: rows drawn mostly in the full colour rather than the
// faint one of the empty part.
int filledHeight(const QImage& icon, const QColor& colour)
{
    int filled = 0;
    for (int y = 0; y < icon.height(); ++y) {
        int full = 0, other = 0;
        for (int x = 0; x < icon.width(); ++x) {
            const QColor pixel = icon.pixelColor(x, y);
            if (fullColour(pixel, colour))
                ++full;
            else if (pixel.alpha() > 0)
                ++other;
        }
        if (full > other)
            ++filled;
    }
    return filled;
}

// How many rows the module takes.
int moduleHeight(const QImage& icon)
{
    int rows = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            if (icon.pixelColor(x, y).alpha() > 200) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// The colour at a point of the 16-unit grid.
QColor at(const QImage& icon, double x, double y)
{
    const double unit = icon.width() / 16.0;
    return icon.pixelColor(int(x * unit), int(y * unit));
}

bool reddish(const QColor& c)
{
    return c.alpha() > 200 && c.red() > 200 && c.green() < 110 && c.blue() < 110;
}

bool orangeish(const QColor& c)
{
    return c.alpha() > 200 && c.red() > 200 && c.green() > 110 && c.green() < 200 && c.blue() < 80;
}

void keep(const QImage& icon, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZENTROVA_ICON_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // On a light and a dark bar, enlarged four times so each pixel can be seen.
    for (const auto& [bar, shade] : {std::pair{"light", QColor(0xf0, 0xf0, 0xf0)},
                                     std::pair{"dark", QColor(0x24, 0x24, 0x24)}}) {
        QImage shot(icon.size() + QSize(8, 8), QImage::Format_ARGB32);
        shot.fill(shade);
        QPainter(&shot).drawImage(4, 4, icon);
        shot.scaled(shot.size() * 4)
            .save(QStringLiteral("%1/%2-%3.png").arg(dir, name, QString::fromLatin1(bar)));
    }
}

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fillsWithTheRamInUse_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {16, 22, 24, 44})
            QTest::addRow("%d px", size) << size;
    }
    void fillsWithTheRamInUse()
    {
        QFETCH(int, size);
        int previousRows = -1;
        int previousPixels = -1;
        for (const double percent : {20.0, 60.0, 95.0}) {
            const QImage icon = TrayIconPainter::paint({green, percent, false, false}, size);
            keep(icon, QStringLiteral("ram%1-%2px").arg(int(percent)).arg(size));
            // More RAM in use, more of the icon in the full colour.
            int pixels = 0;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x)
                    pixels += fullColour(icon.pixelColor(x, y), green) ? 1 : 0;
            }
            QVERIFY2(pixels > previousPixels, "more RAM in use did not fill more of the icon");
            previousPixels = pixels;
            const int filled = filledHeight(icon, green);
            QVERIFY(filled > previousRows);
            previousRows = filled;
            // At the size the app paints (hosts scale it down), the filled part is that share
            // of the module's height.
            if (size == 44) {
                const double expected = percent / 100.0 * moduleHeight(icon);
                QVERIFY2(std::abs(filled - expected) <= 4,
                         qPrintable(QStringLiteral("%1 %: %2 px filled, %3 expected")
                                        .arg(percent)
                                        .arg(filled)
                                        .arg(expected)));
            }
        }
    }

    void stepsOfFivePercent()
    {
        QCOMPARE(TrayIconPainter::ramStep(0), 0);
        QCOMPARE(TrayIconPainter::ramStep(59.9), 60);
        QCOMPARE(TrayIconPainter::ramStep(62.4), 60);
        QCOMPARE(TrayIconPainter::ramStep(62.6), 65);
        QCOMPARE(TrayIconPainter::ramStep(100.4), 100);
        QCOMPARE(TrayIconPainter::ramStep(qQNaN()), 0);
        // The icon is repainted when the step changes, not for every change of the figure.
        const TrayIconPainter::State a{green, 60.1, false, false};
        const TrayIconPainter::State b{green, 61.9, false, false};
        const TrayIconPainter::State c{green, 63.0, false, false};
        QCOMPARE(TrayIconPainter::key(a), TrayIconPainter::key(b));
        QVERIFY(TrayIconPainter::key(a) != TrayIconPainter::key(c));
        QVERIFY(TrayIconPainter::key(a) != TrayIconPainter::key({green, 60.1, true, false}));
        QVERIFY(TrayIconPainter::key(a) != TrayIconPainter::key({green, 60.1, false, true}));
        QVERIFY(TrayIconPainter::key(a) != TrayIconPainter::key({orange, 60.1, false, false}));
    }

    void badgesShowTheServerAndKeepAwake_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {16, 22, 24, 44})
            QTest::addRow("%d px", size) << size;
    }
    void badgesShowTheServerAndKeepAwake()
    {
        QFETCH(int, size);
        const QImage plain = TrayIconPainter::paint({green, 50, false, false}, size);
        const QImage both = TrayIconPainter::paint({green, 50, true, true}, size);
        keep(both, QStringLiteral("badges-%1px").arg(size));
        keep(TrayIconPainter::paint({orange, 80, true, false}, size),
             QStringLiteral("elevated-down-%1px").arg(size));
        // The dot in the top right corner, the cup in the top left one.
        QVERIFY(!reddish(at(plain, 13.2, 2.8)));
        QVERIFY2(reddish(at(both, 13.2, 2.8)), qPrintable(at(both, 13.2, 2.8).name()));
        QVERIFY(!orangeish(at(plain, 2.4, 3.6)));
        QVERIFY2(orangeish(at(both, 2.4, 3.6)), qPrintable(at(both, 2.4, 3.6).name()));
        // A gap is cut between each badge and the module, so they stay apart on any bar (a
        // gap of one pixel at the smaller sizes, too thin to probe here).
        if (size == 44) {
            QVERIFY(at(plain, 13.2, 6.1).alpha() > 0);
            QCOMPARE(at(both, 13.2, 6.1).alpha(), 0);
        }
        // The filling is the same below the badges (the cup's gap may take a row).
        QVERIFY(std::abs(filledHeight(both, green) - filledHeight(plain, green)) <= 1);
    }

    // Every shade the verdict takes keeps a dark edge, so the module reads on a light bar.
    void haloOnLightBars()
    {
        for (const QColor& colour : {green, orange, QColor(0xff, 0x45, 0x3a)}) {
            const QImage icon = TrayIconPainter::paint({colour, 0, false, false}, 22);
            // Just outside the board's left edge, halfway down.
            const QColor edge = at(icon, 0.2, 8.0);
            QVERIFY2(edge.alpha() > 0 && edge.lightness() < colour.lightness(),
                     qPrintable(edge.name(QColor::HexArgb)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
