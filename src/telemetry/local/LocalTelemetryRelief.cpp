#include "LocalTelemetry.h"

#include "MemoryRelief.h"
#include "linux/CacheFlush.h"
#include "linux/CgroupMemory.h"
#include "linux/MemoryReader.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr double bytesPerMB = 1024.0 * 1024.0;

std::optional<MemoryRelief::PressureFigures> pressureFigures(const char* root)
{
    const std::optional<MemoryReader::MeminfoFields> fields = MemoryReader::readMeminfo(root);
    if (!fields || !fields->memTotal || !fields->memAvailable)
        return std::nullopt;
    auto mb = [](std::optional<std::uint64_t> bytes) {
        return double(bytes.value_or(0)) / bytesPerMB;
    };
    MemoryRelief::PressureFigures figures;
    figures.freeMB = mb(fields->memFree);
    figures.availableMB = mb(fields->memAvailable);
    figures.totalMB = mb(fields->memTotal);
    figures.inactiveFileMB = mb(fields->inactiveFile);
    figures.inactiveAnonMB = mb(fields->inactiveAnon);
    figures.swapFreeMB = mb(fields->swapFree);
    if (const auto limit = CgroupMemory::tightestLimit(root)) {
        figures.cgroupLimitMB = double(limit->limitBytes) / bytesPerMB;
        figures.cgroupRoomMB = double(limit->roomBytes()) / bytesPerMB;
    }
    return figures;
}

double freeMB(const char* root)
{
    const MemoryReading reading = MemoryReader::read(root);
    if (!reading.vm)
        return 0;
    return double(reading.vm->freePages) * double(reading.pageSize) / bytesPerMB;
}

// Linux has no unprivileged global cache flush: write back dirty pages, and drop the clean
// caches only where we may (as root).
CacheFlush::Outcome flushCaches(const char* root, const std::atomic<bool>* stop)
{
    std::string path(root);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path += "proc/sys/vm/drop_caches";
    return CacheFlush::run(path.c_str(), stop);
}

// True when the server answered at all; the list's HTTP status is not our concern.
bool answered(const QNetworkReply& reply)
{
    const int error = reply.error();
    const bool httpStatus =
        (error >= QNetworkReply::ContentAccessDenied &&
         error < QNetworkReply::ProtocolUnknownError) ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return error == QNetworkReply::NoError || httpStatus;
}

bool answeredWith2xx(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() < 300;
}

// Owns a reply until the operation is done with it; the manager may delete it first.
class ReplyPtr {
public:
    explicit ReplyPtr(QNetworkReply* reply) : m_reply(reply) {}
    ReplyPtr(const ReplyPtr&) = delete;
    ReplyPtr& operator=(const ReplyPtr&) = delete;
    ~ReplyPtr()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    [[nodiscard]] QNetworkReply* get() const { return m_reply; }
    QNetworkReply* operator->() const { return m_reply; }
    [[nodiscard]] explicit operator bool() const { return !m_reply.isNull(); }

private:
    QPointer<QNetworkReply> m_reply;
};

QNetworkRequest requestFor(const QUrl& baseUrl, const QString& path, const QDeadlineTimer& deadline)
{
    QNetworkRequest request(baseUrl.resolved(QUrl(path)));
    // A redirect may only lead back to the same server; the unload request is not re-sent
    // to whatever host a reply names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(int(std::clamp<qint64>(deadline.remainingTime(), 1, 60'000)));
    return request;
}

// A reply's body, read as it arrives and never more than the cap of it. Qt's network layer
// would otherwise read ahead into a buffer of its own without limit: its buffer is held to one
// chunk, and the reply is aborted as soon as the cap is passed. The unload's body is not needed
// and is thrown away as it comes.
class CappedBody {
public:
    static constexpr qint64 chunkBytes = 64 * 1024;

    CappedBody(QNetworkReply* reply, qint64 maxBytes, bool keep)
        : m_reply(reply), m_maxBytes(maxBytes), m_keep(keep)
    {
        reply->setReadBufferSize(chunkBytes);
        // A request with a body (the unload's POST), and every request after a redirect, is
        // started by Qt from the event loop, and a limit set before that start never reaches
        // the network thread: that reply would be read ahead without bound. So the limit is set
        // once more right behind each start, which was queued first, and reaches the network
        // thread long before the server can answer.
        auto again = [reply] {
            QMetaObject::invokeMethod(
                reply, [reply] { reply->setReadBufferSize(chunkBytes); }, Qt::QueuedConnection);
        };
        again();
        QObject::connect(reply, &QNetworkReply::redirected, reply, again);
        // Room for all that may be kept, at once: growing the buffer step by step would copy
        // it and hold two of it for a moment. Pages not yet written take no memory.
        if (keep)
            m_body.reserve(qsizetype(std::min<qint64>(maxBytes, 256LL << 20)) + chunkBytes);
        QObject::connect(reply, &QIODevice::readyRead, reply, [this] { drain(); });
    }
    CappedBody(const CappedBody&) = delete;
    CappedBody& operator=(const CappedBody&) = delete;
    ~CappedBody()
    {
        if (m_reply)
            QObject::disconnect(m_reply, &QIODevice::readyRead, m_reply, nullptr);
    }

