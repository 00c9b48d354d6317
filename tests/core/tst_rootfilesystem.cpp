/*
 * Checks how the type of the root file system is read from mount-table text and how it reaches the
 * disk caption. Two data-driven tests hand text straight to RootFileSystem::typeFromMountInfo, one
 * with captured tables and one with broken lines that must yield an empty string. The third puts a
 * table under a temporary system root, builds an AppState on it and reads the caption in English
 * and Polish. An unknown type is an empty string at the parser and the bare word in the caption.
 */
#include "AppState.h"
#include "linux/RootFileSystem.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A table that cannot be opened comes back as empty bytes, so a mistyped name must be caught by
// the caller. Without that check the "no / listed" row would pass on a missing file, because it
// expects an empty type as well.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(FIXTURE_DIR "/mountinfo/") + name + QStringLiteral(".txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The disk's caption names the file system of "/", read from the mount table.
class TestRootFileSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void typeFromCapturedTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("type");
        QTest::newRow("ext4 desktop with a spaced mount point") << "ext4-desktop"
                                                                << "EXT4";
        QTest::newRow("btrfs subvolume as /") << "btrfs-subvolume"
                                              << "BTRFS";
        QTest::newRow("container") << "container-overlay"
                                   << "OVERLAY";
        QTest::newRow("initial rootfs mounted over") << "root-mounted-over"
                                                     << "XFS";
        QTest::newRow("no optional fields") << "no-optional-fields"
                                            << "F2FS";
        QTest::newRow("no / listed") << "no-root"
                                     << "";
    }
    void typeFromCapturedTables()
    {
        QFETCH(QString, table);
        const QByteArray text = fixture(table);
        QVERIFY(!text.isEmpty());
        QTEST(RootFileSystem::typeFromMountInfo(text), "type");
    }

    void malformedLinesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no separator") << QByteArray("29 1 259:2 / / rw,relatime shared:1 ext4\n");
        // The separator is present but no field follows it, so there is no type to read.
        QTest::newRow("separator last") << QByteArray("29 1 259:2 / / rw,relatime -\n");
        QTest::newRow("short line") << QByteArray("29 1 259:2 / /\n");
        // The explicit length of 10 keeps the bytes after the leading zero; without it the literal
        // would end at that zero and the row would repeat the empty one.
        QTest::newRow("binary") << QByteArray("\0\xff / / - \n", 10);
    }
    void malformedLinesAreSkipped()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(RootFileSystem::typeFromMountInfo(text), QString());
    }

    // The store's caption: "DISK EXT4" / "DYSK EXT4", or the bare word when the type is unknown.
    void storeCaption_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("polish");
        QTest::newRow("ext4") << "ext4-desktop"
                              << "DISK EXT4"
                              << "DYSK EXT4";
        QTest::newRow("unknown") << "no-root"
                                 << "DISK"
                                 << "DYSK";
        QTest::newRow("no table") << QString() << "DISK"
                                  << "DYSK";
    }
    void storeCaption()
    {
        QFETCH(QString, table);
        QTemporaryDir root;
        // The row without a table leaves the temporary root empty, which covers a mount table that
        // cannot be read at all.
        if (!table.isEmpty()) {
            QVERIFY(QDir(root.path()).mkpath(QStringLiteral("proc/self")));
            QFile file(root.filePath(QStringLiteral("proc/self/mountinfo")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fixture(table));
        }
        AppState state({root.path().toLocal8Bit()});
        state.setLanguage(AppLanguage::en);
        QTEST(state.t(L10nKey::diskApfs), "english");
        QTEST(state.texts().value(QStringLiteral("diskApfs")).toString(), "english");
        // The language changes on the same object, so the word must follow it while the type
        // stays.
        state.setLanguage(AppLanguage::pl);
        QTEST(state.texts().value(QStringLiteral("diskApfs")).toString(), "polish");
    }
};

QTEST_GUILESS_MAIN(TestRootFileSystem)
#include "tst_rootfilesystem.moc"
