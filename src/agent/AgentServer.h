#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AgentConfig {
    std::string address = "0.0.0.0";
    std::uint16_t port = 9123;
    std::string path = "/stats";
    std::string token;
};

// The agent's HTTP side: one thread, one poll() loop, a bounded number of short connections,
// each answered once and closed.
class AgentServer final {
public:
    static constexpr std::size_t maxConnections = 64;
    static constexpr std::size_t maxHeadBytes = 8 * 1024;
    static constexpr std::chrono::milliseconds readTimeout{5000};
    // After the reply: how long the rest of what the client sent is read and dropped, so that
    // closing does not reset the connection before the client has read the reply.
    static constexpr std::chrono::milliseconds lingerTimeout{2000};

    explicit AgentServer(AgentConfig config);
    ~AgentServer();
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;

    // Binds and listens; false with a reason when the address is unusable or taken.
    [[nodiscard]] bool listen(std::string& error);
    // "127.0.0.1:9123" or "[::1]:9123": the address actually bound.
    [[nodiscard]] std::string boundAddress() const;
    // Serves until stop becomes non-zero (a signal handler sets it; poll wakes up on EINTR).
    // False when poll() itself failed, with the reason in error.
    [[nodiscard]] bool run(const volatile std::sig_atomic_t& stop, std::string& error);

    // The whole reply to one complete request head.
    [[nodiscard]] static std::string replyTo(std::string_view head, const AgentConfig& config);

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { reading, writing, lingering };
    struct Connection {
        int fd = -1;
        Phase phase = Phase::reading;
        std::string input;
        std::string output;
        std::size_t written = 0;
        Clock::time_point deadline;
        std::uint64_t serial = 0; // order of acceptance
    };

    void acceptPending(Clock::time_point now);
    void evictOne();
    void onReadable(Connection& connection, Clock::time_point now);
    void onWritable(Connection& connection, Clock::time_point now);
    void startReply(Connection& connection, std::string reply, Clock::time_point now);
    static void closeConnection(Connection& connection);

    AgentConfig m_config;
    int m_listenFd = -1;
    std::vector<Connection> m_connections;
    std::uint64_t m_nextSerial = 0;
};
