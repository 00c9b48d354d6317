#include "TrayIconPainter.h"

#include "SymbolIcons.h"

namespace TrayIconPainter {

QImage paint(const ReactorStatus& status, int size)
{
    return SymbolIcons::render(QStringLiteral("memorychip"), status.color, QSize(size, size));
}

QString key(const ReactorStatus& status)
{
    return status.color.name(QColor::HexRgb).mid(1);
}

} // namespace TrayIconPainter
