#pragma once

#include "AppState.h"

#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>

class InstanceControl;
class PanelViews;
class SystemTrayModule;
class TrayController;

// The running program: owns the one store for the life of the process and puts its line
// into the top bar (or the terminal).
class ZentrovaApp final : public QObject {
    Q_OBJECT

public:
    static inline const QString instanceBusName = QStringLiteral("com.larkwell.Zentrova");

    // The process entry: parses the command line, picks the application kind and runs it.
    static int run(int argc, char** argv);

    // How the top-bar item runs.
    struct ItemOptions {
        AppState::Environment environment = {};
        bool openPanel = false;
        SystemTrayModule* systemTray = nullptr;
        // Called once the event loop runs.
        std::function<void(AppState&)> started = {};
    };
    // The top-bar item in the application object that exists, until it quits; returns the exit
    // status. Relief work still going by then is not waited for.
    static int runItem(ItemOptions options);

    ZentrovaApp();
    explicit ZentrovaApp(AppState::Environment environment);
    ~ZentrovaApp() override;

    [[nodiscard]] AppState& state();

private:
    int runTray();
    // The panel module's windows, loaded at the first call; nullptr when the module is missing.
    PanelViews* views();

    AppState::Environment m_environment;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<InstanceControl> m_control;
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<PanelViews> m_views;
    bool m_viewsTried = false;
    bool m_openPanelAtStart = false;
    SystemTrayModule* m_systemTray = nullptr;
};
