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
    // How a reply breaks the rules, for tests of clients that must not trust their server.
    enum class Misbehaviour {
        none,
        endlessBody, // the status and headers, then body bytes until the client goes away
        hangUp,      // the connection is closed without any answer
        trickle,     // the whole answer, one byte every `trickleMs`
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        Misbehaviour misbehaviour = Misbehaviour::none;
        int trickleMs = 0;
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

    // Bytes written by endless and trickling replies so far (to see that a client gave up).
    [[nodiscard]] qint64 misbehaviourBytes() const { return m_misbehaviourBytes; }

private:
    void serve(QTcpSocket* socket);
    void misbehave(QTcpSocket* socket, const Reply& reply, const QByteArray& response);

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_routes;
    QHash<QByteArray, QList<std::pair<QByteArray, QByteArray>>> m_replyHeaders;
    QList<Request> m_requests;
    qint64 m_misbehaviourBytes = 0;
};
