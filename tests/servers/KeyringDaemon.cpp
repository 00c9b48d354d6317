/*
 * Runs a gnome-keyring-daemon as a child process and drives it from outside, so that a test can
 * check a secret store against a real service. start() launches the process and waits for its bus
 * name, and stop() ends it and waits for the name to go, so the two can alternate on one object.
 * The static methods do not touch the child process: they reach whichever service owns the name on
 * the session bus, so they need a successful start() first. Locking and unlocking go through
 * callSecrets() over D-Bus, while the tool methods run secret-tool through secretTool().
 */
#include "KeyringDaemon.h"

#include "KeychainHelper.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// The Secret Service's secret structure (oayays).
struct Secret {
    // The members stand in wire order; the operators and the braces in unlockDefault() rely on it.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The begin and end calls make the four values one structure; without them they would go out as
// four separate arguments.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType() needs both operators, although secrets are just sent here.
const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro must stand at global scope, so the unnamed namespace is closed before it and opened
// again after.
Q_DECLARE_METATYPE(Secret)

namespace {

// Blocks for up to 10 s. A failure comes back as an error message, so callers compare the type
// with ReplyMessage before they read arguments.
QDBusMessage callSecrets(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(secretsName, path, interface, method);
    message.setArguments(arguments);
    // Otherwise the bus could start a service of its own choice when none runs, and the test would
    // talk to that one.
    message.setAutoStartService(false);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

std::optional<QDBusObjectPath> defaultCollection()
{
    const QDBusMessage reply = callSecrets(
        secretsPath, serviceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    const auto path = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0));
    // The path "/" is the service's way of saying that the alias points nowhere; an empty path
    // results when the reply holds no object path.
    if (path.path().isEmpty() || path.path() == u"/")
        return std::nullopt;
    return path;
}

struct ToolRun {
    // Stays -1 when the tool does not start, runs out of time or crashes, so 0 means a normal,
    // successful end.
    int exitCode = -1;
    QByteArray out;
};

ToolRun secretTool(const QStringList& arguments, const QByteArray& input = {},
                   QProcess::ProcessChannelMode channels = QProcess::SeparateChannels)
{
    QProcess tool;
    tool.setProcessChannelMode(channels);
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted(10000))
        return {};
    tool.write(input);
    // The tool reads the secret up to the end of input, so without this a store would wait until
    // the time-out.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            tool.readAllStandardOutput()};
}

QStringList itemAttributes(const QString& account)
{
    return {QStringLiteral("service"), KeychainHelper::service(), QStringLiteral("account"),
            account};
}

} // namespace

// Runs before the members are destroyed, so the daemon has ended when its data folder is removed,
// also after a failed check has left the test early.
KeyringDaemon::~KeyringDaemon()
{
    stop();
}

bool KeyringDaemon::start(bool unlock)
{
    if (!m_dataHome.isValid())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The folder belongs to the object, so a second start() after stop() finds the keyring of the
    // first.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome.path());
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (unlock)
        arguments << QStringLiteral("--unlock");
    m_process.start(QStringLiteral("gnome-keyring-daemon"), arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    if (unlock)
        m_process.write(password);
    // The end of input completes the password, which is sent without a line break because that
    // would count as part of it.
    m_process.closeWriteChannel();
    // A started process has not yet claimed its name, so success is judged by the bus.
    return QTest::qWaitFor(&KeyringDaemon::hasOwner, 20000);
}

// Does nothing when no process runs. The last wait keeps a start() that follows at once from
// taking the old owner of the name for the new one.
void KeyringDaemon::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A process halted by SIGSTOP does not act on SIGTERM until it continues, so a paused daemon
    // would have to be killed after 10 s.
    resume();
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
    (void)QTest::qWaitFor([] { return !hasOwner(); }, 10000);
}

void KeyringDaemon::pause()
{
    ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
}

void KeyringDaemon::resume()
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
}

bool KeyringDaemon::hasOwner()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(secretsName);
}

bool KeyringDaemon::lockDefault()
{
    const auto collection = defaultCollection();
    return collection &&
           callSecrets(secretsPath, serviceInterface, QStringLiteral("Lock"),
                       {QVariant::fromValue(QList<QDBusObjectPath>{*collection})})
                   .type() == QDBusMessage::ReplyMessage &&
           defaultLocked();
}

bool KeyringDaemon::unlockDefault()
{
    // GNOME Keyring's own call for unlocking with the password, without a prompt.
    qDBusRegisterMetaType<Secret>();
    const auto collection = defaultCollection();
    if (!collection)
        return false;
    // The "plain" algorithm sends secrets unencrypted, which is why the password below goes as raw
    // bytes with empty parameters. The reply holds the output first and the session path second,
    // hence index 1.
    const QDBusMessage session =
        callSecrets(secretsPath, serviceInterface, QStringLiteral("OpenSession"),
                    {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (session.type() != QDBusMessage::ReplyMessage)
        return false;
    const Secret secret{qvariant_cast<QDBusObjectPath>(session.arguments().value(1)),
                        {},
                        password,
                        QStringLiteral("text/plain")};
    const QDBusMessage unlocked = callSecrets(
        secretsPath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"),
        {QVariant::fromValue(*collection), QVariant::fromValue(secret)});
    return unlocked.type() == QDBusMessage::ReplyMessage && !defaultLocked();
}

// Having no default collection or getting no answer counts as locked, so unlockDefault() succeeds
// only on a clear "not locked".
bool KeyringDaemon::defaultLocked()
{
    const auto collection = defaultCollection();
    if (!collection)
        return true;
    const QDBusMessage reply = callSecrets(
        collection->path(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"),
        {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    return reply.type() != QDBusMessage::ReplyMessage ||
           qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool();
}

// Gives the raw bytes, so a test can compare secrets that are not UTF-8. A missing item and a tool
// that fails both give nullopt.
std::optional<QByteArray> KeyringDaemon::toolLookup(const QString& account)
{
    const ToolRun run = secretTool(QStringList{QStringLiteral("lookup")} + itemAttributes(account));
    if (run.exitCode != 0)
        return std::nullopt;
    return run.out;
}

bool KeyringDaemon::toolStore(const QString& account, const QByteArray& secret)
{
    const ToolRun run = secretTool(
        QStringList{QStringLiteral("store"), QStringLiteral("--label=stored by secret-tool")} +
            itemAttributes(account),
        secret);
    return run.exitCode == 0;
}

QString KeyringDaemon::toolSearch(const QString& account)
{
    // It writes the attributes to standard error.
    const ToolRun run = secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} +
                                       itemAttributes(account),
                                   {}, QProcess::MergedChannels);
    return QString::fromUtf8(run.out);
}

// Each item's listing opens with its path in brackets, so "[/1]", "label = a", "[/2]", "label = b"
// counts as 2; empty output gives 0.
int KeyringDaemon::toolCount(const QString& account)
{
    int count = 0;
    for (const QString& line : toolSearch(account).split(u'\n')) {
        if (line.startsWith(u'['))
            ++count;
    }
    return count;
}
