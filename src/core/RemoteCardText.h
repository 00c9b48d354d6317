#pragma once

#include "VpsTelemetry.h"

#include <QObject>
#include <QString>

// The four figures of the panel's server card, as text: "--" where the sample lacks the block,
// and a safe form ("?", pinned) for figures that are not finite or too large.
struct RemoteFigures {
    Q_GADGET
    Q_PROPERTY(bool online MEMBER online)
    Q_PROPERTY(QString ram MEMBER ram)
    Q_PROPERTY(QString load MEMBER load)
    Q_PROPERTY(QString disk MEMBER disk)
    Q_PROPERTY(QString uptime MEMBER uptime)
public:
    bool online = false;
    QString ram = QStringLiteral("--");
    QString load = QStringLiteral("--");
    QString disk = QStringLiteral("--");
    QString uptime = QStringLiteral("--");

    friend bool operator==(const RemoteFigures&, const RemoteFigures&) = default;
};

namespace RemoteCardText {

// "1843/3907M", "0.42", "12/40G" and the uptime as received (kept on one line).
[[nodiscard]] RemoteFigures figures(const VpsTelemetry& telemetry);

} // namespace RemoteCardText
