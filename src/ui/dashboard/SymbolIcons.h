#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>

// The symbol names the panel uses ("flame.fill", "cpu.fill", ...) drawn with the bundled
// Bootstrap Icons, tinted on request: `image://symbol/<name>/<colour>`.
namespace SymbolIcons {

// The resource path of the SVG for a symbol; a neutral one for names without an entry.
[[nodiscard]] QString resourceFor(const QString& symbol);

// Renders `symbol` in `color` at `size` device pixels.
[[nodiscard]] QImage render(const QString& symbol, const QColor& color, QSize size);

} // namespace SymbolIcons

class SymbolImageProvider final : public QQuickImageProvider {
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QMutex m_mutex; // images may be asked for from the loader's thread
    QHash<QString, QImage> m_rendered;
};
