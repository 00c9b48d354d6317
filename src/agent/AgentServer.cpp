/*
 * Serves the stats reply over plain sockets from a single thread. After listen() has opened the
 * socket, run() waits in ppoll() and passes each connection through its phases: onReadable()
 * gathers the head, startReply() stores the answer from replyTo(), onWritable() sends it, and the
 * connection then lingers until the client closes or its deadline passes. Closing only marks a
 * connection with fd -1; the code that walks or owns the list removes the entry afterwards. That
 * keeps indexes and references valid while events are being handled.
 */
#include "AgentServer.h"

#include "AgentRequest.h"
#include "AgentStats.h"
#include "AgentToken.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// extraHeaders must be empty or end in "\r\n", since the next header is appended directly after
// it. An empty body still gets "Content-Length: 0", so the client knows that nothing follows.
std::string reply(std::string_view statusLine, std::string_view extraHeaders,
                  std::string_view body = {})
{
    std::string text;
    text.reserve(160 + body.size());
    text += "HTTP/1.1 ";
    text += statusLine;
    text += "\r\n";
    text += extraHeaders;
    if (!body.empty())
        text += "Content-Type: application/json\r\n";
    text += "Content-Length: ";
    text += std::to_string(body.size());
    text += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    text += body;
    return text;
}

const std::string& headTooLargeReply()
{
    static const std::string text = reply("431 Request Header Fields Too Large", {});
    return text;
}

} // namespace

AgentServer::AgentServer(AgentConfig config) : m_config(std::move(config)) {}

AgentServer::~AgentServer()
{
    for (Connection& connection : m_connections)
        closeConnection(connection);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool AgentServer::listen(std::string& error)
{
    // Zeroed so that the address fields not set below, such as the IPv6 scope, are 0.
    sockaddr_storage storage{};
    socklen_t length = 0;
    std::string address = m_config.address;
    // Accepts the bracketed form as well: "[::1]" becomes "::1", because inet_pton() takes no
    // brackets.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    // A colon cannot occur in a dotted IPv4 address, so it decides the family. Host names are not
    // resolved; inet_pton() refuses them.
    if (address.find(':') != std::string::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(m_config.port);
        if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) {
            error = "not an IPv6 address: " + m_config.address;
            return false;
        }
        length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(m_config.port);
        if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) {
            error = "not an IPv4 address: " + m_config.address;
            return false;
        }
        length = sizeof(sockaddr_in);
    }

    m_listenFd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a restarted agent bind its port again while connections of the previous run are still
    // in TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(m_listenFd, SOMAXCONN) != 0) {
        // The message is built before close(), which could overwrite errno.
        error = "cannot listen on " + m_config.address + " port " + std::to_string(m_config.port) +
                ": " + std::strerror(errno);
        ::close(m_listenFd);
        // Tells the destructor and boundAddress() that there is no socket; the closed number may
        // soon belong to another file.
        m_listenFd = -1;
        return false;
    }
    return true;
}

// Asks the kernel instead of the configuration, so with port 0 the result shows the port that was
// actually picked. Empty when there is no listening socket.
std::string AgentServer::boundAddress() const
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (m_listenFd < 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
}

// The checks run from the general to the specific and the first failure decides the reply. A wrong
// path gets 404 whatever token came with it, and the system figures are read only once a token has
// been accepted. The path must match exactly, without percent-decoding.
std::string AgentServer::replyTo(std::string_view head, const AgentConfig& config)
{
    const AgentRequest::Request request = AgentRequest::parse(head);
    if (!request.wellFormed)
        return reply("400 Bad Request", {});
    if (request.method != "GET")
        return reply("405 Method Not Allowed", "Allow: GET\r\n");
    if (request.path != config.path)
        return reply("404 Not Found", {});
    if (!AgentToken::accepts(config.token, request.tokens))
        return reply("401 Unauthorized", "WWW-Authenticate: Bearer\r\n");
    return reply("200 OK", {}, AgentStats::toJson(AgentStats::read()));
}

