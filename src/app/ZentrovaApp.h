#pragma once

#include <QObject>
#include <QPoint>
#include <memory>

class AppState;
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

    ZentrovaApp();
    ~ZentrovaApp() override;

    [[nodiscard]] AppState& state();

private:
    int runTray();
    // The panel module's windows, loaded at the first call; nullptr when the module is missing.
    PanelViews* views();

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<InstanceControl> m_control;
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<PanelViews> m_views;
    bool m_viewsTried = false;
    bool m_openPanelAtStart = false;
    SystemTrayModule* m_systemTray = nullptr;
};
