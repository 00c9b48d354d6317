#pragma once

#include <QObject>
#include <QPoint>
#include <memory>

class AppState;
class DashboardWindow;
class InstanceControl;
class ServerManagerWindow;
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

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<InstanceControl> m_control;
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<DashboardWindow> m_dashboard;
    std::unique_ptr<ServerManagerWindow> m_manager;
    bool m_openPanelAtStart = false;
};
