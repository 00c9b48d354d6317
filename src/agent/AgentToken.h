#pragma once

#include <string>
#include <string_view>
#include <vector>

// The shared secret a client must present.
namespace AgentToken {

struct Loaded {
    std::string token; // empty when loading failed
    std::string error; // why, for the start-up message
};

// Reads the token file: it must be a regular file that only its owner may read or write, and
// hold a non-empty token (surrounding white space and the final line break are dropped).
[[nodiscard]] Loaded load(const std::string& path);

// Compares in time that depends only on the expected token's length, never on where the
// candidate first differs.
[[nodiscard]] bool equalsInConstantTime(std::string_view expected, std::string_view candidate);

// True when any offered token equals the expected one. Every candidate is compared in full.
[[nodiscard]] bool accepts(std::string_view expected, const std::vector<std::string>& offered);

} // namespace AgentToken
