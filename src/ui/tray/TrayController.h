#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <chrono>
#include <memory>

class AppState;
class StatusNotifierItem;
class SystemTrayIcon;
class SystemTrayModule;
class TerminalLine;

// Puts the top-bar line where this desktop can show it: our StatusNotifierItem when a
// watcher is on the session bus, an XEmbed tray icon on X11 without one; in a graphical
// session with neither after a short wait, the panel as an ordinary window; with no display
// at all, the terminal. It follows the watcher coming and going.
class TrayController final : public QObject {
    Q_OBJECT

public:
    // `window`: no host shows the item, so the panel is an ordinary window of its own.
    enum class Mode { none, statusNotifier, systemTray, terminal, window };
    Q_ENUM(Mode)

    // How long a graphical session may take to show a host before the panel becomes a window.
    static constexpr std::chrono::milliseconds hostWait{3000};

    TrayController(AppState& state, QDBusConnection bus, QObject* parent = nullptr);
    ~TrayController() override;

    // The module of the XEmbed fallback, when the app made its application object with it.
    void setSystemTrayModule(SystemTrayModule* module) { m_systemTrayModule = module; }
    void start();
    [[nodiscard]] Mode mode() const { return m_mode; }
    [[nodiscard]] StatusNotifierItem* statusNotifierItem() const { return m_item.get(); }

    // Where the panel opens for the pointer at `pointer` on a screen of `screen` whose free
    // area is `available`: at the pointer's x, on the edge of the bar the pointer is by (the
    // edge of the free area), or clear of the pointer where no room is kept for a bar.
    [[nodiscard]] static QPoint barEdge(QPoint pointer, QRect screen, QRect available);

Q_SIGNALS:
    // The user asked for the panel, at this screen point (null: no point known).
    void panelRequested(QPoint pos);
    void modeChanged(Mode mode);

private:
    void update();
    // Where the item is, for an activation that came without a point (null: not known).
    [[nodiscard]] QPoint itemPosition() const;
    [[nodiscard]] static QPoint barEdgeBelow(QPoint pointer);
    void useFallback();
    void setMode(Mode mode);
    // Whether the app shows on a display (not the offscreen or minimal platform).
    [[nodiscard]] static bool graphicalSession();

    AppState& m_state;
    QDBusConnection m_bus;
    std::unique_ptr<StatusNotifierItem> m_item;
    SystemTrayModule* m_systemTrayModule = nullptr;
    std::unique_ptr<SystemTrayIcon> m_systemTray;
    std::unique_ptr<TerminalLine> m_terminal;
    Mode m_mode = Mode::none;
    QString m_iconKey;
    bool m_saidWhy = false;
    QTimer m_hostWait;
};
