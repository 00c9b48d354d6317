#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// What OpenSSH makes of a host name of the user's configuration ("ssh -G NAME").
struct SshAlias {
    QString hostName;
    QString user;
    int port = 22;
    QString proxyJump; // empty when the host is reached directly

    friend bool operator==(const SshAlias&, const SshAlias&) = default;
};

namespace SshAliases {

// The user's own configuration file: HOME/.ssh/config.
[[nodiscard]] QString userConfigFile();

// The concrete names of the configuration's Host lines, and of the files it includes, in the
// order they appear, each once; patterns ("*", "?") and negations ("!name") are left out. Only
// a listing: what each name means is ssh's to say (resolve()).
[[nodiscard]] QStringList hostNames(const QString& configFile = userConfigFile());

// Asks ssh what `name` stands for, without connecting. `configFile` empty: ssh finds the
// user's own. Nothing for a name ssh would take for an option, a failing or slow ssh.
[[nodiscard]] QCoro::Task<std::optional<SshAlias>>
resolve(QString name, QString configFile = {}, QString program = QStringLiteral("/usr/bin/ssh"),
        std::chrono::milliseconds timeLimit = std::chrono::seconds(3));

// Reads ssh -G's output.
[[nodiscard]] SshAlias parseEffectiveConfig(const QByteArray& output);

} // namespace SshAliases
