/*
 * Checks the node collector from the address a user enters to the figures and messages that come
 * out, once against a running node exporter and otherwise against canned replies from a loopback
 * server. Test bodies build a server record, send it through fetch() for the collector's own
 * result or through test() for the text shown to the user, and compare. In the exporter test the
 * expected figures are read from this machine's /proc and statvfs, not fixed in advance. All
 * requests share one network manager, and each coroutine is waited for, so the steps of a test run
 * strictly in order.
 */
#include "NodeCollector.h"
#include "NodeMetrics.h"
#include "PromText.h"
#include "SystemTelemetry.h"
#include "TestHttpServer.h"
#include "TestNodeExporter.h"

#include <QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QTest>
#include <cmath>
#include <sys/statvfs.h>

namespace {

// The name is left empty, so a host name in a message has to come from the page the server sent
// and not from the record. Tests that need credentials set them on the returned copy.
VpsServerConfig nodeServer(const QString& url)
{
    VpsServerConfig server;
    server.connectionType = ServerConnectionType::node;
    server.name.clear();
    server.urlString = url;
    return server;
}

// A figure of /proc/meminfo in kB.
double meminfoKb(const QByteArray& field)
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of zero, so the text is read in one go rather than in a loop
    // that trusts the size or atEnd().
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The colon is part of the match, so a field whose name merely begins the same way is
        // passed over. "MemTotal:   16303412 kB" is cut after the colon, trimmed and split, which
        // leaves 16303412.
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble();
    }
    // A field that is not listed gives the same -1 as a file that cannot be opened.
    return -1;
}

