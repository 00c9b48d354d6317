#pragma once

#include "VpsServerConfig.h"

#include <QProcessEnvironment>
#include <QString>

// `zentrova --check-server TARGET`: the server form's connection test from a shell or a script.
namespace ServerCheck {

// The server a target names: an http:// or https:// address is an HTTP agent (with `token`, or
// ZENTROVA_TOKEN when no token is given); anything else is read like the form's paste field
// ("ssh -p 2222 admin@host", "root@host:22", …) and logs in with the password in
// ZENTROVA_PASSWORD when set, else with the key it names or ssh's own defaults (agent, keys).
// With an `instance`, the target is a Prometheus server, and the server is the one whose series
// carry that instance label.
[[nodiscard]] VpsServerConfig serverFor(const QString& target, const QString& token,
                                        const QProcessEnvironment& environment,
                                        const QString& instance = {});

// Runs the test in a running event loop (a host of the user's ssh configuration takes its user
// and port from there, unless the target names them), writes its message to standard error and, on
// success, the sample as JSON to standard output, then quits the application with 0 on success,
// else 1.
void start(const QString& target, const QString& token, const QString& instance = {});

} // namespace ServerCheck
