/*
 * Sorts what ssh printed on standard error into a kind, and turns a kind into the key of the
 * sentence to show. The two steps share no state and meet only in the enum value, so a new kind
 * needs a case in the second and, if ssh's text reveals it, a phrase in the first. Neither step
 * reports failure: unmatched text and an absent kind both end in the generic sentence.
 */
#include "SshErrorKind.h"

#include <array>
#include <utility>

namespace SshErrors {

// The table's order decides, not the place in the text: "No such file or directory" for a key,
// followed by "Permission denied", gives authFailed, because that phrase is tried first.
SshErrorKind classifySshStderr(QStringView stderrText)
{
    using K = SshErrorKind;
    // Order matters where ssh prints several of these at once: a key with loose permissions is
    // skipped and the login then ends in "Permission denied", which wins.
    static const std::array<std::pair<QLatin1String, K>, 18> phrases{{
        {QLatin1String("permission denied"), K::authFailed},
        {QLatin1String("authentication failed"), K::authFailed},
        {QLatin1String("too many authentication failures"), K::authFailed},
        {QLatin1String("operation timed out"), K::timeout},
        {QLatin1String("connection timed out"), K::timeout},
        {QLatin1String("timed out"), K::timeout},
        {QLatin1String("connection refused"), K::connectionRefused},
        {QLatin1String("no route to host"), K::connectionRefused},
        {QLatin1String("network is unreachable"), K::connectionRefused},
        {QLatin1String("could not resolve hostname"), K::dnsFailed},
        {QLatin1String("nodename nor servname"), K::dnsFailed},
        {QLatin1String("name or service not known"), K::dnsFailed},
        {QLatin1String("host key verification failed"), K::hostKeyChanged},
        {QLatin1String("remote host identification has changed"), K::hostKeyChanged},
        {QLatin1String("unprotected private key"), K::keyPermissions},
        {QLatin1String("bad permissions"), K::keyPermissions},
        {QLatin1String("no such file or directory"), K::keyMissing},
        {QLatin1String("invalid format"), K::keyMissing},
    }};
    // Only the text is lowered, so a phrase with a capital letter in the table would never match.
    const QString lowered = stderrText.toString().toLower();
    for (const auto& [phrase, kind] : phrases) {
        if (lowered.contains(phrase))
            return kind;
    }
    // Empty text ends here too. unexpectedOutput has no phrase, so it never comes from this
    // function.
    return K::unknown;
}

L10nKey textKey(std::optional<SshErrorKind> kind)
{
    switch (kind.value_or(SshErrorKind::unknown)) {
    case SshErrorKind::authFailed:
        return L10nKey::sshErrAuth;
    case SshErrorKind::timeout:
        return L10nKey::sshErrTimeout;
    case SshErrorKind::connectionRefused:
        return L10nKey::sshErrRefused;
    case SshErrorKind::dnsFailed:
        return L10nKey::sshErrDns;
    case SshErrorKind::hostKeyChanged:
        return L10nKey::sshErrHostKey;
    case SshErrorKind::keyPermissions:
        return L10nKey::sshErrKeyPerm;
    case SshErrorKind::keyMissing:
        return L10nKey::sshErrKeyMissing;
    case SshErrorKind::unexpectedOutput:
        return L10nKey::sshErrOutput;
    // Without a default label, a compiler that warns about switches can point out a kind that has
    // no case.
    case SshErrorKind::unknown:
        break;
    }
    return L10nKey::sshErrGeneric;
}

} // namespace SshErrors
