/*
 * Polls the enabled servers other than the active one and keeps a status for each; the active one
 * is fetched elsewhere and reports through applyActiveResult. schedule picks due entries while
 * slots are free, pollGroup awaits their check, and apply records the outcome and sets the next
 * due time, after which schedule runs again. The generation number of an entry tells whether a
 * result that comes back still belongs to it. The figures at the top read percentages and load
 * from a sample and give nothing for unusable values.
 */
#include "FleetPoller.h"

#include "PromCollector.h"

#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace ServerFigures {

namespace {

// A given percentage wins over the computed one. Without it, 2048 used of 8192 gives 25. A total
// of zero gives no value instead of a division by zero, and 104 is cut to 100.
std::optional<double> percentOf(std::optional<double> given, double used, double total)
{
    double value = 0;
    if (given)
        value = *given;
    else if (total > 0)
        value = used / total * 100.0;
    else
        return std::nullopt;
    // Must precede the clamp, which would let a NaN through and turn infinity into 100.
    if (!std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, 0.0, 100.0);
}

} // namespace

std::optional<double> ramPercent(const VpsTelemetry& sample)
{
    if (!sample.ram)
        return std::nullopt;
    return percentOf(sample.ram->percent, sample.ram->used_mb, sample.ram->total_mb);
}

std::optional<double> diskPercent(const VpsTelemetry& sample)
{
    if (!sample.disk)
        return std::nullopt;
    return percentOf(sample.disk->percent, sample.disk->used_gb, sample.disk->total_gb);
}

std::optional<double> load1(const VpsTelemetry& sample)
{
    if (!sample.load || sample.load->isEmpty() || !std::isfinite(sample.load->constFirst()) ||
        sample.load->constFirst() < 0)
        return std::nullopt;
    return sample.load->constFirst();
}

} // namespace ServerFigures

namespace {

// The same server as far as polling goes: only the name may differ.
bool sameAddress(VpsServerConfig a, const VpsServerConfig& b)
{
    a.name = b.name;
    return a == b;
}

} // namespace

FleetPoller::FleetPoller(Check check, Options options, QObject* parent)
    : QObject(parent), m_check(std::move(check)), m_options(std::move(options))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FleetPoller::schedule);
}

// Steady time, so due times do not jump when the wall clock is set; the status itself carries wall
// time.
qint64 FleetPoller::now() const
{
    if (m_options.clockMs)
        return m_options.clockMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Doubles the wait for each failure in a row after the first, up to eight times. With an interval
// of 30 seconds, failures 1, 2, 3 and 4 give 30, 60, 120 and 240 seconds, and later ones stay at
// 240.
qint64 FleetPoller::delayAfter(int failuresInRow) const
{
    if (failuresInRow <= 1)
        return m_options.intervalMs;
    return m_options.intervalMs << std::min(failuresInRow - 1, 3);
}

int FleetPoller::groupSize(ServerConnectionType kind)
{
    switch (kind) {
    case ServerConnectionType::ssh:
    case ServerConnectionType::http:
    case ServerConnectionType::node:
        return 1;
    case ServerConnectionType::prometheus:
        return 100; // the query's instance pattern stays a few kilobytes long
    }
    return 1;
}

// Only servers with the same base address and the same key share a group; the newline keeps the
// two parts apart.
QString FleetPoller::groupKey(const VpsServerConfig& server)
{
    if (server.connectionType != ServerConnectionType::prometheus)
        return {};
    return PromCollector::baseUrl(server.urlString) + u'\n' + server.apiKey.trimmed();
}

bool FleetPoller::polledHere(const Entry& entry) const
{
    return m_watching && entry.server.isEnabled && entry.server.id != m_activeId;
}

const ServerStatus* FleetPoller::status(const QUuid& id) const
{
    const auto found = m_entries.constFind(id);
    return found == m_entries.constEnd() ? nullptr : &found->status;
}

// Also true for an empty list and while not watching, as no entry is then waited for.
bool FleetPoller::roundDone() const
{
    return std::all_of(m_entries.cbegin(), m_entries.cend(), [this](const Entry& entry) {
        return !polledHere(entry) || entry.status.state != ServerStatus::State::notPolled;
    });
}

// A poll in flight is not stopped; the new generation voids its result, while its slot in
// m_running stays taken until it ends.
void FleetPoller::resetEntry(Entry& entry)
{
    entry.status = ServerStatus{};
    entry.generation = ++m_generations;
    entry.running = false;
    entry.dueMs = now();
}

// Rebuilds the entries in list order. An entry whose server is unchanged but for its name keeps
// its status, due time and running poll; others start anew. Of records with the same id, the first
// counts.
void FleetPoller::setServers(const QList<VpsServerConfig>& servers, const QUuid& activeId)
{
    const qint64 start = now();
    QHash<QUuid, Entry> entries;
    QList<QUuid> order;
    QList<QUuid> added;
    for (const VpsServerConfig& server : servers) {
        if (entries.contains(server.id))
            continue;
        Entry entry;
        const auto old = m_entries.find(server.id);
        if (old != m_entries.end() && sameAddress(old->server, server) &&
            old->server.isEnabled == server.isEnabled) {
            entry = std::move(*old);
            entry.server = server;
        } else {
            // New, or reached another way now: what was known no longer holds.
            entry.server = server;
            resetEntry(entry);
            if (old != m_entries.end() || server.id != activeId)
                added.append(server.id);
        }
        order.append(server.id);
        entries.insert(server.id, std::move(entry));
    }
    // The first polls of new servers are spread over the interval, not made all at once.
    for (qsizetype i = 0; i < added.size(); ++i)
        entries[added[i]].dueMs = start + m_options.intervalMs * i / added.size();
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!entries.contains(it.key()))
            Q_EMIT statusChanged(it.key());
    }
    m_entries = std::move(entries);
    m_order = std::move(order);
    m_activeId = activeId;
    scheduleSoon();
}

