#include "PanelPlugin.h"

#include "AppState.h"
#include "Appearance.h"
#include "DashboardWindow.h"
#include "ServerManagerWindow.h"

#include <QGuiApplication>
#include <QIcon>

namespace {

class Views final : public PanelViews {
public:
    Views(AppState& state, CoffeeManager& coffee) : m_panel(state, coffee), m_manager(state)
    {
        // The windows carry the app's icon: the installed one of the icon theme, else the copy
        // built in (a build run from its folder).
        if (QGuiApplication::windowIcon().isNull()) {
            QGuiApplication::setWindowIcon(QIcon::fromTheme(
                QStringLiteral("com.larkwell.Zentrova"),
                QIcon(QStringLiteral(":/zentrova/app/com.larkwell.Zentrova.svg"))));
        }
        // The panel's button opens the manager through the store.
        QObject::connect(&state, &AppState::serverManagerRequested, &m_manager,
                         &ServerManagerWindow::show);
    }

    void togglePanelAt(QPoint pos) override { m_panel.toggleAt(pos); }
    void showPanelAt(QPoint pos) override { m_panel.showAt(pos); }
    void hidePanel() override { m_panel.hide(); }
    void setPanelWindowed(bool windowed) override { m_panel.setWindowed(windowed); }
    void showServerManager() override { m_manager.show(); }
    [[nodiscard]] QWindow* panelWindow() const override { return m_panel.window(); }
    [[nodiscard]] QWindow* serverManagerWindow() const override { return m_manager.window(); }
    [[nodiscard]] QObject* serverManager() override { return &m_manager; }
    [[nodiscard]] QObject* panelAppearance() const override { return m_panel.appearance(); }

private:
    DashboardWindow m_panel;
    ServerManagerWindow m_manager;
};

} // namespace

std::unique_ptr<PanelViews> PanelPlugin::createViews(AppState& state, CoffeeManager& coffee)
{
    return std::make_unique<Views>(state, coffee);
}
