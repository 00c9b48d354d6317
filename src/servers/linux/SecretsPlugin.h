/*
 * Declares the object that Qt's plugin system creates when the module is loaded. The metadata
 * embeds the interface id in the library, and Q_INTERFACES lets qobject_cast reach SecretsModule
 * from the plain QObject.
 */
#pragma once

#include "SecretsModule.h"

#include <QObject>

// The module's entry: the client of the desktop's secret service.
class SecretsPlugin final : public QObject, public SecretsModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZentrovaSecretsModule_iid)
    Q_INTERFACES(SecretsModule)

public:
    // Calls arrive through the virtual table of SecretsModule, so a changed signature or order
    // there means building application and module again together.
    [[nodiscard]] SecretServiceClient::Outcome probe(std::chrono::milliseconds timeout) override;
    [[nodiscard]] SecretServiceClient::Outcome store(const SecretServiceClient::Item& item,
                                                     const std::string& label,
                                                     const std::string& secret,
                                                     std::chrono::milliseconds timeout) override;
    [[nodiscard]] SecretServiceClient::Lookup lookup(const SecretServiceClient::Item& item,
                                                     std::chrono::milliseconds timeout) override;
    [[nodiscard]] SecretServiceClient::Outcome clear(const SecretServiceClient::Item& item,
                                                     std::chrono::milliseconds timeout) override;
};
