/*
 * Starts the built program with --check-server and holds it to a contract: exit code 0 with one
 * line on standard error and the telemetry as JSON on standard output, or exit code 1 with a
 * sentence naming the cause and no JSON. The servers at the other end run on this machine: a small
 * HTTP server with canned replies, a real node exporter, or a port nobody listens on. Most slots
 * go through check(), which feeds a run its arguments and environment and collects what it
 * printed. Only serverFor() calls the parsing code directly, as the server it makes of a target
 * cannot be seen from outside.
 */
#include "ServerCheck.h"
#include "TestHttpServer.h"
#include "TestNodeExporter.h"
#include "VpsTelemetry.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTest>

namespace {

const QString binary = QStringLiteral(ZENTROVA_BINARY);

// What one run left behind. An exit code of -1 means the process did not start and -2 that it
// crashed, so neither can pass for the program's own 0 or 1.
struct Run {
    int exitCode = -1;
    QString message; // standard error, trimmed
    QByteArray json; // standard output
};

} // namespace

class TestCheckServer : public QObject {
    Q_OBJECT

private:
    // The program runs while this loop keeps serving the test server's answers.
    Run check(const QStringList& arguments, const QStringList& environment = {})
    {
        // Local to the call: if the child is still running when check() returns, QProcess's
        // destructor kills it.
        QProcess zentrova;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A password or token in the tester's own shell would change the login under test. Both
        // are removed before the entries of `environment` go in, so a run sees just what its test
        // passes.
        env.remove(QStringLiteral("ZENTROVA_PASSWORD"));
        env.remove(QStringLiteral("ZENTROVA_TOKEN"));
        for (const QString& entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        zentrova.setProcessEnvironment(env);
        zentrova.start(binary, QStringList{QStringLiteral("--check-server")} + arguments);
        Run run;
        if (!zentrova.waitForStarted(10'000))
            return run;
        // Waiting in a turning event loop: the test's own HTTP server has to answer meanwhile.
        const QDeadlineTimer deadline(120'000);
        // QProcess learns of the exit through the same event loop, so the state is looked at every
        // 20 ms; the deadline keeps a hanging run from blocking the test for ever.
        while (zentrova.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        run.exitCode = zentrova.exitStatus() == QProcess::NormalExit ? zentrova.exitCode() : -2;
        run.message = QString::fromUtf8(zentrova.readAllStandardError()).trimmed();
        run.json = zentrova.readAllStandardOutput();
        return run;
    }

private Q_SLOTS:
    void serverFor_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("environment");
        // The fields are joined by bars with an empty one at the end, so an expected string closes
        // with a bar: "SSH|host.example|2222|admin|key" is followed by five bars, for the empty
        // password, key path, URL and token and the closing field.
        QTest::addColumn<QString>(
            "expected"); // type|host|port|user|authType|password|keyPath|url|key

        QTest::newRow("ssh command, key from the agent")
            << QStringLiteral("ssh -p 2222 admin@host.example") << QStringList()
            << QStringLiteral("SSH|host.example|2222|admin|key|||||");
        // The space and the dollar sign must come through unchanged. With a password present the
        // login type becomes "password"; the row before, without one, gets "key".
        QTest::newRow("password from the environment")
            << QStringLiteral("root@203.0.113.10:2200")
            << QStringList{QStringLiteral("ZENTROVA_PASSWORD=p a$s")}
            << QStringLiteral("SSH|203.0.113.10|2200|root|password|p a$s||||");
        // The path keeps its tilde at this stage, and the port falls back to 22.
        QTest::newRow("key named in the command")
            << QStringLiteral("ssh -i ~/.ssh/work host.example") << QStringList()
            << QStringLiteral("SSH|host.example|22|root|key||~/.ssh/work|||");
        // The scheme is recognised despite the leading space and the capitals, yet the URL is
        // stored exactly as typed, spaces included.
        QTest::newRow("agent address with the token from the environment")
            << QStringLiteral(" HTTPS://host.example:9123/stats ")
            << QStringList{QStringLiteral("ZENTROVA_TOKEN=T0k")}
            << QStringLiteral("HTTP|||root|password||~/.ssh/id_ed25519| "
                              "HTTPS://host.example:9123/stats |T0k|");
        QTest::newRow("node exporter as host:9100")
            << QStringLiteral("db-1.example:9100") << QStringList()
            << QStringLiteral("NODE|||root|password||~/.ssh/id_ed25519|"
                              "http://db-1.example:9100/metrics||");
        // Port 9200 shows that the /metrics path is enough to choose the node exporter; in the row
        // before, port 9100 without a scheme or path does it, and the URL is completed.
        QTest::newRow("node exporter's metrics URL")
            << QStringLiteral("http://db-1.example:9200/metrics")
            << QStringList{QStringLiteral("ZENTROVA_TOKEN=T0k")}
            << QStringLiteral("NODE|||root|password||~/.ssh/id_ed25519|"
                              "http://db-1.example:9200/metrics|T0k|");
    }
    void serverFor()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, environment);
        QFETCH(QString, expected);
        QProcessEnvironment env;
        for (const QString& entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        const VpsServerConfig s = ServerCheck::serverFor(target, QString(), env);
        // The port is compared for SSH alone and left blank for the other types, whose expected
        // strings have nothing there.
        const QStringList fields{
            ServerConnectionTypes::rawValue(s.connectionType),
            s.host,
            s.connectionType == ServerConnectionType::ssh ? QString::number(s.port) : QString(),
            s.user,
            s.authType,
            s.password,
            s.keyPath,
            s.urlString,
            s.apiKey,
            QString()};
        QCOMPARE(fields.join(u'|'), expected);
        // The id is newly made, so it can only be tested for being set.
        QVERIFY(!s.id.isNull());
        QVERIFY(s.name.isEmpty());
    }

    void agentAnswers()
    {
        TestHttpServer agent;
        TestHttpServer::Reply reply;
        reply.body =
            R"({"hostname":"agent-1","ram":{"total_mb":4096,"used_mb":1024,"percent":25.9}})";
        agent.route("/stats", reply);
        const Run run = check({agent.url().toString() + QStringLiteral("/stats"),
                               QStringLiteral("--token"), QStringLiteral("T0k")});
        QCOMPARE(run.exitCode, 0);
        // A reported 25.9 has to read 25%; rounding would give 26.
        QCOMPARE(run.message, QStringLiteral("Connected to agent-1 (HTTP) \u2022 RAM 25%"));
        const std::optional<VpsTelemetry> printed = VpsTelemetryJson::decode(run.json);
        QVERIFY2(printed, run.json.constData());
        QCOMPARE(printed, VpsTelemetryJson::decode(reply.body));
        QCOMPARE(agent.requests().size(), 1);
        // The token travels both in the query and in a header, and a single request has to do.
        QCOMPARE(agent.requests().first().path, QByteArray("/stats?key=T0k"));
        QCOMPARE(agent.requests().first().headers.value("x-api-key"), QByteArray("T0k"));
    }

    void agentRefuses()
    {
        TestHttpServer agent;
        TestHttpServer::Reply reply;
        reply.status = 401;
        agent.route("/stats", reply);
        const Run run = check({agent.url().toString() + QStringLiteral("/stats")},
                              {QStringLiteral("ZENTROVA_TOKEN=from-env")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.message, QStringLiteral("The HTTP agent refused the API token. Copy the token "
                                             "again from the agent's installer output."));
        QVERIFY(run.json.isEmpty());
        // A refusal is final: the program must not ask a second time.
        QCOMPARE(agent.requests().size(), 1);
        QCOMPARE(agent.requests().first().headers.value("authorization"),
                 QByteArray("Bearer from-env"));
    }

    // Debian's exporter, running and then stopped: the stopped one fails with its sentence.
    void nodeExporter()
    {
        TestNodeExporter exporter;
        QVERIFY2(exporter.start(), qPrintable(exporter.error()));
        Run run = check({exporter.metricsUrl().toString()});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.message.startsWith(QStringLiteral("Connected to ") +
                                        QSysInfo::machineHostName() +
                                        QStringLiteral(" (node exporter) \u2022 RAM ")),
                 qPrintable(run.message));
        const std::optional<VpsTelemetry> printed = VpsTelemetryJson::decode(run.json);
        QVERIFY2(printed && printed->ram && printed->load, run.json.constData());

        // The same address is asked again, so the exporter's absence is all that differs between
        // the two runs.
        exporter.stop();
        run = check({exporter.metricsUrl().toString()});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.message, QStringLiteral("The node exporter does not answer: it is stopped, or "
                                             "the address or port is wrong."));
        QVERIFY(run.json.isEmpty());
    }

    // Through a Prometheus server: its API's answers, the same for every query (each figure reads
    // as the scrape time, which is now), and then a server it has no figures of.
    void throughPrometheus()
    {
        TestHttpServer prometheus;
        const QByteArray now =
            QByteArray::number(double(QDateTime::currentMSecsSinceEpoch()) / 1000, 'f', 3);
        // One sample carries the labels of all the queries at once: the instance, the host name,
        // the mount point and the file system. Its value is the current time in seconds, sent as a
        // string as Prometheus does, so a figure read as a scrape time looks fresh. The RAM
        // percentage that results means nothing, hence the comparison of the message's beginning
        // only.
        prometheus.route(
            "/api/v1/query",
            {200, "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":["
                  "{\"metric\":{\"instance\":\"web:9100\",\"nodename\":\"web-1\","
                  "\"mountpoint\":\"/\",\"fstype\":\"ext4\"},\"value\":[" +
                      now + ",\"" + now + "\"]}]}}"});
        Run run =
            check({prometheus.url().toString(), QStringLiteral("--instance"),
                   QStringLiteral("web:9100"), QStringLiteral("--token"), QStringLiteral("t0k")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(
            run.message.startsWith(QStringLiteral("Connected to web-1 (Prometheus) \u2022 RAM ")),
            qPrintable(run.message));
        QVERIFY2(VpsTelemetryJson::decode(run.json).has_value(), run.json.constData());
        // Has to come before the next run, which passes no token and would become the last
        // request.
        QCOMPARE(prometheus.requests().last().headers.value("authorization"),
                 QByteArray("Bearer t0k"));

        // The replies still describe web:9100, so a question about db:9100 must end in "no
        // figures" and not borrow the other server's.
        run = check(
            {prometheus.url().toString(), QStringLiteral("--instance"), QStringLiteral("db:9100")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.message, QStringLiteral("Prometheus has no figures of this server from its "
                                             "last two scrapes: its node exporter or the server "
                                             "is down."));
        QVERIFY(run.json.isEmpty());
    }

    // Failures that are known before a login is tried (the collector's tests cover the logins).
    void sshFailures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        // Listening on port 0 lets the system pick a free port; once closed, connecting to it is
        // refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        QTest::newRow("closed port")
            << QStringLiteral("ssh -p %1 root@127.0.0.1").arg(port)
            << QStringLiteral("Connection refused. Verify the SSH port (default 22) and make sure "
                              "the server is running.");
        QTest::newRow("missing key")
            << QStringLiteral("ssh -i ~/.ssh/no_such_key root@127.0.0.1")
            << QStringLiteral("SSH key file not found. Select a valid key file or switch to "
                              "Password.");
        // The three spaces arrive as one argument, since no shell splits them, and count as an
        // empty address.
        QTest::newRow("nothing to connect to")
            << QStringLiteral("   ")
            << QStringLiteral("Address not found. Check for typos in the IP address or domain "
                              "name.");
    }
    void sshFailures()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        const Run run = check({target});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.message, message);
        QVERIFY(run.json.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCheckServer)
#include "tst_checkserver.moc"
