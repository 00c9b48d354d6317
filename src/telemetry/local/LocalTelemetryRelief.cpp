#include "LocalTelemetry.h"

#include "MemoryRelief.h"
#include "linux/MemoryReader.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct FreeAndInactive {
    double freeMB = 0;
    double inactiveMB = 0;
};

FreeAndInactive measure(const char* root)
{
    const MemoryReading reading = MemoryReader::read(root);
    if (!reading.vm)
        return {};
    const double mbPerPage = double(reading.pageSize) / (1024.0 * 1024.0);
    return {double(reading.vm->freePages) * mbPerPage,
            double(reading.vm->inactivePages) * mbPerPage};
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

constexpr int requestTimeoutMs = 60'000;
constexpr qint64 maxListReplyBytes = 16 * 1024 * 1024;

// True when the server answered at all; its HTTP status is not our concern.
bool answered(const QNetworkReply& reply)
{
    const int error = reply.error();
    const bool httpStatus =
        (error >= QNetworkReply::ContentAccessDenied &&
         error < QNetworkReply::ProtocolUnknownError) ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return error == QNetworkReply::NoError || httpStatus;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

} // namespace

double LocalTelemetry::purgeInactiveMemory(const char* root) const
{
    const FreeAndInactive before = measure(root);
    flushCaches(root);
    const int blocks = MemoryRelief::pressureBlockCount(before.freeMB, before.inactiveMB);
    if (blocks > 0)
        MemoryRelief::applyMemoryPressure(blocks);
    ::sync();
    const FreeAndInactive after = measure(root);
    const double gained = after.freeMB - before.freeMB;
    return gained >= 0 ? gained : 0;
}

QCoro::Task<int> LocalTelemetry::unloadOllamaModels(QNetworkAccessManager& network,
                                                    QUrl baseUrl) const
{
    QPointer<QNetworkAccessManager> nam(&network);
    QNetworkRequest listRequest(baseUrl.resolved(QUrl(QStringLiteral("/api/ps"))));
    listRequest.setTransferTimeout(requestTimeoutMs);
    ReplyPtr list(nam->get(listRequest));
    // A server that answers without end is cut off rather than filling our memory.
    QObject::connect(list.get(), &QNetworkReply::downloadProgress, list.get(),
                     [reply = list.get()](qint64 received, qint64) {
                         if (received > maxListReplyBytes)
                             reply->abort();
                     });
    co_await list.get();
    if (!nam || !answered(*list))
        co_return 0;
    const std::optional<QStringList> names = MemoryRelief::modelNames(list->readAll());
    if (!names)
        co_return 0;

    int sent = 0;
    for (const QString& name : *names) {
        QNetworkRequest unload(baseUrl.resolved(QUrl(QStringLiteral("/api/generate"))));
        unload.setTransferTimeout(requestTimeoutMs);
        unload.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QJsonObject body{{QStringLiteral("model"), name}, {QStringLiteral("keep_alive"), 0}};
        ReplyPtr reply(nam->post(unload, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        co_await reply.get();
        if (!nam)
            co_return sent + 1;
        ++sent; // counted whatever the server answered
    }
    co_return sent;
}
