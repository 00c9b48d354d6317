#pragma once

#include <string_view>

// The agent installer as this build publishes it, carrying the agent built beside it, so that
// "zentrova --agent-installer | ssh root@server sh" needs no web host.
namespace AgentInstallerScript {

[[nodiscard]] std::string_view text();

} // namespace AgentInstallerScript
