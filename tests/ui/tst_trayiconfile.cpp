/*
 * Checks where a tray icon's PNG lands on disk, who can read its folder, and what happens when
 * something else already sits at that place. The tests plant folders, files and links in temporary
 * directories, point the XDG variables at them, write a red square, and then inspect the returned
 * path, the folder mode, the pixels and the planted items. One test goes through
 * StatusNotifierItem; the others call TrayIconFile::write directly. The environment is shared by
 * the whole process, so each change to it sits in a ScopedVariable that ends with the test.
 */
#include "StatusNotifierItem.h"
#include "TrayIconFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One solid opaque colour, so a probe at any pixel gives the same answer after the PNG is read
// back.
QImage redSquare()
{
    QImage image(22, 22, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// Sets (or, with an empty value, removes) an environment variable for one test and puts the
// old value back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        // The test is for null, not empty: QString() removes the variable, while "" would set it
        // to an empty value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable()
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so m_had
        // decides which of the two to restore.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the old value a second time, at the end of its own scope.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, and the destructor uses it, so the name must outlive the object;
    // string literals do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Permission bits of the path itself: lstat does not follow a link, so a link is never reported
// with its target's mode. A failure gives -1, which no masked mode can equal.
int modeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

} // namespace

class TestTrayIconFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesIntoThePrivateRuntimeFolder()
    {
        QTemporaryDir runtime;
        ScopedVariable run("XDG_RUNTIME_DIR", runtime.path());
        const QString path = TrayIconFile::write(redSquare(), QStringLiteral("icon-1-a.png"));
        QCOMPARE(path, runtime.filePath(QStringLiteral("zentrova/icon-1-a.png")));
        QCOMPARE(modeOf(runtime.filePath(QStringLiteral("zentrova"))), 0700);
        QCOMPARE(QImage(path).pixelColor(3, 3), QColor(Qt::red));

        // A second content replaces the file in place.
        QImage blue = redSquare();
        blue.fill(Qt::blue);
        QCOMPARE(TrayIconFile::write(blue, QStringLiteral("icon-1-a.png")), path);
        QCOMPARE(QImage(path).pixelColor(3, 3), QColor(Qt::blue));
        QCOMPARE(QDir(runtime.filePath(QStringLiteral("zentrova"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("icon-1-a.png")}); // no temporary file left over
    }

    // Without XDG_RUNTIME_DIR the icon once went to $TMPDIR/zentrova, where another local user
    // could plant the folder or links in it first and have us overwrite a file of ours.
    void neverWritesIntoASharedTemporaryFolder()
    {
        QTemporaryDir shared;
        QTemporaryDir cache;
        QTemporaryDir victim;
        const QString notes = victim.filePath(QStringLiteral("notes.txt"));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("my notes\n");
        file.close();

        const QString key = QStringLiteral("3");
        // Built in advance from the process id and the key, because the link has to be in place
        // under this exact name before setIcon runs.
        const QString name =
            QStringLiteral("icon-%1-%2.png").arg(QCoreApplication::applicationPid()).arg(key);
        // The attacker's folder in the shared place, with a link under the icon's name.
        QVERIFY(QDir(shared.path()).mkpath(QStringLiteral("zentrova")));
        // The second argument is where the link is made; the first is what it points to. A write
        // that followed it would land in notes.txt.
        QVERIFY(QFile::link(notes, shared.filePath(QStringLiteral("zentrova/") + name)));
        // Only root may give a folder to another user, so this part is left out for other
        // accounts.
        if (::geteuid() == 0) {
            // Also taken first: the runtime folder Qt would fall back to without the variable.
            const passwd* user = ::getpwuid(::geteuid());
            QVERIFY(user);
            const QString fallback =
                shared.filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(user->pw_name));
            QVERIFY(QDir().mkdir(fallback));
            QVERIFY(::chown(QFile::encodeName(fallback).constData(), 65534, 65534) == 0);
        }

        // All three variables must be set before setIcon, which picks the folder. The null string
        // removes XDG_RUNTIME_DIR, and TMPDIR makes the prepared folder the temporary one.
        ScopedVariable run("XDG_RUNTIME_DIR", QString());
        ScopedVariable tmp("TMPDIR", shared.path());
        ScopedVariable xdgCache("XDG_CACHE_HOME", cache.path());
        // No connection of this name was opened, so the item has no bus; the test looks only at
        // the file it writes.
        StatusNotifierItem item(QDBusConnection(QStringLiteral("no-bus")));
        item.setIcon(redSquare(), key);

        QCOMPARE(item.iconFile(), cache.filePath(QStringLiteral("zentrova/") + name));
        QCOMPARE(modeOf(cache.filePath(QStringLiteral("zentrova"))), 0700);
        QVERIFY(QImage(item.iconFile()).pixelColor(1, 1) == QColor(Qt::red));
        // Reads notes.txt again through the closed QFile: PNG data here would mean the link had
        // been followed.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("my notes\n"));
        QVERIFY(QFileInfo(shared.filePath(QStringLiteral("zentrova/") + name)).isSymLink());
    }

    // What is found at $XDG_RUNTIME_DIR/zentrova decides whether it is used; the cache folder
    // is the fallback, and nothing is written when neither is ours.
    void onlyAFolderOfOurOwnIsUsed_data()
    {
        QTest::addColumn<QString>("plant"); // what is at <runtime>/zentrova beforehand
        QTest::addColumn<bool>("cacheUsable");
        QTest::addColumn<QString>("expected"); // "runtime", "cache" or "" (no file)
        QTest::newRow("nothing yet") << "" << true << "runtime";
        QTest::newRow("ours, but open to others: narrowed") << "open" << true << "runtime";
        QTest::newRow("a link to a folder of ours") << "link" << true << "cache";
        QTest::newRow("a plain file") << "file" << true << "cache";
        QTest::newRow("another user's folder") << "foreign" << true << "cache";
        QTest::newRow("neither usable") << "foreign" << false << "";
    }
    void onlyAFolderOfOurOwnIsUsed()
    {
        QFETCH(QString, plant);
        QFETCH(bool, cacheUsable);
        QFETCH(QString, expected);
        QTemporaryDir runtime;
        QTemporaryDir cache;
        QTemporaryDir elsewhere;
        const QString target = runtime.filePath(QStringLiteral("zentrova"));
        if (plant == QLatin1String("open")) {
            QVERIFY(QDir().mkdir(target));
            // Set explicitly, because the umask can take bits away from a newly made folder.
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0777) == 0);
            // A link planted under the icon's name while the folder stood open.
            QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("x")),
                                target + QStringLiteral("/icon.png")));
        } else if (plant == QLatin1String("link")) {
            // The target is a folder of our own, so being a link is the only thing that rules it
            // out.
            QVERIFY(QFile::link(elsewhere.path(), target));
        } else if (plant == QLatin1String("file")) {
            // Opening for writing creates an empty file, closed again at the end of this block.
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (plant == QLatin1String("foreign")) {
            // Skips only the current row. Both "foreign" rows stop here without root, including
            // the one with cacheUsable false, so the chown for the cache below runs only as root.
            if (::geteuid() != 0)
                QSKIP("making a folder owned by another user needs root");
            QVERIFY(QDir().mkdir(target));
            // With the mode already 0700, the owner is the only thing wrong with this folder.
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0700) == 0);
            QVERIFY(::chown(QFile::encodeName(target).constData(), 65534, 65534) == 0);
        }
        // In the unusable case this is <cache>/c, which does not exist until mkpath makes it
        // together with its zentrova folder. Only that inner folder changes owner.
        const QString cacheHome = cacheUsable ? cache.path() : cache.filePath(QStringLiteral("c"));
        if (!cacheUsable) { // the cache's folder of ours belongs to another user too
            QVERIFY(QDir().mkpath(cacheHome + QStringLiteral("/zentrova")));
            QVERIFY(::chown(QFile::encodeName(cacheHome + QStringLiteral("/zentrova")).constData(),
                            65534, 65534) == 0);
        }
        ScopedVariable run("XDG_RUNTIME_DIR", runtime.path());
        ScopedVariable xdgCache("XDG_CACHE_HOME", cacheHome);

        const QString path = TrayIconFile::write(redSquare(), QStringLiteral("icon.png"));
        if (expected == QLatin1String("runtime")) {
            QCOMPARE(path, target + QStringLiteral("/icon.png"));
            QCOMPARE(modeOf(target), 0700);
        } else if (expected == QLatin1String("cache")) {
            QCOMPARE(path, cacheHome + QStringLiteral("/zentrova/icon.png"));
        } else {
            // A null and an empty QString compare equal, so either one counts as nothing written.
            QCOMPARE(path, QString());
        }
        if (!path.isEmpty()) {
            // In the "open" row this shows that the planted link was replaced by a real file
            // instead of being written through.
            QVERIFY(!QFileInfo(path).isSymLink());
            QCOMPARE(QImage(path).size(), QSize(22, 22));
        }
        // In the "open" row a followed link would have created x here; in the "link" row the icon
        // itself would have appeared.
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty()); // nothing written there
    }

    void oddNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        // Taken from <runtime>/zentrova, this name would resolve to <runtime>/escape.png, the path
        // checked at the end of the test.
        QTest::newRow("a path") << "../escape.png";
        QTest::newRow("hidden") << ".icon.png";
    }
    void oddNamesAreRefused()
    {
        QFETCH(QString, name);
        QTemporaryDir runtime;
        ScopedVariable run("XDG_RUNTIME_DIR", runtime.path());
        QCOMPARE(TrayIconFile::write(redSquare(), name), QString());
        QVERIFY(!QFile::exists(runtime.filePath(QStringLiteral("escape.png"))));
    }
};

QTEST_MAIN(TestTrayIconFile)
#include "tst_trayiconfile.moc"
