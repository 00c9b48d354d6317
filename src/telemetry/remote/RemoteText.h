#pragma once

#include <QString>
#include <QStringView>

// Text a server sent (its host name, uptime, messages) on its way to a terminal line, a message
// or a notification: a server must not move the cursor, retitle the window or forge a line.
namespace RemoteText {

// `text` with every C0 and C1 control character (line breaks, escape, DEL included) and every
// bidirectional embedding, override, isolate and mark replaced by U+FFFD.
[[nodiscard]] QString plain(QStringView text);

} // namespace RemoteText
