#include "TrayIconPainter.h"

#include "NumberFormat.h"

#include <QFont>
#include <QPainter>

namespace TrayIconPainter {

QImage paint(const ReactorStatus& status, double ramPercent, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(status.color);
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));

    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size * 4 / 10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter,
                     NumberFormat::integerPart(ramPercent));
    return image;
}

QString key(const ReactorStatus& status, double ramPercent)
{
    return status.color.name(QColor::HexRgb).mid(1) + u'-' + NumberFormat::integerPart(ramPercent);
}

} // namespace TrayIconPainter
