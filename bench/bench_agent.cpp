// zentrova-agent on loopback: requests per second and the agent's CPU time per request, one
// client after another and four at once; its resident memory and CPU while nobody asks.
// Figures only; nothing is asserted.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Written to the file the agent is started with and sent by each request, so both sides hold the
// same value.
const std::string token = "5e0c7b1a9d3f4e2b8c6a0f1e3d5b7a9c";

// Reads until end of file instead of asking for the size, because files under /proc report a size
// of 0. A file that can't be opened gives an empty string, which the callers below treat as a
// missing figure.
std::string readFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// User plus system CPU time of a process, in seconds.
double cpuSeconds(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may contain spaces or a ')' itself, so the fields
    // are counted from the last one.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Fields after the command: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    // Skips ") ", which makes fields[0] field 3. Field n is then at index n - 3: utime (14) at 11
    // and stime (15) at 12.
    std::size_t at = close + 2;
    while (at < stat.size()) {
        // The last field has no space after it; min() turns npos into the end of the text, and the
        // next start lies past it, which ends the loop.
        const std::size_t end = std::min(stat.find(' ', at), stat.size());
        fields.push_back(stat.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 13)
        return 0;
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s. Differences
    // smaller than a tick don't show.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A number from /proc/<pid>/status, or -1 when the field or the process is missing. The newline in
// the search ties the name to the start of a line. The + 2 skips that newline and the colon, and
// atol() passes over the blanks and stops at the unit, so "VmRSS:    5120 kB" gives 5120.
long statusField(pid_t pid, const char* name)
{
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find(std::string("\n") + name + ":");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(name) + 2);
}

// One request on a new connection; true on a 200 answer.
bool request(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string head = "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: " + token +
                                 "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
        // A short send counts as a failed request; the rest is not sent later.
        if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size())) {
            std::string reply;
            char buffer[2048];
            ssize_t n = 0;
            // Reads until the agent closes the connection, so a request lasts as long as the whole
            // answer and relies on the agent hanging up after it.
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                reply.append(buffer, static_cast<std::size_t>(n));
            ok = reply.starts_with("HTTP/1.1 200 OK\r\n");
        }
    }
    // Reset instead of a normal close: tens of thousands of short connections would otherwise
    // leave as many sockets waiting out TIME_WAIT and run the loopback ports dry.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return ok;
}

struct Load {
    long requests = 0;
    long failures = 0;
    double seconds = 0;
    double agentCpu = 0;
};

// Keeps `clients` threads sending requests back to back for about `seconds`, and takes the agent's
// CPU time as the difference between two readings around them.
Load run(pid_t agent, int port, int clients, double seconds)
{
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    const double cpuBefore = cpuSeconds(agent);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            // The time is checked before a request, not during it, so the last ones may finish
            // after `end`.
            while (Clock::now() < end)
                (request(port) ? done : failed)++;
        });
    }
    // The threads use this function's locals by reference, so they have to finish before the
    // counters are read and before it returns.
    for (std::thread& thread : threads)
        thread.join();
    Load load;
    // The real elapsed time, including requests that ran past the deadline, so the rate isn't
    // overstated.
    load.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    load.requests = done;
    load.failures = failed;
    load.agentCpu = cpuSeconds(agent) - cpuBefore;
    return load;
}

// Rate and CPU per request are based on answered requests; failures are listed apart. 30000
// requests in 3 s with 1.5 s of agent CPU print as 10000 requests/s and 50 us/request.
void print(const char* what, const Load& load)
{
    std::printf("%-28s %8.0f requests/s   agent CPU %6.1f us/request   (%ld requests, %ld "
                "failed)\n",
                what, double(load.requests) / load.seconds,
                load.requests > 0 ? load.agentCpu / double(load.requests) * 1e6 : 0.0,
                load.requests, load.failures);
}

} // namespace

int main(int argc, char** argv)
{
    int idleSeconds = 60;
    double loadSeconds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0)
            idleSeconds = std::max(1, std::atoi(argv[i] + 15));
        // Twenty times the benchmark minimum, kept between 0.5 and 10 s: 0.1 gives 2 s, 0.01 is
        // raised to 0.5 s and 1 is cut to 10 s.
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0)
            loadSeconds = std::clamp(std::atof(argv[i] + 21) * 20, 0.5, 10.0);
    }
    std::signal(SIGPIPE, SIG_IGN);

    // mkdtemp() writes the final name over the X's, so this has to be a writable array.
    char dir[] = "/tmp/zentrova-bench-agent.XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    const std::string tokenFile = std::string(dir) + "/token";
    const int tokenFd = ::open(tokenFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (tokenFd < 0 || ::write(tokenFd, token.data(), token.size()) != ssize_t(token.size()))
        return 1;
    ::close(tokenFd);

    int out[2];
    // Close-on-exec drops both pipe ends in the agent; the copy that dup2() puts on its stdout
    // doesn't carry the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return 1;
    // Port 0 lets the kernel pick a free port, which the agent's first output line then tells. If
    // exec fails, the child exits and the pipe closes without a greeting.
    const pid_t agent = ::fork();
    if (agent == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(ZENTROVA_AGENT, ZENTROVA_AGENT, "--address", "127.0.0.1", "--port", "0",
                "--token-file", tokenFile.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string greeting;
    char c = 0;
    // Stops at the first newline, or at end of file if the agent ends early. The latter is seen
    // because the parent has closed its own write end.
    while (greeting.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
        greeting.push_back(c);
    const std::size_t colon = greeting.find("127.0.0.1:");
    const int port = colon == std::string::npos ? 0 : std::atoi(greeting.c_str() + colon + 10);
    if (port == 0) {
        std::fprintf(stderr, "the agent did not start: %s\n", greeting.c_str());
        return 1;
    }

    struct stat binary {};
    ::stat(ZENTROVA_AGENT, &binary);
    std::printf("zentrova-agent: %s, %.0f KiB on disk as built\n", ZENTROVA_AGENT,
                double(binary.st_size) / 1024);
    std::printf("idle RSS at start: %ld KiB\n", statusField(agent, "VmRSS"));
    print("one client at a time:", run(agent, port, 1, loadSeconds));
    print("four clients at once:", run(agent, port, 4, loadSeconds));
    std::printf("RSS after the load: %ld KiB (peak %ld KiB)\n", statusField(agent, "VmRSS"),
                statusField(agent, "VmHWM"));

    // The idle phase comes after the load, so both counters are read again here and just the
    // growth during the sleep is reported.
    const double cpuBefore = cpuSeconds(agent);
    const long switchesBefore = statusField(agent, "voluntary_ctxt_switches");
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleCpu = cpuSeconds(agent) - cpuBefore;
    // CPU as a share of the waiting time: 0.03 s over 60 s is 0.05 %. Voluntary context switches
    // stand for wake-ups, since a sleeping process gives up the CPU once each time it goes back to
    // waiting.
    std::printf("idle for %d s: CPU %.3f %% of one core, %ld wake-ups, RSS %ld KiB\n", idleSeconds,
                idleCpu / idleSeconds * 100,
                statusField(agent, "voluntary_ctxt_switches") - switchesBefore,
                statusField(agent, "VmRSS"));

    ::kill(agent, SIGTERM);
    ::waitpid(agent, nullptr, 0);
    ::unlink(tokenFile.c_str());
    ::rmdir(dir);
    return 0;
}
