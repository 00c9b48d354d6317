/*
 * Checks the HTTP side of remote telemetry: how the request address and headers are built, which
 * answers count as failures, when redirects are followed, the overall time limit, and the texts of
 * a connection test. Tests that need a server set a route on a local TestHttpServer, run a request
 * through SystemTelemetry and judge the result, in places also the requests the server recorded.
 * The address, redirect and percentage rules are also called directly. A function ending in _data
 * fills the rows that the test of the same name runs through.
 */
#include "HttpCollector.h"
#include "SystemTelemetry.h"
#include "TestHttpServer.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

namespace {

// The percentage is 25.9 so that a message saying 25% shows truncation, where rounding would give
// 26. The text must open with its brace, as tests insert a padding member at index 1.
const QByteArray agentJson = R"({"status":"online","hostname":"agent-1",
    "ram":{"total_mb":4096,"used_mb":1024,"percent":25.9},"load":[0.5,0.4,0.3],
    "uptime":"2d 1h","disk":{"total_gb":80,"used_gb":20}})";

TestHttpServer::Reply answer(int status, const QByteArray& body, int delayMs = 0)
{
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.delayMs = delayMs;
    return reply;
}

// The name set here is what a connection-test message falls back on when the agent sends no host
// name.
VpsServerConfig httpServer(const QString& url, const QString& token = {})
{
    VpsServerConfig server;
    server.connectionType = ServerConnectionType::http;
    server.name = QStringLiteral("Backup");
    server.urlString = url;
    server.apiKey = token;
    return server;
}

} // namespace

class TestHttpCollector : public QObject {
    Q_OBJECT

private:
    QNetworkAccessManager m_network;

    // waitFor() runs an event loop until the coroutine ends. The 5 ms timer counts its turns
    // there, so a fetch that blocked the thread would leave the count at 0. An empty result means
    // that the fetch failed.
    std::optional<VpsTelemetry> fetch(const VpsServerConfig& server, int* ticks = nullptr)
    {
        QTimer ticker;
        int turns = 0;
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        ticker.start(5);
        auto result =
            QCoro::waitFor(SystemTelemetry::shared().fetchHttpTelemetry(m_network, server));
        if (ticks)
            *ticks = turns;
        return result;
    }

private Q_SLOTS:
    void requestUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected"); // empty: no request at all

