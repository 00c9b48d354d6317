#include "TrayController.h"

#include "AppState.h"
#include "CoffeeManager.h"
#include "StatusNotifierItem.h"
#include "SystemTrayModule.h"
#include "TerminalLine.h"
#include "TrayIconPainter.h"
#include "TrayMenu.h"

#include <QCursor>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>

TrayController::TrayController(AppState& state, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_state(state), m_bus(std::move(bus))
{
    m_hostWait.setSingleShot(true);
    m_hostWait.setInterval(hostWait);
    connect(&m_hostWait, &QTimer::timeout, this, [this] {
        if (m_mode == Mode::none)
            setMode(Mode::window);
    });
}

bool TrayController::graphicalSession()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

TrayController::~TrayController() = default;

void TrayController::start()
{
    // Without a GUI application there is no desktop to show an item on (and no fonts to
    // paint its icon with): the terminal is the only place for the line.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        setMode(Mode::terminal);
        return;
    }
    if (m_bus.isConnected()) {
        m_item = std::make_unique<StatusNotifierItem>(m_bus);
        connect(m_item.get(), &StatusNotifierItem::activated, this, [this](QPoint pos) {
            if (pos.isNull())
                pos = itemPosition();
            Q_EMIT panelRequested(pos);
        });
        connect(m_item.get(), &StatusNotifierItem::quitRequested, &m_state, &AppState::quitApp);
        connect(m_item.get(), &StatusNotifierItem::registrationChanged, this,
                [this](bool registered) {
                    if (registered)
                        setMode(Mode::statusNotifier);
                    else
                        useFallback();
                });
        update();
        m_item->publish();
    }
    connect(&m_state, &AppState::changed, this, &TrayController::update);

    const bool watcherPresent =
        m_item && m_bus.interface() &&
        m_bus.interface()->isServiceRegistered(StatusNotifierItem::watcherService).value();
    // With a watcher the item's registration decides; without one, fall back at once.
    if (!watcherPresent)
        useFallback();
}

QPoint TrayController::itemPosition() const
{
    // A menu entry or a middle click comes without a point: the panel opens where the host
    // last said the item is.
    if (m_item && !m_item->lastPosition().isNull())
        return m_item->lastPosition();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    // An X11 client of a Wayland session sees the pointer only over its own windows: where
    // it last was there says nothing of the item (the panel opens under the bar's far end,
    // where the indicators sit).
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    // On X11 the pointer is still by the item (on it, or on the item's menu just below):
    // the panel opens under it at the bar's edge, or clear of the bar where the desktop
    // reserves no room for it (a click on the item must still reach the item, not the panel).
    return barEdgeBelow(QCursor::pos());
}

QPoint TrayController::barEdgeBelow(QPoint pointer)
{
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        return pointer;
    return barEdge(pointer, screen->geometry(), screen->availableGeometry());
}

QPoint TrayController::barEdge(QPoint pointer, QRect screen, QRect available)
{
    constexpr int barClearance = 32;
    if (pointer.y() < screen.center().y()) {
        const int edge =
            available.top() > screen.top() ? available.top() : pointer.y() + barClearance;
        return {pointer.x(), edge};
    }
    const int edge =
        available.bottom() < screen.bottom() ? available.bottom() + 1 : pointer.y() - barClearance;
    return {pointer.x(), edge};
}

void TrayController::update()
{
    const QString line = m_state.menuBarText();
    if (m_item) {
        m_item->setLine(line);
        m_item->setLanguage(m_state.language());
    }
    if (m_systemTray) {
        m_systemTray->setToolTip(line);
        m_systemTray->setMenuLabels(TrayMenu::openLabel(m_state.language()),
                                    TrayMenu::quitLabel(m_state.language()));
    }

    // The icon is painted only when what it shows changed.
    const TrayIconPainter::State icon{m_state.reactorStatus().color, m_state.stats().ramPercent,
                                      m_state.hasActiveServer() && !m_state.activeServerOnline(),
                                      m_state.coffee().isActive()};
    const QString key = TrayIconPainter::key(icon);
    if (key == m_iconKey)
        return;
    m_iconKey = key;
    const QImage image = TrayIconPainter::paint(icon);
    if (m_item)
        m_item->setIcon(image, key);
    if (m_systemTray)
        m_systemTray->setIcon(image);
}

void TrayController::useFallback()
{
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (x11 && m_systemTrayModule && m_systemTrayModule->isAvailable()) {
        if (!m_systemTray) {
            m_systemTray = m_systemTrayModule->createIcon(
                [this] { Q_EMIT panelRequested(m_systemTray->centre()); },
                [this] { m_state.quitApp(); });
        }
        m_iconKey.clear(); // a new tray icon needs its picture
        update();
        m_systemTray->setVisible(true);
        setMode(Mode::systemTray);
        return;
    }
    if (!graphicalSession()) {
        setMode(Mode::terminal);
        return;
    }
    // A desktop may start its host a moment after the app: it gets a few seconds before the
    // panel becomes a window (one that is a window already stays one).
    if (m_mode != Mode::window) {
        setMode(Mode::none);
        m_hostWait.start();
    }
}

void TrayController::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    if (m_systemTray && mode != Mode::systemTray)
        m_systemTray->setVisible(false);
    if (mode == Mode::statusNotifier || mode == Mode::systemTray)
        m_hostWait.stop();
    if (mode == Mode::window && !m_saidWhy) {
        m_saidWhy = true;
        std::fputs("Zentrova: this desktop shows no tray icons (no status-notifier host and no "
                   "system tray); its panel is open as a window instead.\n",
                   stderr);
    }
    if (mode == Mode::terminal) {
        // On a desktop the terminal is a stopgap the user should hear about, once.
        if (!m_saidWhy && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            m_saidWhy = true;
            std::fputs("Zentrova: no status-notifier host on this desktop (nothing owns "
                       "org.kde.StatusNotifierWatcher on the session bus) and no system tray; "
                       "printing the line here until one appears.\n",
                       stderr);
        }
        if (!m_terminal)
            m_terminal = std::make_unique<TerminalLine>(m_state);
        m_terminal->start();
    } else if (m_terminal) {
        m_terminal->stop();
    }
    Q_EMIT modeChanged(mode);
}