bool AgentServer::run(const volatile std::sig_atomic_t& stop, std::string& error)
{
    // SIGTERM and SIGINT are held back except while waiting: one that comes between the check
    // of `stop` and the wait then ends the wait at once (a plain poll() would sleep through it
    // until the next connection).
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stopping, &before);
    // Puts the caller's signal mask back on every way out of run(), including the poll failure. It
    // refers to `before`, which is declared earlier and so outlives it.
    struct Restore {
        const sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    // Built from the caller's mask with both signals removed, so they get through during the wait
    // even if the caller had blocked them.
    sigset_t waiting = before;
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);

    std::vector<pollfd> polled;
    while (stop == 0) {
        polled.clear();
        // The listening socket takes slot 0, so connection i is found at polled[i + 1] below.
        polled.push_back({m_listenFd, POLLIN, 0});
        Clock::time_point earliest = Clock::time_point::max();
        for (const Connection& connection : m_connections) {
            const short events = connection.phase == Phase::writing ? POLLOUT : POLLIN;
            polled.push_back({connection.fd, events, 0});
            earliest = std::min(earliest, connection.deadline);
        }
        // Without connections there is nothing to time: sleep until one arrives.
        timespec timeout{};
        const timespec* wait = nullptr;
        if (earliest != Clock::time_point::max()) {
            // A deadline already past gives zero, as ppoll() rejects a negative timeout. With 1.5
            // s left, the split below yields tv_sec 1 and tv_nsec 500000000.
            const auto left = std::max(std::chrono::nanoseconds::zero(),
                                       std::chrono::nanoseconds(earliest - Clock::now()));
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            timeout.tv_sec = static_cast<time_t>(seconds.count());
            timeout.tv_nsec = static_cast<long>((left - seconds).count());
            wait = &timeout;
        }
        const int ready = ::ppoll(polled.data(), polled.size(), wait, &waiting);
        // EINTR is no failure: the pass goes on without events and the loop condition then looks
        // at `stop`.
        if (ready < 0 && errno != EINTR) {
            error = std::string("poll failed: ") + std::strerror(errno);
            return false;
        }
        const Clock::time_point now = Clock::now();

        // Nothing may be added to or erased from m_connections in this loop, or the indexes would
        // no longer match those in polled.
        for (std::size_t i = 0; i < m_connections.size(); ++i) {
            Connection& connection = m_connections[i];
            // When ppoll() timed out or was interrupted there are no events to use, but the
            // deadlines below still have to be checked.
            const short revents = ready > 0 ? polled[i + 1].revents : 0;
            if (connection.phase == Phase::writing && (revents & (POLLERR | POLLHUP)) != 0)
                closeConnection(connection);
            else if (connection.phase == Phase::writing && (revents & POLLOUT) != 0)
                onWritable(connection, now);
            else if (connection.phase != Phase::writing && revents != 0)
                onReadable(connection, now);
            // Tested after the handlers, which may have closed the connection or given it a later
            // deadline by entering a new phase.
            if (connection.fd >= 0 && now >= connection.deadline)
                closeConnection(connection);
        }
        std::erase_if(m_connections, [](const Connection& c) { return c.fd < 0; });

        // New connections come last because accepting can evict and append entries, which would
        // upset the pairing with polled above.
        if (ready > 0 && (polled[0].revents & POLLIN) != 0)
            acceptPending(now);
    }
    return true;
}

void AgentServer::acceptPending(Clock::time_point now)
{
    // A bounded batch per wake-up, so a flood of connections cannot keep the loop from
    // serving the ones it already holds.
    for (std::size_t batch = 0; batch < maxConnections; ++batch) {
        // The flags are given again because on Linux an accepted socket does not inherit
        // O_NONBLOCK from the listening one.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN, or a transient error such as ECONNABORTED: poll again
        // Eviction comes before the append, so the list never exceeds maxConnections and the
        // newcomer cannot be its own victim.
        if (m_connections.size() >= maxConnections)
            evictOne();
        Connection connection;
        connection.fd = fd;
        // This deadline covers the whole head. Arriving bytes do not extend it, so a client
        // sending one byte at a time is still cut off after readTimeout.
        connection.deadline = now + readTimeout;
        connection.serial = m_nextSerial++;
        m_connections.push_back(std::move(connection));
        // A real client has usually sent its request already; answer it without another poll.
        onReadable(m_connections.back(), now);
        // onReadable() may have closed the connection at once. It is still the last entry, so it
        // can be popped here.
        if (m_connections.back().fd < 0)
            m_connections.pop_back();
    }
}

