// The app's own HTTP collector asking zentrova-agent on a loopback port, the way a watched
// server is polled.
#include "AgentProcess.h"
#include "HttpCollector.h"
#include "MachineFigures.h"
#include "RemoteTelemetry.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// Starts one agent for the whole run and polls it through the app's collector code over real
// loopback HTTP. server() turns a URL template and a token into the record the app would hold for
// a watched server, and fetch() waits for the collector's answer to it. initTestCase() has to
// succeed first, since server() reads the port from the running agent. The tests cover where the
// token may be placed, the message of the connection test, and a poll made while many silent
// clients are connected.
class TestAgentCollector : public QObject {
    Q_OBJECT

    std::unique_ptr<AgentProcess> m_agent;
    QNetworkAccessManager m_network;

    // The port is known only once the agent runs, so the URLs carry %1 and arg() fills it in here.
    // A token already joined to the template passes through arg() too, so it must not contain a %
    // followed by a digit.
    VpsServerConfig server(const QString& urlTemplate, const QString& token) const
    {
        VpsServerConfig record;
        record.connectionType = ServerConnectionType::http;
        record.name = u"Agent"_s;
        record.urlString = urlTemplate.arg(m_agent->port());
        record.apiKey = token;
        return record;
    }

    std::optional<VpsTelemetry> fetch(const VpsServerConfig& record)
    {
        // waitFor() spins the event loop until the coroutine is done, which lets the network
        // replies arrive while the test slot reads as plain sequential code.
        return QCoro::waitFor(HttpCollector::fetch(m_network, record));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_agent = std::make_unique<AgentProcess>();
        QVERIFY(m_agent->start());
    }

    void cleanupTestCase() { m_agent.reset(); }

    void tokenPlacements_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("answered");
        const QString token = QString::fromLatin1(AgentProcess::token);
        // Same length as the right token, so a length check alone cannot refuse it. This relies on
        // the token holding at least one 7; without one both strings would be equal.
        const QString wrong = QString(token).replace(u'7', u'8');

        // The collector sends the token three times unless the URL already carries one.
        QTest::newRow("all three placements") << u"http://127.0.0.1:%1/stats"_s << token << true;
        // "monkey=1" contains the text "key=" but is no key parameter, so the agent has to find
        // the token in the headers.
        QTest::newRow("only the headers (the URL already holds \"key=\")")
            << u"http://127.0.0.1:%1/stats?monkey=1"_s << token << true;
        QTest::newRow("only key= in the URL")
            << u"http://127.0.0.1:%1/stats?key="_s + token << QString() << true;
        QTest::newRow("only token= in the URL")
            << u"http://127.0.0.1:%1/stats?token="_s + token << QString() << true;
        // Both fields may be pasted with blanks or a line break around them, and the poll must
        // still be answered.
        QTest::newRow("token with blanks around it")
            << u" http://127.0.0.1:%1/stats\n"_s << u"  "_s + token + u"\n"_s << true;
        QTest::newRow("wrong token") << u"http://127.0.0.1:%1/stats"_s << wrong << false;
        QTest::newRow("wrong token in the URL, none in the form")
            << u"http://127.0.0.1:%1/stats?token="_s + wrong << QString() << false;
        QTest::newRow("no token") << u"http://127.0.0.1:%1/stats"_s << QString() << false;
        // The token is right here, so what goes unanswered is the path.
        QTest::newRow("other path") << u"http://127.0.0.1:%1/status"_s << token << false;
    }
    void tokenPlacements()
    {
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(bool, answered);
        const std::optional<VpsTelemetry> telemetry = fetch(server(url, token));
        QCOMPARE(telemetry.has_value(), answered);
        if (telemetry) {
            // Encoded back to JSON because the check takes a JSON object rather than the telemetry
            // struct.
            const QJsonDocument document =
                QJsonDocument::fromJson(VpsTelemetryJson::encode(*telemetry));
            checkDescribesThisMachine(document.object());
        }
    }

    void connectionTestNamesTheHost()
    {
        const VpsServerConfig record =
            server(u"http://127.0.0.1:%1/stats"_s, QString::fromLatin1(AgentProcess::token));
        const ConnectionTestResult result = QCoro::waitFor(
            RemoteTelemetry::testServerConnection(m_network, record, AppLanguage::en));
        QVERIFY2(result.success, qPrintable(result.message));
        QVERIFY(result.telemetry && result.telemetry->hostname && result.telemetry->ram);
        // The expected text is built from the returned telemetry, so the test does not depend on
        // the host name or memory of the machine it runs on.
        QCOMPARE(result.message,
                 u"Connected to "_s + *result.telemetry->hostname + u" (HTTP) • RAM "_s +
                     RemoteTelemetry::wholePercent(*result.telemetry->ram->percent) + u"%"_s);

        const ConnectionTestResult refused = QCoro::waitFor(RemoteTelemetry::testServerConnection(
            m_network, server(u"http://127.0.0.1:%1/stats"_s, u"nope"_s), AppLanguage::en));
        QVERIFY(!refused.success);
        QVERIFY(!refused.telemetry);
    }

    void manyIdleConnectionsDoNotStarveAPoll()
    {
        // 200 clients connect and say nothing. The agent holds 64 at most and lets the oldest
        // idle one go for a newcomer, so the poll is answered long before the idle ones would
        // time out (5 s) - within the collector's own 4 s, or it gets nothing.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // The vector keeps the sockets alive until the end of the test; destroying one would close
        // its connection and take the load off the agent.
        for (int i = 0; i < 200; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(u"127.0.0.1"_s, m_agent->port());
        }
        // Waits for the state to leave ConnectingState rather than to reach ConnectedState,
        // because the agent may already have dropped some: with 200 clients and 64 places, at
        // least 136 cannot stay.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.begin(), idle.end(),
                                             [](const auto& socket) {
                                                 return socket->state() !=
                                                        QAbstractSocket::ConnectingState;
                                             }),
                                 60000);
        const std::optional<VpsTelemetry> telemetry =
            fetch(server(u"http://127.0.0.1:%1/stats"_s, QString::fromLatin1(AgentProcess::token)));
        QVERIFY(telemetry && telemetry->isOnline());
    }
};

QTEST_GUILESS_MAIN(TestAgentCollector)
#include "tst_agentcollector.moc"
