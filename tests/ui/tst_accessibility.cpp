#include "AppState.h"
#include "CoffeeManager.h"
#include "FixtureSystem.h"
#include "LoadedPanelModule.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;

// The panel as a screen reader finds it: the real AT-SPI registry on this test's private
// session bus (at-spi-bus-launcher starts the accessibility bus and its registry), and a
// pyatspi walk of the application's tree from outside, like Orca would do it.
class TestAccessibility : public QObject {
    Q_OBJECT

    QProcess m_busLauncher;

    static bool busUp()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.a11y.Bus"));
    }

    // "role<TAB>name" lines of our application's tree; the event loop runs meanwhile, so the
    // panel can answer the walker's questions.
    static QStringList walk()
    {
        QProcess walker;
        walker.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(TESTS_DIR "/ui/a11y_walk.py"), QCoreApplication::applicationName()});
        if (!walker.waitForStarted())
            return {};
        if (!QTest::qWaitFor([&walker] { return walker.state() == QProcess::NotRunning; }, 60000)) {
            walker.kill();
            walker.waitForFinished();
            return {};
        }
        if (walker.exitCode() != 0)
            qWarning("walker: %s", walker.readAllStandardError().constData());
        return QString::fromUtf8(walker.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")) ||
            !QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/pyatspi")))
            QSKIP("at-spi2-core and python3-pyatspi are needed (scripts/common.sh installs them)");
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "runs on a virtual X screen (xvfb-run): the offscreen platform has no bridge");
        m_busLauncher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_busLauncher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                            {QStringLiteral("--launch-immediately")});
        QVERIFY(m_busLauncher.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(busUp(), 10000);
    }

    void cleanupTestCase()
    {
        // The launcher takes its bus (and the registry on it) down with it.
        if (m_busLauncher.state() != QProcess::NotRunning) {
            m_busLauncher.terminate();
            if (!m_busLauncher.waitForFinished(5000)) {
                m_busLauncher.kill();
                m_busLauncher.waitForFinished();
            }
        }
    }

    void panelControlsAreNamedButtons()
    {
        FixtureSystem system;
        system.addProcess(4000041, 900, QStringLiteral("/usr/bin/firefox"));
        CoffeeManager coffee{
            {QDBusConnection::sessionBus(), QStringLiteral("/nonexistent"), 1000ms}};
        AppState state{{.systemRoot = system.root(), .coffee = &coffee, .remoteTimer = false}};
        std::unique_ptr<PanelViews> views = panelViewsFor(state, coffee);
        views->showPanelAt(QPoint(500, 0));
        QQuickWindow* window = quickWindow(views->panelWindow());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QStringList tree;
        // The bridge joins the accessibility bus a moment after the application starts.
        QTRY_VERIFY_WITH_TIMEOUT((tree = walk()).contains(QStringLiteral("push button\tRefresh")),
                                 30000);
        for (const char* line :
             {"push button\tRefresh", "push button\tQuit Zentrova",
              "push button\tfirefox, 900 MB, TERM", "push button\tfirefox, 900 MB, KILL",
              "push button\tFlush Cache", "push button\tKeep-awake duration",
              "push button\tLanguage: English. Switch to Polish", "check box\tCompact top bar",
              "check box\tLaunch at login"}) {
            QVERIFY2(tree.contains(QString::fromUtf8(line)),
                     qPrintable(QString::fromUtf8(line) + u"\n--- found:\n" + tree.join(u'\n')));
        }
        // The figures are read with what they are.
        QVERIFY2(std::any_of(tree.cbegin(), tree.cend(),
                             [](const QString& l) {
                                 return l.startsWith(QLatin1String("label\tMEMORY (RAM) "));
                             }),
                 qPrintable(tree.join(u'\n')));

        // In Polish, the same controls are named in Polish.
        state.setLanguage(AppLanguage::pl);
        QTRY_VERIFY_WITH_TIMEOUT(
            (tree = walk()).contains(QString::fromUtf8("push button\tOdśwież")), 30000);
        QVERIFY2(
            tree.contains(QString::fromUtf8("push button\tJęzyk: polski. Przełącz na angielski")),
            qPrintable(tree.join(u'\n')));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
