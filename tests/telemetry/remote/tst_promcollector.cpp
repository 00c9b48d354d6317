/*
 * Tests the way from a Prometheus HTTP answer to the telemetry or failure of a single server. The
 * first tests feed text straight to the PromApi functions that read answers and build selectors.
 * The next ones run PromCollector against a TestHttpServer whose routes are set before the poll,
 * and check both the results and the requests the server recorded. FleetPoller is then driven with
 * callbacks that only note which servers they were given. The last test runs the whole chain
 * against real exporter and Prometheus processes, stopping them one after the other, so its steps
 * depend on their order.
 */
#include "FleetPoller.h"
#include "HttpCollector.h"
#include "NodeMetrics.h"
#include "PromApi.h"
#include "PromCollector.h"
#include "RemoteTelemetry.h"
#include "TestHttpServer.h"
#include "TestNodeExporter.h"
#include "TestPrometheus.h"

#include <QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QTest>
#include <QUrlQuery>
#include <cmath>

namespace {

// Gives the data rows real QString values, so they match the QString columns that QFETCH reads
// back. The length comes from the compiler, and the text is read as UTF-8.
QString operator""_q(const char* text, std::size_t size)
{
    return QString::fromUtf8(text, qsizetype(size));
}

// Uses the instance as both name and host, while the URL is that of the Prometheus server and may
// be shared by several entries. The token and the id stay at their defaults; tests that depend on
// them set them afterwards.
VpsServerConfig promServer(const QString& url, const QString& instance)
{
    VpsServerConfig server;
    server.connectionType = ServerConnectionType::prometheus;
    server.name = instance;
    server.urlString = url;
    server.host = instance;
    return server;
}

// Reads one field of /proc/meminfo and turns its kB figure into bytes: "MemTotal:   2048 kB"
// leaves "2048" after trimming and splitting, which gives 2097152. The result is -1 if the file
// cannot be opened or the field is absent.
double meminfoBytes(const QByteArray& field)
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The file is read in one go because files under /proc report a size of 0, so a loop that asks
    // atEnd() first could stop before the first line.
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The colon is part of the match, so a field name that is only the beginning of a longer
        // one does not match.
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() * 1024;
    }
    return -1;
}

// Pastes the series into a successful vector answer without checking them. Callers join several
// series with commas themselves, pass nothing for an empty result, or pass broken text on purpose.
QByteArray vectorOf(const QByteArray& series)
{
    return "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[" + series +
           "]}}";
}

TestHttpServer::Reply answer(int status, const QByteArray& body)
{
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

} // namespace

// Each pair of a slot and its _data slot is one table-driven test: QtTest calls the slot once per
// row, and QFETCH picks the columns by name and exact type.
class TestPromCollector : public QObject {
    Q_OBJECT

private:
    QNetworkAccessManager m_network;

