/*
 * Checks how the server list is read from JSON and written back, and the type names and account
 * names that go with it. Most cases are rows of a table: decode_data() pairs a JSON text with the
 * records it must give, or marks it unreadable, and decode() runs each row. The expected records
 * come mainly from record(), which starts from the defaults and changes what the row is about. The
 * later tests join encode() and decode(), since the two are not exact opposites: secrets are read
 * but not written, and a record without an id gets a new one at each read. The tests share
 * constants but no changing state, so their order does not matter.
 */
#include "ServerListJson.h"
#include "VpsServerConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

namespace {

// Both constants must spell the same UUID. This one is parsed from lower case and the text below
// is in upper case, so comparing them also shows that the canonical form is upper case.
const QUuid knownId = QUuid::fromString(QStringLiteral("6f1c2b3a-4d5e-4f60-8a1b-2c3d4e5f6a7b"));
const QString knownIdText = QStringLiteral("6F1C2B3A-4D5E-4F60-8A1B-2C3D4E5F6A7B");

// The record an empty object reads as, with `change` applied; a null id means "a fresh one".
VpsServerConfig record(const std::function<void(VpsServerConfig&)>& change = {})
{
    VpsServerConfig server;
    // An empty std::function tests as false; calling it would throw std::bad_function_call.
    if (change)
        change(server);
    return server;
}

} // namespace

namespace QTest {
// QCOMPARE uses this specialization to print both records when they differ. The jump host is not
// part of the text, so two records that differ just there print alike.
template <> char* toString(const VpsServerConfig& s)
{
    const QString text = ServerIds::canonical(s.id) + u' ' + s.name + u' ' +
                         ServerConnectionTypes::rawValue(s.connectionType) + u' ' + s.host + u' ' +
                         QString::number(s.port) + u' ' + s.user + u' ' + s.authType + u' ' +
                         s.password + u' ' + s.keyPath + u' ' + s.urlString + u' ' + s.apiKey +
                         (s.isEnabled ? u" on" : u" off");
    // QTest frees the text with delete[], which matches the allocation of qstrdup().
    return qstrdup(text.toUtf8().constData());
}
} // namespace QTest