void AgentServer::evictOne()
{
    // When every slot is taken the connection that has waited longest gives way: first one that
    // was already answered, else the oldest one that still has not sent a whole request. A newly
    // arrived client is therefore never starved by many idle ones, which only ever wait for
    // their own time-out or the next arrival.
    auto oldestIn = [this](Phase phase) {
        // Picks the lowest serial, meaning the earliest accepted, or end() when no connection is
        // in that phase.
        auto best = m_connections.end();
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->phase == phase && (best == m_connections.end() || it->serial < best->serial))
                best = it;
        }
        return best;
    };
    auto victim = oldestIn(Phase::lingering);
    if (victim == m_connections.end())
        victim = oldestIn(Phase::reading);
    // Cutting off a reply in progress is the last resort, reached only when every connection is
    // writing.
    if (victim == m_connections.end())
        victim = oldestIn(Phase::writing);
    if (victim == m_connections.end())
        return;
    closeConnection(*victim);
    m_connections.erase(victim);
}

// Reads until the socket is drained, the head is complete or too long, or the client is gone. In
// the lingering phase the same loop merely discards data. An incomplete head stays in
// connection.input for the next call.
void AgentServer::onReadable(Connection& connection, Clock::time_point now)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // The client closed (or reset) its side: nothing more will come.
            closeConnection(connection);
            return;
        }
        if (connection.phase == Phase::lingering)
            continue; // read and dropped

        // The end of a head is at most three bytes, "\n\r\n", so rescanning the last three old
        // bytes finds one split across two reads without searching the whole input again. With 100
        // bytes held, the scan starts at 97, and a result of 5 means a head of 102 bytes.
        const std::size_t scanFrom = connection.input.size() >= 3 ? connection.input.size() - 3 : 0;
        // One byte beyond the limit is kept, enough to tell a full buffer from an oversized head.
        // While reading goes on the input holds at most maxHeadBytes, so room is at least 1 and
        // the subtraction cannot wrap.
        const std::size_t room = maxHeadBytes + 1 - connection.input.size();
        connection.input.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        const std::size_t found =
            AgentRequest::headLength(std::string_view(connection.input).substr(scanFrom));
        if (found > 0 && scanFrom + found <= maxHeadBytes) {
            startReply(
                connection,
                replyTo(std::string_view(connection.input).substr(0, scanFrom + found), m_config),
                now);
            return;
        }
        if (connection.input.size() > maxHeadBytes) {
            startReply(connection, headTooLargeReply(), now);
            return;
        }
    }
}

// Frees the input, which no longer matters once the reply exists; text is a string of its own and
// does not point into it. The reply gets a fresh readTimeout, and sending is tried at once because
// it usually fits into the socket buffer.
void AgentServer::startReply(Connection& connection, std::string text, Clock::time_point now)
{
    connection.input.clear();
    connection.input.shrink_to_fit();
    connection.output = std::move(text);
    connection.written = 0;
    connection.phase = Phase::writing;
    connection.deadline = now + readTimeout;
    onWritable(connection, now);
}

// Sends from where the last call stopped. When the socket buffer is full it returns with `written`
// kept, and run() calls again on POLLOUT.
void AgentServer::onWritable(Connection& connection, Clock::time_point now)
{
    while (connection.written < connection.output.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would by default end the process.
        const ssize_t n =
            ::send(connection.fd, connection.output.data() + connection.written,
                   connection.output.size() - connection.written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0) {
            closeConnection(connection);
            return;
        }
        connection.written += static_cast<std::size_t>(n);
    }
    // Everything is handed to the kernel. Closing just the sending side tells the client that the
    // reply is complete, while the receiving side stays open for the lingering phase.
    connection.output.clear();
    connection.output.shrink_to_fit();
    ::shutdown(connection.fd, SHUT_WR);
    connection.phase = Phase::lingering;
    connection.deadline = now + lingerTimeout;
}

// Can be called twice: the second call finds -1 and does nothing. The entry itself stays in the
// list until the caller removes it.
void AgentServer::closeConnection(Connection& connection)
{
    if (connection.fd >= 0)
        ::close(connection.fd);
    connection.fd = -1;
}
