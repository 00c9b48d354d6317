#pragma once

#include <QPoint>
#include <QtPlugin>
#include <functional>
#include <memory>

class QGuiApplication;
class QImage;
class QString;

// The XEmbed tray icon with its menu (Open, Quit).
class SystemTrayIcon {
public:
    virtual ~SystemTrayIcon() = default;

    virtual void setIcon(const QImage& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setMenuLabels(const QString& open, const QString& quit) = 0;
    virtual void setVisible(bool visible) = 0;
    // The icon's centre on the screen, where the panel opens.
    [[nodiscard]] virtual QPoint centre() const = 0;
};

// What the app asks of the system-tray module: the tray icon of X11 desktops without a
// status-notifier watcher. It needs Qt Widgets and their application object, which only this
// module links; it is loaded only on such a desktop.
class SystemTrayModule {
public:
    virtual ~SystemTrayModule() = default;

    // The widgets' application object (the icon needs it), made before anything else.
    [[nodiscard]] virtual std::unique_ptr<QGuiApplication> createApplication(int& argc,
                                                                             char** argv) = 0;
    // Whether an XEmbed tray is there to take the icon.
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // The icon: a click or the menu's Open calls `open`, the menu's Quit calls `quit`.
    [[nodiscard]] virtual std::unique_ptr<SystemTrayIcon>
    createIcon(std::function<void()> open, std::function<void()> quit) = 0;
};

#define ZentrovaSystemTrayModule_iid "com.larkwell.Zentrova.SystemTrayModule/1"
Q_DECLARE_INTERFACE(SystemTrayModule, ZentrovaSystemTrayModule_iid)