        // A missing scheme becomes https, not http, even with a port written out.
        QTest::newRow("no scheme") << QStringLiteral("203.0.113.10:9123/stats") << QString()
                                   << QStringLiteral("https://203.0.113.10:9123/stats");
        // QUrl lower-cases the scheme and the host but leaves the path, so "/Stats" keeps its
        // capital.
        QTest::newRow("scheme in capitals kept")
            << QStringLiteral("HTTP://Host.example:9123/Stats") << QString()
            << QStringLiteral("http://host.example:9123/Stats");
        QTest::newRow("surrounding blanks") << QStringLiteral(" \nhttps://h.example/s \t")
                                            << QString() << QStringLiteral("https://h.example/s");
        // Blanks around the token are cut. With no query yet it is joined by "?"; the next row has
        // one and needs "&".
        QTest::newRow("token, no query")
            << QStringLiteral("http://h.example/s") << QStringLiteral("  T0k  ")
            << QStringLiteral("http://h.example/s?key=T0k");
        QTest::newRow("token with a query")
            << QStringLiteral("http://h.example/s?fmt=json") << QStringLiteral("T0k")
            << QStringLiteral("http://h.example/s?fmt=json&key=T0k");
        QTest::newRow("token= already there")
            << QStringLiteral("http://h.example/s?token=abc") << QStringLiteral("T0k")
            << QStringLiteral("http://h.example/s?token=abc");
        // The check is a plain text search: "monkey=1" contains "key=", even though it is in the
        // path, so nothing is appended.
        QTest::newRow("key= anywhere")
            << QStringLiteral("http://h.example/monkey=1") << QStringLiteral("T0k")
            << QStringLiteral("http://h.example/monkey=1");
        QTest::newRow("search is case-sensitive")
            << QStringLiteral("http://h.example/s?KEY=abc") << QStringLiteral("T0k")
            << QStringLiteral("http://h.example/s?KEY=abc&key=T0k");
        // "+", "/" and ":" go out as typed; percent-encoding would turn them into %2B, %2F and
        // %3A.
        QTest::newRow("token not percent-encoded")
            << QStringLiteral("http://h.example/s") << QStringLiteral("a+b/c:d")
            << QStringLiteral("http://h.example/s?key=a+b/c:d");
        QTest::newRow("empty") << QStringLiteral(" \n ") << QStringLiteral("T0k") << QString();
        QTest::newRow("blank inside")
            << QStringLiteral("http://h.example/a b") << QString() << QString();
        // The blank is not encoded as %20; it makes the whole address unusable, so no request is
        // made.
        QTest::newRow("token with a blank makes it invalid")
            << QStringLiteral("http://h.example/s") << QStringLiteral("a b") << QString();
        QTest::newRow("no host") << QStringLiteral("https://") << QString() << QString();
    }
    void requestUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        const std::optional<QUrl> built = HttpCollector::requestUrl(url, token);
        // An empty expectation asks for no value at all, not for an empty QUrl.
        if (expected.isEmpty()) {
            QVERIFY2(!built, qPrintable(built ? built->toString() : QString()));
            return;
        }
        QVERIFY(built);
        // The encoded form is compared because toString() may decode characters and hide a
        // difference.
        QCOMPARE(QString::fromUtf8(built->toEncoded()), expected);
    }

    void headersAndQuery_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("token") << QStringLiteral("/stats") << QStringLiteral(" s3cret ")
                               << QByteArray("/stats?key=s3cret");
        // The URL's own token stays in the query, while the headers still carry the configured
        // one.
        QTest::newRow("token= in the URL")
            << QStringLiteral("/stats?token=mine") << QStringLiteral("s3cret")
            << QByteArray("/stats?token=mine");
        QTest::newRow("no token") << QStringLiteral("/stats") << QString() << QByteArray("/stats");
    }
    void headersAndQuery()
    {
        QFETCH(QString, path);
        QFETCH(QString, token);
        QFETCH(QByteArray, target);
        TestHttpServer agent;
        agent.route("/stats",
                    answer(200, agentJson, 200)); // a moment to show the loop keeps turning
        int ticks = 0;
        const auto telemetry = fetch(httpServer(agent.url().toString() + path, token), &ticks);
        QVERIFY(telemetry);
        QCOMPARE(telemetry->hostname, QStringLiteral("agent-1"));
        QCOMPARE(telemetry->timestamp, std::nullopt); // nothing is added to the agent's record
        QVERIFY(ticks > 0);

        QCOMPARE(agent.requests().size(), 1);
        const TestHttpServer::Request& request = agent.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, target);
        QCOMPARE(request.headers.value("user-agent"), QByteArray("ZentrovaNative/2.2"));
        // " s3cret " must arrive as "s3cret" in both headers.
        const QByteArray trimmed = token.trimmed().toUtf8();
        if (trimmed.isEmpty()) {
            QVERIFY(!request.headers.contains("x-api-key"));
            QVERIFY(!request.headers.contains("authorization"));
            return;
        }
        QCOMPARE(request.headers.value("x-api-key"), trimmed);
        QCOMPARE(request.headers.value("authorization"), "Bearer " + trimmed);
        // The order is part of the check: user agent, API key, bearer. indexOf() gives -1 for a
        // missing name, which would also count as first, so the value checks above are needed as
        // well.
        const qsizetype agentAt = request.headerNames.indexOf("user-agent");
        const qsizetype keyAt = request.headerNames.indexOf("x-api-key");
        const qsizetype bearerAt = request.headerNames.indexOf("authorization");
        QVERIFY(agentAt < keyAt && keyAt < bearerAt);
    }

    void agentAnswersWithoutData()
    {
        TestHttpServer agent;
        // A 200 with valid JSON but no readings is still a result; isOnline() is what tells it
        // from a server that reports data.
        agent.route("/stats", answer(200, QByteArray(R"({"status":"starting"})")));
        const auto telemetry = fetch(httpServer(agent.url().toString() + QStringLiteral("/stats")));
        QVERIFY(telemetry);
        QVERIFY(!telemetry->isOnline());
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        // The body is a complete record, so the status alone must cause the failure.
        QTest::newRow("401") << 401 << agentJson << 0;
        QTest::newRow("500") << 500 << agentJson << 0;
        QTest::newRow("204 without a body") << 204 << QByteArray() << 0;
        QTest::newRow("HTML") << 200 << QByteArray("<html><body>It works!</body></html>") << 0;
        // One figure sent as text spoils the whole answer; it is not read as 1 or replaced by 0.
        QTest::newRow("number as text")
            << 200 << QByteArray(R"({"ram":{"total_mb":"1","used_mb":1}})") << 0;
        QTest::newRow("slower than 4 s") << 200 << agentJson << 6000;
        QByteArray huge = agentJson;
        // Goes in after the opening brace, giving {"padding":"xxx...","status":... and so on. That
        // is still valid JSON, so only its size, over 5,242,880 bytes, can cause the refusal.
        huge.insert(1, R"("padding":")" + QByteArray(5 * 1024 * 1024, 'x') + R"(",)");
        QTest::newRow("5 MB body") << 200 << huge << 0;
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        TestHttpServer agent;
        agent.route("/stats", answer(status, body, delayMs));
        QVERIFY(!fetch(httpServer(agent.url().toString() + QStringLiteral("/stats"))));
        // Exactly one request: the agent was really reached, and a failure is not retried.
        QCOMPARE(agent.requests().size(), 1);
    }

    // The same document just under the size limit still reads.
    void largeBodyUnderTheLimit()
    {
        QByteArray big = agentJson;
        // The 1024 bytes left over hold the rest of the record and the padding's own key, which
        // keeps the total below the limit.
        big.insert(1,
                   R"("padding":")" + QByteArray(HttpCollector::bodyLimit - 1024, 'x') + R"(",)");
        TestHttpServer agent;
        agent.route("/stats", answer(200, big));
        QVERIFY(fetch(httpServer(agent.url().toString() + QStringLiteral("/stats"))));
    }

    void noRequestForAnEmptyUrl()
    {
        // An address of blanks counts as empty, even when a token is set.
        QVERIFY(!fetch(httpServer(QStringLiteral("  "), QStringLiteral("T"))));
    }

    // A redirect is followed only on the same scheme, host and port: the token rides in the
    // query, which a redirect elsewhere would carry along.
    void redirects_data()
    {
        QTest::addColumn<QByteArray>("location"); // PORT: the agent's port, OTHER: another one
        QTest::addColumn<bool>("followed");
        QTest::newRow("same server, relative") << QByteArray("/moved?key=s3cret") << true;
        QTest::newRow("same server, absolute")
            << QByteArray("http://127.0.0.1:PORT/moved?key=s3cret") << true;
        QTest::newRow("another port")
            << QByteArray("http://127.0.0.1:OTHER/moved?key=s3cret") << false;
        QTest::newRow("another host")
            << QByteArray("http://localhost:PORT/moved?key=s3cret") << false;
        QTest::newRow("another scheme")
            << QByteArray("https://127.0.0.1:PORT/moved?key=s3cret") << false;
    }
    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(bool, followed);
        TestHttpServer agent;
        TestHttpServer other;
        agent.route("/moved", answer(200, agentJson));
        // The other server would answer properly, so a redirect followed to it would show up as
        // telemetry as well as a recorded request.
        other.route("/moved", answer(200, agentJson));
        agent.route("/stats", answer(302, QByteArray()));
        // The ports are known only once both servers exist, so they are put into the row's address
        // here.
        location.replace("OTHER", QByteArray::number(other.url().port()));
        location.replace("PORT", QByteArray::number(agent.url().port()));
        agent.addReplyHeader("/stats", "Location", location);

        const auto telemetry = fetch(httpServer(agent.url().toString() + QStringLiteral("/stats"),
                                                QStringLiteral("s3cret")));
        QCOMPARE(telemetry.has_value(), followed);
        QVERIFY(other.requests().isEmpty());
        // Followed means /stats and then /moved, 2 requests; otherwise the 302 is the end of it.
        QCOMPARE(agent.requests().size(), followed ? 2 : 1);
        QCOMPARE(agent.requests().first().headers.value("x-api-key"), QByteArray("s3cret"));
        if (followed) {
            const TestHttpServer::Request& moved = agent.requests().last();
            // The key in this address comes from the Location itself and is not added a second
            // time, while the headers are sent again.
            QCOMPARE(moved.path, QByteArray("/moved?key=s3cret"));
            QCOMPARE(moved.headers.value("x-api-key"), QByteArray("s3cret"));
            QCOMPARE(moved.headers.value("user-agent"), QByteArray("ZentrovaNative/2.2"));
        }
    }

    void mayFollow_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("follows");
        QTest::newRow("same host, other path") << QStringLiteral("https://a.example/s")
                                               << QStringLiteral("https://a.example/t") << true;
        // No port means 80 for http, so both addresses name the same server.
        QTest::newRow("default port written out")
            << QStringLiteral("http://a.example/s") << QStringLiteral("http://a.example:80/t")
            << true;
        QTest::newRow("host in other letter case") << QStringLiteral("https://a.example/s")
                                                   << QStringLiteral("https://A.EXAMPLE/s") << true;
        QTest::newRow("same host, other port") << QStringLiteral("http://a.example:9123/s")
                                               << QStringLiteral("http://a.example:80/s") << false;
        // Even the step up to https is refused: the scheme must be equal, not merely stronger.
        QTest::newRow("up to https") << QStringLiteral("http://a.example/s")
                                     << QStringLiteral("https://a.example/s") << false;
        QTest::newRow("down to http") << QStringLiteral("https://a.example/s")
                                      << QStringLiteral("http://a.example/s") << false;
        QTest::newRow("another host") << QStringLiteral("https://a.example/s")
                                      << QStringLiteral("https://b.example/s") << false;
        QTest::newRow("a subdomain is another host")
            << QStringLiteral("https://a.example/s") << QStringLiteral("https://x.a.example/s")
            << false;
        QTest::newRow("a local file") << QStringLiteral("http://a.example/s")
                                      << QStringLiteral("file:///etc/hostname") << false;
    }
    void mayFollow()
    {
        QFETCH(QString, entered);
        QFETCH(QString, target);
        QFETCH(bool, follows);
        QCOMPARE(HttpCollector::mayFollow(QUrl(entered), QUrl(target)), follows);
    }

    // One deadline from the start to the last byte: a server that keeps sending slowly, or
    // redirects slowly, does not keep the request open past it.
    void overallDeadline_data()
    {
        QTest::addColumn<int>("trickleMs"); // 0: slow redirects instead
        QTest::newRow("body one byte every 0.5 s") << 500;
        QTest::newRow("redirect hops of 3.5 s each") << 0;
    }
    void overallDeadline()
    {
        QFETCH(int, trickleMs);
        TestHttpServer agent;
        if (trickleMs > 0) {
            TestHttpServer::Reply reply = answer(200, agentJson);
            // A byte every 500 ms keeps data flowing, so a timeout that starts over with each byte
            // would never fire.
            reply.misbehaviour = TestHttpServer::Misbehaviour::trickle;
            reply.trickleMs = trickleMs;
            agent.route("/stats", reply);
        } else {
            const QList<QByteArray> hops{"/stats", "/a", "/b", "/c"};
            // Three redirects and the final answer take 3.5 s each, 4 x 3.5 = 14 s together. Each
            // hop stays under 4 s, so only a limit over the whole chain can end it.
            for (qsizetype i = 0; i + 1 < hops.size(); ++i) {
                agent.route(hops[i], answer(302, QByteArray(), 3500));
                agent.addReplyHeader(hops[i], "Location", hops[i + 1]);
            }
            agent.route("/c", answer(200, agentJson, 3500));
        }
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!fetch(httpServer(agent.url().toString() + QStringLiteral("/stats"))));
        // 4 s, with room for a loaded test machine; without the deadline these take 100 s
        // and 14 s.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    }

    void redirectToALocalFileIsRefused()
    {
        TestHttpServer agent;
        agent.route("/stats", answer(302, QByteArray()));
        // The same rule as the "a local file" row of mayFollow_data(), here through a whole fetch.
        agent.addReplyHeader("/stats", "Location", "file:///etc/hostname");
        QVERIFY(!fetch(httpServer(agent.url().toString() + QStringLiteral("/stats"))));
    }

    void connectionTestMessages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // "URL" stands for the agent's address
        QTest::newRow("host name and RAM")
            << agentJson << QStringLiteral("Backup")
            << QStringLiteral("Connected to agent-1 (HTTP) \u2022 RAM 25%");
        // An empty JSON object still counts as a successful connection; without a memory reading
        // the message says 0%.
        QTest::newRow("no host name, no RAM: the record's name")
            << QByteArray("{}") << QStringLiteral("Backup")
            << QStringLiteral("Connected to Backup (HTTP) \u2022 RAM 0%");
        QTest::newRow("no name either: the URL")
            << QByteArray("{}") << QString()
            << QStringLiteral("Connected to URL (HTTP) \u2022 RAM 0%");
        // The record's name is used only when the host name is absent; an empty one is taken as it
        // is and leaves two blanks in a row.
        QTest::newRow("empty host name is used")
            << QByteArray(R"({"hostname":""})") << QStringLiteral("Backup")
            << QStringLiteral("Connected to  (HTTP) \u2022 RAM 0%");
        // An impossible figure becomes "--", and the percent sign goes with it.
        QTest::newRow("huge percent")
            << QByteArray(R"({"ram":{"total_mb":1,"used_mb":1,"percent":1e300}})")
            << QStringLiteral("Backup")
            << QStringLiteral("Connected to Backup (HTTP) \u2022 RAM --");
        QTest::newRow("negative percent")
            << QByteArray(R"({"ram":{"total_mb":1,"used_mb":1,"percent":-3.9}})")
            << QStringLiteral("Backup")
            << QStringLiteral("Connected to Backup (HTTP) \u2022 RAM --");
        // Each control character becomes one U+FFFD: escape, bell, carriage return, line feed, the
        // U+202E direction override and U+009B. The line break therefore gives two. The printable
        // rest, such as "]0;owned", stays, as it has no effect on a terminal without the escape
        // before it.
        QTest::newRow("escape sequences and a forged line in the host name")
            << QByteArray("{\"hostname\":\"\\u001b]0;owned\\u0007web\\u001b[2J\\r\\nConnected to "
                          "bank \\u202etxt.exe\\u009b1m\",\"ram\":{\"total_mb\":1,\"used_mb\":1,"
                          "\"percent\":5}}")
            << QStringLiteral("Backup")
            << QStringLiteral(
                   "Connected to \uFFFD]0;owned\uFFFDweb\uFFFD[2J\uFFFD\uFFFDConnected to "
                   "bank \uFFFDtxt.exe\uFFFD1m (HTTP) \u2022 RAM 5%");
    }
    void connectionTestMessages()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        QFETCH(QString, message);
        TestHttpServer agent;
        agent.route("/stats", answer(200, body));
        VpsServerConfig server = httpServer(agent.url().toString() + QStringLiteral("/stats"));
        server.name = name;
        const auto result = QCoro::waitFor(
            SystemTelemetry::shared().testServerConnection(m_network, server, AppLanguage::en));
        QVERIFY(result.success);
        QVERIFY(result.telemetry);
        // The agent's port is not known to the table, so the address is filled in here.
        QCOMPARE(result.message, message.replace(QLatin1String("URL"), server.urlString));
    }

    void connectionTestFailures()
    {
        TestHttpServer agent;
        agent.route("/stats", answer(401, QByteArray("denied")));
        for (AppLanguage lang : Languages::allCases) {
            // A refused login and an empty address must lead to the same general message.
            const QStringList urls{agent.url().toString() + QStringLiteral("/stats"), QString()};
            for (const QString& url : urls) {
                const auto result = QCoro::waitFor(SystemTelemetry::shared().testServerConnection(
                    m_network, httpServer(url), lang));
                QVERIFY(!result.success && !result.telemetry);
                QCOMPARE(result.message, L10n::text(L10nKey::httpErrGeneric, lang));
            }
        }
        // One request per language, for the first address; a language added to Languages::allCases
        // changes this number.
        QCOMPARE(agent.requests().size(), 2); // none for the empty address
    }

    void wholePercent_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("30.8") << 30.8 << QStringLiteral("30");
        QTest::newRow("99.99") << 99.99 << QStringLiteral("99");
        QTest::newRow("0") << 0.0 << QStringLiteral("0");
        // Cut to 100 and accepted, whereas 101 in the next row is already out of range.
        QTest::newRow("100.6, rounding on the server") << 100.6 << QStringLiteral("100");
        QTest::newRow("101") << 101.0 << QStringLiteral("--");
        // Cutting the fraction first would give 0, so the sign has to be checked before that.
        QTest::newRow("-0.5") << -0.5 << QStringLiteral("--");
        QTest::newRow("NaN") << std::nan("") << QStringLiteral("--");
        QTest::newRow("+inf") << HUGE_VAL << QStringLiteral("--");
        QTest::newRow("-inf") << -HUGE_VAL << QStringLiteral("--");
        // One more than the largest signed 64-bit integer. Converting it to one would be undefined
        // in C++, so the range must be checked before any such conversion.
        QTest::newRow("2^63") << 9223372036854775808.0 << QStringLiteral("--");
    }
    void wholePercent()
    {
        QFETCH(double, percent);
        QFETCH(QString, text);
        QCOMPARE(RemoteTelemetry::wholePercent(percent), text);
    }

    void dispatchByConnectionType()
    {
        TestHttpServer agent;
        agent.route("/stats", answer(200, agentJson));
        VpsServerConfig server = httpServer(agent.url().toString() + QStringLiteral("/stats"));
        server.host = QStringLiteral(" "); // would be "Empty host" over SSH
        const auto telemetry =
            QCoro::waitFor(SystemTelemetry::shared().fetchVpsTelemetry(m_network, server));
        QVERIFY(telemetry && telemetry->hostname == QStringLiteral("agent-1"));
        server.connectionType = ServerConnectionType::ssh;
        // The same record over SSH fails on its blank host, and the count of 1 below shows that it
        // did not fall back to HTTP.
        QVERIFY(!QCoro::waitFor(SystemTelemetry::shared().fetchVpsTelemetry(m_network, server)));
        QCOMPARE(agent.requests().size(), 1);
    }
};

// No GUI is needed, so the test runs on a QCoreApplication. The class with Q_OBJECT is defined in
// a .cpp, so its moc output has to be included below.
QTEST_GUILESS_MAIN(TestHttpCollector)
#include "tst_httpcollector.moc"
