/*
 * Puts a QSystemTrayIcon and its two-entry menu behind the SystemTrayIcon interface. The
 * application object comes first, from createApplication; isAvailable then tells whether a tray
 * can be used, and createIcon wires the caller's two callbacks to the menu entries and to a click
 * on the icon.
 */
#include "SystemTrayPlugin.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

class Icon final : public SystemTrayIcon {
public:
    Icon(std::function<void()> open, std::function<void()> quit)
    {
        m_open = m_menu.addAction(QString());
        m_quit = m_menu.addAction(QString());
        // Copied, not moved: the click handler below takes the same function, and a move here
        // would leave it empty.
        QObject::connect(m_open, &QAction::triggered, &m_icon, open);
        QObject::connect(m_quit, &QAction::triggered, &m_icon, std::move(quit));
        // The icon does not take ownership of the menu, so the menu stays a member of this object.
        m_icon.setContextMenu(&m_menu);
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon,
                         [open = std::move(open)](QSystemTrayIcon::ActivationReason reason) {
                             // Other reasons, such as the right click that brings up the menu,
                             // must not open the panel.
                             if (reason == QSystemTrayIcon::Trigger)
                                 open();
                         });
    }

    void setIcon(const QImage& icon) override { m_icon.setIcon(QIcon(QPixmap::fromImage(icon))); }
    void setToolTip(const QString& text) override { m_icon.setToolTip(text); }
    void setMenuLabels(const QString& open, const QString& quit) override
    {
        m_open->setText(open);
        m_quit->setText(quit);
    }
    void setVisible(bool visible) override { m_icon.setVisible(visible); }
    [[nodiscard]] QPoint centre() const override { return m_icon.geometry().center(); }

private:
    QMenu m_menu; // outlives the icon that shows it
    QSystemTrayIcon m_icon;
    QAction* m_open = nullptr;
    QAction* m_quit = nullptr;
};

} // namespace

std::unique_ptr<QGuiApplication> SystemTrayPlugin::createApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}

bool SystemTrayPlugin::isAvailable() const
{
    // With no application object, or one that is not a QApplication, the cast gives null and the
    // tray is not queried.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<SystemTrayIcon> SystemTrayPlugin::createIcon(std::function<void()> open,
                                                             std::function<void()> quit)
{
    return std::make_unique<Icon>(std::move(open), std::move(quit));
}
