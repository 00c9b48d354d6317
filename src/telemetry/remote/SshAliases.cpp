/*
 * Lists the host names in an ssh configuration and asks ssh what a chosen one means. The two jobs
 * are separate: hostNames() parses the files itself, with listFile() calling itself for Include
 * lines and gathering into one shared Listing, while resolve() runs ssh -G and passes its output
 * to parseEffectiveConfig(). Reaching a limit or an unreadable file shortens the listing without
 * an error.
 */
#include "SshAliases.h"

#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <glob.h>

namespace {

// Bounds of the listing: as deep as ssh itself follows Include, and no more than a config of
// any real size holds.
constexpr int maxDepth = 16;
constexpr int maxFiles = 256;
constexpr qint64 maxFileSize = 1024 * 1024;
constexpr int maxNames = 1000;

// The words of a configuration line: blank-separated, "=" after the keyword allowed, double
// quotes keep blanks in.
QStringList wordsOf(QStringView line)
{
    // `Host=web "my box"` becomes Host, web and my box. Once the keyword is stored, "=" is an
    // ordinary character, so a later a=b stays one word.
    QStringList words;
    QString word;
    bool quoted = false;
    // Tells a begun word from none: "" yields an empty word, while a run of blanks yields nothing.
    bool any = false;
    for (const QChar c : line) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c.isSpace() || (c == u'=' && words.isEmpty()))) {
            if (any)
                words.append(word);
            word.clear();
            any = false;
        } else {
            word.append(c);
            any = true;
        }
    }
    if (any)
        words.append(word);
    return words;
}

QString expandHome(const QString& path)
{
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// One instance serves the whole recursion, so the limits and the duplicate check span all included
// files. The list keeps the order, the set answers lookups.
struct Listing {
    QStringList names;
    QSet<QString> seen;
    int files = 0;
};

void listFile(const QString& path, int depth, Listing& listing)
{
    // These two limits also end an Include cycle, as visited paths are not remembered. A file
    // counts before it is opened, so unreadable ones use up the allowance too.
    if (depth > maxDepth || ++listing.files > maxFiles)
        return;
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly) || file.size() > maxFileSize)
        return;
    // The read is capped as well, in case the file grows after the size check.
    const QString text = QString::fromUtf8(file.read(maxFileSize));
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringList words = wordsOf(line.trimmed());
        if (words.isEmpty() || words.front().startsWith(u'#'))
            continue;
        const QString keyword = words.front().toLower();
        if (keyword == QLatin1String("host")) {
            for (qsizetype i = 1; i < words.size(); ++i) {
                const QString& name = words[i];
                // Names with a leading "-" are left out because resolve() would refuse them.
                if (name.isEmpty() || name.startsWith(u'!') || name.startsWith(u'-') ||
                    name.contains(u'*') || name.contains(u'?') || listing.seen.contains(name))
                    continue;
                // Callers further up may go on reading, but each new name stops here again, so the
                // list never exceeds the limit.
                if (listing.names.size() >= maxNames)
                    return;
                listing.seen.insert(name);
                listing.names.append(name);
            }
        } else if (keyword == QLatin1String("include")) {
            // Includes are followed on the spot, so their names come before those of later lines
            // in this file. Enclosing Host or Match blocks are not considered.
            for (qsizetype i = 1; i < words.size(); ++i) {
                QString pattern = expandHome(words[i]);
                // Relative names are under ~/.ssh, as ssh reads them in the user's file.
                if (!pattern.startsWith(u'/'))
                    pattern = QDir::homePath() + QStringLiteral("/.ssh/") + pattern;
                // Zeroed so that globfree() below is valid even when glob() fails or matches
                // nothing.
                glob_t found{};
                if (::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &found) == 0) {
                    for (size_t n = 0; n < found.gl_pathc; ++n)
                        listFile(QFile::decodeName(found.gl_pathv[n]), depth + 1, listing);
                }
                ::globfree(&found);
            }
        }
    }
}

} // namespace

namespace SshAliases {

QString userConfigFile()
{
    return QDir::homePath() + QStringLiteral("/.ssh/config");
}

QStringList hostNames(const QString& configFile)
{
    Listing listing;
    listFile(configFile, 0, listing);
    return listing.names;
}

SshAlias parseEffectiveConfig(const QByteArray& output)
{
    SshAlias alias;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        // Skips lines without a space, and lines that start with one and so have no key.
        if (space <= 0)
            continue;
        const QByteArray key = line.left(space);
        const QString value = QString::fromUtf8(line.mid(space + 1)).trimmed();
        if (key == "hostname") {
            alias.hostName = value;
        } else if (key == "user") {
            alias.user = value;
        } else if (key == "port") {
            bool ok = false;
            const int port = value.toInt(&ok);
            // A port that is no number or out of range leaves the field as it was: "port 70000"
            // alone keeps the default 22.
            if (ok && port >= 1 && port <= 65535)
                alias.port = port;
        } else if (key == "proxyjump" && value != QLatin1String("none")) {
            alias.proxyJump = value;
        }
    }
    return alias;
}

QCoro::Task<std::optional<SshAlias>> resolve(QString name, QString configFile, QString program,
                                             std::chrono::milliseconds timeLimit)
{
    name = name.trimmed();
    // Checked after trimming, so blanks in front cannot hide a leading "-".
    if (name.isEmpty() || name.startsWith(u'-'))
        co_return std::nullopt;
    QStringList arguments;
    if (!configFile.isEmpty())
        arguments << QStringLiteral("-F") << configFile;
    arguments << QStringLiteral("-G") << QStringLiteral("--") << name;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    auto running = qCoro(process);
    const bool started = co_await running.start(program, arguments);
    if (!started)
        co_return std::nullopt;
    const bool finished = co_await running.waitForFinished(timeLimit);
    if (!finished) {
        process.kill();
        // Awaits the killed process here, because destroying a QProcess that still runs would
        // block the thread until it ends.
        co_await running.waitForFinished();
        co_return std::nullopt;
    }
    // Both tests are needed: the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    SshAlias alias = parseEffectiveConfig(process.readAllStandardOutput());
    // Without a host name the output was no usable answer, and the struct's defaults must not pass
    // for one.
    if (alias.hostName.isEmpty())
        co_return std::nullopt;
    co_return alias;
}

} // namespace SshAliases
