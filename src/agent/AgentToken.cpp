/*
 * Reads the agent's secret from a file and checks the tokens that clients offer against it. load()
 * opens the file, checks its type and mode, reads it with a size cap and hands back either a token
 * or an error text. accepts() passes each offered token to equalsInConstantTime(), so neither a
 * match nor a mismatch shortens the work. An empty expected token matches nothing.
 */
#include "AgentToken.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AgentToken {

namespace {

constexpr std::size_t maxTokenFileSize = 4096;

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    // The check above guarantees a non-blank character, so the second search cannot fail. For "
    // abc\n", first is 1 and last is 3, giving length 3.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

Loaded load(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {{}, "cannot open the token file " + path + ": " + std::strerror(errno)};
    struct stat info {};
    // fstat() works on the open descriptor, so the file checked is the file read, even if the path
    // is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {{}, "the token file " + path + " is not a regular file"};
    }
    // Any group or other bit is refused: 0640 leaves 040 and fails, while 0600 and 0400 leave 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return {{}, "the token file " + path + " may be read by others: chmod 600 it"};
    }
    std::string content;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
        // The cap counts white space too. Exactly 4096 bytes pass; one more ends the loop and is
        // reported below.
        if (content.size() > maxTokenFileSize)
            break;
    }
    ::close(fd);
    if (content.size() > maxTokenFileSize)
        return {{}, "the token file " + path + " is too large for a token"};
    const std::string_view token = trimmed(content);
    if (token.empty())
        return {{}, "the token file " + path + " is empty"};
    // The view points into the local content, so the token has to be copied out.
    return {std::string(token), {}};
}

bool equalsInConstantTime(std::string_view expected, std::string_view candidate)
{
    // Walks the expected token in full whatever the candidate holds; the length difference is
    // folded into the same accumulator instead of returning early.
    unsigned difference = expected.size() == candidate.size() ? 0U : 1U;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto want = static_cast<unsigned char>(expected[i]);
        // A candidate that is too short is compared as zero bytes. One that is too long, such as
        // "abcd" against "abc", differs through the length flag alone.
        const auto got = i < candidate.size() ? static_cast<unsigned char>(candidate[i]) : 0U;
        difference |= want ^ got;
    }
    // Keeps the compiler from turning the loop into an early exit.
    volatile unsigned result = difference;
    return result == 0 && !expected.empty();
}

bool accepts(std::string_view expected, const std::vector<std::string>& offered)
{
    bool accepted = false;
    // The comparison stands left of ||, so it still runs after an earlier match; swapping the
    // operands would skip it.
    for (const std::string& candidate : offered)
        accepted = equalsInConstantTime(expected, candidate) || accepted;
    return accepted;
}

} // namespace AgentToken
