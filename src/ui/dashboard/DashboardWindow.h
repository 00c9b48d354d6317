#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <chrono>
#include <memory>

class AppState;
class Appearance;
class CoffeeManager;
class HogListModel;
class QQmlEngine;

class UiFormat;

// The drop-down panel. Nothing of Qt Quick is loaded before the first opening; after it
// the window is kept and shown again. It appears at the point the top-bar item was
// activated, inside the screen, and hides when it loses focus or on Escape.
class DashboardWindow final : public QObject {
    Q_OBJECT

public:
    DashboardWindow(AppState& state, CoffeeManager& coffee, QObject* parent = nullptr);
    ~DashboardWindow() override;

    // Shows the panel at `pos` (screen coordinates; a null point: under the top-right
    // corner), or hides it when it is showing.
    void toggleAt(QPoint pos);
    void showAt(QPoint pos);
    void hide();
    // An ordinary window (title, icon, frame; it stays when it loses focus) with a notice at
    // its top, for a desktop that shows no tray icons; else the pop-over.
    void setWindowed(bool windowed);
    [[nodiscard]] bool isWindowed() const { return m_windowed; }

    // The window, once created (nullptr before the first opening).
    [[nodiscard]] QQuickWindow* window() const { return m_window; }
    // Light or dark, once the window was created.
    [[nodiscard]] Appearance* appearance() const { return m_appearance.get(); }

    // Where a panel of `size` goes for an activation at `pos` on a screen whose free area is
    // `available`: below the point (above it near the bottom edge), inside the area on the
    // side of the bar; a panel too tall for the area keeps its edge at the bar.
    [[nodiscard]] static QPoint placement(QPoint pos, QSize size, QRect available);
    // The most the panel may be tall for an activation at `pos`: from its edge at the bar to
    // the far edge of `available`, less a margin. A taller panel scrolls its content.
    [[nodiscard]] static int heightLimit(QPoint pos, QRect available);
    // The same for a window of its own, whose frame and title bar need room too.
    [[nodiscard]] static int windowedHeightLimit(QRect available, int frameHeight);
    // Room left between the panel and the screen's far edge.
    static constexpr int screenMargin = 8;

    // How long the panel may be without the focus (after having had it) before it closes.
    static constexpr std::chrono::milliseconds focusLossGrace{200};

private:
    bool ensureWindow();
    // Sizes the window to its content, within the height limit of where it is shown.
    void fitToContent();
    // The free area of the screen at `pos` (null point: the primary screen).
    [[nodiscard]] static QRect availableArea(QPoint pos);

    AppState& m_state;
    CoffeeManager& m_coffee;
    std::unique_ptr<Appearance> m_appearance; // outlives the engine whose views read it
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<HogListModel> m_hogs;
    std::unique_ptr<UiFormat> m_format;
    QPointer<QQuickWindow> m_window;
    QTimer m_focusLoss; // a focus loss closes the panel when it lasted this long
    bool m_windowed = false;
    int m_heightLimit = 0; // 0: none
};
