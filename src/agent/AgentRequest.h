#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The agent's reading of one HTTP request head. Pure: bytes in, a value out.
namespace AgentRequest {

struct Request {
    bool wellFormed = false;
    std::string method;
    std::string path;  // the target up to "?", as sent
    std::string query; // after "?", without the fragment
    // Every token the client offered: "Authorization: Bearer", "X-API-Key", and the "key" and
    // "token" query parameters (percent-decoded), in that order of appearance.
    std::vector<std::string> tokens;
};

// Length of the head (request line and headers, including the blank line that ends it) at the
// start of buffered, or 0 while the blank line has not arrived yet.
[[nodiscard]] std::size_t headLength(std::string_view buffered);

// Reads a complete head as found by headLength().
[[nodiscard]] Request parse(std::string_view head);

// Decodes %XX escapes; a malformed escape is kept as it is.
[[nodiscard]] std::string percentDecoded(std::string_view text);

} // namespace AgentRequest
