#include "HttpCollector.h"
#include "TestHttpServer.h"

#include <QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// An agent that answers every request with headers and then body bytes as fast as the socket
// takes them, until the client goes away. It runs on a thread of its own with blocking sockets,
// so it keeps ahead of the client however busy the client's event loop is.
class EndlessServer {
public:
    EndlessServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EndlessServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR); // wakes accept()
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    EndlessServer(const EndlessServer&) = delete;
    EndlessServer& operator=(const EndlessServer&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] qint64 sent() const { return m_sent; }

private:
    void serve()
    {
        for (;;) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const char head[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Connection: close\r\n\r\n{\"hostname\":\"";
            bool open = ::send(client, head, sizeof head - 1, MSG_NOSIGNAL) > 0;
            const QByteArray chunk(256 * 1024, 'x');
            // A send blocks for a second at most, so that the server notices when to stop.
            const timeval second{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
            while (open && !m_stop) {
                const ssize_t n =
                    ::send(client, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
                open = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
                m_sent += n > 0 ? n : 0;
            }
            ::close(client);
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_stop{false};
};

qint64 statusField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

VpsServerConfig agentAt(const QString& url)
{
    VpsServerConfig server;
    server.connectionType = ServerConnectionType::http;
    server.urlString = url;
    return server;
}

} // namespace

// The reply cap bounds memory, not only what is kept: Qt's network layer must not read far
// ahead of the collector.
class TestHttpMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endlessReplyStaysWithinTheCap()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer keeps freed memory in its quarantine");
#endif
        QNetworkAccessManager network;
        // One ordinary request first, so the network layer's own start-up is not counted.
        TestHttpServer agent;
        TestHttpServer::Reply ordinary;
        ordinary.body = R"({"status":"online"})";
        agent.route("/stats", ordinary);
        QVERIFY(QCoro::waitFor(HttpCollector::fetch(
            network, agentAt(agent.url().toString() + QStringLiteral("/stats")))));

        EndlessServer endless;
        QVERIFY(endless.port() != 0);
        // Resets the peak to the present size ("5": the kernel's reset of VmHWM).
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
            QSKIP("the peak memory figure cannot be reset here");
        clearRefs.close();
        const qint64 before = statusField("VmRSS:");
        QVERIFY(before > 0);
        // The app's GUI thread is busy at times while the network thread goes on: here it
        // stands still for 200 ms in every 250 (armed anew after each stretch, which a repeating
        // timer would not wait for).
        QTimer busy;
        busy.setSingleShot(true);
        connect(&busy, &QTimer::timeout, &busy, [&busy] {
            QThread::msleep(200);
            busy.start(50);
        });
        busy.start(50);
        const auto result = QCoro::waitFor(HttpCollector::fetch(
            network, agentAt(QStringLiteral("http://127.0.0.1:%1/stats").arg(endless.port()))));
        busy.stop();
        const qint64 peak = statusField("VmHWM:");
        QVERIFY(!result);
        // And the connection is closed: the server cannot go on sending.
        QTest::qWait(500);
        const qint64 sentAtTheEnd = endless.sent();
        QTest::qWait(1000);
        QVERIFY2(endless.sent() - sentAtTheEnd < 4 * 1024 * 1024,
                 qPrintable(QString::number(endless.sent() - sentAtTheEnd)));
        QVERIFY2(endless.sent() > HttpCollector::bodyLimit, "the server sent less than the cap");
        const qint64 limit = HttpCollector::bodyLimit + 8 * 1024 * 1024;
        QVERIFY2(peak - before <= limit,
                 qPrintable(QStringLiteral("peak %1 MB above %2 MB, sent %3 MB")
                                .arg((peak - before) >> 20)
                                .arg(before >> 20)
                                .arg(endless.sent() >> 20)));
    }
};

QTEST_GUILESS_MAIN(TestHttpMemory)
#include "tst_httpmemory.moc"
