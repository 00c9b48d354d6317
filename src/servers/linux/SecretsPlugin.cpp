/*
 * Forwards each call of the module interface to the SecretServiceClient function of the same name
 * and returns its result unchanged. No state is kept here, so a locked or timed-out outcome
 * reaches the caller exactly as the client reported it.
 */
#include "SecretsPlugin.h"

SecretServiceClient::Outcome SecretsPlugin::probe(std::chrono::milliseconds timeout)
{
    // The qualifier is needed: a bare probe(timeout) would find this member first and recurse.
    return SecretServiceClient::probe(timeout);
}

SecretServiceClient::Outcome SecretsPlugin::store(const SecretServiceClient::Item& item,
                                                  const std::string& label,
                                                  const std::string& secret,
                                                  std::chrono::milliseconds timeout)
{
    return SecretServiceClient::store(item, label, secret, timeout);
}

SecretServiceClient::Lookup SecretsPlugin::lookup(const SecretServiceClient::Item& item,
                                                  std::chrono::milliseconds timeout)
{
    return SecretServiceClient::lookup(item, timeout);
}

SecretServiceClient::Outcome SecretsPlugin::clear(const SecretServiceClient::Item& item,
                                                  std::chrono::milliseconds timeout)
{
    return SecretServiceClient::clear(item, timeout);
}
