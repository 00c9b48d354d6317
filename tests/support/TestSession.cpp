// Runs one test command as the head of its own little session and ends, when the command is
// done, every process it left behind: daemons a private bus activated, programs that
// detached themselves (a new session, a double fork), children nobody waited for. They would
// otherwise outlive the test, hold its output pipe open and keep CTest waiting.
//
// It becomes the child subreaper of everything below it, so an orphan is handed to it rather
// than to init: whatever still runs below it once the command ended is what the test left.
// Exit status: the command's (128 + the signal when it was killed by one).
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <map>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t g_child = 0;

// CTest or a user ending the run ends the command first; what it leaves is ended after.
void forward(int signal)
{
    if (g_child > 0)
        ::kill(g_child, signal);
}

// Every process below `self`, found by walking the parent links in /proc.
std::set<pid_t> descendantsOf(pid_t self)
{
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
            FILE* file = std::fopen(path.c_str(), "re");
            if (!file)
                continue;
            std::array<char, 1024> buffer{};
            const size_t read = std::fread(buffer.data(), 1, buffer.size() - 1, file);
            std::fclose(file);
            const std::string stat(buffer.data(), read);
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const size_t close = stat.rfind(')');
            if (close == std::string::npos || close + 4 >= stat.size())
                continue;
            const long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
            children.emplace(pid_t(parent), pid_t(pid));
        }
        ::closedir(proc);
    }
    std::set<pid_t> found;
    std::vector<pid_t> queue{self};
    while (!queue.empty()) {
        const pid_t parent = queue.back();
        queue.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            if (found.insert(it->second).second)
                queue.push_back(it->second);
        }
    }
    return found;
}

void reapAll()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

void pause(long milliseconds)
{
    const timespec step{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
    ::nanosleep(&step, nullptr);
}

// TERM to everything left, a moment to go, then KILL; until nothing is left below us.
void endLeftovers()
{
    const pid_t self = ::getpid();
    bool reported = false;
    for (int round = 0; round < 20; ++round) {
        reapAll();
        std::set<pid_t> left = descendantsOf(self);
        if (left.empty())
            return;
        if (!reported) {
            std::fprintf(stderr, "test session: ending what the test left behind:");
            for (const pid_t pid : left) {
                std::array<char, 64> name{};
                const std::string path = "/proc/" + std::to_string(pid) + "/comm";
                if (FILE* comm = std::fopen(path.c_str(), "re")) {
                    if (!std::fgets(name.data(), int(name.size()), comm))
                        name[0] = '\0';
                    std::fclose(comm);
                }
                std::string text(name.data());
                if (!text.empty() && text.back() == '\n')
                    text.pop_back();
                std::fprintf(stderr, " %d (%s)", int(pid), text.c_str());
            }
            std::fputc('\n', stderr);
            reported = true;
        }
        const int signal = round == 0 ? SIGTERM : SIGKILL;
        for (const pid_t pid : left)
            ::kill(pid, signal);
        for (int i = 0; i < (round == 0 ? 40 : 10); ++i) {
            pause(25);
            reapAll();
            if (descendantsOf(self).empty())
                return;
        }
    }
    std::fprintf(stderr, "test session: processes still left behind\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        std::perror("test session: no child subreaper, orphans go to init");

    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("test session: fork");
        return 2;
    }
    if (child == 0) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::signal(signal, SIG_DFL);
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }
    g_child = child;

    int status = 0;
    for (;;) {
        // Orphans handed to us are reaped as they end; the command's end is what we wait for.
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR) {
            status = 0;
            break;
        }
    }
    g_child = 0;
    endLeftovers();
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}
