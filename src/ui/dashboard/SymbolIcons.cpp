/*
 * Draws named symbols as tinted images from SVG resources. requestImage splits an id into symbol
 * and colour and looks in m_rendered first; on a miss, render loads the file that resourceFor
 * names, tints it and rasterises it, and the result is stored. m_mutex guards m_rendered, because
 * Qt Quick may call an image provider from more than one thread.
 */
#include "SymbolIcons.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace SymbolIcons {

QString resourceFor(const QString& symbol)
{
    // One table from the symbol names to the icon set's files.
    static const QHash<QString, QString> files{
        {QStringLiteral("bolt.shield.fill"), QStringLiteral("shield-fill-check")},
        {QStringLiteral("flame.fill"), QStringLiteral("fire")},
        {QStringLiteral("bolt.fill"), QStringLiteral("lightning-charge-fill")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check-circle-fill")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("arrow-clockwise")},
        {QStringLiteral("power"), QStringLiteral("power")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("info-circle-fill")},
        {QStringLiteral("memorychip"), QStringLiteral("memory")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("arrow-repeat")},
        {QStringLiteral("internaldrive"), QStringLiteral("device-hdd")},
        {QStringLiteral("trash.fill"), QStringLiteral("trash-fill")},
        {QStringLiteral("cpu.fill"), QStringLiteral("cpu-fill")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("safari.fill"), QStringLiteral("compass-fill")},
        {QStringLiteral("shippingbox.fill"), QStringLiteral("box-seam-fill")},
        {QStringLiteral("hammer.fill"), QStringLiteral("hammer")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code-slash")},
        {QStringLiteral("music.note"), QStringLiteral("music-note")},
        {QStringLiteral("message.fill"), QStringLiteral("chat-fill")},
        {QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("exclamation-triangle-fill")},
        {QStringLiteral("cup.and.saucer.fill"), QStringLiteral("cup-hot-fill")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("three-dots")},
        {QStringLiteral("checkmark"), QStringLiteral("check-lg")},
        {QStringLiteral("xmark.circle"), QStringLiteral("x-circle")},
        {QStringLiteral("server.rack"), QStringLiteral("hdd-rack")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("plus-circle-fill")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("sliders")},
        {QStringLiteral("bell"), QStringLiteral("bell")},
        {QStringLiteral("key.fill"), QStringLiteral("key-fill")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("files")},
    };
    // A symbol outside the table gets the path of the lightning icon, so callers receive a full
    // path for any name.
    return QStringLiteral(":/zentrova/icons/") +
           files.value(symbol, QStringLiteral("lightning-charge-fill")) + QStringLiteral(".svg");
}

QImage render(const QString& symbol, const QColor& color, QSize size)
{
    QFile file(resourceFor(symbol));
    // If the file cannot be opened the data stays empty, the renderer draws nothing and the caller
    // gets a transparent image of the usual size.
    QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The icon set paints with "currentColor"; the tint replaces it.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    // A size with a missing, zero or negative side becomes 32 by 32, even when the other side was
    // given.
    QImage image(size.isValid() && !size.isEmpty() ? size : QSize(32, 32),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, which would show through around the symbol.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    // The HexRgb name used for the tint drops the alpha, so it is applied here: #80ffffff tints
    // with white and paints at 128/255, about half.
    painter.setOpacity(color.alphaF());
    renderer.render(&painter);
    return image;
}

} // namespace SymbolIcons

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // id: "<symbol>/<colour>", the colour as #rrggbb or #aarrggbb. The panel asks for few
    // symbols in few colours and sizes, each many times: every one is drawn once.
    const QString key = id + u'@' + QString::number(requestedSize.width()) + u'x' +
                        QString::number(requestedSize.height());
    QImage image;
    {
        // The lock covers the lookup but not the drawing, so a slow render does not hold up other
        // threads. Two threads that miss the same key both draw it, and the later insert replaces
        // an equal image.
        const QMutexLocker lock(&m_mutex);
        image = m_rendered.value(key);
    }
    if (image.isNull()) {
        // Without a slash this is -1; left(-1) then returns the whole id as the symbol, and the
        // colour falls back to white.
        const qsizetype slash = id.lastIndexOf(u'/');
        const QString symbol = id.left(slash);
        const QColor color(slash >= 0 ? id.mid(slash + 1) : QStringLiteral("#ffffff"));
        image =
            SymbolIcons::render(symbol, color.isValid() ? color : QColor(Qt::white), requestedSize);
        const QMutexLocker lock(&m_mutex);
        m_rendered.insert(key, image);
    }
    // Reports the size actually drawn, which is 32 by 32 when the request had no usable size.
    if (size)
        *size = image.size();
    return image;
}
