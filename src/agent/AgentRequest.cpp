/*
 * Turns the raw bytes of an HTTP request head into a Request value. A caller first asks
 * headLength() whether the blank line has arrived, then hands exactly those bytes to parse(),
 * which takes the request line, then the headers, then the query. The helpers pass string_views
 * into the caller's buffer, and text is copied only when it is stored in the Request. A head that
 * breaks a rule comes back with wellFormed still false, and its other fields may then be partly
 * filled.
 */
#include "AgentRequest.h"

namespace AgentRequest {

namespace {

constexpr std::string_view blanks = " \t";

// The result is a view into text, empty when text holds nothing but blanks.
std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool isTokenChar(char c)
{
    // The characters HTTP allows in a method or a header name.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty text is no token. Blanks are refused too, so a header written "Host : x" fails here.
bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool hasControlCharacters(std::string_view text)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits off the next line; accepts a bare "\n" as well as "\r\n".
std::string_view nextLine(std::string_view& rest)
{
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a newline the whole remainder is the line and rest becomes empty, which ends the
    // caller's loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Names are compared as sent, case included, and only values are decoded: "key=a%20b&x=1&token=c"
// adds "a b" and "c". A pair without "=" is skipped, while "key=" adds an empty token.
void collectQueryTokens(std::string_view query, std::vector<std::string>& tokens)
{
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view name = pair.substr(0, eq);
        if (name == "key" || name == "token")
            tokens.push_back(percentDecoded(pair.substr(eq + 1)));
    }
}

bool parseRequestLine(std::string_view line, Request& request)
{
    const std::size_t firstSpace = line.find(' ');
    // Searching from both ends leaves any extra space inside the target, where the check below
    // refuses it.
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return false;
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!isToken(method) || target.empty() || target.front() != '/' ||
        target.find(' ') != std::string_view::npos || hasControlCharacters(target))
        return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;

    request.method = method;
    // The fragment goes first, so a "?" behind "#" starts no query: "/a#b?c" gives the path "/a"
    // and an empty query.
    const std::string_view withoutFragment = target.substr(0, target.find('#'));
    const std::size_t question = withoutFragment.find('?');
    request.path = withoutFragment.substr(0, question);
    if (question != std::string_view::npos)
        request.query = withoutFragment.substr(question + 1);
    return true;
}

} // namespace

std::size_t headLength(std::string_view buffered)
{
    // A head ends at a newline followed by "\n" or "\r\n". In "GET / HTTP/1.1\r\n\r\n" the first
    // newline is at 15, the test for "\r\n" matches, and the length is 18.
    for (std::size_t i = buffered.find('\n'); i != std::string_view::npos;
         i = buffered.find('\n', i + 1)) {
        if (i + 1 < buffered.size() && buffered[i + 1] == '\n')
            return i + 2;
        if (i + 2 < buffered.size() && buffered[i + 1] == '\r' && buffered[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must lie inside text, so a "%" or "%4" at the very end is copied
        // literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

Request parse(std::string_view head)
{
    Request request;
    std::string_view rest = head;
    if (!parseRequestLine(nextLine(rest), request))
        return request;

    // Collected apart from the request, so a bad header further down leaves request.tokens empty.
    std::vector<std::string> headerTokens;
    while (!rest.empty()) {
        const std::string_view line = nextLine(rest);
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return request; // also refuses folded continuation lines
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "authorization")) {
            constexpr std::string_view scheme = "bearer ";
            // The value is already trimmed, so a bare "Bearer" is shorter than the scheme with its
            // space and adds no token.
            if (value.size() > scheme.size() &&
                equalsIgnoringCase(value.substr(0, scheme.size()), scheme))
                headerTokens.emplace_back(trimmed(value.substr(scheme.size())));
        } else if (equalsIgnoringCase(name, "x-api-key")) {
            headerTokens.emplace_back(value);
        }
    }
    request.tokens = std::move(headerTokens);
    // Runs after the header tokens are moved in, which puts query tokens last.
    collectQueryTokens(request.query, request.tokens);
    request.wellFormed = true;
    return request;
}

} // namespace AgentRequest
