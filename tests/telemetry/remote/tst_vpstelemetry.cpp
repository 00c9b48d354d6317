/*
 * Checks how VPS status JSON turns into a record and back. The decode table feeds JSON text to
 * VpsTelemetryJson::decode and compares the whole optional result, so a row tests both whether the
 * document is accepted and what the fields hold. The isOnline table goes through decode as well
 * and then asks the record for its verdict. The last test runs the other way, encoding records and
 * decoding the text again, with full() as the sample shared by both directions.
 */
#include "VpsTelemetry.h"

#include <QTest>

using Telemetry = std::optional<VpsTelemetry>;
// Makes the optional usable as a data column. Two levels of absence matter in the rows: an empty
// optional means the whole document was refused, a record with empty fields means a valid document
// that lacked them.
Q_DECLARE_METATYPE(Telemetry)

namespace {

VpsTelemetry full()
{
    VpsTelemetry t;
    t.status = QStringLiteral("online");
    t.hostname = QStringLiteral("web-1");
    t.ram = VpsRamStats{2048.0, 1024.5, 50.0};
    t.load = QList<double>{0.25, 0.5, 1.0};
    t.uptime = QStringLiteral("3d 4h");
    t.disk = VpsDiskStats{40.0, 10.0, 30.0, 25.0};
    t.timestamp = QStringLiteral("1700000000.5");
    return t;
}

} // namespace

