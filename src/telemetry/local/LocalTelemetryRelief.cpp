#include "LocalTelemetry.h"

#include "MemoryRelief.h"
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
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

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
void flushCaches(const char* root)
{
    ::sync();
    std::string path(root);
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path += "proc/sys/vm/drop_caches";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)!::write(fd, "1", 1);
    ::close(fd);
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

// Aborts the reply when its body passes `maxBytes`. The list is kept (up to the cap); an
// unload reply is not needed and is thrown away as it arrives.
void capReply(QNetworkReply* reply, qint64 maxBytes, bool keepBody)
{
    if (keepBody) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, maxBytes](qint64 received, qint64) {
                             if (received > maxBytes)
                                 reply->abort();
                         });
        return;
    }
    QObject::connect(reply, &QIODevice::readyRead, reply,
                     [reply, maxBytes, seen = qint64(0)]() mutable {
                         seen += reply->skip(reply->bytesAvailable());
                         if (seen > maxBytes)
                             reply->abort();
                     });
}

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

double LocalTelemetry::purgeInactiveMemory(const char* root) const
{
    // Two presses at once would each size their step as if alone.
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);

    const std::optional<MemoryRelief::PressureFigures> before = pressureFigures(root);
    const double free0 = freeMB(root);
    flushCaches(root);
    const int blocks = before ? MemoryRelief::pressureBlockCount(*before) : 0;
    if (blocks > 0) {
        // Other programs keep allocating while we press: look again before every stretch and
        // stop while the machine and our cgroup still have their margins.
        MemoryRelief::applyMemoryPressure(blocks, [root](std::size_t bytes) {
            const auto now = pressureFigures(root);
            return now && MemoryRelief::safeRoomMB(*now) >= double(bytes) / bytesPerMB;
        });
    }
    ::sync();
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
    capReply(list.get(), limits.maxReplyBytes, true);
    const bool listInTime = co_await finishBefore(list.get(), deadline);
    if (!nam || !list || !listInTime || !answered(*list.get()))
        co_return 0;
    std::optional<QStringList> names = MemoryRelief::modelNames(list->readAll());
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
        capReply(reply.get(), limits.maxReplyBytes, false);
        const bool inTime = co_await finishBefore(reply.get(), deadline);
        if (!nam || !reply)
            break;
        // Only a 2xx answer unloaded the model; refusals, hang-ups and time-outs did not.
        if (answeredWith2xx(*reply.get()))
            ++unloaded;
        if (!inTime)
            break;
    }
    co_return unloaded;
}