// Forgets what was known of the servers when watching starts or stops, except for the active one,
// which applyActiveResult keeps up to date.
void FleetPoller::setWatching(bool watching)
{
    if (m_watching == watching)
        return;
    m_watching = watching;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it.key() == m_activeId)
            continue;
        const bool known = it->status.state != ServerStatus::State::notPolled;
        resetEntry(*it);
        if (known)
            Q_EMIT statusChanged(it.key());
    }
    if (watching) {
        // With four servers and an interval of 60 seconds the offsets are 0, 15, 30 and 45
        // seconds, so the polls do not start together.
        qsizetype i = 0;
        const qsizetype count = m_entries.size();
        for (const QUuid& id : std::as_const(m_order))
            m_entries[id].dueMs += m_options.intervalMs * i++ / std::max<qsizetype>(count, 1);
    }
    scheduleSoon();
}

// Brings forward only servers without any result; failing ones keep their longer wait. A due time
// already past is kept, so the longest waiting stays first.
void FleetPoller::pollAllNow()
{
    const qint64 current = now();
    for (Entry& entry : m_entries) {
        if (entry.status.state == ServerStatus::State::notPolled)
            entry.dueMs = std::min(entry.dueMs, current);
    }
    scheduleSoon();
}

void FleetPoller::setActiveRunning(int running)
{
    if (m_activeRunning == running)
        return;
    m_activeRunning = running;
    scheduleSoon();
}

void FleetPoller::applyActiveResult(const QUuid& id, const ConnectionTestResult& result)
{
    const auto found = m_entries.find(id);
    if (found == m_entries.end())
        return;
    // A poll of its own from before it became active is older than this one.
    found->generation = ++m_generations;
    // Cleared here because pollGroup skips an entry with a changed generation before it would
    // clear the mark.
    found->running = false;
    apply(*found, result);
}

void FleetPoller::apply(Entry& entry, const ConnectionTestResult& result)
{
    ServerStatus& status = entry.status;
    const QDateTime wall = QDateTime::currentDateTime();
    if (result.telemetry) {
        status.state = ServerStatus::State::online;
        status.sample = result.telemetry;
        status.failure.clear();
        status.lastSeen = wall;
        status.failingSince = QDateTime();
        status.failuresInRow = 0;
    } else {
        if (status.state != ServerStatus::State::failing)
            status.failingSince = wall;
        status.state = ServerStatus::State::failing;
        status.sample.reset();
        status.failure = result.message;
        ++status.failuresInRow;
    }
    entry.dueMs = now() + delayAfter(status.failuresInRow);
    Q_EMIT statusChanged(entry.server.id);
}