class TestVpsTelemetry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Telemetry>("expected");

        QTest::newRow("empty object: all absent") << QByteArray("{}") << Telemetry(VpsTelemetry{});
        // Whole numbers such as 2048 and 50 must compare equal to the doubles of full(), and the
        // unknown key with its nested list must not upset the result.
        QTest::newRow("every field, whole numbers read as doubles")
            << QByteArray(R"({"status":"online","hostname":"web-1",
                 "ram":{"total_mb":2048,"used_mb":1024.5,"percent":50},
                 "load":[0.25,0.5,1],"uptime":"3d 4h",
                 "disk":{"total_gb":40,"used_gb":10.0,"free_gb":30,"percent":25},
                 "timestamp":"1700000000.5","extra":{"ignored":[1,"x"]}})")
            << Telemetry(full());
        VpsTelemetry ramOnly;
        ramOnly.ram = VpsRamStats{1.0, 0.5, std::nullopt};
        QTest::newRow("null percent is absent")
            << QByteArray(R"({"ram":{"total_mb":1,"used_mb":0.5,"percent":null}})")
            << Telemetry(ramOnly);
        QTest::newRow("null top-level keys are absent")
            << QByteArray(R"({"status":null,"hostname":null,"ram":null,"load":null,"uptime":null,
                 "disk":null,"timestamp":null})")
            << Telemetry(VpsTelemetry{});
        // An empty list and a missing list are different results, so the field is set here to a
        // list without elements.
        VpsTelemetry emptyLoad;
        emptyLoad.load = QList<double>{};
        QTest::newRow("empty load list stays a list")
            << QByteArray(R"({"load":[]})") << Telemetry(emptyLoad);
        // No range check takes place: 1e3 reads as 1000 and -2 stays negative, while the two
        // missing disk figures are just left empty.
        VpsTelemetry diskOnly;
        diskOnly.disk = VpsDiskStats{1e3, -2, std::nullopt, std::nullopt};
        QTest::newRow("values are taken as they are")
            << QByteArray(R"({"disk":{"total_gb":1e3,"used_gb":-2}})") << Telemetry(diskOnly);
        // A key matched without regard to case would meet "Status":5, a number where a string is
        // required, and refuse the document; the row passes only if such keys are ignored.
        VpsTelemetry keysAsWritten;
        keysAsWritten.status = QStringLiteral("up");
        QTest::newRow("keys match exactly")
            << QByteArray(R"({"status":"up","Status":5,"hostName":7,"totalMb":"x"})")
            << Telemetry(keysAsWritten);

        // Expected result of the remaining rows: one bad field refuses the whole document instead
        // of leaving only that field out.
        const Telemetry none;
        QTest::newRow("ram without used_mb") << QByteArray(R"({"ram":{"total_mb":1}})") << none;
        QTest::newRow("ram with null used_mb")
            << QByteArray(R"({"ram":{"total_mb":1,"used_mb":null}})") << none;
        QTest::newRow("disk without total_gb") << QByteArray(R"({"disk":{"used_gb":1}})") << none;
        QTest::newRow("disk total as a string")
            << QByteArray(R"({"disk":{"total_gb":"40","used_gb":1}})") << none;
        QTest::newRow("load as one string") << QByteArray(R"({"load":"0.1 0.2 0.3"})") << none;
        QTest::newRow("load holding a string") << QByteArray(R"({"load":[0.1,"0.2"]})") << none;
        QTest::newRow("load holding null") << QByteArray(R"({"load":[0.1,null]})") << none;
        QTest::newRow("status as a number") << QByteArray(R"({"status":1})") << none;
        QTest::newRow("hostname as a bool") << QByteArray(R"({"hostname":true})") << none;
        QTest::newRow("ram as a number") << QByteArray(R"({"ram":5})") << none;
        QTest::newRow("ram percent as a string")
            << QByteArray(R"({"ram":{"total_mb":1,"used_mb":1,"percent":"5"}})") << none;
        QTest::newRow("disk as a list") << QByteArray(R"({"disk":[1,2]})") << none;
        QTest::newRow("timestamp as a number") << QByteArray(R"({"timestamp":1700000000})") << none;
        QTest::newRow("top level is a list") << QByteArray("[]") << none;
        QTest::newRow("not JSON") << QByteArray("<html>hi</html>") << none;
        QTest::newRow("nothing") << QByteArray() << none;
        QTest::newRow("trailing garbage") << QByteArray(R"({"status":"online"} x)") << none;
        // The byte ff can't occur in UTF-8. An ordinary literal is used since a raw one would keep
        // the escape as plain characters.
        QTest::newRow("invalid UTF-8 in a string") << QByteArray("{\"hostname\":\"\xff\"}") << none;
    }
    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(Telemetry, expected);
        QCOMPARE(VpsTelemetryJson::decode(json), expected);
    }

    void isOnline_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("online");
        QTest::newRow("nothing") << QByteArray("{}") << false;
        QTest::newRow("online in capitals") << QByteArray(R"({"status":"ONLINE"})") << true;
        QTest::newRow("mixed case") << QByteArray(R"({"status":"OnLine"})") << true;
        QTest::newRow("ram without status")
            << QByteArray(R"({"ram":{"total_mb":1,"used_mb":1}})") << true;
        // Memory figures are enough to count as online and outweigh a status that says offline.
        QTest::newRow("offline with ram")
            << QByteArray(R"({"status":"offline","ram":{"total_mb":1,"used_mb":1}})") << true;
        QTest::newRow("degraded, no ram") << QByteArray(R"({"status":"degraded"})") << false;
        QTest::newRow("online with blanks") << QByteArray(R"({"status":" online"})") << false;
    }
    void isOnline()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, online);
        const Telemetry t = VpsTelemetryJson::decode(json);
        QVERIFY(t);
        QCOMPARE(t->isOnline(), online);
    }

    void encodeLeavesOutAbsentFieldsAndReadsBack()
    {
        QCOMPARE(VpsTelemetryJson::encode(VpsTelemetry{}), QByteArray("{}"));
        VpsTelemetry partial;
        partial.ram = VpsRamStats{2048, 512, std::nullopt};
        partial.disk = VpsDiskStats{40, 10, 30, std::nullopt};
        const QByteArray json = VpsTelemetryJson::encode(partial);
        // Both percent fields are unset, so the word may not appear in either object.
        QVERIFY(!json.contains("percent"));
        QVERIFY(!json.contains("status"));
        QVERIFY(json.contains("\"free_gb\":30"));
        QCOMPARE(VpsTelemetryJson::decode(json), Telemetry(partial));
        // The second argument may change the text but not what it decodes to.
        QCOMPARE(VpsTelemetryJson::decode(VpsTelemetryJson::encode(full(), true)),
                 Telemetry(full()));
    }
};

QTEST_GUILESS_MAIN(TestVpsTelemetry)
#include "tst_vpstelemetry.moc"
