#include "FixtureSystem.h"
#include "TestStatusNotifierWatcher.h"
#include "ZentrovaApp.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const rootVariable = "ZENTROVA_RELIEFQUIT_ROOT";

// The app's top-bar item as `zentrova` runs it, over a fixture system tree, pressing "Flush
// Cache" as soon as it runs. A helper mode of this program.
int appWithFlushUnderWay(const QByteArray& root, int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ZentrovaApp::ItemOptions options;
    options.environment.systemRoot = root;
    options.environment.remoteTimer = false;
    options.started = [](AppState& state) {
        state.purgeMemory();
        std::puts("flushing");
        std::fflush(stdout);
    };
    return ZentrovaApp::runItem(std::move(options));
}

// The processes whose parent is `parent`.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": the name may hold spaces, so look after its ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children.append(pid);
    }
    return children;
}

// True while the process exists and is not a zombie.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// Where the process or one of its threads waits in the kernel.
QStringList waitChannels(qint64 pid)
{
    QStringList channels;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks + u'/' + task + QStringLiteral("/wchan"));
        if (wchan.open(QIODevice::ReadOnly))
            channels.append(QString::fromLatin1(wchan.readAll()));
    }
    return channels;
}

// True while the app, or a process it started, waits for a reader of the named pipe.
bool heldByThePipe(qint64 app)
{
    QList<qint64> processes{app};
    processes += childrenOf(app);
    for (const qint64 pid : processes) {
        if (waitChannels(pid).contains(QStringLiteral("wait_for_partner")))
            return true;
    }
    return false;
}

} // namespace

class TestReliefQuit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A flush held by hung storage (a named pipe stands in for the cache knob) keeps neither
    // SIGTERM nor the menu's Quit from ending the app within a second.
    void quitEndsTheAppWhileTheFlushHangs_data()
    {
        QTest::addColumn<bool>("viaMenu");
        QTest::newRow("SIGTERM") << false;
        QTest::newRow("menu Quit") << true;
    }
    void quitEndsTheAppWhileTheFlushHangs()
    {
        QFETCH(bool, viaMenu);
        FixtureSystem system;
        const QByteArray knob = system.root() + "/proc/sys/vm/drop_caches";
        QVERIFY(::unlink(knob.constData()) == 0);
        QVERIFY(::mkfifo(knob.constData(), 0600) == 0);

        TestStatusNotifierWatcher watcher(QStringLiteral("reliefquit-watcher"));
        QVERIFY(watcher.start());
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(rootVariable), QFile::decodeName(system.root()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(app.waitForStarted());
        const qint64 pid = app.processId();
        auto releaseAndEnd = qScopeGuard([&] {
            // Whatever failed, the held flush is let go and the app ended.
            const int fd = ::open(knob.constData(), O_RDONLY | O_NONBLOCK);
            app.kill();
            app.waitForFinished(5000);
            if (fd >= 0)
                ::close(fd);
        });

        QTRY_COMPARE_WITH_TIMEOUT(watcher.registeredItems().size(), 1, 20000);
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += app.readAllStandardOutput()).contains("flushing"),
                                 20000);
        // sync() may take a while on a busy machine; then the flush waits at the pipe.
        QTRY_VERIFY_WITH_TIMEOUT(heldByThePipe(pid), 30000);
        const QList<qint64> flushers = childrenOf(pid);

        QElapsedTimer clock;
        clock.start();
        if (viaMenu) {
            const QString item = watcher.registeredItems().constFirst();
            QDBusMessage click = QDBusMessage::createMethodCall(
                item.left(item.indexOf(u'/')), QStringLiteral("/MenuBar"),
                QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
            click.setArguments({2 /* Quit */, QStringLiteral("clicked"),
                                QVariant::fromValue(QDBusVariant(0)), 0u});
            QVERIFY(watcher.connection().send(click));
        } else {
            QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
        }
        QVERIFY2(app.waitForFinished(5000), "the app waited for the held flush");
        const qint64 took = clock.elapsed();
        qInfo("the app ended %lld ms after the quit", took);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(took <= 1000, qPrintable(QStringLiteral("the app took %1 ms").arg(took)));

        // Nothing of the flush stays behind: a process the kernel holds ends with the app.
        for (const qint64 flusher : flushers)
            QTRY_VERIFY_WITH_TIMEOUT(!running(flusher), 5000);
    }
};

int main(int argc, char** argv)
{
    if (const QByteArray root = qgetenv(rootVariable); !root.isEmpty())
        return appWithFlushUnderWay(root, argc, argv);
    QCoreApplication app(argc, argv);
    TestReliefQuit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_reliefquit.moc"
