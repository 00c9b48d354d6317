#include "RemoteCardText.h"

#include "NumberFormat.h"

namespace RemoteCardText {

RemoteFigures figures(const VpsTelemetry& telemetry)
{
    RemoteFigures out;
    out.online = telemetry.isOnline();
    if (telemetry.ram)
        out.ram = NumberFormat::integerPart(telemetry.ram->used_mb) + u'/' +
                  NumberFormat::integerPart(telemetry.ram->total_mb) + u'M';
    if (telemetry.load && !telemetry.load->isEmpty())
        out.load = NumberFormat::fixed(telemetry.load->constFirst(), 2);
    if (telemetry.disk)
        out.disk = NumberFormat::integerPart(telemetry.disk->used_gb) + u'/' +
                   NumberFormat::integerPart(telemetry.disk->total_gb) + u'G';
    if (telemetry.uptime) {
        // The text comes from the server: line breaks and other control characters would
        // break the card's single line, so they become blanks.
        QString uptime = *telemetry.uptime;
        for (QChar& c : uptime) {
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                c == QChar::ParagraphSeparator)
                c = u' ';
        }
        out.uptime = uptime;
    }
    return out;
}

} // namespace RemoteCardText