    // Waits for the coroutine in a nested event loop, so network replies are still handled while
    // the test body reads as plain sequential code.
    QList<PromCollector::Result> poll(const QList<VpsServerConfig>& servers)
    {
        return QCoro::waitFor(PromCollector::poll(m_network, servers));
    }

private Q_SLOTS:
    // Rows that must be refused expect a count of 0 as well: one bad series refuses the whole
    // answer instead of being skipped.
    void parseVector_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        // The second series has no __name__ and a NaN value, and still counts: neither is a fault
        // of the format.
        QTest::newRow("two series")
            << vectorOf("{\"metric\":{\"__name__\":\"node_load1\",\"instance\":\"a:9100\"},"
                        "\"value\":[1700000000.5,\"0.25\"]},"
                        "{\"metric\":{\"instance\":\"b:9100\"},\"value\":[1700000000.5,\"NaN\"]}")
            << true << 2;
        // An empty result is a valid answer with no series, unlike the rows below that also have a
        // count of 0 but are not ok.
        QTest::newRow("empty result") << vectorOf("") << true << 0;
        QTest::newRow("not json") << QByteArray("<html>Prometheus</html>") << false << 0;
        QTest::newRow("array root") << QByteArray("[]") << false << 0;
        QTest::newRow("server error")
            << QByteArray(
                   "{\"status\":\"error\",\"errorType\":\"bad_data\",\"error\":\"parse error\"}")
            << false << 0;
        QTest::newRow("no data") << QByteArray("{\"status\":\"success\"}") << false << 0;
        QTest::newRow("matrix")
            << QByteArray(
                   "{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":[]}}")
            << false << 0;
        QTest::newRow("result object")
            << QByteArray(
                   "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":{}}}")
            << false << 0;
        // Prometheus sends sample values as JSON strings and times as numbers. This row and the
        // two after it break that in turn: a bare number as value, a string that is no number, and
        // a time given as text.
        QTest::newRow("value is a number")
            << vectorOf("{\"metric\":{},\"value\":[1700000000,0.25]}") << false << 0;
        QTest::newRow("value not a number")
            << vectorOf("{\"metric\":{},\"value\":[1700000000,\"lots\"]}") << false << 0;
        QTest::newRow("time is text")
            << vectorOf("{\"metric\":{},\"value\":[\"1700000000\",\"1\"]}") << false << 0;
        QTest::newRow("three items")
            << vectorOf("{\"metric\":{},\"value\":[1700000000,\"1\",\"2\"]}") << false << 0;
        QTest::newRow("label a number")
            << vectorOf("{\"metric\":{\"instance\":9100},\"value\":[1700000000,\"1\"]}") << false
            << 0;
        QTest::newRow("no metric") << vectorOf("{\"value\":[1700000000,\"1\"]}") << false << 0;
        QTest::newRow("series not an object") << vectorOf("1") << false << 0;
        // The loop runs up to and including the limit, so it builds one series too many: with a
        // limit of 3 it would build four. Each series is valid by itself, which leaves the count
        // as the only reason to refuse.
        QByteArray many;
        for (qsizetype i = 0; i <= PromApi::seriesLimit; ++i)
            many += QByteArray(i ? "," : "") + "{\"metric\":{},\"value\":[1,\"1\"]}";
        QTest::newRow("over the series limit") << vectorOf(many) << false << 0;
        // Same scheme for labels, with limit + 1 of them in one series. The running number keeps
        // the names distinct, so a repeated name cannot be the cause of the refusal.
        QByteArray labels;
        for (qsizetype i = 0; i <= PromApi::labelLimit; ++i)
            labels += QByteArray(i ? "," : "") + "\"l" + QByteArray::number(i) + "\":\"v\"";
        QTest::newRow("over the label limit")
            << vectorOf("{\"metric\":{" + labels + "},\"value\":[1,\"1\"]}") << false << 0;
    }

    // The size is compared for refused answers too, which proves that no series read before the
    // fault are left in the result.
    void parseVector()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(int, count);
        const PromApi::Vector vector = PromApi::parseVector(json);
        QCOMPARE(vector.ok(), ok);
        QCOMPARE(vector.series.size(), count);
    }

    // Checks the content of what is read, where the table above only counts it.
    void parseVectorKeepsLabelsAndValues()
    {
        const PromApi::Vector vector = PromApi::parseVector(
            vectorOf("{\"metric\":{\"__name__\":\"node_load1\",\"instance\":\"a:9100\"},"
                     "\"value\":[1700000000.5,\"+Inf\"]}"));
        QVERIFY(vector.ok());
        QCOMPARE(vector.series.first().name, QByteArray("node_load1"));
        QCOMPARE(vector.series.first().label("instance"), "a:9100"_q);
        // The metric name is moved out of the labels into the name field, so asking for it as a
        // label finds nothing.
        QCOMPARE(vector.series.first().label("__name__"), std::nullopt);
        // The half second must survive. QCOMPARE allows doubles a relative difference of about
        // 1e-12, here under 2 ms, so a time cut to whole seconds would fail.
        QCOMPARE(vector.series.first().timeS, 1700000000.5);
        QVERIFY(std::isinf(vector.series.first().value));
        // The server's own explanation has to be part of the error text, so that the user can be
        // told what was wrong with the query.
        const PromApi::Vector error =
            PromApi::parseVector("{\"status\":\"error\",\"errorType\":\"bad_data\",\"error\":"
                                 "\"parse error at char 4\"}");
        QVERIFY(error.error.contains("parse error at char 4"));
    }

    // Durations are numbers with units that add up: 1m30s is 60 + 30 = 90 seconds.
    void duration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds"); // negative: refused
        QTest::newRow("seconds") << "15s"_q << 15.0;
        QTest::newRow("minute and seconds") << "1m30s"_q << 90.0;
        // The unit has to be matched as a whole: reading only the "m" would make this 500 minutes.
        QTest::newRow("milliseconds") << "500ms"_q << 0.5;
        QTest::newRow("hour") << "2h"_q << 7200.0;
        QTest::newRow("no unit") << "15"_q << -1.0;
        QTest::newRow("unknown unit") << "15x"_q << -1.0;
        QTest::newRow("empty") << ""_q << -1.0;
        // Expects the refusal mark -1, not -5: a parser that accepted the sign would return a
        // value where the test wants none.
        QTest::newRow("sign") << "-5s"_q << -1.0;
    }

    void duration()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        const std::optional<double> parsed = PromApi::parseDuration(text);
        // A negative expectation is only a mark for "refused" and is compared as nullopt, so it
        // never has to equal a parsed number.
        if (seconds < 0)
            QCOMPARE(parsed, std::nullopt);
        else
            QCOMPARE(parsed, seconds);
    }

    // An instance name passes through two layers of escaping: first as a regular expression, since
    // =~ takes one, then as a quoted PromQL string, which doubles the backslashes of the first
    // layer. The C++ literals double them once more.
    void selectorEscapes_data()
    {
        QTest::addColumn<QStringList>("instances");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringList{"a:9100"_q, "b:9100"_q}
                               << "node_load1{instance=~\"a:9100|b:9100\"}"_q;
        // The dot in web.1 becomes \. for the expression and \\. inside the quoted string. The |
        // within a name is escaped the same way, while the | that joins the names stays bare and
        // keeps its meaning as "or".
        QTest::newRow("regex characters")
            << QStringList{"web.1:9100"_q, "x|y"_q, "(z)*"_q}
            << "node_load1{instance=~\"web\\\\.1:9100|x\\\\|y|\\\\(z\\\\)\\\\*\"}"_q;
        // A quote means nothing in the expression and gets only the one backslash of the string
        // layer. The single backslash in c\d becomes two in the expression and four in the string.
        QTest::newRow("quote and backslash")
            << QStringList{"a\"b"_q, "c\\d"_q} << "node_load1{instance=~\"a\\\"b|c\\\\\\\\d\"}"_q;
        // The line break is written as the two characters \n, so the query stays on one line.
        QTest::newRow("new line") << QStringList{"a\nb"_q} << "node_load1{instance=~\"a\\nb\"}"_q;
    }

    void selectorEscapes()
    {
        QFETCH(QStringList, instances);
        QFETCH(QString, expected);
        QCOMPARE(PromApi::selector(QStringLiteral("node_load1"), instances), expected);
    }

    // What reaches the server is exactly the query, however odd the instance names.
    void queryTravelsWhole()
    {
        TestHttpServer server;
        server.route("/api/v1/query", answer(200, vectorOf("")));
        // Each odd character would do harm if sent raw: & starts another parameter, # starts the
        // fragment and cuts the query short, and %20 would be decoded to a blank.
        const QString odd = QStringLiteral("a&query=up #x+y%20\"z\"");
        const QList<PromCollector::Result> results =
            poll({promServer(server.url().toString(), odd)});
        QCOMPARE(results.size(), 1);
        // The server did answer, only without series for this instance, and that counts as stale
        // and not as unreachable.
        QCOMPARE(results.first().failure, PromCollector::Failure::stale);
        QStringList queries;
        for (const TestHttpServer::Request& request : server.requests()) {
            // The recorded path holds only path and query, so a made-up host is put in front to
            // let QUrl split it.
            const QUrl url(QString::fromLatin1("http://h" + request.path));
            if (url.path() != QLatin1String("/api/v1/query"))
                continue;
            const QUrlQuery query(url);
            // With the & unescaped, "query=up" from the instance name would arrive as a second
            // query parameter and make this 2.
            QCOMPARE(query.allQueryItemValues(QStringLiteral("query")).size(), 1);
            queries.append(query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded));
        }
        // The + is special in an expression and arrives as \\+, the quotes arrive as \", and %20
        // has to come back as typed, which needs its percent sign encoded on the way.
        const QString expected =
            QString::fromUtf8("node_load1{instance=~\"a&query=up #x\\\\+y%20\\\"z\\\"\"}");
        QVERIFY2(queries.contains(expected), qPrintable(queries.join(u'\n')));
        // One query per figure and the scrape times, all at once.
        QCOMPARE(queries.size(), NodeMetrics::names().size() + 1);
    }

    // The failures are kept as int, so the table needs no metatype for the enum. A refused login
    // is told apart from an address where something other than Prometheus answers.
    void answersThatAreNoApi_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failure");
        QTest::newRow("token refused")
            << 401 << QByteArray() << int(PromCollector::Failure::refused);
        QTest::newRow("forbidden") << 403 << QByteArray() << int(PromCollector::Failure::refused);
        QTest::newRow("a web page")
            << 200 << QByteArray("<html></html>") << int(PromCollector::Failure::notPrometheus);
        QTest::newRow("not found") << 404 << QByteArray("404 page not found")
                                   << int(PromCollector::Failure::notPrometheus);
        // Blanks between brackets are valid JSON, so if it were read this body would be an empty
        // vector and the failure would be stale. Only its size of over 2 MiB can lead to
        // notPrometheus.
        QTest::newRow("over 1 MiB") << 200 << vectorOf(QByteArray(2 * 1024 * 1024, ' '))
                                    << int(PromCollector::Failure::notPrometheus);
    }

    // Poll and listing have to judge the same bad answer alike, so both paths get the same reply.
    void answersThatAreNoApi()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, failure);
        TestHttpServer server;
        server.route("/api/v1/query", answer(status, body));
        server.route("/api/v1/targets", answer(status, body));
        // Both servers have the same URL, yet the failure must reach each of them as a result of
        // its own.
        const QList<PromCollector::Result> results =
            poll({promServer(server.url().toString(), QStringLiteral("a:9100")),
                  promServer(server.url().toString(), QStringLiteral("b:9100"))});
        QCOMPARE(results.size(), 2);
        for (const PromCollector::Result& result : results) {
            QVERIFY(!result.telemetry);
            QCOMPARE(int(result.failure.value()), failure);
        }
        const PromCollector::Listing listing = QCoro::waitFor(
            PromCollector::instances(m_network, server.url().toString(), QStringLiteral("t")));
        QVERIFY(listing.instances.isEmpty());
        QCOMPARE(int(listing.failure.value()), failure);
        // The token goes as a bearer token.
        QCOMPARE(server.requests().last().headers.value("authorization"), QByteArray("Bearer t"));
    }

    // A Prometheus server logs every request line: the token never goes in one, only in the
    // Authorization header, for the poll and for the listing of instances alike.
    void tokenOnlyInTheHeader()
    {
        TestHttpServer server;
        server.route("/api/v1/query", answer(200, vectorOf("")));
        // There is no activeTargets in this answer. The listing still has to count as a success,
        // as checked below.
        server.route("/api/v1/targets", answer(200, "{\"status\":\"success\",\"data\":{}}"));
        const QString token = QStringLiteral("Sekr3tT0ken");
        VpsServerConfig source = promServer(server.url().toString(), QStringLiteral("a:9100"));
        source.apiKey = token;
        const QList<PromCollector::Result> results = poll({source});
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().failure, PromCollector::Failure::stale); // answered, no series
        const PromCollector::Listing listing =
            QCoro::waitFor(PromCollector::instances(m_network, server.url().toString(), token));
        QVERIFY(!listing.failure);
        // The poll sends names().size() + 1 queries, as queryTravelsWhole counts them; at least
        // two more requests have to follow. Without this check the loop below would also pass on a
        // list that is too short to prove anything.
        QVERIFY(server.requests().size() >= NodeMetrics::names().size() + 3);
        for (const TestHttpServer::Request& request : server.requests()) {
            QVERIFY2(!request.path.contains(token.toLatin1()), request.path.constData());
            // Rules out a key parameter of any kind, even one with a changed or encoded token that
            // the check above would miss.
            QVERIFY2(!request.path.contains("key="), request.path.constData());
            QCOMPARE(request.headers.value("authorization"), "Bearer " + token.toLatin1());
            QVERIFY(!request.headers.contains("x-api-key"));
        }
    }

    // A server counts as online only while its latest sample is at most two scrape intervals old
    // (its own interval, or the server's default when the targets cannot be read).
    void staleness_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<QByteArray>("interval"); // empty: no targets answer
        QTest::addColumn<bool>("online");
        QTest::newRow("fresh") << 0.5 << QByteArray("1s") << true;
        // The limit is twice the interval: 3 s is more than 2 x 1 s here, but within 2 x 5 s = 10
        // s in the next row, which 10.5 s then just exceeds.
        QTest::newRow("three 1s scrapes old") << 3.0 << QByteArray("1s") << false;
        QTest::newRow("within two 5s scrapes") << 3.0 << QByteArray("5s") << true;
        QTest::newRow("just past two 5s scrapes") << 10.5 << QByteArray("5s") << false;
        // With no interval to read, 100 s still passes and 121 s does not, in line with two
        // scrapes of one minute each.
        QTest::newRow("default interval") << 100.0 << QByteArray() << true;
        QTest::newRow("past the default") << 121.0 << QByteArray() << false;
    }

    void staleness()
    {
        QFETCH(double, age);
        QFETCH(QByteArray, interval);
        QFETCH(bool, online);
        // Every query gets the same answer: each figure and the scrape time read 1.7e9.
        const double stamp = 1700000000;
        TestHttpServer server;
        // The first item of the value is the time of the answer, the second the scrape time, so an
        // age of 3 gives 1700000003.000 and "1700000000". Age is the difference of the two;
        // measured by the local clock, even the fresh row would be long past. The 'f' format
        // matters, as the default of six digits would write 1.7e+09 and lose the seconds.
        server.route(
            "/api/v1/query",
            answer(200, vectorOf("{\"metric\":{\"instance\":\"a:9100\",\"mountpoint\":\"/\"},"
                                 "\"value\":[" +
                                 QByteArray::number(stamp + age, 'f', 3) + ",\"" +
                                 QByteArray::number(stamp, 'f', 0) + "\"]}")));
        // Leaving the route out, not sending an empty interval, is what makes the collector use
        // the default.
        if (!interval.isEmpty()) {
            server.route("/api/v1/targets",
                         answer(200, "{\"status\":\"success\",\"data\":{\"activeTargets\":["
                                     "{\"labels\":{\"instance\":\"a:9100\"},\"scrapeInterval\":\"" +
                                         interval + "\"}]}}"));
        }
        const QList<PromCollector::Result> results =
            poll({promServer(server.url().toString(), "a:9100"_q)});
        QCOMPARE(results.first().telemetry.has_value(), online);
        // The failure is compared only when the server has to be offline; otherwise the telemetry
        // itself is the proof.
        if (!online)
            QCOMPARE(results.first().failure, PromCollector::Failure::stale);
    }

    void baseUrl_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("base");
        // Blanks around the entry are dropped, and http is assumed when no scheme is given.
        QTest::newRow("host and port") << " prom:9090 "_q
                                       << "http://prom:9090"_q;
        // The base ends without a slash, because paths such as /api/v1/query are appended to it.
        QTest::newRow("trailing slash") << "https://prom.example/"_q
                                        << "https://prom.example"_q;
        // A prefix has to stay, since Prometheus can be served below a path behind a proxy.
        QTest::newRow("path prefix") << "http://h/prometheus/"_q
                                     << "http://h/prometheus"_q;
    }

    void baseUrl()
    {
        QFETCH(QString, entered);
        QFETCH(QString, base);
        QCOMPARE(PromCollector::baseUrl(entered), base);
    }

    // The servers of one Prometheus server and token go in one call; others in their own.
    void fleetGroupsByPrometheusServer()
    {
        // The callbacks below keep references to calls and single. Both are declared before the
        // poller and so are destroyed after it.
        QList<QList<QString>> calls;
        FleetPoller::Options options;
        // A minute is far longer than the wait below, so the counts come from the one round that
        // is started by hand.
        options.intervalMs = 60000;
        options.maxRunning = 4;
        options.checkGroup =
            [&calls](QList<VpsServerConfig> servers) -> QCoro::Task<QList<ConnectionTestResult>> {
            QList<QString> names;
            QList<ConnectionTestResult> results;
            for (const VpsServerConfig& server : servers) {
                names.append(server.host);
                // One result per server, in the order received: the list carries no ids, so
                // position is the only link between a result and its server.
                results.append(ConnectionTestResult{false, QStringLiteral("stale"), {}});
            }
            calls.append(names);
            co_return results;
        };
        int single = 0;
        // The check for a single server, which here must be called only for the entry that is not
        // of the Prometheus type.
        FleetPoller poller(
            [&single](VpsServerConfig) -> QCoro::Task<ConnectionTestResult> {
                ++single;
                co_return ConnectionTestResult{false, QStringLiteral("down"), {}};
            },
            options);
        // Entries a and b name the same server in two spellings that baseUrl makes equal, so they
        // share a call. c has another host, and d has the URL of a but gets another token below,
        // so each is called alone.
        QList<VpsServerConfig> servers{promServer(QStringLiteral("http://p1:9090"), "a"_q),
                                       promServer(QStringLiteral("p1:9090/"), "b"_q),
                                       promServer(QStringLiteral("http://p2:9090"), "c"_q),
                                       promServer(QStringLiteral("http://p1:9090"), "d"_q)};
        servers[3].apiKey = QStringLiteral("other token");
        // Keeps the default connection type and so takes the path of the single check.
        VpsServerConfig ssh;
        ssh.host = QStringLiteral("ssh-host");
        servers.append(ssh);
        // Each server needs an id of its own, as the status is looked up by id once the round is
        // done.
        for (VpsServerConfig& server : servers)
            server.id = QUuid::createUuid();
        poller.setServers(servers, QUuid());
        poller.pollAllNow();
        QTRY_VERIFY(poller.roundDone());
        QCOMPARE(single, 1);
        // The groups may be called in any order, so the calls are sorted. The names within a call
        // are not, so a must come before b as in the list.
        std::sort(calls.begin(), calls.end());
        QCOMPARE(calls, (QList<QList<QString>>{{"a"_q, "b"_q}, {"c"_q}, {"d"_q}}));
        // Shows that the group's result for the second server finds its way back to that server's
        // status.
        QCOMPARE(poller.status(servers[1].id)->failure, QStringLiteral("stale"));
    }

    // Two real node exporters scraped every second by a real Prometheus server.
    void realPrometheus()
    {
        // Missing programs fail the test instead of skipping it, so a machine without them cannot
        // pass unnoticed.
        if (!TestNodeExporter::installed() || !TestPrometheus::installed())
            QFAIL("prometheus or prometheus-node-exporter is not installed (scripts/common.sh "
                  "installs them)");
        TestNodeExporter first;
        TestNodeExporter second;
        QVERIFY2(first.start(), qPrintable(first.error()));
        QVERIFY2(second.start(), qPrintable(second.error()));
        // Address and port make up the instance label, and the port is what tells the two
        // exporters on this host apart.
        const QString a = QStringLiteral("127.0.0.1:%1").arg(first.port());
        const QString b = QStringLiteral("127.0.0.1:%1").arg(second.port());
        TestPrometheus prometheus;
        QVERIFY2(prometheus.start({a, b}), qPrintable(prometheus.error()));

        // The listing: both instances, named by the host they run on.
        PromCollector::Listing listing;
        // The macro evaluates its expression again on each try, so every try fetches a new
        // listing, and the last one stays in the variable for the checks below. The outer
        // parentheses keep the comma from splitting the macro's arguments.
        QTRY_VERIFY_WITH_TIMEOUT(
            (listing = QCoro::waitFor(PromCollector::instances(m_network, prometheus.url(), {})),
             listing.instances.size() == 2),
            30000);
        QCOMPARE(listing.failure, std::nullopt);
        // The listing comes sorted by instance. The order is that of text, not of port numbers:
        // port 10000 comes before port 9100.
        QStringList listed{listing.instances[0].instance, listing.instances[1].instance};
        QStringList expected{a, b};
        expected.sort();
        QCOMPARE(listed, expected);
        QCOMPARE(listing.instances[0].nodename, QSysInfo::machineHostName());

        // The scrape interval the staleness rule uses is the one configured.
        VpsServerConfig targets;
        targets.urlString = prometheus.url() + QStringLiteral("/api/v1/targets?state=active");
        const HttpCollector::Body body =
            QCoro::waitFor(HttpCollector::fetchBody(m_network, targets));
        QVERIFY(body.bytes);
        const auto intervals = PromApi::parseTargetIntervals(*body.bytes);
        QVERIFY(intervals);
        // Intervals are looked up by instance, in seconds. With 1 s, a sample older than 2 s is
        // stale, which the stopped exporter relies on further down.
        QCOMPARE(intervals->value(a), 1.0);
        QCOMPARE(intervals->value(b), 1.0);

        const QList<VpsServerConfig> servers{promServer(prometheus.url(), a),
                                             promServer(prometheus.url(), b)};
        QList<PromCollector::Result> results;
        // Being listed does not mean that a target has been scraped already, so the poll is
        // repeated until both servers have telemetry.
        QTRY_VERIFY_WITH_TIMEOUT((results = poll(servers), results[0].telemetry.has_value() &&
                                                               results[1].telemetry.has_value()),
                                 20000);
        for (const PromCollector::Result& result : std::as_const(results)) {
            QCOMPARE(result.telemetry->hostname, QSysInfo::machineHostName());
            QVERIFY(result.telemetry->ram);
            // The total is compared in MiB, as total_mb counts them: bytes divided by 1048576. The
            // margin of 2 leaves room for rounding, and the -1 of a failed read would give about 0
            // and fail.
            const double totalMiB = meminfoBytes("MemTotal") / (1024 * 1024);
            QVERIFY2(std::abs(result.telemetry->ram->total_mb - totalMiB) < 2,
                     qPrintable(QString::number(result.telemetry->ram->total_mb)));
            // Load, disk and uptime keep changing while the test runs, so only their presence is
            // checked.
            QVERIFY(result.telemetry->load);
            QVERIFY(result.telemetry->disk);
            QVERIFY(result.telemetry->uptime);
        }

        // The connection test of one such server.
        const ConnectionTestResult test = QCoro::waitFor(
            RemoteTelemetry::testServerConnection(m_network, servers[0], AppLanguage::en));
        QVERIFY2(test.success, qPrintable(test.message));
        QVERIFY(test.message.contains(QLatin1String("(Prometheus)")));

        // A stopped exporter: stale, not online, with that reason; the other stays online.
        second.stop();
        // The last sample has to pass the age limit first, so the poll is repeated until the
        // second server drops out.
        QTRY_VERIFY_WITH_TIMEOUT((results = poll(servers), !results[1].telemetry.has_value()),
                                 20000);
        QCOMPARE(results[1].failure, PromCollector::Failure::stale);
        QVERIFY(results[0].telemetry);
        // Asks in Polish, where the test above asked in English, so the message also proves that
        // the language is passed through.
        const ConnectionTestResult stale = QCoro::waitFor(
            RemoteTelemetry::testServerConnection(m_network, servers[1], AppLanguage::pl));
        QVERIFY(!stale.success);
        QCOMPARE(stale.message, L10n::text(L10nKey::promErrStale, AppLanguage::pl));

        // The Prometheus server stopped: unreachable.
        prometheus.stop();
        // One poll is enough, as nothing has to grow old here: the connection itself fails.
        results = poll(servers);
        QCOMPARE(results[0].failure, PromCollector::Failure::unreachable);
    }
};

// Runs without a GUI but with a QCoreApplication, whose event loop the network code needs. The moc
// file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPromCollector)
#include "tst_promcollector.moc"
