#pragma once

#include "SecretServiceClient.h"

#include <QtPlugin>
#include <chrono>
#include <string>

// What the secret store asks of the secrets module: the client of the desktop's secret service.
// It links libsecret and the GLib libraries under it, which the app does not; the store loads
// it at its first use, so a run that never reads a secret never maps them.
class SecretsModule {
public:
    virtual ~SecretsModule() = default;

    [[nodiscard]] virtual SecretServiceClient::Outcome probe(std::chrono::milliseconds timeout) = 0;
    [[nodiscard]] virtual SecretServiceClient::Outcome store(const SecretServiceClient::Item& item,
                                                             const std::string& label,
                                                             const std::string& secret,
                                                             std::chrono::milliseconds timeout) = 0;
    [[nodiscard]] virtual SecretServiceClient::Lookup lookup(const SecretServiceClient::Item& item,
                                                             std::chrono::milliseconds timeout) = 0;
    [[nodiscard]] virtual SecretServiceClient::Outcome clear(const SecretServiceClient::Item& item,
                                                             std::chrono::milliseconds timeout) = 0;
};

#define ZentrovaSecretsModule_iid "com.larkwell.Zentrova.SecretsModule/1"
Q_DECLARE_INTERFACE(SecretsModule, ZentrovaSecretsModule_iid)