    // Reads what has arrived; false once the cap was passed (the reply is then aborted).
    bool drain()
    {
        while (m_reply && !m_overCap && m_reply->bytesAvailable() > 0) {
            const QByteArray chunk = m_reply->read(chunkBytes);
            if (chunk.isEmpty())
                break;
            m_seen += chunk.size();
            if (m_seen > m_maxBytes) {
                m_overCap = true;
                m_body = QByteArray();
                // The abort may resume the waiting operation, which may end and take this
                // object with it: nothing of it is touched afterwards.
                QNetworkReply* reply = m_reply;
                reply->abort();
                return false;
            }
            if (m_keep)
                m_body.append(chunk);
        }
        return !m_overCap;
    }
    [[nodiscard]] const QByteArray& body() const { return m_body; }

private:
    QPointer<QNetworkReply> m_reply;
    qint64 m_maxBytes;
    bool m_keep;
    qint64 m_seen = 0;
    bool m_overCap = false;
    QByteArray m_body;
};

// Waits for the reply, aborting it at the deadline; false when the deadline cut it off.
QCoro::Task<bool> finishBefore(QNetworkReply* reply, QDeadlineTimer deadline)
{
    auto late = std::make_shared<bool>(false);
    if (!reply->isFinished()) {
        QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 0), reply, [reply, late] {
            *late = true;
            reply->abort();
        });
        co_await reply;
    }
    co_return !*late;
}

} // namespace

double LocalTelemetry::purgeInactiveMemory(const char* root, const std::atomic<bool>* stop) const
{
    auto stopped = [stop] { return stop && stop->load(); };
    // Two presses at once would each size their step as if alone.
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);

    const std::optional<MemoryRelief::PressureFigures> before = pressureFigures(root);
    const double free0 = freeMB(root);
    if (flushCaches(root, stop) == CacheFlush::Outcome::stopped)
        return 0;
    const int blocks = before ? MemoryRelief::pressureBlockCount(*before) : 0;
    if (blocks > 0 && !stopped()) {
        // Other programs keep allocating while we press: look again before every stretch and
        // stop while the machine and our cgroup still have their margins, or when we quit.
        MemoryRelief::applyMemoryPressure(blocks, [root, &stopped](std::size_t bytes) {
            if (stopped())
                return false;
            const auto now = pressureFigures(root);
            return now && MemoryRelief::safeRoomMB(*now) >= double(bytes) / bytesPerMB;
        });
    }
    if (stopped() || CacheFlush::run(nullptr, stop) == CacheFlush::Outcome::stopped)
        return 0;
    const double gained = freeMB(root) - free0;
    return gained >= 0 ? gained : 0;
}

QCoro::Task<int> LocalTelemetry::unloadOllamaModels(QNetworkAccessManager& network, QUrl baseUrl,
                                                    UnloadLimits limits) const
{
    const QDeadlineTimer deadline(limits.deadline);
    QPointer<QNetworkAccessManager> nam(&network);
    ReplyPtr list(nam->get(requestFor(baseUrl, QStringLiteral("/api/ps"), deadline)));
    // A server that answers without end is cut off rather than filling our memory.
    CappedBody listBody(list.get(), limits.maxReplyBytes, true);
    const bool listInTime = co_await finishBefore(list.get(), deadline);
    if (!nam || !list || !listInTime || !listBody.drain() || !answered(*list.get()))
        co_return 0;
    std::optional<QStringList> names = MemoryRelief::modelNames(listBody.body());
    if (!names)
        co_return 0;
    if (names->size() > limits.maxModels)
        *names = names->mid(0, std::max(limits.maxModels, 0));

    int unloaded = 0;
    for (const QString& name : *names) {
        if (deadline.hasExpired())
            break;
        QNetworkRequest unload = requestFor(baseUrl, QStringLiteral("/api/generate"), deadline);
        unload.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QJsonObject body{{QStringLiteral("model"), name}, {QStringLiteral("keep_alive"), 0}};
        ReplyPtr reply(nam->post(unload, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        CappedBody unloadBody(reply.get(), limits.maxReplyBytes, false);
        const bool inTime = co_await finishBefore(reply.get(), deadline);
        if (!nam || !reply)
            break;
        (void)unloadBody.drain();
        // Only a 2xx answer unloaded the model; refusals, hang-ups and time-outs did not.
        if (answeredWith2xx(*reply.get()))
            ++unloaded;
        if (!inTime)
            break;
    }
    co_return unloaded;
}
