#pragma once

#include "RemoteTelemetry.h"
#include "VpsServerConfig.h"
#include "VpsTelemetry.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

// What is known of one server: its latest sample only (no history is kept), or why its last
// poll failed.
struct ServerStatus {
    enum class State { notPolled, online, failing };
    State state = State::notPolled;
    std::optional<VpsTelemetry> sample; // the latest answer; none while failing
    QString failure;                    // the last failed poll's sentence
    QDateTime lastSeen;                 // the last answer (invalid: never answered)
    QDateTime failingSince;             // the first failure of the run
    int failuresInRow = 0;
};

namespace ServerFigures {

// The sample's figures as percentages and the 1-minute load; none when missing or not a
// number a person could read.
[[nodiscard]] std::optional<double> ramPercent(const VpsTelemetry& sample);
[[nodiscard]] std::optional<double> diskPercent(const VpsTelemetry& sample);
[[nodiscard]] std::optional<double> load1(const VpsTelemetry& sample);

} // namespace ServerFigures

// Polls every enabled server of the list except the active one (which the store polls on its
// own and whose results it hands over here): each one once per interval, the first round spread
// over the interval, at most a few polls at a time, a failing server less and less often.
class FleetPoller final : public QObject {
    Q_OBJECT
public:
    // One poll: a sample or the sentence that says what failed.
    using Check = std::function<QCoro::Task<ConnectionTestResult>(VpsServerConfig)>;
    // One poll of a group of servers that one source answers for (see groupSize): a result per
    // server, in order.
    using CheckGroup =
        std::function<QCoro::Task<QList<ConnectionTestResult>>(QList<VpsServerConfig>)>;
    struct Options {
        qint64 intervalMs = 25000;
        int maxRunning = 2;              // the active server's own polls count too
        std::function<qint64()> clockMs; // monotonic; empty: a steady clock
        CheckGroup checkGroup;           // empty: every server is checked on its own
    };

    FleetPoller(Check check, Options options, QObject* parent = nullptr);

    // The list as it stands now. Servers that left it are dropped at once (a poll of theirs
    // still running is ignored when it ends); a server whose address changed starts afresh.
    void setServers(const QList<VpsServerConfig>& servers, const QUuid& activeId);
    // Off: only the active server is known; the others go back to not polled.
    void setWatching(bool watching);
    [[nodiscard]] bool watching() const { return m_watching; }
    // Every watched server is due now, the first round not spread (a one-off print).
    void pollAllNow();
    // The active server's polls under way, which take their share of the running limit.
    void setActiveRunning(int running);
    // The active server's own result, kept as its status (it is never polled twice).
    void applyActiveResult(const QUuid& id, const ConnectionTestResult& result);

    // Null for a server not in the list.
    [[nodiscard]] const ServerStatus* status(const QUuid& id) const;
    [[nodiscard]] int running() const { return m_running; }
    [[nodiscard]] int activeRunning() const { return m_activeRunning; }
    // Every watched server has been polled (answered or failed) at least once.
    [[nodiscard]] bool roundDone() const;
    // The wait before the next poll after `failuresInRow` failures: the interval, then twice,
    // four and eight times it.
    [[nodiscard]] qint64 delayAfter(int failuresInRow) const;

    // How many servers of a kind one call polls: one, but for servers read through a Prometheus
    // server, which answers for many at once.
    [[nodiscard]] static int groupSize(ServerConnectionType kind);
    // Servers that may share a call: those of one Prometheus server with the same token. Empty
    // for kinds polled one by one.
    [[nodiscard]] static QString groupKey(const VpsServerConfig& server);

Q_SIGNALS:
    void statusChanged(const QUuid& id);
    // A watched server (not the active one) was polled: the alerts follow it.
    void polled(const VpsServerConfig& server, bool answered, const QString& failure);

private:
    struct Entry {
        VpsServerConfig server;
        ServerStatus status;
        qint64 dueMs = 0;
        quint64 generation = 0; // a poll applies only while its entry keeps this number
        bool running = false;
    };

    [[nodiscard]] qint64 now() const;
    [[nodiscard]] bool polledHere(const Entry& entry) const;
    void apply(Entry& entry, const ConnectionTestResult& result);
    void resetEntry(Entry& entry);
    void schedule();
    // Later, from the event loop: whoever changed the list finishes first (the active server's
    // own poll goes out before the others').
    void scheduleSoon() { m_timer.start(0); }
    QCoro::Task<> pollGroup(ServerConnectionType kind, QList<QUuid> ids);
    [[nodiscard]] QCoro::Task<QList<ConnectionTestResult>>
    checkGroup(ServerConnectionType kind, QList<VpsServerConfig> servers);

    Check m_check;
    Options m_options;
    QList<QUuid> m_order;
    QHash<QUuid, Entry> m_entries;
    QUuid m_activeId;
    bool m_watching = true;
    int m_running = 0;
    int m_activeRunning = 0;
    quint64 m_generations = 0;
    QTimer m_timer;
};
