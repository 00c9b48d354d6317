#include "AppState.h"
#include "ReliefMessages.h"
#include "TestHttpServer.h"
#include "linux/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A system tree with memory figures and its own drop_caches, and no processes, so that the
// relief actions can run for real without touching this machine's caches or processes.
class QuietSystem {
public:
    QuietSystem()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("proc/sys/vm"));
        // Little inactive memory, so the pressure step has nothing to do.
        QFile meminfo(m_dir.filePath(QStringLiteral("proc/meminfo")));
        QVERIFY(meminfo.open(QIODevice::WriteOnly));
        meminfo.write("MemTotal: 16777216 kB\nMemFree: 1048576 kB\nMemAvailable: 8388608 kB\n"
                      "Inactive(anon): 20480 kB\nInactive(file): 30720 kB\nSwapTotal: 0 "
                      "kB\nSwapFree: 0 kB\n");
        QFile drop(m_dir.filePath(QStringLiteral("proc/sys/vm/drop_caches")));
        QVERIFY(drop.open(QIODevice::WriteOnly));
    }
    [[nodiscard]] AppState::Environment environment(QUrl modelServer = {}) const
    {
        AppState::Environment env;
        env.systemRoot = QFile::encodeName(m_dir.path());
        env.modelServerUrl = modelServer;
        return env;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QFile::remove(AppState::settingsPath());
        QDir(QFileInfo(LoginItem::autostartFile()).absolutePath()).removeRecursively();
    }

    void messages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const auto en = AppLanguage::en;
        const auto pl = AppLanguage::pl;
        auto row = [](const char* name, const QString& message, const char* expected) {
            QTest::newRow(name) << message << QString::fromUtf8(expected);
        };
        row("killed", ReliefMessages::killed(true, 42, QStringLiteral("sleep"), en),
            "Terminated sleep (PID: 42)");
        row("killed pl", ReliefMessages::killed(true, 42, QStringLiteral("sleep"), pl),
            "Zabito sleep (PID: 42)");
        row("refused", ReliefMessages::killed(false, 7, QStringLiteral("x"), en),
            "Permission denied for PID 7");
        row("refused pl", ReliefMessages::killed(false, 7, QStringLiteral("x"), pl),
            "Brak uprawnień do zabicia PID 7");
        row("2048 MB", ReliefMessages::purged(2048, en), "Purged cache (freed 2.0 GB)");
        row("1023.9 MB", ReliefMessages::purged(1023.9, en), "Purged cache (freed 1024 MB)");
        row("30 MB", ReliefMessages::purged(30.0, en), "Memory cache is optimal (sync)");
        row("purge pl", ReliefMessages::purged(512, pl), "Wyczyszczono cache (zwolniono 512 MB)");
        row("three pieces",
            ReliefMessages::aiRelief(2,
                                     {QStringLiteral("llama-server"), QStringLiteral("vllm"),
                                      QStringLiteral("llama-server")},
                                     512, en),
            "Unloaded 2 Ollama models • Killed 3 Metal runners (llama-server, vllm) • Freed 512 MB "
            "memory");
        row("nothing, 10 MB", ReliefMessages::aiRelief(0, {}, 10, en),
            "Unified Memory & VRAM optimal");
        row("nothing, 40 MB", ReliefMessages::aiRelief(0, {}, 40, en), "Freed 40 MB memory");
        row("pieces pl", ReliefMessages::aiRelief(1, {}, 2048, pl),
            "Wyładowano 1 modeli Ollama • Zwolniono 2.0 GB pamięci");
        row("nothing pl", ReliefMessages::aiRelief(0, {}, 0, pl),
            "Pamięć Unified i VRAM zoptymalizowane");
    }
    void messages()
    {
        QFETCH(QString, message);
        QTEST(message, "expected");
    }

    void killHogReportsAndClears()
    {
        QuietSystem system;
        AppState state(system.environment());
        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const auto pid = qint32(child.processId());
        QSignalSpy refreshed(&state, &AppState::hogsChanged);

        state.killHog(pid, QStringLiteral("sleep"), false);
        QCOMPARE(state.statusMessage(), QStringLiteral("Terminated sleep (PID: %1)").arg(pid));
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(child.waitForFinished(3000));

        state.setLanguage(AppLanguage::pl);
        state.killHog(pid, QStringLiteral("sleep"), true); // reaped: nothing to signal
        QCOMPARE(state.statusMessage(),
                 QString::fromUtf8("Brak uprawnień do zabicia PID %1").arg(pid));
        QTRY_COMPARE_WITH_TIMEOUT(state.statusMessage(), QString(), 4000);
    }

    void purgeReturnsAtOnceThenReports()
    {
        QuietSystem system;
        AppState state(system.environment());
        state.purgeMemory();
        QCOMPARE(state.statusMessage(), QString()); // the work has not started yet
        QTRY_COMPARE(state.statusMessage(), QStringLiteral("Memory cache is optimal (sync)"));
        QTRY_COMPARE_WITH_TIMEOUT(state.statusMessage(), QString(), 4500);
    }

    void aiReliefThroughTheModelServer()
    {
        TestHttpServer server;
        server.route("/api/ps", {200, R"({"models":[{"model":"a"},{"model":"b"}]})", 0});
        server.route("/api/generate", {200, "{}", 0});
        QuietSystem system;
        AppState state(system.environment(server.url()));
        state.unloadAIModels();
        QTRY_COMPARE(state.statusMessage(), QStringLiteral("Unloaded 2 Ollama models"));

        TestHttpServer gone;
        gone.close(); // nothing listens: nothing to report but the optimal line
        AppState alone(system.environment(gone.url()));
        alone.unloadAIModels();
        QTRY_COMPARE(alone.statusMessage(), QStringLiteral("Unified Memory & VRAM optimal"));
    }

    void launchAtLoginRoundTrip()
    {
        {
            AppState state;
            QCOMPARE(state.launchAtLogin(), false);
            state.toggleLaunchAtLogin();
            QCOMPARE(state.launchAtLogin(), true);
            QCOMPARE(state.statusMessage(), QStringLiteral("Launch at login enabled"));
        }
        QFile entry(LoginItem::autostartFile());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        const QByteArray exec =
            "Exec=" + LoginItem::execValue(QCoreApplication::applicationFilePath()).toUtf8() + "\n";
        QVERIFY(text.contains(exec));
        entry.close();

        AppState restarted;
        QCOMPARE(restarted.launchAtLogin(), true); // read back from the system at start
        restarted.toggleLaunchAtLogin();
        QCOMPARE(restarted.launchAtLogin(), false);
        QCOMPARE(restarted.statusMessage(), QStringLiteral("Launch at login disabled"));
        QVERIFY(!QFile::exists(LoginItem::autostartFile()));
    }

    void hiddenEntryCountsAsDisabled()
    {
        QDir().mkpath(QFileInfo(LoginItem::autostartFile()).absolutePath());
        QFile entry(LoginItem::autostartFile());
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nExec=zentrova\nHidden=true\n");
        entry.close();
        QVERIFY(!LoginItem::isEnabled());
    }

    void refusedLaunchAtLoginKeepsTheState()
    {
        // A folder where the entry should go: the system refuses to write it.
        QVERIFY(QDir().mkpath(LoginItem::autostartFile() + QStringLiteral("/blocked")));
        AppState state;
        state.setLanguage(AppLanguage::pl);
        QSignalSpy spy(&state, &AppState::launchAtLoginChanged);
        state.toggleLaunchAtLogin();
        QVERIFY2(state.statusMessage().startsWith(QStringLiteral("Autostart: ")),
                 qPrintable(state.statusMessage()));
        QVERIFY(state.statusMessage().size() > 11);
        QCOMPARE(spy.count(), 0);
    }

    void execValueQuotesOddPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/zentrova"
                               << "\"/usr/bin/zentrova\"";
        QTest::newRow("space") << "/opt/My Apps/zentrova"
                               << "\"/opt/My Apps/zentrova\"";
        QTest::newRow("quote and dollar") << "/tmp/a\"$b/zentrova"
                                          << "\"/tmp/a\\\\\"\\\\$b/zentrova\"";
        QTest::newRow("percent") << "/tmp/100%/zentrova"
                                 << "\"/tmp/100%%/zentrova\"";
    }
    void execValueQuotesOddPaths()
    {
        QFETCH(QString, path);
        QTEST(LoginItem::execValue(path), "exec");
    }
};

QTEST_GUILESS_MAIN(TestActions)
#include "tst_actions.moc"
