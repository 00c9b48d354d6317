/*
 * Draws the server manager's symbols from SVG resources in a requested colour and size. The
 * provider splits the image id into symbol and colour, resourceFor() maps the symbol to a file,
 * and the file's text is recoloured before it is rendered. Nothing is cached or shared apart from
 * the constant name table, so requests from a loader thread need no lock.
 */
#include "ManagerIcons.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace ManagerIcons {

QString resourceFor(const QString& symbol)
{
    static const QHash<QString, QString> files{
        {QStringLiteral("server.rack"), QStringLiteral("hdd-rack")},
        {QStringLiteral("lock.shield.fill"), QStringLiteral("shield-lock-fill")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check-circle-fill")},
        {QStringLiteral("circle"), QStringLiteral("circle")},
        {QStringLiteral("pencil"), QStringLiteral("pencil")},
        {QStringLiteral("trash"), QStringLiteral("trash")},
        {QStringLiteral("key.fill"), QStringLiteral("key-fill")},
        {QStringLiteral("doc.text.fill"), QStringLiteral("file-earmark-text-fill")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("files")},
        {QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("exclamation-triangle-fill")},
        {QStringLiteral("bolt.horizontal.circle.fill"), QStringLiteral("lightning-charge-fill")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("plus-circle-fill")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron-right")},
        {QStringLiteral("chevron.down"), QStringLiteral("chevron-down")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("arrow-counterclockwise")},
    };
    // An unlisted symbol gives an empty name and so an empty path, which requestImage() turns into
    // a blank image.
    const QString file = files.value(symbol);
    return file.isEmpty()
               ? QString()
               : QStringLiteral(":/zentrova/manager/icons/") + file + QStringLiteral(".svg");
}

} // namespace ManagerIcons

QImage ManagerIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // id: "<symbol>/<colour>", the colour as #rrggbb or #aarrggbb
    const qsizetype slash = id.lastIndexOf(u'/');
    // Without a slash the colour is empty and falls back to white, and left(-1) below keeps the
    // whole id as the symbol.
    const QColor parsed(slash >= 0 ? id.mid(slash + 1) : QString());
    const QColor color = parsed.isValid() ? parsed : QColor(Qt::white);
    QImage image(requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize
                                                                     : QSize(32, 32),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the icon covers only part of them.
    image.fill(Qt::transparent);
    QFile file(ManagerIcons::resourceFor(id.left(slash)));
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray svg = file.readAll();
        // The icon set paints with "currentColor"; the tint replaces it.
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(svg);
        QPainter painter(&image);
        // The SVG gets the colour without its alpha, which is applied here: "trash/#80ff0000" is
        // written as #ff0000 and painted at 128/255, about half opacity.
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    // Reports the size really drawn, 32 by 32 when the request gave no usable one.
    if (size)
        *size = image.size();
    return image;
}
