#include "KeychainHelper.h"
#include "KeyringDaemon.h"
#include "linux/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QTest>

using Status = KeychainHelper::Status;

namespace {

const QString account = QStringLiteral("vps_6F1C2B3A-4D5E-4F60-8A1B-2C3D4E5F6A7B_password");

} // namespace

// The secret service's client comes from a module; without it the store says there is no
// service, as when none runs, while a service is there.
class TestNoSecretsModule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("ZENTROVA_SECRETS_MODULE", QFile::encodeName(QDir::temp().filePath(
                                               QStringLiteral("no-such/zentrova-secrets.so"))));
    }

    void missingModule()
    {
        KeyringDaemon daemon;
        QVERIFY(daemon.start());
        QVERIFY(KeyringDaemon::hasOwner());

        SecretStore store;
        QCOMPARE(store.status(), Status::noSecretService);
        QVERIFY(!store.save(account, QStringLiteral("x")));
        QCOMPARE(store.load(account), std::nullopt);
        store.remove(account);
        QCOMPARE(store.pendingRemovals(), QStringList{account});
        QCOMPARE(store.status(), Status::noSecretService);
        QCOMPARE(KeyringDaemon::toolCount(account), 0);

        // The shared store the application uses fails the same way.
        QVERIFY(!KeychainHelper::save(account, QStringLiteral("x")));
        QCOMPARE(KeychainHelper::load(account), std::nullopt);
        QCOMPARE(KeychainHelper::status(), Status::noSecretService);
    }
};

QTEST_GUILESS_MAIN(TestNoSecretsModule)
#include "tst_nosecretsmodule.moc"
