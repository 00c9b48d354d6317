#pragma once

#include <QQuickImageProvider>
#include <QString>

// The symbols of the server manager ("server.rack", "pencil", ...) drawn with the bundled
// Bootstrap Icons of this window, tinted on request: `image://managersymbol/<name>/<colour>`.
namespace ManagerIcons {

// The resource path of the SVG for a symbol; empty for names without an entry.
[[nodiscard]] QString resourceFor(const QString& symbol);

} // namespace ManagerIcons

class ManagerIconProvider final : public QQuickImageProvider {
public:
    ManagerIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
