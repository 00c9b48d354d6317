#pragma once

#include "L10n.h"
#include "VpsTelemetry.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace SshErrors {
Q_NAMESPACE

// Why an ssh run gave no sample, in the terms the user can act on.
enum class SshErrorKind {
    authFailed,
    timeout,
    connectionRefused,
    dnsFailed,
    hostKeyChanged,
    keyPermissions,
    keyMissing,
    // The login worked, but what the server printed could not be read (not UTF-8, no data
    // line, a flood past the limit).
    unexpectedOutput,
    unknown,
};
Q_ENUM_NS(SshErrorKind)

// The kind behind what ssh printed on its standard error: the first of a fixed list of phrases
// that occurs anywhere in the text, in any case; `unknown` when none does.
[[nodiscard]] SshErrorKind classifySshStderr(QStringView stderrText);

// The sentence the user is shown for a kind; no kind at all reads like `unknown`.
[[nodiscard]] L10nKey textKey(std::optional<SshErrorKind> kind);

} // namespace SshErrors

using SshErrors::SshErrorKind;

// The whole outcome of one ssh run: a sample, or a kind and the text it was read from.
struct ServerTestResult {
    std::optional<VpsTelemetry> telemetry;
    std::optional<SshErrorKind> errorKind;
    std::optional<QString> rawError;

    [[nodiscard]] static ServerTestResult failure(SshErrorKind kind, QString raw)
    {
        return ServerTestResult{std::nullopt, kind, std::move(raw)};
    }

    friend bool operator==(const ServerTestResult&, const ServerTestResult&) = default;
};
