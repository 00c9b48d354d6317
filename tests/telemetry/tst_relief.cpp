#include "MemoryRelief.h"
#include "SystemTelemetry.h"
#include "TestHttpServer.h"
#include "linux/CgroupMemory.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZENTROVA_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENTROVA_ADDRESS_SANITIZER
#endif
#endif

Q_DECLARE_METATYPE(MemoryRelief::PressureFigures)
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {

// The models listed by the test server's /api/ps and the unload requests it then received.
struct UnloadRun {
    int count = -1;
    QStringList unloaded;
    int ticksWhileWaiting = 0;
};

UnloadRun unloadAgainst(TestHttpServer& server, UnloadLimits limits = {})
{
    QNetworkAccessManager network;
    UnloadRun run;
    // The GUI thread must keep running while the requests are out.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++run.ticksWhileWaiting; });
    ticker.start(10);
    // A watchdog: a run that never ends fails here instead of hanging the test.
    bool done = false;
    const QUrl url = server.url(); // no temporaries inside co_await: g++ 12 mishandles them
    auto unload = [&]() -> QCoro::Task<> {
        run.count = co_await SystemTelemetry::shared().unloadOllamaModels(network, url, limits);
        done = true;
    };
    auto task = unload();
    if (!QTest::qWaitFor([&] { return done; }, 90'000))
        qFatal("the unload did not end within 90 s"); // its frame still uses our locals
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

// A figure of this process's /proc/self/status, in kB; -1 when it cannot be read.
qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak resident size (VmHWM) afresh from the current one.
bool resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1 && clearRefs.flush();
}

// A helper mode of this test program: one press of the model-server relief against the server
// at `url`, with the default limits; prints the count and by how many kB the peak resident
// size grew meanwhile.
int unloadClient(const QByteArray& url)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QNetworkAccessManager network;
    const qint64 before = statusKb("VmRSS:");
    if (before <= 0 || !resetPeakResident())
        return 3;
    // The app's GUI thread is busy at times (a process scan, the panel's drawing), while the
    // network thread goes on: here it stands still for 200 ms in every 250. The timer is armed
    // anew after each stretch: a repeating one would be overdue by then and fire at once.
    QTimer busy;
    busy.setSingleShot(true);
    QObject::connect(&busy, &QTimer::timeout, [&busy] {
        QThread::msleep(200);
        busy.start(50);
    });
    busy.start(50);
    int count = -1;
    bool done = false;
    const QUrl base(QString::fromUtf8(url));
    // A plain event loop, as the app's: a test wait would sleep between rounds and so pace the
    // network thread by itself.
    QEventLoop loop;
    auto unload = [&]() -> QCoro::Task<> {
        count = co_await SystemTelemetry::shared().unloadOllamaModels(network, base);
        done = true;
        loop.quit();
    };
    QTimer::singleShot(80'000, &loop, &QEventLoop::quit);
    auto task = unload();
    if (!done)
        loop.exec();
    if (!done)
        return 4;
    std::printf("%d %lld\n", count, statusKb("VmHWM:") - before);
    return 0;
}

// Helper modes of this test program, for the cgroup test: each joins the cgroup named in its
// variable before it allocates anything.
bool joinCgroup(const QByteArray& dir)
{
    QFile procs(QFile::decodeName(dir) + QStringLiteral("/cgroup.procs"));
    return procs.open(QIODevice::WriteOnly) && procs.write("0\n") == 2 && procs.flush();
}

// An idle program holding 600 MB it touched once and never again.
int bystander(const QByteArray& cgroup)
{
    if (!joinCgroup(cgroup))
        return 3;
    constexpr std::size_t size = std::size_t(600) << 20;
    auto* memory = static_cast<volatile char*>(std::malloc(size));
    if (!memory)
        return 4;
    for (std::size_t i = 0; i < size; i += 4096)
        memory[i] = 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// The relief's flush and pressure step, as the app runs them, from inside the cgroup.
int reliefWorker(const QByteArray& cgroup)
{
    if (!joinCgroup(cgroup))
        return 3;
    std::printf("freed %.1f\n", SystemTelemetry::shared().purgeInactiveMemory());
    return 0;
}

} // namespace

class TestRelief : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pressureBlocks_data()
    {
        QTest::addColumn<MemoryRelief::PressureFigures>("figures");
        QTest::addColumn<int>("blocks");
        // free, available, total, inactive file, inactive anon, swap free
        auto machine = [](double free, double available, double total, double file, double anon,
                          double swapFree) {
            MemoryRelief::PressureFigures f;
            f.freeMB = free;
            f.availableMB = available;
            f.totalMB = total;
            f.inactiveFileMB = file;
            f.inactiveAnonMB = anon;
            f.swapFreeMB = swapFree;
            return f;
        };
        auto limited = [](MemoryRelief::PressureFigures f, double limit, double usage) {
            f.cgroupLimitMB = limit;
            f.cgroupRoomMB = limit - usage;
            return f;
        };
        const auto roomy = machine(8000, 40000, 65536, 8000, 0, 0);
        QTest::newRow("100 inactive: skipped") << machine(5000, 40000, 65536, 100, 0, 0) << 0;
        QTest::newRow("120 inactive: skipped") << machine(5000, 40000, 65536, 120, 0, 0) << 0;
        QTest::newRow("8000/8000: capped at 40") << roomy << 40;
        QTest::newRow("130 inactive, 10 free: one") << machine(10, 20000, 32768, 130, 0, 0) << 1;
        QTest::newRow("1000 free, 500 inactive") << machine(1000, 20000, 32768, 500, 0, 0) << 10;
        // Inactive anonymous memory without swap to take it is not reclaimable at all.
        QTest::newRow("no swap: anon does not count") << machine(300, 900, 2048, 100, 1500, 0) << 0;
        QTest::newRow("swap covers anon") << machine(300, 20000, 32768, 100, 1500, 2000) << 9;
        QTest::newRow("swap short of anon") << machine(300, 20000, 32768, 200, 1500, 1000) << 3;
        // Never below MemAvailable minus the margin (256 MB, or a tenth of the total).
        QTest::newRow("available caps it") << machine(8000, 1200, 8192, 8000, 0, 0) << 2;
        QTest::newRow("under the margin: none") << machine(100, 300, 2048, 4000, 0, 0) << 0;
        QTest::newRow("room for less than one block: none")
            << machine(10, 2500, 24576, 130, 0, 0) << 0;
        // A 2 GB cgroup with a 1.2 GB idle program in it, on a roomy machine.
        QTest::newRow("cgroup room caps it") << limited(roomy, 2048, 1350) << 3;
        QTest::newRow("cgroup nearly full: none") << limited(roomy, 2048, 1900) << 0;
        QTest::newRow("cgroup over its limit: none") << limited(roomy, 2048, 2100) << 0;
        QTest::newRow("big cgroup: machine decides") << limited(roomy, 1e9, 0) << 40;
    }
    void pressureBlocks()
    {
        QFETCH(MemoryRelief::PressureFigures, figures);
        QTEST(MemoryRelief::pressureBlockCount(figures), "blocks");
    }

    void pressureReallyReservesAndReleases()
    {
        QCOMPARE(MemoryRelief::applyMemoryPressure(1), 1);
        QCOMPARE(MemoryRelief::applyMemoryPressure(0), 0);
    }

    // The step looks at the machine before every stretch and stops as soon as it may not go on.
    void pressureStopsWhenTheMachineCannotSpareMore()
    {
        std::vector<std::size_t> asked;
        const int filled = MemoryRelief::applyMemoryPressure(3, [&](std::size_t bytes) {
            asked.push_back(bytes);
            return asked.size() <= 10; // the eleventh stretch is refused
        });
        QCOMPARE(filled, 1); // the second block was left unfinished
        QCOMPARE(asked.size(), size_t(11));
        QVERIFY(std::all_of(asked.begin(), asked.end(),
                            [](std::size_t b) { return b == std::size_t(16) << 20; }));

        asked.clear();
        QCOMPARE(MemoryRelief::applyMemoryPressure(2,
                                                   [&](std::size_t bytes) {
                                                       asked.push_back(bytes);
                                                       return true;
                                                   }),
                 2);
        QCOMPARE(asked.size(), size_t(16));
    }

    // In a memory-limited cgroup without swap, with an idle program filling most of it, the
    // pressure step must not make the kernel kill anyone: the bystander lives on and the
    // result is an honest figure, not memory taken back from a killed program.
    void pressureStaysInsideAMemoryLimitedCgroup()
    {
        QFile controllers(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"));
        if (::geteuid() != 0)
            QSKIP("creating a memory-limited cgroup needs root");
        if (!controllers.open(QIODevice::ReadOnly) ||
            !controllers.readAll().simplified().split(' ').contains("memory"))
            QSKIP("no cgroup v2 with the memory controller here (/sys/fs/cgroup/cgroup.controllers "
                  "does not list memory)");
        QFile subtree(QStringLiteral("/sys/fs/cgroup/cgroup.subtree_control"));
        if (subtree.open(QIODevice::ReadWrite) && !subtree.readAll().contains("memory")) {
            subtree.seek(0);
            subtree.write("+memory");
        }
        subtree.close();
        const QString dir = QStringLiteral("/sys/fs/cgroup/zentrova-test-%1").arg(::getpid());
        QVERIFY2(QDir().mkdir(dir), qPrintable(dir));
        auto setting = [&](const char* name, const QByteArray& value) {
            QFile file(dir + u'/' + QLatin1String(name));
            return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() &&
                   file.flush();
        };
        QVERIFY(setting("memory.max", QByteArray::number(1LL << 30)));
        if (QFile::exists(dir + QStringLiteral("/memory.swap.max")))
            QVERIFY(setting("memory.swap.max", "0"));

        QProcess idle;
        QProcess worker;
        auto cleanUp = qScopeGuard([&] {
            for (QProcess* process : {&idle, &worker}) {
                process->kill();
                process->waitForFinished(10'000);
            }
            QDir().rmdir(dir);
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENTROVA_BYSTANDER"), dir);
        idle.setProcessEnvironment(environment);
        idle.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(idle.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(idle.readAllStandardOutput().contains("ready") ||
                                     idle.state() != QProcess::Running,
                                 60'000);
        QCOMPARE(idle.state(), QProcess::Running);

        environment.remove(QStringLiteral("ZENTROVA_BYSTANDER"));
        environment.insert(QStringLiteral("ZENTROVA_RELIEF_WORKER"), dir);
        worker.setProcessEnvironment(environment);
        worker.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(worker.waitForFinished(120'000));
        const QByteArray output = worker.readAllStandardOutput();
        QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
        QCOMPARE(worker.exitCode(), 0);

        QCOMPARE(idle.state(), QProcess::Running);
        QFile events(dir + QStringLiteral("/memory.events"));
        QVERIFY(events.open(QIODevice::ReadOnly));
        const QByteArray eventText = events.readAll();
        QVERIFY2(eventText.contains("oom_kill 0"), eventText.constData());
        QVERIFY2(output.startsWith("freed "), output.constData());
        bool ok = false;
        const double freed = output.mid(6).trimmed().toDouble(&ok);
        QVERIFY(ok && freed >= 0);
    }

    void cgroupLimits_data()
    {
        QTest::addColumn<QByteArray>("membership");
        QTest::addColumn<QByteArrayList>("files"); // path=content, below sys/fs/cgroup
        QTest::addColumn<qint64>("limitMB");       // -1: no limit
        QTest::addColumn<qint64>("roomMB");
        const QByteArray gib2 = QByteArray::number(2LL << 30);
        QTest::newRow("v2, limit on the parent")
            << QByteArray("0::/user.slice/app.scope\n")
            << QByteArrayList{"user.slice/app.scope/memory.max=max\n",
                              "user.slice/app.scope/memory.current=104857600\n",
                              "user.slice/memory.max=" + gib2 + "\n",
                              "user.slice/memory.current=1415577600\n"}
            << qint64(2048) << qint64(2048 - 1350);
        QTest::newRow("v2, the tighter of two")
            << QByteArray("0::/a/b\n")
            << QByteArrayList{"a/b/memory.max=1073741824\n", "a/b/memory.current=536870912\n",
                              "a/memory.max=4294967296\n", "a/memory.current=4026531840\n"}
            << qint64(4096) << qint64(256);
        QTest::newRow("v2 inside a container: its own root")
            << QByteArray("0::/\n")
            << QByteArrayList{"memory.max=1073741824\n", "memory.current=268435456\n"}
            << qint64(1024) << qint64(768);
        QTest::newRow("v1 memory controller")
            << QByteArray("5:cpu,cpuacct:/x\n4:memory:/docker/abc\n0::/\n")
            << QByteArrayList{"memory/docker/abc/memory.limit_in_bytes=1073741824\n",
                              "memory/docker/abc/memory.usage_in_bytes=209715200\n"}
            << qint64(1024) << qint64(824);
        QTest::newRow("usage above the limit: no room")
            << QByteArray("0::/a\n")
            << QByteArrayList{"a/memory.max=1073741824\n", "a/memory.current=1100000000\n"}
            << qint64(1024) << qint64(0);
        QTest::newRow("unlimited")
            << QByteArray("0::/a\n") << QByteArrayList{"a/memory.max=max\n", "a/memory.current=5\n"}
            << qint64(-1) << qint64(-1);
        QTest::newRow("a path leaving the hierarchy")
            << QByteArray("0::/../other\n")
            << QByteArrayList{"memory.max=1073741824\n", "memory.current=0\n"} << qint64(-1)
            << qint64(-1);
        QTest::newRow("no membership")
            << QByteArray() << QByteArrayList() << qint64(-1) << qint64(-1);
    }
    void cgroupLimits()
    {
        QFETCH(QByteArray, membership);
        QFETCH(QByteArrayList, files);
        QFETCH(qint64, limitMB);
        QFETCH(qint64, roomMB);
        QTemporaryDir root;
        auto write = [&](const QString& relative, const QByteArray& content) {
            QVERIFY(QDir(root.path()).mkpath(QFileInfo(relative).path()));
            QFile file(root.filePath(relative));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        };
        write(QStringLiteral("proc/self/cgroup"), membership);
        for (const QByteArray& entry : files) {
            const qsizetype equals = entry.indexOf('=');
            write(QStringLiteral("sys/fs/cgroup/") + QString::fromUtf8(entry.left(equals)),
                  entry.mid(equals + 1));
        }
        const auto limit = CgroupMemory::tightestLimit(QFile::encodeName(root.path()).constData());
        QCOMPARE(limit.has_value(), limitMB >= 0);
        if (limit) {
            QCOMPARE(qint64(limit->limitBytes >> 20), limitMB);
            QCOMPARE(qint64(limit->roomBytes() >> 20), roomMB);
        }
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

    // Quitting stops a purge whose flush hangs (a named pipe stands in for the cache knob of
    // hung storage): the worker is back at once instead of waiting with the flush.
    void aStopEndsAPurgeWhileTheFlushHangs()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("proc/sys/vm")));
        QFile meminfo(root.filePath(QStringLiteral("proc/meminfo")));
        QVERIFY(meminfo.open(QIODevice::WriteOnly));
        meminfo.write("MemTotal: 16777216 kB\nMemFree: 10240 kB\nMemAvailable: 8388608 kB\n"
                      "Inactive(anon): 66560 kB\nInactive(file): 665600 kB\n");
        meminfo.close();
        const QByteArray knob =
            QFile::encodeName(root.filePath(QStringLiteral("proc/sys/vm/drop_caches")));
        QVERIFY(::mkfifo(knob.constData(), 0600) == 0);

        std::atomic<bool> stop = false;
        std::atomic<bool> returned = false;
        double freed = -1;
        const QByteArray rootPath = QFile::encodeName(root.path());
        std::thread worker([&] {
            freed = SystemTelemetry::shared().purgeInactiveMemory(rootPath.constData(), &stop);
            returned = true;
        });
        auto release = qScopeGuard([&] {
            // Whatever failed, the flush is let go so that the worker can be joined.
            const int fd = ::open(knob.constData(), O_RDONLY | O_NONBLOCK);
            worker.join();
            if (fd >= 0)
                ::close(fd);
        });
        QTest::qWait(500);
        QVERIFY2(!returned, "the flush did not wait at the pipe");
        stop = true;
        QTRY_VERIFY_WITH_TIMEOUT(returned, 2000);
        QCOMPARE(freed, 0.0);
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
        server.route("/api/generate", {200, R"({"done":true})", 100}); // slow to answer
        const UnloadRun run = unloadAgainst(server);
        QCOMPARE(run.count, 2);
        QCOMPARE(run.unloaded, (QStringList{QStringLiteral("llama3:8b"), QStringLiteral("qwen2")}));
        QVERIFY2(run.ticksWhileWaiting >= 5, "the event loop was blocked while waiting");
    }

    // Only an unload answered with a 2xx status counts; each failure still lets the next
    // model be tried.
    void failedUnloadsAreNotCounted_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        using M = TestHttpServer::Misbehaviour;
        QTest::newRow("500") << TestHttpServer::Reply{500, R"({"error":"busy"})", 0};
        QTest::newRow("404") << TestHttpServer::Reply{404, "not found", 0};
        QTest::newRow("closed connection") << TestHttpServer::Reply{200, "{}", 0, M::hangUp};
        QTest::newRow("redirect answer") << TestHttpServer::Reply{307, "", 0};
    }
    void failedUnloadsAreNotCounted()
    {
        QFETCH(TestHttpServer::Reply, reply);
        TestHttpServer server;
        server.route("/api/ps", {200, R"({"models":[{"model":"a"},{"model":"b"}]})", 0});
        server.route("/api/generate", reply);
        const UnloadRun run = unloadAgainst(server);
        QCOMPARE(run.count, 0);
        QVERIFY(run.unloaded.contains(QStringLiteral("a")));
        QVERIFY(run.unloaded.contains(QStringLiteral("b")));
    }

    // A 307 to another server must not carry the unload (or the list request) there.
    void redirectsToAnotherOriginAreNotFollowed()
    {
        TestHttpServer elsewhere;
        elsewhere.route("/api/generate", {200, "{}", 0});
        elsewhere.route("/api/ps", {200, R"({"models":[{"model":"x"}]})", 0});

        TestHttpServer server;
        server.route("/api/ps", {200, R"({"models":[{"model":"a"}]})", 0});
        server.route("/api/generate", {307, "", 0});
        server.addReplyHeader("/api/generate", "Location",
                              elsewhere.url().toEncoded() + "/api/generate");
        QCOMPARE(unloadAgainst(server).count, 0);
        QVERIFY(elsewhere.requests().isEmpty());

        TestHttpServer listMoved;
        listMoved.route("/api/ps", {301, "", 0});
        listMoved.addReplyHeader("/api/ps", "Location", elsewhere.url().toEncoded() + "/api/ps");
        QCOMPARE(unloadAgainst(listMoved).count, 0);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // Replies are bounded: an endless one is cut off instead of filling memory.
    void endlessRepliesAreCutOff_data()
    {
        QTest::addColumn<QByteArray>("endlessPath");
        QTest::addColumn<bool>("redirected");
        QTest::addColumn<int>("count");
        QTest::newRow("list") << QByteArray("/api/ps") << false << 0;
        // The unload was answered with 200; its body is not needed and is thrown away.
        QTest::newRow("unload") << QByteArray("/api/generate") << false << 1;
        // The endless body comes after a redirect on the same server (one request more).
        QTest::newRow("list, redirected") << QByteArray("/api/ps") << true << 0;
        QTest::newRow("unload, redirected") << QByteArray("/api/generate") << true << 1;
    }
    // Routes `endlessPath` to a body without end, directly or through a redirect.
    static void serveEndlessly(TestHttpServer& server, const QByteArray& endlessPath,
                               bool redirected)
    {
        server.route("/api/ps", {200, R"({"models":[{"model":"a"}]})", 0});
        server.route("/api/generate", {200, "{}", 0});
        const QByteArray target = redirected ? QByteArray("/endless") : endlessPath;
        server.route(target, {200, {}, 0, TestHttpServer::Misbehaviour::endlessBody});
        if (redirected) {
            // 307 keeps the method and body of the unload.
            server.route(endlessPath, {307, {}, 0});
            server.addReplyHeader(endlessPath, "Location", target);
        }
    }
    void endlessRepliesAreCutOff()
    {
        QFETCH(QByteArray, endlessPath);
        QFETCH(bool, redirected);
        TestHttpServer server;
        serveEndlessly(server, endlessPath, redirected);
        UnloadLimits limits;
        limits.maxReplyBytes = 4 * 1024 * 1024;
        const UnloadRun run = unloadAgainst(server, limits);
        QTEST(run.count, "count");
        QVERIFY(server.misbehaviourBytes() >= limits.maxReplyBytes);
        QTest::qWait(500); // a client still reading would take hundreds of MB by now
        QVERIFY(server.misbehaviourBytes() < 8 * limits.maxReplyBytes);
    }

    // The cap bounds memory, not only what is kept: Qt's network layer may not read ahead of
    // it. The server is in this process and the client in a helper of its own, so the server
    // sends as fast as the client takes it and the helper's peak is the client's alone: it may
    // grow by the cap and little more.
    void endlessRepliesStayWithinTheCapInMemory_data() { endlessRepliesAreCutOff_data(); }
    void endlessRepliesStayWithinTheCapInMemory()
    {
#ifdef ZENTROVA_ADDRESS_SANITIZER
        QSKIP("the address sanitizer keeps freed memory in its quarantine");
#endif
        QFETCH(QByteArray, endlessPath);
        QFETCH(bool, redirected);
        TestHttpServer server;
        serveEndlessly(server, endlessPath, redirected);
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZENTROVA_UNLOAD_CLIENT"), server.url().toString());
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(client.waitForStarted());
        // The server is served by this event loop while the client runs; a plain loop, so the
        // server sends as fast as the client reads (a test wait would pause between rounds).
        QEventLoop loop;
        connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(90'000, &loop, &QEventLoop::quit);
        if (client.state() != QProcess::NotRunning)
            loop.exec();
        QCOMPARE(client.state(), QProcess::NotRunning);
        QCOMPARE(client.exitCode(), 0);
        const QList<QByteArray> figures = client.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(figures.size(), 2);
        const qint64 cap = UnloadLimits{}.maxReplyBytes;
        const qint64 grownKb = figures[1].toLongLong();
        qInfo("the client's peak grew by %lld kB (the cap is %lld kB); the server sent %lld kB",
              grownKb, cap / 1024, server.misbehaviourBytes() / 1024);
        QCOMPARE(figures[0].toInt(), endlessPath == "/api/ps" ? 0 : 1);
        QVERIFY(server.misbehaviourBytes() > cap); // the server really pushed past the cap
        QVERIFY2(grownKb <= (cap + 8 * 1024 * 1024) / 1024,
                 qPrintable(QStringLiteral("the peak grew by %1 kB").arg(grownKb)));
    }

    // A server that answers one byte at a time is given up on at the overall deadline.
    void aTricklingServerMeetsTheDeadline_data()
    {
        QTest::addColumn<QByteArray>("slowPath");
        QTest::newRow("list") << QByteArray("/api/ps");
        QTest::newRow("unload") << QByteArray("/api/generate");
    }
    void aTricklingServerMeetsTheDeadline()
    {
        QFETCH(QByteArray, slowPath);
        TestHttpServer server;
        server.route("/api/ps", {200, R"({"models":[{"model":"a"},{"model":"b"}]})", 0});
        server.route("/api/generate", {200, R"({"done":true})", 0});
        server.route(slowPath, {200, R"({"models":[{"model":"a"},{"model":"b"}]})", 0,
                                TestHttpServer::Misbehaviour::trickle, 100});
        UnloadLimits limits;
        limits.deadline = std::chrono::milliseconds(1500);
        const UnloadRun run = unloadAgainst(server, limits);
        QCOMPARE(run.count, 0);
        // The deadline covers the whole press: the second model is never asked for.
        QVERIFY(server.requests().size() <= 2);
        QVERIFY2(run.ticksWhileWaiting >= 5, "the event loop was blocked while waiting");
    }

    void atMost64ModelsPerPress()
    {
        QJsonArray models;
        for (int i = 0; i < 3000; ++i)
            models.append(QJsonObject{{QStringLiteral("model"), QStringLiteral("m%1").arg(i)}});
        TestHttpServer server;
        server.route(
            "/api/ps",
            {200, QJsonDocument(QJsonObject{{QStringLiteral("models"), models}}).toJson(), 0});
        server.route("/api/generate", {200, "{}", 0});
        const UnloadRun run = unloadAgainst(server);
        QCOMPARE(run.count, 64);
        QCOMPARE(run.unloaded.size(), 64);
        QCOMPARE(run.unloaded.first(), QStringLiteral("m0"));
        QCOMPARE(run.unloaded.last(), QStringLiteral("m63"));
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

int main(int argc, char** argv)
{
    if (const QByteArray cgroup = qgetenv("ZENTROVA_BYSTANDER"); !cgroup.isEmpty())
        return bystander(cgroup);
    if (const QByteArray cgroup = qgetenv("ZENTROVA_RELIEF_WORKER"); !cgroup.isEmpty())
        return reliefWorker(cgroup);
    if (const QByteArray url = qgetenv("ZENTROVA_UNLOAD_CLIENT"); !url.isEmpty())
        return unloadClient(url);
    QCoreApplication app(argc, argv);
    TestRelief test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_relief.moc"
