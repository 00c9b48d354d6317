#include "BusMonitor.h"
#include "KeychainHelper.h"
#include "KeyringDaemon.h"
#include "linux/SecretStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using Status = KeychainHelper::Status;

namespace {

const QString account = QStringLiteral("vps_6F1C2B3A-4D5E-4F60-8A1B-2C3D4E5F6A7B_password");
const QString otherAccount = QStringLiteral("vps_6F1C2B3A-4D5E-4F60-8A1B-2C3D4E5F6A7B_apikey");

// Without the watchdog a call to a service that does not answer waits for the bus's own
// time-out (25 s), and one that prompts waits for the user: a call must end well before.
constexpr qint64 hangLimitMs = 10000;

bool secretsModuleMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/zentrova-secrets.so");
}

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(!KeyringDaemon::hasOwner()); }

    void saveUpdateAndRemove()
    {
        KeyringDaemon daemon;
        QVERIFY(daemon.start());

        // The client is loaded from its module at the first use, not before.
        QVERIFY(!secretsModuleMapped());
        QVERIFY(!KeychainHelper::load(account));
        QVERIFY(secretsModuleMapped());
        QVERIFY(KeychainHelper::save(account, QStringLiteral("first")));
        QCOMPARE(KeyringDaemon::toolLookup(account), QByteArray("first"));
        QCOMPARE(KeychainHelper::load(account), QStringLiteral("first"));
        QCOMPARE(KeychainHelper::status(), Status::available);

        // Seen by the desktop's tools under our service and the account, with a readable label.
        const QString listing = KeyringDaemon::toolSearch(account);
        QVERIFY2(listing.contains(u"attribute.service = com.larkwell.Zentrova.vps"),
                 qPrintable(listing));
        QVERIFY2(listing.contains(u"attribute.account = " + account), qPrintable(listing));
        QVERIFY2(listing.contains(u"label = Zentrova: " + account), qPrintable(listing));

        // A second save updates the item instead of adding one.
        QVERIFY(KeychainHelper::save(account, QStringLiteral("second")));
        QCOMPARE(KeyringDaemon::toolCount(account), 1);
        QCOMPARE(KeyringDaemon::toolLookup(account), QByteArray("second"));
        QCOMPARE(KeychainHelper::load(account), QStringLiteral("second"));

        // Accounts are kept apart.
        QVERIFY(KeychainHelper::save(otherAccount, QStringLiteral("token")));
        QCOMPARE(KeychainHelper::load(account), QStringLiteral("second"));

        // An empty value removes the item, and reports success even when there is none.
        QVERIFY(KeychainHelper::save(account, QString()));
        QCOMPARE(KeyringDaemon::toolLookup(account), std::nullopt);
        QCOMPARE(KeychainHelper::load(account), std::nullopt);
        QVERIFY(KeychainHelper::save(account, QString()));
        QCOMPARE(KeyringDaemon::toolCount(account), 0);

        KeychainHelper::remove(otherAccount);
        QCOMPARE(KeyringDaemon::toolLookup(otherAccount), std::nullopt);
        KeychainHelper::remove(otherAccount); // nothing there: harmless
        QCOMPARE(KeychainHelper::status(), Status::available);
    }

    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii") << QStringLiteral("hunter2");
        QTest::newRow("Polish and emoji") << QString::fromUtf8("zażółć gęślą jaźń 🔑");
        QTest::newRow("blanks and line breaks") << QStringLiteral(" a b\n\tc ");
        QTest::newRow("byte order mark first") << QString::fromUtf8("\xef\xbb\xbfkey");
        QTest::newRow("long") << QString(5000, u'x');
    }
    void textsRoundTrip()
    {
        QFETCH(QString, value);
        KeyringDaemon daemon;
        QVERIFY(daemon.start());
        SecretStore store;
        QVERIFY(store.save(account, value));
        QCOMPARE(KeyringDaemon::toolLookup(account), value.toUtf8());
        QCOMPARE(store.load(account), value);
    }

    void itemsOfOtherTools()
    {
        KeyringDaemon daemon;
        QVERIFY(daemon.start());
        SecretStore store;

        QVERIFY(KeyringDaemon::toolStore(account, "made elsewhere"));
        QCOMPARE(store.load(account), QStringLiteral("made elsewhere"));
        // Saving updates that item rather than adding a second one.
        QVERIFY(store.save(account, QStringLiteral("ours")));
        QCOMPARE(KeyringDaemon::toolCount(account), 1);
        QCOMPARE(KeyringDaemon::toolLookup(account), QByteArray("ours"));

        // Bytes that are no UTF-8 text are no secret of ours.
        for (const QByteArray& bytes : {QByteArray("\xff\xfe"), QByteArray("ok\xc3"),
                                        QByteArray("\xed\xa0\x80"), QByteArray("\xc0\xaf")}) {
            QVERIFY(KeyringDaemon::toolStore(otherAccount, bytes));
            QCOMPARE(KeyringDaemon::toolLookup(otherAccount), bytes);
            QCOMPARE(store.load(otherAccount), std::nullopt);
        }
        QCOMPARE(store.status(), Status::available);
    }

    void textWithoutUtf8FormIsNotSaved()
    {
        KeyringDaemon daemon;
        QVERIFY(daemon.start());
        SecretStore store;
        const QChar loneSurrogate(char16_t(0xD800));
        QVERIFY(!store.save(account, QStringLiteral("ab") + loneSurrogate));
        QCOMPARE(KeyringDaemon::toolCount(account), 0);
    }

    void lockedKeyring()
    {
        KeyringDaemon daemon;
        QVERIFY(daemon.start());
        SecretStore store;
        QVERIFY(store.save(account, QStringLiteral("kept")));
        QVERIFY(store.save(otherAccount, QStringLiteral("to be removed")));
        QVERIFY(KeyringDaemon::lockDefault());

        QSignalSpy statusChanges(&store, &SecretStore::statusChanged);
        QVERIFY(!store.save(QStringLiteral("vps_new_password"), QStringLiteral("x")));
        QCOMPARE(store.status(), Status::locked);
        QCOMPARE(statusChanges.size(), 1);
        QCOMPARE(store.load(account), std::nullopt);

        // A keyring that is locked ignores removals silently: the store owes this one.
        store.remove(otherAccount);
        QCOMPARE(store.pendingRemovals(), QStringList{otherAccount});
        QCOMPARE(store.load(otherAccount), std::nullopt);
        // A removal followed by a new value: the value is the wish that counts.
        store.remove(account);
        QVERIFY(!store.save(account, QStringLiteral("newer")));
        QCOMPARE(store.pendingRemovals(), QStringList{otherAccount});

        // The store asked the service to unlock, in the background; without a display here the
        // prompt is dismissed, and the keyring stays locked until the user unlocks it.
        QVERIFY(KeyringDaemon::unlockDefault());
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), Status::available, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(store.pendingRemovals().isEmpty(), 20000);
        QCOMPARE(KeyringDaemon::toolLookup(otherAccount), std::nullopt);
        QCOMPARE(KeyringDaemon::toolLookup(account), QByteArray("kept"));
        QCOMPARE(KeyringDaemon::toolCount(QStringLiteral("vps_new_password")), 0);
        QCOMPARE(store.load(account), QStringLiteral("kept"));
    }

    void noKeyringYet()
    {
        // A service with no keyring at all: making one is for the user to decide.
        KeyringDaemon daemon;
        QVERIFY(daemon.start(false));
        SecretStore store;
        QCOMPARE(store.status(), Status::locked);
        QVERIFY(!store.save(account, QStringLiteral("x")));
        QCOMPARE(store.load(account), std::nullopt);
        QCOMPARE(store.status(), Status::locked);
    }

    // Where no login keyring exists, learning the status (the server manager's footer) must
    // not make the service ask for a new keyring; saving a secret may.
    void statusAsksForNoKeyring()
    {
        KeyringDaemon daemon;
        QVERIFY(daemon.start(false));
        // Every request to make or open a keyring, from anyone on this bus.
        BusMonitor monitor(QProcessEnvironment::systemEnvironment(),
                           {QStringLiteral("type='method_call',interface='org.freedesktop.Secret."
                                           "Service',member='CreateCollection'"),
                            QStringLiteral("type='method_call',interface='org.freedesktop.Secret."
                                           "Service',member='Unlock'")});
        QVERIFY(monitor.waitUntilListening(10000));
        auto asked = [&] {
            return monitor.saw("member=CreateCollection") || monitor.saw("member=Unlock");
        };

        SecretStore store;
        QCOMPARE(store.status(), Status::locked);
        store.refresh();
        QTest::qWait(1500);
        QVERIFY2(!asked(), monitor.seen().constData());

        // A secret really saved is worth asking for the keyring it needs.
        QVERIFY(!store.save(account, QStringLiteral("x")));
        QTRY_VERIFY_WITH_TIMEOUT(asked(), 10000);
    }

    void noSecretService()
    {
        SecretStore store;
        QCOMPARE(store.status(), Status::noSecretService);
        QVERIFY(!store.save(account, QStringLiteral("x")));
        QCOMPARE(store.load(account), std::nullopt);
        store.remove(otherAccount);
        QCOMPARE(store.status(), Status::noSecretService);
        // The bus could start the service on demand; the store never has it do so.
        QVERIFY(!KeyringDaemon::hasOwner());

        // A service that comes later is noticed, and what was owed is done there.
        KeyringDaemon daemon;
        QVERIFY(daemon.start());
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), Status::available, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(store.pendingRemovals().isEmpty(), 20000);
        QVERIFY(store.save(account, QStringLiteral("x")));
    }

    void restartedService()
    {
        KeyringDaemon daemon;
        QVERIFY(daemon.start());
        SecretStore store;
        QVERIFY(store.save(account, QStringLiteral("survives")));

        daemon.stop();
        QCOMPARE(store.load(account), std::nullopt);
        QCOMPARE(store.status(), Status::noSecretService);

        // The new daemon reads the same keyring; the connection to the old one is not reused.
        QVERIFY(daemon.start());
        QCOMPARE(store.load(account), QStringLiteral("survives"));
        QCOMPARE(store.status(), Status::available);
        QVERIFY(store.save(account, QStringLiteral("again")));
        QCOMPARE(KeyringDaemon::toolLookup(account), QByteArray("again"));
    }

    void hungService()
    {
        KeyringDaemon daemon;
        QVERIFY(daemon.start());
        SecretStore store(
            SecretStore::Timing{std::chrono::milliseconds(2000), std::chrono::milliseconds(3000)});
        QVERIFY(store.save(account, QStringLiteral("waiting")));
        QVERIFY(store.save(otherAccount, QStringLiteral("to be removed")));

        daemon.pause();
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(store.load(account), std::nullopt);
        QVERIFY2(timer.elapsed() < hangLimitMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(store.status(), Status::noSecretService);
        // Left alone for a while: the next calls do not wait for it again.
        timer.restart();
        QVERIFY(!store.save(account, QStringLiteral("other")));
        store.remove(otherAccount);
        QVERIFY2(timer.elapsed() < hangLimitMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(store.pendingRemovals(), QStringList{otherAccount});

        daemon.resume();
        QTRY_COMPARE_WITH_TIMEOUT(store.load(account), QStringLiteral("waiting"), 30000);
        QCOMPARE(store.status(), Status::available);
        QVERIFY(store.pendingRemovals().isEmpty());
        QCOMPARE(KeyringDaemon::toolLookup(otherAccount), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
