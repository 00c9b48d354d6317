#pragma once

#include <QPoint>
#include <QtPlugin>
#include <memory>

class AppState;
class CoffeeManager;
class QObject;
class QWindow;

// The panel and the server manager of one store, as the module builds them. Their windows are
// made at the first showing and kept; all of them go with this object, before the store.
class PanelViews {
public:
    virtual ~PanelViews() = default;

    // Shows the panel at `pos` (screen coordinates; a null point: under the top-right corner),
    // or hides it when it is showing.
    virtual void togglePanelAt(QPoint pos) = 0;
    virtual void showPanelAt(QPoint pos) = 0;
    virtual void hidePanel() = 0;
    // The panel as an ordinary window with a notice (no host shows the item), or as the
    // pop-over under the item. A panel that shows, shows again in its new form.
    virtual void setPanelWindowed(bool windowed) = 0;
    // Shows the server manager window and brings it forward.
    virtual void showServerManager() = 0;

    // The windows once made (nullptr before their first showing).
    [[nodiscard]] virtual QWindow* panelWindow() const = 0;
    [[nodiscard]] virtual QWindow* serverManagerWindow() const = 0;
    // What the manager's views read as `manager`: its properties and invokable actions.
    [[nodiscard]] virtual QObject* serverManager() = 0;
    // Light or dark (`dark`), once the panel was made.
    [[nodiscard]] virtual QObject* panelAppearance() const = 0;
};

// What the app asks of the panel module: it links Qt Quick and its QML, which the app does not,
// and is loaded the first time a window of it is wanted.
class PanelModule {
public:
    virtual ~PanelModule() = default;

    [[nodiscard]] virtual std::unique_ptr<PanelViews> createViews(AppState& state,
                                                                  CoffeeManager& coffee) = 0;
};

#define ZentrovaPanelModule_iid "com.larkwell.Zentrova.PanelModule/1"
Q_DECLARE_INTERFACE(PanelModule, ZentrovaPanelModule_iid)
