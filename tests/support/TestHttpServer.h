#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <utility>

// A small HTTP/1.1 server on a loopback port chosen by the system, for tests: answers each
// path with a fixed reply and records every request it received.
class TestHttpServer final : public QObject {
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
        QList<QByteArray> headerNames; // as received, in order, lower-cased
    };

    TestHttpServer();

    // `path` without a query also answers requests for that path with any query.
    void route(const QByteArray& path, Reply reply) { m_routes.insert(path, reply); }
    // An extra header of the replies on `path` (a redirect's Location, for example).
    void addReplyHeader(const QByteArray& path, const QByteArray& name, const QByteArray& value)
    {
        m_replyHeaders[path].append({name, value});
    }
    [[nodiscard]] QUrl url() const;
    [[nodiscard]] const QList<Request>& requests() const { return m_requests; }
    void close() { m_server.close(); }

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_routes;
    QHash<QByteArray, QList<std::pair<QByteArray, QByteArray>>> m_replyHeaders;
    QList<Request> m_requests;
};
