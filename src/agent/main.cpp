// zentrova-agent: answers one HTTP GET with this server's memory, load, disk and uptime as JSON.
#include "AgentServer.h"
#include "AgentStats.h"
#include "AgentToken.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* defaultTokenFile = "/etc/zentrova-agent/token";

// Written by the signal handler and read by the server loop, hence the volatile sig_atomic_t,
// which a handler may store to.
volatile std::sig_atomic_t stopRequested = 0;

// Sets the flag and nothing more, because printing or freeing memory is not allowed inside a
// signal handler. main() hands the flag to server.run().
void requestStop(int)
{
    stopRequested = 1;
}

void printHelp()
{
    std::printf(
        "Usage: zentrova-agent [options]\n"
        "Answers GET requests at one path with this server's memory, load, disk and uptime\n"
        "as JSON, for the Zentrova desktop app.\n"
        "\n"
        "  --address ADDR     address to listen on (default 0.0.0.0; IPv6 such as ::)\n"
        "  --port N           port to listen on (default 9123; 0 picks a free one)\n"
        "  --path PATH        the path that answers (default /stats)\n"
        "  --token-file FILE  the file holding the token; only its owner may read it\n"
        "                     (default: $CREDENTIALS_DIRECTORY/token when systemd passes the\n"
        "                     token as a credential, else %s)\n"
        "  --once             print the JSON document once and exit (no token needed)\n"
        "  --help             show this text\n"
        "  --version          show the version\n"
        "\n"
        "Clients show the token as \"Authorization: Bearer TOKEN\", as \"X-API-Key: TOKEN\", or\n"
        "as the query parameter key=TOKEN or token=TOKEN; any other request gets 401.\n"
        "Only GET is answered; each connection gets one reply and is closed. At most 64\n"
        "connections are held, and a request head must arrive whole, within 8 KiB, in 5 s.\n"
        "\n"
        "The agent speaks plain HTTP: it has no TLS of its own. Across an untrusted network,\n"
        "put it behind a reverse proxy that terminates TLS (and bind it to 127.0.0.1), or\n"
        "admit only your own address in the firewall.\n",
        defaultTokenFile);
}

// Prints the message and returns the exit status for a bad command line, 2, which keeps it apart
// from the 1 used for start-up and run failures.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "zentrova-agent: %s (see --help)\n", message.c_str());
    return 2;
}

// Accepts plain decimal digits from 0 to 65535. Empty text, a sign or leading space makes
// from_chars fail, "80x" leaves end short of the text's end, and 65536 is stopped by the range
// test before the cast could wrap it to 0.
std::optional<std::uint16_t> portNumber(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

int main(int argc, char** argv)
{
    AgentConfig config;
    std::string tokenFile;
    bool once = false;

    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        std::string_view value;
        // Both spellings, "--port 80" and "--port=80", are recognised here and brought to one
        // form, so the chain below compares bare option names.
        const bool takesValue =
            argument == "--address" || argument == "--port" || argument == "--path" ||
            argument == "--token-file" || argument.starts_with("--address=") ||
            argument.starts_with("--port=") || argument.starts_with("--path=") ||
            argument.starts_with("--token-file=");
        if (takesValue) {
            // Splits at the first '=', so "--path=/a=b" gives the value "/a=b".
            if (const std::size_t eq = argument.find('='); eq != std::string_view::npos) {
                value = argument.substr(eq + 1);
                argument = argument.substr(0, eq);
            } else if (i + 1 < argc) {
                // Takes the next argument whatever it looks like and steps past it: "--port
                // --once" tries "--once" as the port and fails.
                value = argv[++i];
            } else {
                return usageError(std::string(argument) + " needs a value");
            }
        }
        // Help and version act at once, so options after them are not examined, while an error
        // before them has already ended the program.
        if (argument == "--help" || argument == "-h") {
            printHelp();
            return 0;
        }
        if (argument == "--version") {
            std::printf("zentrova-agent %s\n", ZENTROVA_VERSION);
            return 0;
        }
        // Only noted here, so the rest of the command line is still checked before the document is
        // printed.
        if (argument == "--once") {
            once = true;
        } else if (argument == "--address") {
            config.address = value;
        } else if (argument == "--port") {
            const auto port = portNumber(value);
            if (!port)
                return usageError("not a port number: " + std::string(value));
            config.port = *port;
        } else if (argument == "--path") {
            // The empty test comes first because front() on an empty view is undefined.
            if (value.empty() || value.front() != '/')
                return usageError("the path must start with /");
            config.path = value;
        } else if (argument == "--token-file") {
            tokenFile = value;
        } else {
            // Stray words end up here too, as does "--once=1", since that option takes no value.
            return usageError("unknown option " + std::string(argument));
        }
    }

    // Runs before the token is looked up, so it works without a token file and opens no port.
    if (once) {
        std::printf("%s\n", AgentStats::toJson(AgentStats::read()).c_str());
        return 0;
    }

    // An explicit --token-file wins; an empty value counts as not given. Next comes systemd's
    // credentials directory, if set and not empty, then the built-in path.
    if (tokenFile.empty()) {
        const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
        tokenFile = credentials && *credentials ? std::string(credentials) + "/token"
                                                : std::string(defaultTokenFile);
    }
    AgentToken::Loaded loaded = AgentToken::load(tokenFile);
    // An empty token is how load() signals failure, with the reason in error.
    if (loaded.token.empty()) {
        std::fprintf(stderr, "zentrova-agent: %s; not starting without a token\n",
                     loaded.error.c_str());
        return 1;
    }
    config.token = std::move(loaded.token);

    // The handlers are in place before the server listens, so a stop request during start-up is
    // recorded in the flag instead of killing the process.
    struct sigaction stop {};
    stop.sa_handler = requestStop; // no SA_RESTART: poll() returns and the loop ends
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    // Without this, writing to a connection the client has closed would end the process; ignored,
    // the write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    AgentServer server(config);
    std::string error;
    if (!server.listen(error)) {
        std::fprintf(stderr, "zentrova-agent: %s\n", error.c_str());
        return 1;
    }
    std::printf("zentrova-agent listening on %s, path %s\n", server.boundAddress().c_str(),
                config.path.c_str());
    // Standard output is fully buffered when it goes to a pipe or file, so without the flush this
    // line could stay unseen while the server runs.
    std::fflush(stdout);
    if (!server.run(stopRequested, error)) {
        std::fprintf(stderr, "zentrova-agent: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
