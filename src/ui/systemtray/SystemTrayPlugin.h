/*
 * Qt's plugin loader instantiates this class, and Q_INTERFACES lets qobject_cast find
 * SystemTrayModule on the resulting QObject.
 */
#pragma once

#include "SystemTrayModule.h"

#include <QObject>

// The module's entry: the widgets' application object and the XEmbed tray icon.
class SystemTrayPlugin final : public QObject, public SystemTrayModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZentrovaSystemTrayModule_iid)
    Q_INTERFACES(SystemTrayModule)

public:
    // The application keeps referring to `argc` and `argv`, so both must stay valid for as long as
    // it lives.
    [[nodiscard]] std::unique_ptr<QGuiApplication> createApplication(int& argc,
                                                                     char** argv) override;
    [[nodiscard]] bool isAvailable() const override;
    [[nodiscard]] std::unique_ptr<SystemTrayIcon> createIcon(std::function<void()> open,
                                                             std::function<void()> quit) override;
};
