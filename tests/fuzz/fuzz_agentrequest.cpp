// Whatever a client sends to the agent: finding the end of the head (all at once and in the
// pieces the agent reads), reading the head, and checking the offered tokens.
#include "AgentRequest.h"
#include "AgentToken.h"
#include "FuzzRequire.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The agent scans only the new bytes and the three before them; it must find the same end.
std::size_t headLengthInPieces(std::string_view data, std::size_t piece)
{
    std::string buffered;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t scanFrom = buffered.size() >= 3 ? buffered.size() - 3 : 0;
        buffered.append(data.substr(at, piece));
        const std::size_t found =
            AgentRequest::headLength(std::string_view(buffered).substr(scanFrom));
        if (found > 0)
            return scanFrom + found;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t length = AgentRequest::headLength(input);
    require(length <= size, "head longer than the input");
    if (length > 0) {
        const std::string_view end = input.substr(0, length);
        require(end.ends_with("\n\n") || end.ends_with("\n\r\n"), "head ends without a blank line");
    }
    const std::size_t piece = size > 0 ? 1 + data[0] % 7 : 1;
    require(headLengthInPieces(input, piece) == length, "pieces find another end");

    const AgentRequest::Request request =
        AgentRequest::parse(input.substr(0, length > 0 ? length : size));
    if (request.wellFormed) {
        require(!request.method.empty(), "no method");
        require(!request.path.empty() && request.path.front() == '/', "path without a slash");
        require(request.path.find_first_of(" ?#") == std::string::npos, "path keeps a separator");
    }

    // The constant-time check must agree with plain comparison.
    constexpr std::string_view expected = "0123456789abcdef";
    const bool plain = std::any_of(request.tokens.begin(), request.tokens.end(),
                                   [&](const std::string& token) { return token == expected; });
    require(AgentToken::accepts(expected, request.tokens) == plain, "token check disagrees");

    require(AgentRequest::percentDecoded(input).size() <= size, "decoding grew the text");
    return 0;
}
