#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString binary = QStringLiteral(ZENTROVA_BINARY);

// This session's environment without a display, with settings in a scratch directory.
QProcessEnvironment headless(const QTemporaryDir& config, bool withBus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!withBus)
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    return env;
}

const QRegularExpression linePattern(QStringLiteral(
    "^(\u2615\uFE0F )?(\U0001F525|\u26A1|\U0001F7E2) \\d+\\.\\d/\\d+G \\| \U0001F4BE \\d+G \\| "
    "\U0001F504 \\d+\\.\\dG$"));

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printWorksWithoutDisplayOrBus()
    {
        QTemporaryDir config;
        QProcess zentrova;
        zentrova.setProcessEnvironment(headless(config, false));
        zentrova.start(binary, {QStringLiteral("--print")});
        QVERIFY(zentrova.waitForFinished(10000));
        QCOMPARE(zentrova.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zentrova.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(zentrova.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(linePattern.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    }

    void versionAndBadOptions()
    {
        QTemporaryDir config;
        QProcess zentrova;
        zentrova.setProcessEnvironment(headless(config, false));
        zentrova.start(binary, {QStringLiteral("--version")});
        QVERIFY(zentrova.waitForFinished(10000));
        QCOMPARE(zentrova.exitCode(), 0);
        QCOMPARE(zentrova.readAllStandardOutput().trimmed(), QByteArray("zentrova 2.2"));

        zentrova.start(binary, {QStringLiteral("--no-such-option")});
        QVERIFY(zentrova.waitForFinished(10000));
        QVERIFY(zentrova.exitCode() != 0);
    }

    // Without a graphical session the app prints its line; a second start says so and leaves.
    void secondInstanceExits()
    {
        QTemporaryDir config;
        QProcess first;
        first.setProcessEnvironment(headless(config, true));
        first.start(binary, QStringList());
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine(), 10000);
        QVERIFY(linePattern.match(QString::fromUtf8(first.readLine()).trimmed()).hasMatch());

        QProcess second;
        second.setProcessEnvironment(headless(config, true));
        second.start(binary, QStringList());
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray("Zentrova is already running.\n"));
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(5000));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
