/*
 * Runs the program as a child process against small HTTP servers in the test and checks what it
 * writes to standard output. Run stores the server list in a temporary settings folder and
 * prepares an environment that points there; a test then starts the binary and reads the output
 * through lines(). The servers answer from the test's own event loop, so the tests wait with the
 * QTRY macros, which keep events going. A blocking wait would leave the program's request without
 * an answer. Routes and settings have to be in place before the start.
 */
#include "AppState.h"
#include "ServerListJson.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// ZENTROVA_BINARY has to be defined by the build as a quoted string, since QStringLiteral takes a
// literal.
const QString binary = QStringLiteral(ZENTROVA_BINARY);

// A run of the program without display or bus, whose settings list one HTTP server.
struct Run {
    // Declared before the process, so it is destroyed after it: the folder outlives the program
    // that reads it.
    QTemporaryDir config;
    QProcess zentrova;

    Run(const QString& name, const QUrl& agent) : Run(QList{std::pair(name, agent)}) {}
    // The first server is the active one.
    explicit Run(const QList<std::pair<QString, QUrl>>& agents)
    {
        QList<VpsServerConfig> servers;
        for (const auto& [name, agent] : agents) {
            VpsServerConfig server;
            // A fresh id for each entry keeps servers apart even when their names are equal.
            server.id = QUuid::createUuid();
            server.name = name;
            server.connectionType = ServerConnectionType::http;
            // The tests register their route under the same path, so the two must change together.
            server.urlString = agent.toString() + QStringLiteral("/stats");
            servers.append(server);
        }
        // The path is the one the child derives from XDG_CONFIG_HOME below. Naming the file
        // outright keeps this process's own settings out of it.
        QSettings settings(config.filePath(QStringLiteral("zentrova/zentrova.conf")),
                           QSettings::IniFormat);
        settings.setValue(AppState::serversStorageKey, ServerListJson::encode(servers));
        // The child reads the file and not this object, so the list has to be on disk before
        // start().
        settings.sync();

        // Starts from the real environment, so the search and library paths stay, and takes out
        // just what leads to a display or a session bus.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        zentrova.setProcessEnvironment(env);
    }
    ~Run()
    {
        // A watching program, or one left over after a failed check, is still running here.
        // Waiting after the kill reaps it before the folder is removed.
        if (zentrova.state() != QProcess::NotRunning) {
            zentrova.kill();
            zentrova.waitForFinished(5000);
        }
    }
    QStringList lines()
    {
        // Reading hands out each byte once, so the bytes are collected and a later call still sees
        // the earlier lines. Decoding starts from the whole buffer each time, so a four-byte emoji
        // split between two reads comes out right. A last line without its newline counts too.
        m_output += zentrova.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QByteArray m_output;
};

TestHttpServer::Reply answer(const QByteArray& body, int delayMs)
{
    TestHttpServer::Reply reply;
    reply.body = body;
    reply.delayMs = delayMs;
    return reply;
}

} // namespace

class TestPrintServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printWaitsForTheServer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("suffix");
        // The half second of delay tells waiting from guessing: a line printed before the answer
        // would show the red mark.
        QTest::newRow("online") << QByteArray(R"({"status":"online"})") << 500
                                << QString::fromUtf8(" | 🟢 web-1");
        QTest::newRow("offline") << QByteArray(R"({"status":"down"})") << 0
                                 << QString::fromUtf8(" | 🔴 web-1");
        // Slower than the agent may take: printed without its answer.
        QTest::newRow("no answer in time")
            << QByteArray(R"({"status":"online"})") << 60000 << QString::fromUtf8(" | 🔴 web-1");
    }
    void printWaitsForTheServer()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(QString, suffix);
        TestHttpServer agent; // answers while the test waits for the program
        agent.route("/stats", answer(body, delayMs));
        Run run(QStringLiteral("web-1"), agent.url());
        run.zentrova.start(binary, {QStringLiteral("--print")});
        // The limit is below the 60 s delay of the last row, so that row passes only if the
        // program gives up by itself.
        QTRY_COMPARE_WITH_TIMEOUT(run.zentrova.state(), QProcess::NotRunning, 40000);
        QCOMPARE(run.zentrova.exitCode(), 0);
        const QStringList lines = run.lines();
        QCOMPARE(lines.size(), 1);
        // Just the end is compared; what stands before the separator is left open.
        QVERIFY2(lines[0].endsWith(suffix), qPrintable(lines[0]));
        // One request also when the answer is bad or late: a printing run does not ask again.
        QCOMPARE(agent.requests().size(), 1);
    }

    // A server's name (taken from the server's own host name when the form's name was left
    // blank) cannot move the cursor, retitle the terminal or start a line of its own.
    void lineIsPlainText()
    {
        TestHttpServer agent;
        agent.route("/stats", answer(R"({"status":"online"})", 0));
        // The literal is split after \x07 because a hex escape takes in all hex digits that
        // follow, and both letters of "db" are such digits.
        Run run(QStringLiteral("\x1b]0;owned\x07"
                               "db\x1b[2J\r\nforged\u202E\u009b"),
                agent.url());
        run.zentrova.start(binary, {QStringLiteral("--print")});
        QTRY_COMPARE_WITH_TIMEOUT(run.zentrova.state(), QProcess::NotRunning, 40000);
        const QStringList lines = run.lines();
        QCOMPARE(lines.size(), 1);
        // Each control character becomes one U+FFFD, so the "\r\n" gives two, and so do the
        // right-to-left override and U+009B at the end. The printable rest of an escape sequence,
        // such as "]0;owned", stays as text.
        QVERIFY2(lines[0].endsWith(QStringLiteral(" | \U0001F7E2 \uFFFD]0;owned\uFFFDdb\uFFFD[2J"
                                                  "\uFFFD\uFFFDforged\uFFFD\uFFFD")),
                 qPrintable(lines[0]));
    }

    // The status bar's JSON lists every server, each polled once before the line goes out.
    void printJsonListsEveryServer()
    {
        TestHttpServer first;
        // The figures give round results: 250 of 1000 MB is 25 percent, 40 of 100 GB is 40
        // percent, and load1 is the first of the three loads.
        first.route("/stats", answer(R"({"status":"online","ram":{"total_mb":1000,"used_mb":250},)"
                                     R"("load":[1.5,1,1],"disk":{"total_gb":100,"used_gb":40}})",
                                     0));
        TestHttpServer second;
        // Answers 300 ms late and leaves out load and disk, so the line has to wait for a server
        // that is not the active one and show nulls for it.
        second.route("/stats",
                     answer(R"({"status":"online","ram":{"total_mb":100,"used_mb":10}})", 300));
        TestHttpServer gone;
        // The address is taken while the server still listens; after close() nothing answers
        // there.
        const QUrl goneUrl = gone.url();
        gone.close();
        Run run({{QStringLiteral("web-1"), first.url()},
                 {QStringLiteral("web-2"), second.url()},
                 {QStringLiteral("db"), goneUrl}});
        run.zentrova.start(binary, {QStringLiteral("--print"), QStringLiteral("--format"),
                                    QStringLiteral("json")});
        QTRY_COMPARE_WITH_TIMEOUT(run.zentrova.state(), QProcess::NotRunning, 40000);
        QCOMPARE(run.zentrova.exitCode(), 0);
        const QStringList lines = run.lines();
        QCOMPARE(lines.size(), 1);
        const QJsonObject line = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        const QJsonArray servers = line.value(QStringLiteral("servers")).toArray();
        QCOMPARE(servers.size(), 3);
        const QJsonObject web1 = servers[0].toObject();
        QCOMPARE(web1.value(QStringLiteral("name")).toString(), QStringLiteral("web-1"));
        QCOMPARE(web1.value(QStringLiteral("kind")).toString(), QStringLiteral("http"));
        QCOMPARE(web1.value(QStringLiteral("online")).toBool(), true);
        QCOMPARE(web1.value(QStringLiteral("ram_percent")).toDouble(), 25.0);
        QCOMPARE(web1.value(QStringLiteral("load1")).toDouble(), 1.5);
        QCOMPARE(web1.value(QStringLiteral("disk_percent")).toDouble(), 40.0);
        // A missing key would be undefined, for which isNull() is false, so the key has to be
        // there with a null value.
        QVERIFY(web1.value(QStringLiteral("error")).isNull());
        const QJsonObject web2 = servers[1].toObject();
        QCOMPARE(web2.value(QStringLiteral("online")).toBool(), true);
        QCOMPARE(web2.value(QStringLiteral("ram_percent")).toDouble(), 10.0);
        QVERIFY(web2.value(QStringLiteral("load1")).isNull());
        QVERIFY(web2.value(QStringLiteral("disk_percent")).isNull());
        const QJsonObject db = servers[2].toObject();
        QCOMPARE(db.value(QStringLiteral("online")).toBool(), false);
        QCOMPARE(db.value(QStringLiteral("error")).toString(),
                 QStringLiteral(
                     "No valid response from HTTP Agent URL. Check the URL, port, and API token."));
        const QString tooltip = line.value(QStringLiteral("tooltip")).toString();
        // With endsWith, db has to be the last failing server named, with nothing after it.
        QVERIFY2(
            tooltip.endsWith(QStringLiteral("\nFailing servers:\ndb — No valid response from HTTP "
                                            "Agent URL. Check the URL, port, and API token.")),
            qPrintable(tooltip));
        QCOMPARE(first.requests().size(), 1);
        QCOMPARE(second.requests().size(), 1);
    }

    // This test does not wait for the program to end; ~Run kills it.
    void watchFollowsTheServer()
    {
        TestHttpServer agent;
        // One second leaves the program time to print a line before the answer arrives.
        agent.route("/stats", answer(R"({"status":"online"})", 1000));
        Run run(QStringLiteral("db"), agent.url());
        run.zentrova.start(binary, {QStringLiteral("--watch")});
        // The first line comes before the answer; a later one carries it.
        QTRY_VERIFY_WITH_TIMEOUT(!run.lines().isEmpty(), 20000);
        QVERIFY2(run.lines().constFirst().endsWith(QString::fromUtf8(" | 🔴 db")),
                 qPrintable(run.lines().constFirst()));
        // The collected output never shrinks, so after the check for a first line constLast()
        // always has an element.
        QTRY_VERIFY_WITH_TIMEOUT(run.lines().constLast().endsWith(QString::fromUtf8(" | 🟢 db")),
                                 20000);
    }
};

// A core application is enough: it gives the servers their event loop and needs no display.
QTEST_GUILESS_MAIN(TestPrintServer)
#include "tst_printserver.moc"
