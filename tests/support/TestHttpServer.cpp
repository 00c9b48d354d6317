/*
 * Parses requests from loopback sockets and answers from a table of routes, all driven by the
 * event loop of the thread that owns it. Each readyRead adds to the bytes kept on that socket
 * until headers and body are complete; the request is then recorded and its route looked up. The
 * reply goes out after a delay, or through one of the deliberately broken ways. Routes must be set
 * before the request arrives, and a blocking client on the same thread would get no answer.
 */
#include "TestHttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

TestHttpServer::TestHttpServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl TestHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void TestHttpServer::serve(QTcpSocket* socket)
{
    // TCP may split a request anywhere, so the unfinished part is kept as a property of the socket
    // and parsed again from the start with the next bytes.
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    const qsizetype headerEnd = buffered.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        socket->setProperty("buffered", buffered);
        return;
    }
    Request request;
    const QList<QByteArray> lines = buffered.left(headerEnd).split('\n');
    // "GET /a?x=1 HTTP/1.1" gives the method GET and the path /a?x=1; value() yields an empty
    // array for missing parts.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            request.headers.insert(name, lines[i].mid(colon + 1).trimmed());
            request.headerNames.append(name);
        }
    }
    // Without the header the length is 0 and the request is complete at the blank line.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with headerEnd at 100 and a length of 20, 124 bytes
    // are needed.
    if (buffered.size() - headerEnd - 4 < length) {
        socket->setProperty("buffered", buffered);
        return;
    }
    // Bytes past the body are dropped, so a client must await the reply before sending its next
    // request on the connection.
    socket->setProperty("buffered", QByteArray());
    request.body = buffered.mid(headerEnd + 4, length);
    m_requests.append(request);

    // A route matches the whole target, or else the path without its query.
    const qsizetype query = request.path.indexOf('?');
    // With only /a routed, /a?x=1 falls back to /a; a route for /a?x=1 itself would win. Extra
    // headers are looked up under the same key.
    const QByteArray routed =
        m_routes.contains(request.path) || query < 0 ? request.path : request.path.first(query);
    const Reply reply = m_routes.value(routed, Reply{404, QByteArrayLiteral("not found"), 0});
    QByteArray extraHeaders;
    for (const auto& [name, value] : m_replyHeaders.value(routed))
        extraHeaders += name + ": " + value + "\r\n";
    const QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Test\r\n" +
                                "Content-Type: application/json\r\nContent-Length: " +
                                QByteArray::number(reply.body.size()) + "\r\n" + extraHeaders +
                                "\r\n" + reply.body;
    // Broken replies start at once; delayMs applies only to regular ones.
    if (reply.misbehaviour != Misbehaviour::none) {
        misbehave(socket, reply, response);
        return;
    }
    // The socket is the timer's context, so a client that leaves during the delay cancels the
    // write.
    QTimer::singleShot(reply.delayMs, socket, [socket, response] { socket->write(response); });
}

void TestHttpServer::misbehave(QTcpSocket* socket, const Reply& reply, const QByteArray& response)
{
    switch (reply.misbehaviour) {
    case Misbehaviour::none:
        return;
    case Misbehaviour::hangUp:
        socket->disconnectFromHost();
        return;
    case Misbehaviour::endlessBody: {
        // No length: the body runs until the connection closes, which only the client does.
        socket->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                      " Test\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
        const QByteArray chunk(64 * 1024, ' ');
        auto more = [this, socket, chunk] {
            // Kept a little ahead of the client, so the test machine is not flooded.
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * chunk.size())
                m_misbehaviourBytes += socket->write(chunk);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        return;
    }
    case Misbehaviour::trickle: {
        auto* timer = new QTimer(socket);
        // Shared with the lambda because the position must outlive this call.
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, response] {
            if (*sent >= response.size() || socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            m_misbehaviourBytes += socket->write(response.mid((*sent)++, 1));
        });
        // At least 1 ms per byte: a 200-byte response at 10 ms takes about two seconds.
        timer->start(std::max(reply.trickleMs, 1));
        return;
    }
    }
}
