/*
 * Turns pasted text into an ssh target or a metrics URL, and lists likely private keys in the
 * user's .ssh folder. parse() works in stages: it drops the scheme, splits at white space, reads
 * the options and then takes the one host token apart. Later stages overwrite earlier ones, so a
 * user or port written in the host token wins over "-l" or "-p". Pieces that make no sense are
 * skipped rather than reported, and the host stays empty when none is found. Until a result is
 * stored, the parser handles views into the caller's text.
 */
#include "SshInputParser.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace SshInputParser {
namespace {

// The length test comes first because first() needs that many characters to be there.
bool startsWithIgnoringAsciiCase(QStringView text, QStringView prefix)
{
    // The prefixes are ASCII; a non-ASCII character can never fold onto one of them.
    return text.size() >= prefix.size() &&
           text.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0 &&
           std::all_of(text.begin(), text.begin() + prefix.size(),
                       [](QChar c) { return c.unicode() < 0x80; });
}

// A decimal integer with an optional sign and nothing else, kept only when it is a port.
std::optional<int> portNumber(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    // An empty text or a lone sign has no digits, so it is no port.
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Anything past 65535 is no port; stop growing long before overflow.
        value = std::min<qint64>(value * 10 + (c - u'0'), 1'000'000);
    }
    // The sign is judged after the digits: "+22" gives 22, while "-22", "0" and "65536" give
    // nothing.
    if (negative || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<int>(value);
}

// Strips the given characters from both ends in whatever order they come: with slash and quotes,
// "'host/'" becomes "host".
QStringView trimmedOf(QStringView text, QStringView characters)
{
    while (!text.isEmpty() && characters.contains(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && characters.contains(text.back()))
        text.chop(1);
    return text;
}

} // namespace

ParsedSshInput parse(QStringView text)
{
    ParsedSshInput result;
    text = text.trimmed();
    if (text.isEmpty())
        return result;

    bool smart = false;
    if (startsWithIgnoringAsciiCase(text, u"ssh://")) {
        text = text.sliced(6);
        smart = true;
    }

    QList<QStringView> tokens;
    qsizetype start = -1;
    // The index runs one past the end, which counts as a space, so the last token is closed by the
    // same branch. Runs of spaces give no empty tokens.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space && start >= 0) {
            tokens.append(text.sliced(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }

    qsizetype i = 0;
    // Only a first token of exactly three characters is the command name; "sshbox" stays a host.
    if (!tokens.isEmpty() && tokens[0].size() == 3 &&
        startsWithIgnoringAsciiCase(tokens[0], u"ssh")) {
        i = 1;
        smart = true;
    }

    std::optional<QStringView> hostToken;
    for (; i < tokens.size(); ++i) {
        const QStringView token = tokens[i];
        const bool hasNext = i + 1 < tokens.size();
        // The value is consumed even when it is no port, so "-p abc host" still finds "host" and
        // not "abc".
        if (token == u"-p" && hasNext) {
            if (const auto port = portNumber(tokens[++i])) {
                result.port = port;
                smart = true;
            }
            continue;
        }
        // The joined form, "-p2222". When the rest is no port, the token falls through to the
        // unknown options below.
        if (token.size() > 2 && token.startsWith(u"-p")) {
            if (const auto port = portNumber(token.sliced(2))) {
                result.port = port;
                smart = true;
                continue;
            }
        }
        if (token == u"-i" && hasNext) {
            result.keyPath = tokens[++i].toString();
            smart = true;
            continue;
        }
        if (token == u"-J" && hasNext) {
            result.jumpHost = tokens[++i].toString();
            smart = true;
            continue;
        }
        if (token == u"-l" && hasNext) {
            result.user = tokens[++i].toString();
            smart = true;
            continue;
        }
        // The first token that is no option is the host; later ones, such as the command in "ssh
        // host uptime", are dropped.
        if (!token.startsWith(u'-')) {
            if (!hostToken)
                hostToken = token;
            continue;
        }
        smart = true;
        // Without the skip, "my.conf" in "-F my.conf host" would be taken for the host.
        if (token == u"-o" || token == u"-F" || token == u"-L" || token == u"-R")
            ++i; // the option's value goes with it
    }

    QStringView host = hostToken.value_or(QStringView());

    // The last "@" splits, so "a@b@host" gives the user "a@b". An empty user, as in "@host",
    // leaves the one from "-l" in place.
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0) {
        const QStringView user = host.first(at).trimmed();
        host = host.sliced(at + 1).trimmed();
        if (!user.isEmpty()) {
            result.user = user.toString();
            smart = true;
        }
    }

    // In "[2001:db8::1]:2222" close is 12: the port is read from index 14 and the 11 characters
    // between the brackets become the host.
    if (const qsizetype close = host.indexOf(u']'); host.startsWith(u'[') && close >= 0) {
        if (close + 1 < host.size() && host[close + 1] == u':') {
            if (const auto port = portNumber(host.sliced(close + 2))) {
                result.port = port;
                smart = true;
            }
        }
        host = host.sliced(1, close - 1);
    } else if (host.count(u':') == 1) {
        // A single colon can only part host and port. An unbracketed IPv6 address has more of them
        // and stays whole.
        const qsizetype colon = host.indexOf(u':');
        if (const auto port = portNumber(host.sliced(colon + 1))) {
            host = host.first(colon);
            result.port = port;
            smart = true;
        }
    }

    // A host made up of nothing but slashes and quotes ends up empty here, which makes isValid()
    // false.
    result.host = trimmedOf(host, u"/\"'").toString();
    result.wasSmartParsed = smart;
    return result;
}

QStringList discoverLocalSshKeys(const QString& home)
{
    static const QString fallback = QStringLiteral("~/.ssh/id_ed25519");
    const QDir dir(home + QStringLiteral("/.ssh"));
    // Hidden and system entries too: dangling links are listed and then dropped below.
    const QStringList listed = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (listed.isEmpty())
        return {fallback};

    QStringList names = listed;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // UTF-16 order differs from code-point order above U+D7FF.
        return a.toUcs4() < b.toUcs4();
    });

    static const QStringList notKeys = {
        QStringLiteral("config"),          QStringLiteral("known_hosts"),
        QStringLiteral("known_hosts.old"), QStringLiteral("authorized_keys"),
        QStringLiteral("environment"),     QStringLiteral("rc")};

    QStringList keys;
    for (const QString& name : std::as_const(names)) {
        if (name.startsWith(u'.') || name.endsWith(QStringLiteral(".pub")) ||
            notKeys.contains(name))
            continue;
        // exists() and isDir() follow links, so a dangling link is dropped, and so is a link to a
        // folder.
        const QFileInfo info(dir.filePath(name));
        if (!info.exists() || info.isDir())
            continue;
        // A key with a free name is known by its public half: "work" counts when "work.pub" is
        // listed too. File contents are not read.
        if (name.startsWith(QStringLiteral("id_")) || name.endsWith(QStringLiteral(".pem")) ||
            name.endsWith(QStringLiteral(".key")) || listed.contains(name + QStringLiteral(".pub")))
            keys.append(QStringLiteral("~/.ssh/") + name);
    }
    if (keys.isEmpty())
        return {fallback};
    return keys;
}

std::optional<QString> nodeExporterUrl(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    const QString lowered = trimmed.toLower();
    // The scheme is tested on a lower-case copy, but the URL is returned as typed, apart from the
    // trimming.
    if (lowered.startsWith(QLatin1String("http://")) ||
        lowered.startsWith(QLatin1String("https://"))) {
        const QUrl url(trimmed, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty() &&
            url.path().endsWith(QLatin1String("/metrics")))
            return trimmed;
        return std::nullopt;
    }
    // host:9100, with no user, path or anything else an ssh address could carry.
    static const QRegularExpression hostPort(
        QStringLiteral(R"(^([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\]):9100/?$)"));
    const QRegularExpressionMatch match = hostPort.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    return QStringLiteral("http://") + match.captured(1) + QStringLiteral(":9100/metrics");
}

} // namespace SshInputParser