// Seconds since boot, the first of the two numbers in the file, or -1 if it cannot be read.
double procUptime()
{
    QFile file(QStringLiteral("/proc/uptime"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').first().toDouble();
}

// The type of the file system at "/", as the kernel lists it (the last mount there counts).
QByteArray rootFsType()
{
    QFile file(QStringLiteral("/proc/self/mounts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray type;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // A line such as "/dev/sda1 / ext4 rw 0 0" gives "ext4". The size check skips the empty
        // piece after the last newline, and a later match overwrites an earlier one.
        if (fields.size() > 2 && fields[1] == "/")
            type = fields[2];
    }
    return type;
}

// A small valid page with known results: 2147483648 bytes are 2048 MB, half of them available, so
// 1024 MB are used, which is 50 percent. The host name comes from the nodename label.
const QByteArray nodePage = "# HELP node_memory_MemTotal_bytes Memory information field.\n"
                            "# TYPE node_memory_MemTotal_bytes gauge\n"
                            "node_memory_MemTotal_bytes 2147483648\n"
                            "node_memory_MemAvailable_bytes 1073741824\n"
                            "node_uname_info{nodename=\"web-1\",sysname=\"Linux\"} 1\n";

TestHttpServer::Reply answer(int status, const QByteArray& body)
{
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

} // namespace

class TestNodeCollector : public QObject {
    Q_OBJECT

private:
    QNetworkAccessManager m_network;

    // waitFor() runs an event loop until the coroutine ends, so network events are still handled
    // while the test stands at this call.
    NodeCollector::Result fetch(const VpsServerConfig& server)
    {
        return QCoro::waitFor(NodeCollector::fetch(m_network, server));
    }
    // Goes through SystemTelemetry instead of straight to the collector, so the choice by record
    // type and the translated message are covered too.
    ConnectionTestResult test(const VpsServerConfig& server, AppLanguage lang = AppLanguage::en)
    {
        return QCoro::waitFor(
            SystemTelemetry::shared().testServerConnection(m_network, server, lang));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here keeps QtTest from running any of the test functions, so a machine without
        // the exporter shows up as failed and not as passed.
        if (!TestNodeExporter::installed())
            QFAIL("prometheus-node-exporter is not installed (scripts/common.sh installs it)");
    }

    void metricsUrl_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("host and port") << "db-1:9100"
                                       << "http://db-1:9100/metrics";
        // Blanks around the address are dropped, and a lone slash counts as no path.
        QTest::newRow("trailing slash") << " http://db-1:9100/ "
                                        << "http://db-1:9100/metrics";
        QTest::newRow("path kept") << "https://h/node/metrics"
                                   << "https://h/node/metrics";
        // A query is enough for the address to be taken as complete: no /metrics is added.
        QTest::newRow("query kept") << "http://h:9100?x=1"
                                    << "http://h:9100?x=1";
        // Blank input stays empty instead of becoming a scheme and path with no host.
        QTest::newRow("empty") << "  "
                               << "";
    }
    void metricsUrl()
    {
        QFETCH(QString, entered);
        QFETCH(QString, expected);
        QCOMPARE(NodeCollector::metricsUrl(entered), expected);
    }

    // The real exporter's figures are this machine's.
    void realExporter()
    {
        TestNodeExporter exporter;
        QVERIFY2(exporter.start(), qPrintable(exporter.error()));
        // Uptime is read on both sides of the fetch because its text may change in between; the
        // exporter's value has to match one of the two.
        const double uptimeBefore = procUptime();
        // Pasted as host:port: the scheme and the path are filled in.
        const NodeCollector::Result result =
            fetch(nodeServer(QStringLiteral("127.0.0.1:%1").arg(exporter.port())));
        const double uptimeAfter = procUptime();
        QVERIFY(result.telemetry);
        QCOMPARE(result.failure, std::nullopt);
        const VpsTelemetry& t = *result.telemetry;
        QVERIFY(t.isOnline());
        QCOMPARE(t.hostname, QSysInfo::machineHostName());
        QVERIFY(t.ram);
        // kB to MB with one decimal: 16303412 / 1024 is 15921.3008, which rounds to 15921.3.
        QCOMPARE(t.ram->total_mb, std::round(meminfoKb("MemTotal") / 1024 * 10) / 10);
        // Used memory changes from moment to moment, so only its range can be checked.
        QVERIFY(t.ram->used_mb > 0 && t.ram->used_mb < t.ram->total_mb);
        QVERIFY(t.ram->percent && *t.ram->percent > 0 && *t.ram->percent < 100);
        QVERIFY(t.load);
        QCOMPARE(t.load->size(), 3);
        QVERIFY(t.uptime);
        QVERIFY2(*t.uptime == NodeMetrics::uptimeText(uptimeBefore) ||
                     *t.uptime == NodeMetrics::uptimeText(uptimeAfter),
                 qPrintable(*t.uptime));
        QVERIFY(t.timestamp);

        // The exporter leaves out overlay and other virtual roots; a real one is the root disk.
        const QByteArray type = rootFsType();
        struct statvfs root {};
        // statvfs() comes last in the condition, so the else branch is reached only after it has
        // succeeded and filled in root.
        if (type == "overlay" || type == "tmpfs" || type == "rootfs" || statvfs("/", &root) != 0) {
            QCOMPARE(t.disk, std::nullopt);
        } else {
            QVERIFY2(t.disk, type.constData());
            // f_blocks counts units of f_frsize bytes. The cast to double comes first, so the
            // product is not formed in integers. For example, 26214400 blocks of 4096 bytes give
            // 100.0.
            const double totalGb = double(root.f_blocks) * root.f_frsize / (1024.0 * 1024 * 1024);
            QCOMPARE(t.disk->total_gb, std::round(totalGb * 10) / 10);
            QVERIFY(t.disk->percent && *t.disk->percent >= 0 && *t.disk->percent <= 100);
        }

        const ConnectionTestResult tested = test(nodeServer(exporter.metricsUrl().toString()));
        QVERIFY(tested.success);
        QVERIFY2(tested.message.startsWith(QStringLiteral("Connected to ") +
                                           QSysInfo::machineHostName() +
                                           QStringLiteral(" (node exporter) \u2022 RAM ")),
                 qPrintable(tested.message));
        QVERIFY(tested.message.endsWith(u'%'));
    }

    // A stopped exporter fails with the sentence that says it does not answer.
    void stoppedExporter()
    {
        TestNodeExporter exporter;
        QVERIFY2(exporter.start(), qPrintable(exporter.error()));
        const VpsServerConfig server = nodeServer(exporter.metricsUrl().toString());
        // Shows that the address works while the exporter runs, so the failure below can only come
        // from stopping it.
        QVERIFY(fetch(server).telemetry);
        exporter.stop();

        const NodeCollector::Result result = fetch(server);
        QCOMPARE(result.telemetry, std::nullopt);
        QCOMPARE(result.failure, NodeCollector::Failure::unreachable);
        for (AppLanguage lang : Languages::allCases) {
            const ConnectionTestResult tested = test(server, lang);
            QVERIFY(!tested.success);
            QCOMPARE(tested.message, L10n::text(L10nKey::nodeErrUnreachable, lang));
            QCOMPARE(tested.telemetry, std::nullopt);
        }
        // Polling gives no reason for a failure, just an empty result.
        QCOMPARE(QCoro::waitFor(SystemTelemetry::shared().fetchVpsTelemetry(m_network, server)),
                 std::nullopt);
    }

    // Answers that are not an exporter's page, by what the loopback server sends.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failure");
        QTest::newRow("token refused")
            << 401 << QByteArray("no") << int(NodeCollector::Failure::refused);
        // The body is a valid page, so this row shows that the status alone decides.
        QTest::newRow("forbidden") << 403 << nodePage << int(NodeCollector::Failure::refused);
        QTest::newRow("wrong path")
            << 404 << QByteArray("404 page not found") << int(NodeCollector::Failure::notMetrics);
        QTest::newRow("an HTML page") << 200 << QByteArray("<html><body>hi</body></html>")
                                      << int(NodeCollector::Failure::notMetrics);
        // One malformed line rejects the whole page, including the good lines before it.
        QTest::newRow("a page with a fault at the end")
            << 200 << QByteArray(nodePage + "node_load1{ 1\n")
            << int(NodeCollector::Failure::notMetrics);
        QTest::newRow("metrics of another program")
            << 200 << QByteArray("process_cpu_seconds_total 1\n")
            << int(NodeCollector::Failure::notMetrics);
        // A line of # signs is a comment in the metrics format, so nothing but the size is wrong
        // with this page.
        QTest::newRow("over 1 MiB") << 200 << QByteArray(nodePage + QByteArray(1024 * 1024, '#'))
                                    << int(NodeCollector::Failure::notMetrics);
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, failure);
        TestHttpServer server;
        server.route("/metrics", answer(status, body));
        const NodeCollector::Result result = fetch(nodeServer(server.url().toString()));
        QCOMPARE(result.telemetry, std::nullopt);
        QCOMPARE(int(*result.failure), failure);
        const ConnectionTestResult tested = test(nodeServer(server.url().toString()));
        QCOMPARE(tested.message, L10n::text(NodeCollector::textKey(NodeCollector::Failure(failure)),
                                            AppLanguage::en));
    }

    // The token goes in the Authorization header alone, never in the address that proxies log;
    // without one, a password goes as basic authentication.
    void credentials_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("target");
        // Both credentials are set, and the token wins.
        QTest::newRow("token") << "t0k"
                               << "pw" << QByteArray("Bearer t0k") << QByteArray("/metrics");
        // The colon inside the password stays: basic authentication splits at the first colon,
        // giving "ops" and "p:w".
        QTest::newRow("password") << ""
                                  << "p:w"
                                  << QByteArray("Basic " + QByteArray("ops:p:w").toBase64())
                                  << QByteArray("/metrics");
        // The record still has a user name, which alone must not produce a header.
        QTest::newRow("neither") << ""
                                 << "" << QByteArray() << QByteArray("/metrics");
    }
    void credentials()
    {
        QFETCH(QString, token);
        QFETCH(QString, password);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, target);
        TestHttpServer server;
        server.route("/metrics", answer(200, nodePage));
        VpsServerConfig record = nodeServer(server.url().toString());
        record.apiKey = token;
        record.user = QStringLiteral("ops");
        record.password = password;
        const NodeCollector::Result result = fetch(record);
        QVERIFY(result.telemetry);
        QCOMPARE(result.telemetry->hostname, QStringLiteral("web-1"));
        QCOMPARE(result.telemetry->ram, (VpsRamStats{2048, 1024, 50.0}));
        // A single request means the credentials went out at once, without waiting for a
        // challenge.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().path, target);
        QCOMPARE(server.requests().first().headers.value("authorization"), authorization);
    }

    // A redirect elsewhere is not followed, the token would travel with it.
    void redirectElsewhereRefused()
    {
        TestHttpServer other;
        // The target would answer with a good page, so following the redirect would yield
        // telemetry and fail the test.
        other.route("/metrics", answer(200, nodePage));
        TestHttpServer server;
        server.route("/metrics", answer(302, {}));
        server.addReplyHeader("/metrics", "Location", other.url().toString().toUtf8() + "/metrics");
        VpsServerConfig record = nodeServer(server.url().toString());
        record.apiKey = QStringLiteral("t0k");
        const NodeCollector::Result result = fetch(record);
        QCOMPARE(result.telemetry, std::nullopt);
        QVERIFY(other.requests().isEmpty());
    }

    // A record of a type a later version wrote is never polled.
    void laterTypeNotPolled()
    {
        TestHttpServer server;
        server.route("/metrics", answer(200, nodePage));
        VpsServerConfig record = nodeServer(server.url().toString());
        // The connection type is still node and the address answers, so this field alone has to
        // stop the polling.
        record.laterType = QJsonObject{{QStringLiteral("connectionType"), QStringLiteral("FTP")}};
        const ConnectionTestResult tested = test(record);
        QVERIFY(!tested.success);
        QCOMPARE(tested.message, L10n::text(L10nKey::serverTypeUnknown, AppLanguage::en));
        QCOMPARE(QCoro::waitFor(SystemTelemetry::shared().fetchVpsTelemetry(m_network, record)),
                 std::nullopt);
        // Checked after both calls, so it covers the connection test and the regular fetch.
        QVERIFY(server.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNodeCollector)
#include "tst_nodecollector.moc"
