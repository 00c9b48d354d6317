#include "DashboardWindow.h"

#include "AppState.h"
#include "Appearance.h"
#include "CoffeeManager.h"
#include "HogListModel.h"
#include "MemoryHistoryChart.h"
#include "SymbolIcons.h"
#include "UiFormat.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace {

// Columns and rows place their children, and so learn their own height, only when they are
// polished before a frame. Polishing the whole tree, innermost first, settles the height now.
void settleLayout(QQuickItem* item)
{
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children)
        settleLayout(child);
    item->ensurePolished();
}

} // namespace

DashboardWindow::DashboardWindow(AppState& state, CoffeeManager& coffee, QObject* parent)
    : QObject(parent), m_state(state), m_coffee(coffee)
{
}

DashboardWindow::~DashboardWindow()
{
    if (m_window)
        m_state.setHogsWatched(false);
    delete m_window.data();
}

bool DashboardWindow::ensureWindow()
{
    if (m_window)
        return true;
    static const bool registered = [] {
        qmlRegisterUncreatableMetaObject(L10n::staticMetaObject, "Zentrova", 1, 0, "L10n",
                                         QStringLiteral("enum"));
        qmlRegisterUncreatableMetaObject(Languages::staticMetaObject, "Zentrova", 1, 0, "Languages",
                                         QStringLiteral("enum"));
        qmlRegisterUncreatableMetaObject(CoffeeDurations::staticMetaObject, "Zentrova", 1, 0,
                                         "CoffeeDurations", QStringLiteral("enum"));
        qmlRegisterType<MemoryHistoryChart>("Zentrova", 1, 0, "MemoryHistoryChart");
        return true;
    }();
    Q_UNUSED(registered);

    // The panel is small and flat: the software renderer draws it without loading a GL stack,
    // which takes about 100 MB and two seconds on a machine without a GPU driver.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    m_hogs = std::make_unique<HogListModel>(m_state);
    m_format = std::make_unique<UiFormat>();
    m_appearance = std::make_unique<Appearance>(QDBusConnection::sessionBus());
    QQmlContext* context = m_engine->rootContext();
    context->setContextProperty(QStringLiteral("appState"), &m_state);
    context->setContextProperty(QStringLiteral("coffee"), &m_coffee);
    context->setContextProperty(QStringLiteral("hogModel"), m_hogs.get());
    context->setContextProperty(QStringLiteral("ui"), m_format.get());
    context->setContextProperty(QStringLiteral("appearance"), m_appearance.get());

    QQmlComponent component(m_engine.get(),
                            QUrl(QStringLiteral("qrc:/zentrova/Zentrova/Panel/Dashboard.qml")));
    QObject* root = component.beginCreate(context);
    if (root)
        root->setProperty("windowed", m_windowed);
    component.completeCreate();
    m_window = qobject_cast<QQuickWindow*>(root);
    if (!m_window) {
        qWarning("The panel could not be built: %s", qPrintable(component.errorString()));
        delete root;
        return false;
    }
    // The process list is scanned only while it can be seen.
    connect(m_window, &QWindow::visibleChanged, this,
            [this](bool visible) { m_state.setHogsWatched(visible); });
    // The activation asked for at mapping may go unheard, so it is asked for again once the
    // first frame is up, with the opening's activation token: a Wayland compositor drops a
    // request for a window it does not show yet, and on X11 the first request carries the
    // time of the last event the app had seen, which can be older than the click that opened
    // the panel (the window manager then ignores it as stale).
    connect(m_window, &QQuickWindow::frameSwapped, this, [this] {
        if (!m_window->property("activateAfterFrame").toBool())
            return;
        m_window->setProperty("activateAfterFrame", false);
        if (m_window->isActive())
            return;
        const QByteArray token = m_window->property("activationToken").toByteArray();
        if (!token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token);
        m_window->requestActivate();
        qunsetenv("XDG_ACTIVATION_TOKEN");
    });
    // Losing focus after having had it closes the panel, like a menu.
    connect(m_window, &QWindow::activeChanged, this, [this] {
        if (m_window->isActive()) {
            m_window->setProperty("hadFocus", true);
            m_focusLoss.stop();
        } else if (m_window->property("hadFocus").toBool() && !m_windowed) {
            // Only a loss that lasts: a window manager may take the focus and give it back
            // at once (mutter on X11 does, right after it focused a new window; seen to last
            // up to 70 ms on a busy machine).
            m_focusLoss.start();
        }
    });
    m_focusLoss.setSingleShot(true);
    m_focusLoss.setInterval(focusLossGrace);
    connect(&m_focusLoss, &QTimer::timeout, this, [this] {
        if (m_window && !m_window->isActive() && !m_windowed)
            hide();
    });

    if (auto* content = m_window->findChild<QQuickItem*>(QStringLiteral("sections")))
        connect(content, &QQuickItem::implicitHeightChanged, m_window, [this] { fitToContent(); });
    fitToContent();
    return true;
}

