#include "MemoryRelief.h"
#include "SystemTelemetry.h"
#include "TestHttpServer.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The models listed by the test server's /api/ps and the unload requests it then received.
struct UnloadRun {
    int count = -1;
    QStringList unloaded;
    int ticksWhileWaiting = 0;
};

UnloadRun unloadAgainst(TestHttpServer& server)
{
    QNetworkAccessManager network;
    UnloadRun run;
    // The GUI thread must keep running while the requests are out.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++run.ticksWhileWaiting; });
    ticker.start(10);
    run.count = QCoro::waitFor(SystemTelemetry::shared().unloadOllamaModels(network, server.url()));
    for (const TestHttpServer::Request& request : server.requests()) {
        if (request.path != "/api/generate")
            continue;
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (request.method == "POST" &&
            request.headers.value("content-type") == "application/json" && body.size() == 2 &&
            body.value(QStringLiteral("keep_alive")) == QJsonValue(0))
            run.unloaded.append(body.value(QStringLiteral("model")).toString());
    }
    return run;
}

} // namespace

class TestRelief : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pressureBlocks_data()
    {
        QTest::addColumn<double>("freeMB");
        QTest::addColumn<double>("inactiveMB");
        QTest::addColumn<int>("blocks");
        QTest::newRow("100 inactive: skipped") << 5000.0 << 100.0 << 0;
        QTest::newRow("120 inactive: skipped") << 5000.0 << 120.0 << 0;
        QTest::newRow("8000/8000: capped at 40") << 8000.0 << 8000.0 << 40;
        QTest::newRow("130 inactive, 10 free: one") << 10.0 << 130.0 << 1;
        QTest::newRow("1000 free, 500 inactive") << 1000.0 << 500.0 << 10;
    }
    void pressureBlocks()
    {
        QFETCH(double, freeMB);
        QFETCH(double, inactiveMB);
        QTEST(MemoryRelief::pressureBlockCount(freeMB, inactiveMB), "blocks");
    }

    void pressureReallyReservesAndReleases()
    {
        QCOMPARE(MemoryRelief::applyMemoryPressure(1), 1);
        QCOMPARE(MemoryRelief::applyMemoryPressure(0), 0);
    }

    // On a fixture tree the flush writes the tree's drop_caches, never this machine's.
    void purgeOnAFixtureTree()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("proc/sys/vm")));
        QFile meminfo(root.filePath(QStringLiteral("proc/meminfo")));
        QVERIFY(meminfo.open(QIODevice::WriteOnly));
        meminfo.write("MemTotal: 16777216 kB\nMemFree: 10240 kB\nMemAvailable: 8388608 kB\n"
                      "Inactive(anon): 66560 kB\nInactive(file): 66560 kB\n");
        meminfo.close();
        QFile dropCaches(root.filePath(QStringLiteral("proc/sys/vm/drop_caches")));
        QVERIFY(dropCaches.open(QIODevice::WriteOnly));
        dropCaches.close();

        const double freed = SystemTelemetry::shared().purgeInactiveMemory(
            QFile::encodeName(root.path()).constData());
        QCOMPARE(freed, 0.0); // the fixture's free memory does not move
        QVERIFY(dropCaches.open(QIODevice::ReadOnly));
        QCOMPARE(dropCaches.readAll(), QByteArray("1"));
    }

    void modelNames_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("valid");
        QTest::newRow("model and name")
            << QByteArray(R"({"models":[{"model":"llama3:8b","name":"x"},{"name":"qwen"}]})")
            << QStringList{QStringLiteral("llama3:8b"), QStringLiteral("qwen")} << true;
        QTest::newRow("non-string model") << QByteArray(R"({"models":[{"model":7,"name":"phi"}]})")
                                          << QStringList{QStringLiteral("phi")} << true;
        QTest::newRow("neither") << QByteArray(R"({"models":[{"size":1}]})") << QStringList()
                                 << true;
        QTest::newRow("empty") << QByteArray(R"({"models":[]})") << QStringList() << true;
        QTest::newRow("non-object element")
            << QByteArray(R"({"models":[{"model":"a"},3]})") << QStringList() << false;
        QTest::newRow("no models") << QByteArray(R"({"running":[]})") << QStringList() << false;
        QTest::newRow("array on top") << QByteArray(R"([{"model":"a"}])") << QStringList() << false;
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QStringList() << false;
    }
    void modelNames()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, names);
        QFETCH(bool, valid);
        const auto parsed = MemoryRelief::modelNames(reply);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, names);
    }

    void unloadsEveryListedModelInTurn()
    {
        TestHttpServer server;
        server.route("/api/ps",
                     {200, R"({"models":[{"model":"llama3:8b"},{"name":"qwen2"},{"size":5}]})", 0});
        server.route("/api/generate", {500, R"({"error":"busy"})", 100}); // slow and refusing
        const UnloadRun run = unloadAgainst(server);
        QCOMPARE(run.count, 2); // a refused unload still counts
        QCOMPARE(run.unloaded, (QStringList{QStringLiteral("llama3:8b"), QStringLiteral("qwen2")}));
        QVERIFY2(run.ticksWhileWaiting >= 5, "the event loop was blocked while waiting");
    }

    void listStatusIsNotExamined()
    {
        TestHttpServer server;
        server.route("/api/ps", {503, R"({"models":[{"model":"phi3"}]})", 0});
        server.route("/api/generate", {200, "{}", 0});
        const UnloadRun run = unloadAgainst(server);
        QCOMPARE(run.count, 1);
        QCOMPARE(run.unloaded, QStringList{QStringLiteral("phi3")});
    }

    void unloadGivesZeroOnUselessReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << 200 << QByteArray("nope");
        QTest::newRow("non-object elements") << 200 << QByteArray(R"({"models":["llama3"]})");
        QTest::newRow("empty list") << 200 << QByteArray(R"({"models":[]})");
        QTest::newRow("server error page") << 500 << QByteArray("Internal Server Error");
    }
    void unloadGivesZeroOnUselessReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TestHttpServer server;
        server.route("/api/ps", {status, body, 0});
        const UnloadRun run = unloadAgainst(server);
        QCOMPARE(run.count, 0);
        QCOMPARE(server.requests().size(), 1); // the list request alone
    }

    void unloadGivesZeroWhenNothingListens()
    {
        TestHttpServer server;
        server.close();
        QCOMPARE(unloadAgainst(server).count, 0);
    }
};

QTEST_GUILESS_MAIN(TestRelief)
#include "tst_relief.moc"