void FleetPoller::schedule()
{
    if (!m_watching) {
        m_timer.stop();
        return;
    }
    const qint64 current = now();
    // The earliest due server first; a group takes the due servers of the same kind after it.
    while (m_running + m_activeRunning < m_options.maxRunning) {
        Entry* next = nullptr;
        for (const QUuid& id : std::as_const(m_order)) {
            Entry& entry = m_entries[id];
            if (polledHere(entry) && !entry.running && entry.dueMs <= current &&
                (!next || entry.dueMs < next->dueMs))
                next = &entry;
        }
        if (!next)
            break;
        const ServerConnectionType kind = next->server.connectionType;
        const QString key = groupKey(next->server);
        QList<QUuid> group{next->server.id};
        // Marked before the search below, which would otherwise add the same server again.
        next->running = true;
        for (const QUuid& id : std::as_const(m_order)) {
            if (group.size() >= groupSize(kind))
                break;
            Entry& entry = m_entries[id];
            if (polledHere(entry) && !entry.running && entry.dueMs <= current &&
                entry.server.connectionType == kind && groupKey(entry.server) == key) {
                entry.running = true;
                group.append(id);
            }
        }
        // Raised before the call, since a QCoro task runs at once up to its first suspension and
        // pollGroup lowers the count at its end. One group takes one slot, however many servers it
        // holds.
        ++m_running;
        (void)pollGroup(kind, std::move(group));
    }
    // The timer is set for the nearest due time. One already past gives 0, and the cap of eight
    // intervals is the longest wait delayAfter returns.
    std::optional<qint64> wake;
    for (const Entry& entry : std::as_const(m_entries)) {
        if (polledHere(entry) && !entry.running)
            wake = std::min(wake.value_or(entry.dueMs), entry.dueMs);
    }
    // Nothing due, or no free slot: a finished poll calls this again.
    if (wake && m_running + m_activeRunning < m_options.maxRunning)
        m_timer.start(int(std::clamp<qint64>(*wake - current, 0, m_options.intervalMs * 8)));
    else
        m_timer.stop();
}

// The results must come in the order of the servers, because pollGroup matches them by index.
QCoro::Task<QList<ConnectionTestResult>> FleetPoller::checkGroup(ServerConnectionType kind,
                                                                 QList<VpsServerConfig> servers)
{
    QList<ConnectionTestResult> results;
    switch (kind) {
    case ServerConnectionType::prometheus:
        if (m_options.checkGroup) {
            QCoro::Task<QList<ConnectionTestResult>> all = m_options.checkGroup(servers);
            results = co_await std::move(all);
            break;
        }
        [[fallthrough]];
    case ServerConnectionType::ssh:
    case ServerConnectionType::http:
    case ServerConnectionType::node:
        // One server per call: the check reaches it through its own collector.
        for (VpsServerConfig& server : servers) {
            QCoro::Task<ConnectionTestResult> one = m_check(std::move(server));
            results.append(co_await std::move(one));
        }
        break;
    }
    co_return results;
}

QCoro::Task<> FleetPoller::pollGroup(ServerConnectionType kind, QList<QUuid> ids)
{
    QPointer<FleetPoller> self(this);
    // Servers and generations are copied before the wait, since m_entries may be replaced during
    // it.
    QList<VpsServerConfig> servers;
    QList<quint64> generations;
    for (const QUuid& id : std::as_const(ids)) {
        servers.append(m_entries[id].server);
        generations.append(m_entries[id].generation);
    }
    QCoro::Task<QList<ConnectionTestResult>> check = checkGroup(kind, servers);
    const QList<ConnectionTestResult> results = co_await std::move(check);
    if (!self)
        co_return;
    --m_running;
    for (qsizetype i = 0; i < ids.size() && i < results.size(); ++i) {
        const auto found = m_entries.find(ids[i]);
        // Deleted, changed, switched off or made active meanwhile: the result is not theirs.
        if (found == m_entries.end() || found->generation != generations[i])
            continue;
        // Cleared before polledHere is asked: a server made active meanwhile drops the result but
        // can be polled again later.
        found->running = false;
        if (!polledHere(*found))
            continue;
        apply(*found, results[i]);
        Q_EMIT polled(found->server, results[i].telemetry.has_value(), results[i].message);
    }
    // A slot is free now; servers held back by the limit have no timer set and depend on this
    // call.
    schedule();
}