// The panel is exactly as tall as its content (or as the room where it is shown allows) and
// tells the window manager so: a Wayland compositor repeats the size it knows in every
// configure (GNOME does on each focus change), which would otherwise take the panel back to
// the height its content had when it was first mapped and cut the rest off.
void DashboardWindow::fitToContent()
{
    auto* content =
        m_window ? m_window->findChild<QQuickItem*>(QStringLiteral("sections")) : nullptr;
    if (!content)
        return;
    m_window->setProperty("heightLimit", m_heightLimit);
    int height = int(std::ceil(content->implicitHeight() + 2 * content->y()));
    if (m_heightLimit > 0)
        height = std::min(height, m_heightLimit);
    const QSize size(m_window->width(), height);
    // Widen the limits first, then narrow them, so they never clamp the new size.
    m_window->setMaximumSize(size.expandedTo(m_window->maximumSize()));
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    // (The window's own height binding may have taken the new height already.)
    const bool resized = size != m_window->property("fittedSize").toSize();
    m_window->setProperty("fittedSize", size);
    m_window->resize(size);
    if (!m_window->isVisible() || !resized)
        return;
    const QPoint anchor = m_window->property("anchor").toPoint();
    // Window managers keep the size a window was mapped with: mutter on Wayland repeats it in
    // its configures (on every focus change), and on X11 the size limits it was mapped with
    // hold the window. The content grows after mapping while its first frame is laid out, so
    // the panel is mapped again at its new size and placed from where it was opened, once the
    // content settled.
    if (m_window->property("remapping").toBool())
        return;
    m_window->setProperty("remapping", true);
    QTimer::singleShot(0, m_window, [this, anchor] {
        m_window->setProperty("remapping", false);
        if (!m_window->isVisible())
            return;
        // The host's activation token of this opening serves the new mapping too.
        const QByteArray token = m_window->property("activationToken").toByteArray();
        if (!token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token);
        // Mapped anew, it is still the panel that had the focus: it closes when the focus
        // goes for good. (Qt may see no focus change across the new mapping at all.)
        const bool hadFocus = m_window->property("hadFocus").toBool();
        m_window->hide();
        showAt(anchor);
        m_window->setProperty("hadFocus", hadFocus);
        qunsetenv("XDG_ACTIVATION_TOKEN");
    });
}

int DashboardWindow::heightLimit(QPoint pos, QRect available)
{
    // The same edge at the bar as the placement below keeps.
    if (pos.y() > available.center().y())
        return std::min(pos.y(), available.bottom() + 1) - available.top() - screenMargin;
    return available.bottom() + 1 - std::max(pos.y(), available.top()) - screenMargin;
}

int DashboardWindow::windowedHeightLimit(QRect available, int frameHeight)
{
    // Before its first mapping a window does not know its frame: a title bar's worth is kept.
    return available.height() - std::max(frameHeight, 40) - screenMargin;
}

QPoint DashboardWindow::placement(QPoint pos, QSize size, QRect available)
{
    int x = pos.x() - size.width() / 2;
    x = std::clamp(x, available.left(),
                   std::max(available.left(), available.right() + 1 - size.width()));
    // The edge at the bar stays where it is when the panel grows (a banner, a longer list):
    // it grows away from the bar, even past the far edge of the screen, rather than slide
    // over the bar or away from the item.
    // An item in a bottom panel opens the panel upwards.
    if (pos.y() > available.center().y())
        return {x, std::min(pos.y(), available.bottom() + 1) - size.height()};
    return {x, std::max(pos.y(), available.top())};
}

QRect DashboardWindow::availableArea(QPoint pos)
{
    QScreen* screen =
        pos.isNull() ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(pos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

void DashboardWindow::toggleAt(QPoint pos)
{
    if (m_window && m_window->isVisible())
        hide();
    else
        showAt(pos);
}

void DashboardWindow::showAt(QPoint pos)
{
    if (!ensureWindow())
        return;
    // The process list is taken and laid out before the panel is placed and mapped, so it is
    // mapped at its full height instead of growing by the rows right after.
    m_state.setHogsWatched(true);
    // (A window's content takes the window's size only once the window is shown.)
    m_window->contentItem()->setSize(m_window->size());
    settleLayout(m_window->contentItem());
    const QRect available = availableArea(pos);
    if (pos.isNull())
        pos = QPoint(available.right() - m_window->width() / 2, available.top());
    m_window->setProperty("anchor", pos);
    m_window->setProperty("activationToken", qgetenv("XDG_ACTIVATION_TOKEN"));
    // On a short screen the panel stops at the screen's edge and its content scrolls.
    const QMargins frame = m_window->frameMargins();
    m_heightLimit = m_windowed ? windowedHeightLimit(available, frame.top() + frame.bottom())
                               : heightLimit(pos, available);
    fitToContent();
    m_window->contentItem()->setSize(m_window->size());
    // A window of its own goes where the window manager puts it.
    if (!m_windowed)
        m_window->setPosition(placement(pos, m_window->size(), available));
    m_window->setProperty("hadFocus", false);
    m_focusLoss.stop();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    m_window->setProperty("activateAfterFrame", true);
}

void DashboardWindow::setWindowed(bool windowed)
{
    if (m_windowed == windowed)
        return;
    m_windowed = windowed;
    if (!m_window)
        return;
    // The window manager learns a window's kind when it is mapped: the panel is mapped anew.
    const bool showing = m_window->isVisible();
    m_window->hide();
    m_window->setProperty("windowed", windowed);
    if (showing)
        showAt(QPoint());
}

void DashboardWindow::hide()
{
    // The advice pop-over's state lives in the store, so a reopened panel shows it again.
    m_focusLoss.stop();
    if (m_window)
        m_window->hide();
}
