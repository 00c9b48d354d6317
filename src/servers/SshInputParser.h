#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// What a pasted ssh command or address says.
struct ParsedSshInput {
    QString host; // empty when none was found
    std::optional<QString> user;
    std::optional<int> port;         // 1 to 65535
    std::optional<QString> keyPath;  // as written, "~" not expanded
    bool wasSmartParsed = false;     // anything beyond a bare host was recognised
    std::optional<QString> jumpHost; // "-J bastion"

    [[nodiscard]] bool isValid() const { return !host.isEmpty(); }

    friend bool operator==(const ParsedSshInput&, const ParsedSshInput&) = default;
};

namespace SshInputParser {

// Understands what hosting panels show: "203.0.113.10", "root@host:2222", "[2001:db8::1]:22",
// "ssh://user@host", "ssh -p 2222 -i ~/.ssh/key -l admin host". Never fails.
[[nodiscard]] ParsedSshInput parse(QStringView text);

// A pasted node exporter: "host:9100" (its well-known port) or an http(s) URL whose path ends in
// "/metrics"; the metrics URL to store ("http://host:9100/metrics"), or nothing for anything else.
[[nodiscard]] std::optional<QString> nodeExporterUrl(QStringView text);

// The private keys in HOME/.ssh, as "~/.ssh/NAME" in code-point order; "~/.ssh/id_ed25519" when
// there is none or the folder cannot be read.
[[nodiscard]] QStringList discoverLocalSshKeys(const QString& home = QDir::homePath());

} // namespace SshInputParser
