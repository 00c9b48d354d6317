// zentrova-agent as a process on a loopback port: its start-up checks, its answers, and how it
// copes with clients that are slow, many or too large.
#include "AgentProcess.h"
#include "MachineFigures.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// An HTTP reply in parts, with line ends trimmed so that tests can compare whole header lines.
struct Reply {
    QByteArray statusLine;
    QByteArrayList headers;
    QByteArray body;
};

// Cuts the reply at the first blank line. Without one, everything counts as head and the body
// stays empty. An empty reply gives an empty status line, since split() returns at least one
// element for takeFirst() to take.
Reply split(const QByteArray& raw)
{
    Reply reply;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    QByteArrayList lines = raw.left(end < 0 ? raw.size() : end).split('\n');
    reply.statusLine = lines.takeFirst().trimmed();
    for (const QByteArray& line : lines)
        reply.headers.append(line.trimmed());
    if (end >= 0)
        reply.body = raw.mid(end + 4);
    return reply;
}

// Each line in `headers` must bring its own "\r\n"; the last one added here is the blank line that
// ends the head.
QByteArray get(const QByteArray& target, const QByteArray& headers = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

} // namespace

// Each test starts its own agent, so none depends on what another left behind. Where the agent is
// expected to exit by itself a plain QProcess is used; the tests that talk to it use AgentProcess.
class TestAgent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusesToStart_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const int ownerOnly = 0600;
        // Mode -1 means that no file is written at all.
        QTest::newRow("no token file") << QByteArray() << -1 << QStringList() << u"token"_s;
        QTest::newRow("empty token file")
            << QByteArray(" \n") << ownerOnly << QStringList() << u"is empty"_s;
        QTest::newRow("token file others may read")
            << AgentProcess::token << 0644 << QStringList() << u"chmod 600"_s;
        // These arguments follow a valid --address in the command line, so the row relies on the
        // agent judging the later one; the port row does the same.
        QTest::newRow("not an address")
            << AgentProcess::token << ownerOnly << QStringList{u"--address"_s, u"300.1.2.3"_s}
            << u"not an IPv4 address"_s;
        QTest::newRow("not a port") << AgentProcess::token << ownerOnly
                                    << QStringList{u"--port"_s, u"70000"_s} << u"port"_s;
        QTest::newRow("unknown option")
            << AgentProcess::token << ownerOnly << QStringList{u"--tls"_s} << u"unknown option"_s;
    }
    void refusesToStart()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString tokenFile = dir.filePath(u"token"_s);
        if (mode >= 0) {
            QFile file(tokenFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            QVERIFY(QFile::setPermissions(tokenFile, QFile::ReadOwner | QFile::WriteOwner));
            // The mode only selects between two sets of permissions: 0600 & 0044 is 0 and keeps
            // the file private, 0644 & 0044 is not and opens it to group and others.
            if (mode & 0044)
                QVERIFY(QFile::setPermissions(tokenFile, QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ReadGroup | QFile::ReadOther));
        }
        QProcess agent;
        // The neighbouring literals join with the macro's into one UTF-16 string, so
        // ZENTROVA_AGENT must be a plain string literal.
        agent.start(u"" ZENTROVA_AGENT ""_s,
                    QStringList{u"--address"_s, u"127.0.0.1"_s, u"--port"_s, u"0"_s,
                                u"--token-file"_s, tokenFile} +
                        arguments);
        // An agent that accepted the bad setting would keep running, and the test would fail here
        // after 30 s.
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE_NE(agent.exitCode(), 0);
        QVERIFY2(agent.readAllStandardError().contains(message.toUtf8()), qPrintable(message));
        QVERIFY(!agent.readAllStandardOutput().contains("listening"));
    }

    void helpVersionAndOnce()
    {
        QProcess agent;
        agent.start(u"" ZENTROVA_AGENT ""_s, {u"--help"_s});
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE(agent.exitCode(), 0);
        const QByteArray help = agent.readAllStandardOutput();
        QVERIFY(help.contains("no TLS of its own"));
        QVERIFY(help.contains("reverse proxy"));

        // One QProcess serves all three runs, so each must have finished before the next start(),
        // which does nothing while a process is running.
        agent.start(u"" ZENTROVA_AGENT ""_s, {u"--version"_s});
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE(agent.readAllStandardOutput(),
                 QByteArray("zentrova-agent " ZENTROVA_VERSION "\n"));

        // --once needs no token: it only prints.
        agent.start(u"" ZENTROVA_AGENT ""_s, {u"--once"_s, u"--token-file"_s, u"/nonexistent"_s});
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE(agent.exitCode(), 0);
        QJsonParseError error;
        const QJsonDocument once = QJsonDocument::fromJson(agent.readAllStandardOutput(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        checkDescribesThisMachine(once.object());
    }

    void answers_data()
    {
        // `status` is compared as a whole line; an empty `header` means that no further header is
        // checked.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("header"); // one more header the reply must carry

        const QByteArray token = AgentProcess::token;
        const QByteArray ok = "HTTP/1.1 200 OK";
        const QByteArray unauthorized = "HTTP/1.1 401 Unauthorized";
        QTest::newRow("bearer") << get("/stats", "Authorization: Bearer " + token + "\r\n") << ok
                                << QByteArray("Content-Type: application/json");
        // Both the header name and the scheme are in lower case here.
        QTest::newRow("bearer, lower-case scheme")
            << get("/stats", "authorization: bearer " + token + "\r\n") << ok << QByteArray();
        QTest::newRow("X-API-Key")
            << get("/stats", "X-API-Key: " + token + "\r\n") << ok << QByteArray();
        QTest::newRow("key parameter") << get("/stats?key=" + token) << ok << QByteArray();
        QTest::newRow("token parameter, after another")
            << get("/stats?v=1&token=" + token) << ok << QByteArray();
        // A wrong token in one place must not spoil a right one in another.
        QTest::newRow("one right token among wrong ones")
            << get("/stats?key=wrong", "X-API-Key: " + token + "\r\n") << ok << QByteArray();
        QTest::newRow("no token") << get("/stats") << unauthorized
                                  << QByteArray("WWW-Authenticate: Bearer");
        // The copy is needed because replace() changes the array in place. The result is as long
        // as the real token, so only its content is wrong.
        QTest::newRow("wrong token") << get("/stats?key=" + QByteArray(token).replace('7', '8'))
                                     << unauthorized << QByteArray();
        // 31 of the token's 32 characters: a comparison that stopped at the shorter length would
        // let it in. The next row tries the opposite, one character too many.
        QTest::newRow("token's prefix")
            << get("/stats?key=" + token.left(31)) << unauthorized << QByteArray();
        QTest::newRow("token with more after it")
            << get("/stats", "X-API-Key: " + token + "0\r\n") << unauthorized << QByteArray();
        QTest::newRow("token as basic credentials")
            << get("/stats", "Authorization: Basic " + token + "\r\n") << unauthorized
            << QByteArray();
        // This row and the next carry the right token, so the path alone decides the answer.
        QTest::newRow("other path")
            << get("/metrics?key=" + token) << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
        QTest::newRow("path with a trailing slash")
            << get("/stats/?key=" + token) << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
        // The token is right here and in the HEAD row too, so the refusal is about the method.
        // Content-Length matches the two bytes of "{}".
        QTest::newRow("POST") << QByteArray("POST /stats?key=" + token +
                                            " HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")
                              << QByteArray("HTTP/1.1 405 Method Not Allowed")
                              << QByteArray("Allow: GET");
        QTest::newRow("HEAD") << QByteArray("HEAD /stats?key=" + token + " HTTP/1.1\r\n\r\n")
                              << QByteArray("HTTP/1.1 405 Method Not Allowed")
                              << QByteArray("Allow: GET");
        // Expects 400 and not 401, although no token is given.
        QTest::newRow("not HTTP") << QByteArray("hello\r\n\r\n")
                                  << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    }
    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, header);
        AgentProcess agent;
        QVERIFY(agent.start());
        const Reply reply = split(exchange(agent.port(), request));
        QCOMPARE(reply.statusLine, status);
        // exchange() reads until the agent closes the connection, so each reply has to end that
        // way, whatever its status.
        QVERIFY(reply.headers.contains("Connection: close"));
        if (!header.isEmpty())
            QVERIFY2(reply.headers.contains(header), header.constData());
        if (status.contains(" 200 ")) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            // Counted from the bytes received, so a truncated body fails here as well as a wrong
            // header.
            QVERIFY(
                reply.headers.contains("Content-Length: " + QByteArray::number(reply.body.size())));
            checkDescribesThisMachine(document.object());
        } else {
            // Nothing but the status: no figures and no hint leave without the token.
            QCOMPARE(reply.body, QByteArray());
            QVERIFY(reply.headers.contains("Content-Length: 0"));
        }
    }

    // Holds two idle connections open while a third is served, then waits for the agent to drop
    // both.
    void slowClientsAreDroppedWhileOthersAreServed()
    {
        AgentProcess agent;
        QVERIFY(agent.start());
        // One client connects and says nothing; another sends its head one byte at a time,
        // slowly enough to take a minute: the time-out counts from the connection, not from
        // the last byte, so neither can hold its place for long.
        QTcpSocket silent;
        silent.connectToHost(u"127.0.0.1"_s, agent.port());
        QTcpSocket trickle;
        trickle.connectToHost(u"127.0.0.1"_s, agent.port());
        // Waiting here runs the event loop, which completes both connections before the first byte
        // is dripped.
        QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QAbstractSocket::ConnectedState &&
                                     trickle.state() == QAbstractSocket::ConnectedState,
                                 30000);
        const QByteArray slowHead = get("/stats?key=" + AgentProcess::token);
        qsizetype sent = 0;
        QTimer dripper;
        // `sent` counts the bytes handed to the socket and stops growing once the agent has
        // dropped the connection.
        connect(&dripper, &QTimer::timeout, &trickle, [&] {
            if (sent < slowHead.size() && trickle.state() == QAbstractSocket::ConnectedState)
                trickle.write(slowHead.mid(sent++, 1));
        });
        // The head is 77 bytes long, so one byte goes out every 60000 / 77 = 779 ms and the whole
        // would take about 60 s.
        dripper.start(slowHead.size() > 0 ? 60000 / int(slowHead.size()) : 1000);

        // Meanwhile a normal client is answered.
        QByteArray reply;
        // Runs from the event loop of the wait below. exchange() blocks that loop until it
        // returns, so the drip pauses meanwhile. If it fails, `reply` stays empty and the wait
        // runs out.
        QTimer::singleShot(0, this, [&] {
            reply = exchange(agent.port(), get("/stats?key=" + AgentProcess::token));
        });
        QTRY_VERIFY_WITH_TIMEOUT(!reply.isEmpty(), 30000);
        QCOMPARE(split(reply).statusLine, QByteArray("HTTP/1.1 200 OK"));

        QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QAbstractSocket::UnconnectedState, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(trickle.state() == QAbstractSocket::UnconnectedState, 60000);
        // The head was never completed, so the connection ended because of the time-out and not
        // after an answered request.
        QCOMPARE_LT(sent, slowHead.size());
        QCOMPARE(silent.readAll(), QByteArray()); // dropped without an answer
    }

    void oversizedHeadIsRefused()
    {
        AgentProcess agent;
        QVERIFY(agent.start());
        // The token is right, so only the size can be the reason for the refusal. The padding
        // alone is 1 MiB, 128 times the 8 KiB limit tested below.
        const QByteArray head = "GET /stats?key=" + AgentProcess::token +
                                " HTTP/1.1\r\nX-Padding: " + QByteArray(1024 * 1024, 'a') +
                                "\r\n\r\n";
        const Reply reply = split(exchange(agent.port(), head));
        QCOMPARE(reply.statusLine, QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
        QCOMPARE(reply.body, QByteArray());

        // A head just within the limit is still read.
        const QByteArray start = "GET /stats?key=" + AgentProcess::token + " HTTP/1.1\r\nX-P: ";
        // The 4 is the length of the closing "\r\n\r\n". `start` has 63 bytes, so 8192 - 63 - 4 =
        // 8125 padding bytes bring the head to exactly 8192.
        const QByteArray fits = start + QByteArray(8 * 1024 - start.size() - 4, 'a') + "\r\n\r\n";
        QCOMPARE(fits.size(), 8 * 1024);
        QCOMPARE(split(exchange(agent.port(), fits)).statusLine, QByteArray("HTTP/1.1 200 OK"));
        // Two bytes off and five on: 8192 - 2 + 5 = 8195, three bytes over the limit.
        QCOMPARE(split(exchange(agent.port(), fits.left(fits.size() - 2) + "a\r\n\r\n")).statusLine,
                 QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
    }

    void stopsOnTerminate()
    {
        AgentProcess agent;
        QVERIFY(agent.start());
        agent.process().terminate();
        QVERIFY(agent.process().waitForFinished(30000));
        // An agent that left SIGTERM to its default action would be reported as CrashExit, so this
        // requires it to catch the signal and shut down by itself. The destructor then finds no
        // process left to stop.
        QCOMPARE(agent.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.process().exitCode(), 0);
    }
};

// The sockets, timers and QTRY waits need an event loop but no display, which is what a
// QCoreApplication gives.
QTEST_GUILESS_MAIN(TestAgent)
#include "tst_agent.moc"