// Each slot is a test of its own. A slot whose name ends in _data fills the table for the slot
// named before the suffix, which then runs once for each row.
class TestServerList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The names must match exactly: the rows with -1 differ from a valid name in case or by a
    // blank, or are empty, and none of them may be corrected silently.
    void connectionType_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("type"); // -1: no type
        QTest::newRow("SSH") << "SSH" << int(ServerConnectionType::ssh);
        QTest::newRow("HTTP") << "HTTP" << int(ServerConnectionType::http);
        QTest::newRow("NODE") << "NODE" << int(ServerConnectionType::node);
        QTest::newRow("PROMETHEUS") << "PROMETHEUS" << int(ServerConnectionType::prometheus);
        QTest::newRow("prometheus in lower case") << "prometheus" << -1;
        QTest::newRow("lower case") << "ssh" << -1;
        QTest::newRow("node in lower case") << "node" << -1;
        QTest::newRow("mixed case") << "Http" << -1;
        QTest::newRow("padded") << " SSH" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void connectionType()
    {
        QFETCH(QString, raw);
        QFETCH(int, type);
        const auto parsed = ServerConnectionTypes::fromRawValue(raw);
        // A type of 0 or more means that the name must parse. "NODE" has to give its type and turn
        // back into "NODE"; "Http" has to give nothing, and the checks inside the block are
        // skipped.
        QCOMPARE(parsed.has_value(), type >= 0);
        if (parsed) {
            QCOMPARE(int(*parsed), type);
            QCOMPARE(ServerConnectionTypes::rawValue(*parsed), raw);
        }
    }

    // Pins both the number and the order of the types, so adding a type or moving one has to be
    // done here too.
    void allCasesInOrder()
    {
        QCOMPARE(ServerConnectionTypes::allCases.size(), 4u);
        QCOMPARE(ServerConnectionTypes::allCases[0], ServerConnectionType::ssh);
        QCOMPARE(ServerConnectionTypes::allCases[1], ServerConnectionType::http);
        QCOMPARE(ServerConnectionTypes::allCases[2], ServerConnectionType::node);
        QCOMPARE(ServerConnectionTypes::allCases[3], ServerConnectionType::prometheus);
    }

    // These names are the keys under which secrets are stored. If their form changed, secrets
    // saved earlier would no longer be found, so a failure here means more than a changed text.
    void accountNames()
    {
        QCOMPARE(ServerIds::canonical(knownId), knownIdText);
        QCOMPARE(ServerIds::passwordAccount(knownId), u"vps_" + knownIdText + u"_password");
        QCOMPARE(ServerIds::apiKeyAccount(knownId), u"vps_" + knownIdText + u"_apikey");
    }

    // In the expected records a null id stands for "any fresh id", which decode() resolves; all
    // other fields are compared as they are.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QList<VpsServerConfig>>("expected");
        // The column needs a value in every row, but decode() returns before it looks at this one.
        const QList<VpsServerConfig> unreadable;
        auto ok = [](const char* name, const char* json, QList<VpsServerConfig> expected) {
            QTest::newRow(name) << QByteArray(json) << true << expected;
        };
        auto bad = [&](const char* name, const QByteArray& json) {
            QTest::newRow(name) << json << false << unreadable;
        };

        ok("empty object: every default", "[{}]", {record()});
        // A null has to act like an absent key: the result is the same record as for the empty
        // object above, not one with a zero port or disabled.
        ok("every key null: every default",
           R"([{"id":null,"name":null,"connectionType":null,"host":null,"port":null,"user":null,
               "authType":null,"password":null,"keyPath":null,"urlString":null,"apiKey":null,
               "isEnabled":null}])",
           {record()});
        // The braces fill the members by position, so a member added to or moved within
        // VpsServerConfig shifts these values.
        ok("a full record",
           R"([{"id":"6F1C2B3A-4D5E-4F60-8A1B-2C3D4E5F6A7B","name":"Prod","connectionType":"SSH",
               "host":"203.0.113.10","port":2222,"user":"ubuntu","authType":"key","password":"",
               "keyPath":"~/.ssh/work","urlString":"","apiKey":"","isEnabled":false}])",
           {VpsServerConfig{knownId,
                            QStringLiteral("Prod"),
                            ServerConnectionType::ssh,
                            QStringLiteral("203.0.113.10"),
                            2222,
                            QStringLiteral("ubuntu"),
                            QStringLiteral("key"),
                            QString(),
                            QStringLiteral("~/.ssh/work"),
                            QString(),
                            QString(),
                            false,
                            QString(),
                            {}}});
        ok("a lower-case id reads as the same id",
           R"([{"id":"6f1c2b3a-4d5e-4f60-8a1b-2c3d4e5f6a7b"}])",
           {record([](auto& s) { s.id = knownId; })});
        // With no stored type it is derived: a URL together with an empty host gives HTTP,
        // anything else SSH, the default. Here the host is absent, so the type is HTTP; in the
        // next row the host is filled in and the type stays SSH.
        ok("only an agent URL: HTTP", R"([{"urlString":"http://203.0.113.10:9100"}])",
           {record([](auto& s) {
               s.urlString = QStringLiteral("http://203.0.113.10:9100");
               s.connectionType = ServerConnectionType::http;
           })});
        ok("an agent URL and a host: SSH",
           R"([{"urlString":"http://203.0.113.10:9100","host":"203.0.113.10"}])",
           {record([](auto& s) {
               s.urlString = QStringLiteral("http://203.0.113.10:9100");
               s.host = QStringLiteral("203.0.113.10");
           })});
        // A reader that settled the type on meeting "connectionType" would still see an empty URL
        // and answer SSH. The null host counts as empty, so the right answer is HTTP.
        ok("the type is decided after the keys that follow it",
           R"([{"connectionType":null,"urlString":"u","host":null}])", {record([](auto& s) {
               s.urlString = QStringLiteral("u");
               s.connectionType = ServerConnectionType::http;
           })});
        // The host is not trimmed: a single blank is enough to keep the derived type at SSH.
        ok("a blank host is not empty", R"([{"urlString":"u","host":" "}])", {record([](auto& s) {
               s.urlString = QStringLiteral("u");
               s.host = QStringLiteral(" ");
           })});
        // Derivation would give HTTP here, as there is a URL and no host. The expected record sets
        // just the URL because SSH is already the default.
        ok("a stored type wins over the derived one",
           R"([{"connectionType":"SSH","urlString":"u"}])",
           {record([](auto& s) { s.urlString = QStringLiteral("u"); })});
        ok("port null is 22, isEnabled null is true", R"([{"port":null,"isEnabled":null}])",
           {record()});
        // What counts is the value, not the spelling: 2222.0 is whole and accepted, while 22.5
        // further down is refused.
        ok("a whole number written with a fraction", R"([{"port":2222.0}])",
           {record([](auto& s) { s.port = 2222; })});
        // This is 2^63 - 1, which a double cannot hold: it would round up to 2^63. The row passes
        // only if the number is read as an integer.
        ok("the largest 64-bit port", R"([{"port":9223372036854775807}])",
           {record([](auto& s) { s.port = std::numeric_limits<qint64>::max(); })});
        // Decoding asks for a 64-bit integer and nothing more; whether a port makes sense is not
        // judged here.
        ok("a negative port is still a number", R"([{"port":-1}])",
           {record([](auto& s) { s.port = -1; })});
        ok("an old record's secrets are read, for moving them to the secret store",
           R"([{"password":"hunter2","apiKey":"tok"}])", {record([](auto& s) {
               s.password = QStringLiteral("hunter2");
               s.apiKey = QStringLiteral("tok");
           })});
        ok("unknown keys are ignored",
           R"([{"color":"red","extra":{"a":[1,{"b":null}]},"name":"A"}])",
           {record([](auto& s) { s.name = QStringLiteral("A"); })});
        // The first value is text and would be refused alone, but the later 2200 replaces it. The
        // opposite order, among the unreadable rows, fails because there the text comes last.
        ok("a duplicate key: the last one counts", R"([{"port":"22","port":2200}])",
           {record([](auto& s) { s.port = 2200; })});
        // An empty list is a valid result with no records, unlike the row with no bytes at all,
        // which is unreadable.
        ok("an empty array", "[]", {});
        ok("two records, in order", R"([{"name":"A"},{"name":"B","connectionType":"HTTP"}])",
           {record([](auto& s) { s.name = QStringLiteral("A"); }), record([](auto& s) {
                s.name = QStringLiteral("B");
                s.connectionType = ServerConnectionType::http;
            })});
        ok("Polish text survives", R"([{"name":"Serwer główny ☁"}])",
           {record([](auto& s) { s.name = QString::fromUtf8("Serwer główny ☁"); })});

        // A URL without a host would be derived as HTTP, so this also shows that the stored type
        // is used.
        ok("a node exporter", R"([{"connectionType":"NODE","urlString":"http://h:9100/metrics"}])",
           {record([](auto& s) {
               s.connectionType = ServerConnectionType::node;
               s.urlString = QStringLiteral("http://h:9100/metrics");
           })});
        // URL and host are both kept, and the host keeps its ":9100" instead of being split into
        // host and port.
        ok("a server read through Prometheus",
           R"([{"connectionType":"PROMETHEUS","urlString":"http://p:9090","host":"h:9100"}])",
           {record([](auto& s) {
               s.connectionType = ServerConnectionType::prometheus;
               s.urlString = QStringLiteral("http://p:9090");
               s.host = QStringLiteral("h:9100");
           })});
        // A wrongly written known type makes the list unreadable, whereas an unknown one such as
        // "FTP" is kept, as laterTypeKept() shows.
        bad("connection type in lower case", R"([{"connectionType":"ssh"}])");
        bad("node type in mixed case", R"([{"connectionType":"Node"}])");
        bad("empty connection type", R"([{"connectionType":""}])");
        bad("connection type not a string", R"([{"connectionType":1}])");
        bad("port as text", R"([{"port":"22"}])");
        bad("port as a boolean", R"([{"port":true}])");
        bad("port with a fraction", R"([{"port":22.5}])");
        // This is 2^63, one more than the largest value accepted above. The 1e300 below is a whole
        // number as well, but far out of range.
        bad("port past 64 bits", R"([{"port":9223372036854775808}])");
        bad("a huge port", R"([{"port":1e300}])");
        bad("a duplicate key: the last one is wrong", R"([{"port":2200,"port":"22"}])");
        bad("name as a number", R"([{"name":5}])");
        bad("host as an object", R"([{"host":{}}])");
        bad("password as an array", R"([{"password":[]}])");
        // Nothing is converted to a boolean: neither the text "true" nor the number 1 will do.
        bad("isEnabled as text", R"([{"isEnabled":"true"}])");
        bad("isEnabled as a number", R"([{"isEnabled":1}])");
        bad("id not a UUID", R"([{"id":"server-1"}])");
        // QUuid::fromString() accepts braces, so the decoder has to be stricter than that call.
        bad("id in braces", R"([{"id":"{6F1C2B3A-4D5E-4F60-8A1B-2C3D4E5F6A7B}"}])");
        bad("id without hyphens", R"([{"id":"6F1C2B3A4D5E4F608A1B2C3D4E5F6A7B"}])");
        bad("id as a number", R"([{"id":42}])");
        // The good record "A" is not returned alone. A caller that wrote such a partial list back
        // would lose the other record for good.
        bad("one bad record spoils the list", R"([{"name":"A"},{"port":"x"}])");
        bad("a document that is an object", R"({"name":"A"})");
        bad("a document that is a string", R"("[]")");
        bad("an array of numbers", "[1,2]");
        // Every element has to be an object. A null is fine as the value of a key but does not
        // stand for an empty record.
        bad("an array holding null", "[null]");
        bad("an array holding an array", "[[{}]]");
        bad("a record and a number", "[{},2]");
        bad("no bytes at all", "");
        bad("not JSON", "servers");
        bad("cut short", R"([{"name":"A")");
        bad("text after the array", "[] []");
        bad("bytes that are not UTF-8", QByteArray("[{\"name\":\"\xff\xfe\"}]"));
        // Half of a surrogate pair is valid as a JSON escape but has no UTF-8 form. The next row
        // shows that even the name of an ignored key is checked for this.
        bad("an escaped lone surrogate", R"([{"name":"a\ud800b"}])");
        bad("a lone surrogate in an unknown key", R"([{"x\udc00":1}])");
    }
    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(QList<VpsServerConfig>, expected);
        const auto decoded = ServerListJson::decode(json);
        QCOMPARE(decoded.has_value(), readable);
        if (!decoded)
            return;
        // Compared before the loop, because at() must not be called with an index past the end.
        QCOMPARE(decoded->size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            VpsServerConfig want = expected[i];
            if (want.id.isNull()) {
                // No stored id: a fresh one, in random (version 4) form.
                QVERIFY(!decoded->at(i).id.isNull());
                QCOMPARE(decoded->at(i).id.version(), QUuid::Random);
                // Taking over the generated id lets the comparison below cover the whole record
                // instead of field by field.
                want.id = decoded->at(i).id;
            }
            QCOMPARE(decoded->at(i), want);
        }
    }

    // A type written by a later version neither spoils the list nor loses its record on writing.
    void laterTypeKept()
    {
        // "FTP" is no known type and "ftpRoot" no known key; both have to survive the reading, the
        // edit and the writing below.
        const QByteArray json =
            R"([{"id":"6F1C2B3A-4D5E-4F60-8A1B-2C3D4E5F6A7B","name":"Old","connectionType":"SSH"},)"
            R"({"id":"11111111-2222-4333-8444-555555555555","name":"Future","connectionType":"FTP",)"
            R"("ftpRoot":"/srv","port":2121,"password":"s3cret","isEnabled":true}])";
        const auto decoded = ServerListJson::decode(json);
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), 2);
        QVERIFY(!decoded->at(0).hasLaterType());
        VpsServerConfig future = decoded->at(1);
        QVERIFY(future.hasLaterType());
        QCOMPARE(future.name, QStringLiteral("Future"));
        QCOMPARE(future.port, 2121);
        QCOMPARE(future.password, QStringLiteral("s3cret")); // moved to the secret store as usual

        future.name = QStringLiteral("Renamed");
        future.isEnabled = false;
        // The written object combines the edited fields with what was kept from the text that was
        // read: the new name and state appear beside the unchanged "FTP" and "/srv".
        const QJsonObject written = ServerListJson::encodeRecord(future);
        QCOMPARE(written.value(QLatin1String("connectionType")).toString(), QStringLiteral("FTP"));
        QCOMPARE(written.value(QLatin1String("ftpRoot")).toString(), QStringLiteral("/srv"));
        QCOMPARE(written.value(QLatin1String("port")).toInt(), 2121);
        QCOMPARE(written.value(QLatin1String("name")).toString(), QStringLiteral("Renamed"));
        QCOMPARE(written.value(QLatin1String("isEnabled")).toBool(), false);
        // The password read above must not be written again. An absent key would pass as well,
        // since toString() then gives an empty string.
        QCOMPARE(written.value(QLatin1String("password")).toString(), QString());

        // And it reads back the same, the rename included; a record without an id keeps the one
        // it was given, and writing is stable.
        const auto again = ServerListJson::decode(ServerListJson::encode({decoded->at(0), future}));
        QVERIFY(again);
        QCOMPARE(again->at(1).name, QStringLiteral("Renamed"));
        QVERIFY(again->at(1).hasLaterType());
        QCOMPARE(again->at(0), decoded->at(0));
        // Encoding left the password out, so the original has to lose it too before the two can be
        // equal.
        future.password.clear();
        QCOMPARE(again->at(1), future);
        const auto noId = ServerListJson::decode(R"([{"connectionType":"FTP"}])");
        QVERIFY(noId);
        const QByteArray bytes = ServerListJson::encode(*noId);
        const auto reread = ServerListJson::decode(bytes);
        QVERIFY(reread);
        // Holds only if the fresh id was written along with the record; otherwise the second read
        // would invent another one.
        QCOMPARE(*reread, *noId);
        QCOMPARE(ServerListJson::encode(*reread), bytes);
    }

    // The same bytes give different ids, so an id lasts only once the list has been written back.
    void missingIdIsNewAtEveryRead()
    {
        const auto first = ServerListJson::decode("[{}]");
        const auto second = ServerListJson::decode("[{}]");
        QVERIFY(first && second);
        QVERIFY(first->at(0).id != second->at(0).id);
    }

    void encodeWritesEveryKeyAndNoSecret()
    {
        // Password and API key are both filled in, so that a leak of either would show in the
        // bytes.
        const VpsServerConfig server{knownId,
                                     QStringLiteral("Agent"),
                                     ServerConnectionType::http,
                                     QStringLiteral("203.0.113.10"),
                                     22,
                                     QStringLiteral("root"),
                                     QStringLiteral("password"),
                                     QStringLiteral("s3cret"),
                                     QStringLiteral("~/.ssh/id_ed25519"),
                                     QStringLiteral("http://203.0.113.10:9100"),
                                     QStringLiteral("token"),
                                     true,
                                     QString(),
                                     {}};
        const QByteArray bytes = ServerListJson::encode({server});
        QVERIFY(!bytes.contains("s3cret"));
        // The closing quote makes the search match the end of a JSON string such as the key's
        // value.
        QVERIFY(!bytes.contains("token\""));
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        QVERIFY(document.isArray());
        QCOMPARE(document.array().size(), 1);
        const QJsonObject object = document.array().at(0).toObject();
        // All twelve keys are expected, the secrets as empty strings. Since the whole object is
        // compared, an extra key fails too, which shows that an empty jump host is left out.
        const QJsonObject expected{
            {QStringLiteral("id"), knownIdText},
            {QStringLiteral("name"), QStringLiteral("Agent")},
            {QStringLiteral("connectionType"), QStringLiteral("HTTP")},
            {QStringLiteral("host"), QStringLiteral("203.0.113.10")},
            {QStringLiteral("port"), 22},
            {QStringLiteral("user"), QStringLiteral("root")},
            {QStringLiteral("authType"), QStringLiteral("password")},
            {QStringLiteral("password"), QStringLiteral("")},
            {QStringLiteral("keyPath"), QStringLiteral("~/.ssh/id_ed25519")},
            {QStringLiteral("urlString"), QStringLiteral("http://203.0.113.10:9100")},
            {QStringLiteral("apiKey"), QStringLiteral("")},
            {QStringLiteral("isEnabled"), true},
        };
        QCOMPARE(object, expected);
        QVERIFY(object.value(QStringLiteral("password")).isString());
        QVERIFY(object.value(QStringLiteral("apiKey")).isString());
        // A jump host is written when there is one.
        VpsServerConfig jumped = server;
        jumped.jumpHost = QStringLiteral("bastion");
        const QJsonObject withJump =
            QJsonDocument::fromJson(ServerListJson::encode({jumped})).array().at(0).toObject();
        QCOMPARE(withJump.value(QStringLiteral("jumpHost")).toString(), QStringLiteral("bastion"));
        // Exactly one key more, 13 instead of 12: the jump host adds itself and nothing else.
        QCOMPARE(withJump.size(), expected.size() + 1);
    }

    void roundTrip()
    {
        // Each record has an id, so the final comparison needs no replacing of ids as in decode().
        QList<VpsServerConfig> servers{
            record([](auto& s) {
                s.id = knownId;
                s.name = QStringLiteral("Edge \"quoted\" \\ name");
                // This is 2^53 + 1. Passing through a double on either way would turn it into
                // 9007199254740992 and fail the comparison.
                s.port = 9007199254740993; // not exact as a double
                s.password = QStringLiteral("pw");
            }),
            record([](auto& s) {
                s.id = QUuid::createUuid();
                s.connectionType = ServerConnectionType::http;
                s.host.clear();
                s.urlString = QStringLiteral("https://agent.example/metrics");
                s.apiKey = QStringLiteral("key");
                s.authType = QStringLiteral("none");
                s.isEnabled = false;
            }),
            record([](auto& s) {
                s.id = QUuid::createUuid();
                s.host = QStringLiteral("web1");
                // User, host and port of the jump host stay together in one string.
                s.jumpHost = QStringLiteral("admin@gw.example:2222");
            }),
        };
        const auto decoded = ServerListJson::decode(ServerListJson::encode(servers));
        QVERIFY(decoded);
        // Secrets are not written, so they are removed from the originals; without this the first
        // two records would differ.
        for (VpsServerConfig& server : servers) {
            server.password.clear();
            server.apiKey.clear();
        }
        QCOMPARE(*decoded, servers);
    }
};

// Runs the slots without a graphical application. The moc file included next is needed because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestServerList)
#include "tst_serverlist.moc"
