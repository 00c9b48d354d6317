#include "SshMux.h"

#include "CappedStream.h"

#include <QCoroSignal>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr quint32 protocolVersion = 4;
constexpr quint32 helloMessage = 0x00000001;
constexpr quint32 newSessionRequest = 0x10000002;
constexpr quint32 okReply = 0x80000001;
constexpr quint32 exitMessage = 0x80000004;
constexpr quint32 sessionOpenedReply = 0x80000006;
constexpr quint32 noEscapeCharacter = 0xffffffff;
constexpr quint32 requestId = 1;
// Nothing a master sends comes near this; a longer message is not a master speaking.
constexpr quint32 messageLimit = 64 * 1024;
// Reads of one stream before the others get their turn.
constexpr int readsPerTurn = 16;

// A file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// One message to the master: its length, its type and its fields, in the SSH wire format.
class Message {
public:
    explicit Message(quint32 type)
    {
        putU32(0); // the length, filled in by bytes()
        putU32(type);
    }

    Message& putU32(quint32 value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        m_bytes.append(bytes, 4);
        return *this;
    }

    Message& putString(QByteArrayView text)
    {
        putU32(quint32(text.size()));
        m_bytes.append(text);
        return *this;
    }

    [[nodiscard]] QByteArray bytes()
    {
        qToBigEndian(quint32(m_bytes.size() - 4), m_bytes.data());
        return m_bytes;
    }

private:
    QByteArray m_bytes;
};

// The fields of one message from the master, read in order; a field past the end is none.
class Fields {
public:
    explicit Fields(QByteArrayView body) : m_body(body) {}

    std::optional<quint32> u32()
    {
        if (m_body.size() - m_at < 4)
            return std::nullopt;
        const quint32 value = qFromBigEndian<quint32>(m_body.data() + m_at);
        m_at += 4;
        return value;
    }

    std::optional<QByteArray> string()
    {
        const std::optional<quint32> length = u32();
        if (!length || m_body.size() - m_at < qsizetype(*length))
            return std::nullopt;
        const QByteArray text = m_body.sliced(m_at, *length).toByteArray();
        m_at += *length;
        return text;
    }

private:
    QByteArrayView m_body;
    qsizetype m_at = 0;
};

bool sendAll(int socket, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL: a master that went away must not end the app with SIGPIPE.
        const ssize_t n =
            ::send(socket, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // a full socket buffer included: the master reads what it is sent
        done += n;
    }
    return true;
}

// Hands `fd` to the master: one byte of data carrying the descriptor.
bool sendFd(int socket, int fd)
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    for (;;) {
        const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1;
    }
}

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// One session on a master, driven by the event loop: the hello, the request with the three
// descriptors, the reply, then both output pipes and the exit message until the end.
class Session final : public QObject {
    Q_OBJECT

public:
    explicit Session(qsizetype streamLimit) : m_out(streamLimit), m_err(streamLimit) {}

    ~Session() override { closeAll(); }

    // Connects and says hello. False (the outcome says why) when the socket takes no
    // connection: then `ended` never comes.
    bool start(const QString& socketPath, QByteArray command)
    {
        m_command = std::move(command);
        const QByteArray path = QFile::encodeName(socketPath);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.isEmpty() || path.size() >= qsizetype(sizeof(address.sun_path))) {
            m_outcome.refused = true;
            m_outcome.refusal = QStringLiteral("No usable socket path");
            return false;
        }
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_control.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!m_control.isOpen() ||
            ::connect(m_control.get(), reinterpret_cast<const sockaddr*>(&address),
                      sizeof(address)) != 0) {
            m_outcome.refused = true;
            m_outcome.refusal = systemError("Cannot reach the shared connection");
            closeAll();
            return false;
        }
        if (!sendAll(m_control.get(), Message(helloMessage).putU32(protocolVersion).bytes())) {
            m_outcome.refused = true;
            m_outcome.refusal = systemError("The shared connection took no request");
            closeAll();
            return false;
        }
        m_controlNotifier = new QSocketNotifier(m_control.get(), QSocketNotifier::Read, this);
        connect(m_controlNotifier, &QSocketNotifier::activated, this, &Session::readControl);
        return true;
    }

    // What came of it; after a time-out, what had come so far.
    [[nodiscard]] SshMux::Outcome outcome(bool timedOut)
    {
        m_outcome.timedOut = timedOut && m_stage != Stage::over;
        m_outcome.out = m_out.wholeLines();
        m_outcome.err = m_err.text();
        closeAll();
        return m_outcome;
    }

Q_SIGNALS:
    void ended();

private:
    enum class Stage { hello, opening, running, over };

    // Stops watching at once; the notifier itself goes later, as it may be the one calling.
    static void drop(QSocketNotifier*& notifier)
    {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }

    void closeAll()
    {
        // Notifiers first: none may watch a descriptor number that is closed and reused.
        drop(m_controlNotifier);
        drop(m_outNotifier);
        drop(m_errNotifier);
        m_control.reset();
        m_outRead.reset();
        m_errRead.reset();
    }

    void finish()
    {
        m_stage = Stage::over;
        closeAll();
        Q_EMIT ended();
    }

    void refuse(const QString& why)
    {
        m_outcome.refused = true;
        m_outcome.refusal = why;
        finish();
    }

    void readControl()
    {
        bool closed = false;
        for (;;) {
            char buffer[4096];
            const ssize_t n = ::recv(m_control.get(), buffer, sizeof(buffer), 0);
            if (n > 0) {
                m_pending.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            closed = n == 0 || errno != EAGAIN;
            break;
        }
        while (m_stage != Stage::over && m_pending.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(m_pending.constData());
            if (length < 4 || length > messageLimit) {
                fail(QStringLiteral("The shared connection sent a message that cannot be read"));
                return;
            }
            if (m_pending.size() < 4 + qsizetype(length))
                break;
            const QByteArray body = m_pending.sliced(4, length);
            m_pending.remove(0, 4 + length);
            Fields fields(body);
            handle(*fields.u32(), fields);
        }
        if (m_stage == Stage::over || !closed)
            return;
        drop(m_controlNotifier);
        m_control.reset();
        if (m_stage == Stage::running)
            checkEnd();
        else
            refuse(QStringLiteral("The shared connection closed before the session opened"));
    }

    // A fault after the session opened: the command may have run, so it is not a refusal.
    void fail(const QString& why)
    {
        if (m_stage != Stage::running) {
            refuse(why);
            return;
        }
        m_err.append(why.toUtf8());
        finish();
    }

    void handle(quint32 type, Fields& fields)
    {
        switch (m_stage) {
        case Stage::hello:
            if (type != helloMessage || fields.u32() != protocolVersion) {
                refuse(QStringLiteral("The shared connection does not speak protocol %1")
                           .arg(protocolVersion));
                return;
            }
            requestSession();
            return;
        case Stage::opening: {
            if (type == okReply)
                return;
            const std::optional<quint32> id = fields.u32();
            if (type == sessionOpenedReply && id == requestId) {
                m_sessionId = fields.u32().value_or(0);
                m_stage = Stage::running;
                return;
            }
            const QByteArray reason = fields.string().value_or(QByteArray());
            refuse(QStringLiteral("The shared connection refused the session: %1")
                       .arg(QString::fromUtf8(reason)));
            return;
        }
        case Stage::running:
            if (type == exitMessage && fields.u32() == m_sessionId) {
                m_outcome.exitStatus = fields.u32();
                checkEnd();
            }
            return; // anything else (a failed terminal, which none is asked for) changes nothing
        case Stage::over:
            return;
        }
    }

    // The request for a session without a terminal, then standard input (nothing), output
    // and error, each the writing end of a pipe of ours.
    void requestSession()
    {
        int outPipe[2] = {-1, -1};
        int errPipe[2] = {-1, -1};
        Fd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!input.isOpen() || ::pipe2(outPipe, O_CLOEXEC) != 0) {
            refuse(systemError("Cannot make the session's pipes"));
            return;
        }
        m_outRead.reset(outPipe[0]);
        Fd outWrite(outPipe[1]);
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            refuse(systemError("Cannot make the session's pipes"));
            return;
        }
        m_errRead.reset(errPipe[0]);
        Fd errWrite(errPipe[1]);
        const QByteArray request = Message(newSessionRequest)
                                       .putU32(requestId)
                                       .putString({}) // reserved
                                       .putU32(0)     // no terminal
                                       .putU32(0)     // no X11 forwarding
                                       .putU32(0)     // no agent forwarding
                                       .putU32(0)     // a command, not a subsystem
                                       .putU32(noEscapeCharacter)
                                       .putString({}) // no terminal type
                                       .putString(m_command)
                                       .bytes();
        const int socket = m_control.get();
        if (!sendAll(socket, request) || !sendFd(socket, input.get()) ||
            !sendFd(socket, outWrite.get()) || !sendFd(socket, errWrite.get())) {
            refuse(systemError("The shared connection took no request"));
            return;
        }
        // The master holds its own copies of the writing ends now: ours go, so that each pipe
        // ends when the master closes it.
        for (const int fd : {m_outRead.get(), m_errRead.get()})
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        m_outNotifier = new QSocketNotifier(m_outRead.get(), QSocketNotifier::Read, this);
        m_errNotifier = new QSocketNotifier(m_errRead.get(), QSocketNotifier::Read, this);
        connect(m_outNotifier, &QSocketNotifier::activated, this,
                [this] { readStream(m_outRead, m_outNotifier, m_out); });
        connect(m_errNotifier, &QSocketNotifier::activated, this,
                [this] { readStream(m_errRead, m_errNotifier, m_err); });
        m_stage = Stage::opening;
    }

    void readStream(Fd& fd, QSocketNotifier*& notifier, CappedStream& into)
    {
        for (int turn = 0; turn < readsPerTurn; ++turn) {
            char buffer[16384];
            const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
            if (n > 0) {
                into.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            drop(notifier); // at its end (or broken): the master closed it
            fd.reset();
            checkEnd();
            return;
        }
    }

    // Over once both streams have ended and the master has said how the command ended, or
    // has gone without saying it.
    void checkEnd()
    {
        if (m_stage == Stage::running && !m_outRead.isOpen() && !m_errRead.isOpen() &&
            (m_outcome.exitStatus || !m_control.isOpen()))
            finish();
    }

    Fd m_control;
    Fd m_outRead;
    Fd m_errRead;
    QSocketNotifier* m_controlNotifier = nullptr;
    QSocketNotifier* m_outNotifier = nullptr;
    QSocketNotifier* m_errNotifier = nullptr;
    QByteArray m_pending; // what came on the control socket and is not yet a whole message
    QByteArray m_command;
    Stage m_stage = Stage::hello;
    quint32 m_sessionId = 0;
    CappedStream m_out;
    CappedStream m_err;
    SshMux::Outcome m_outcome;
};

} // namespace

namespace SshMux {

QCoro::Task<Outcome> run(QString socketPath, QByteArray command,
                         std::chrono::milliseconds timeLimit, qsizetype streamLimit)
{
    const auto session = std::make_unique<Session>(streamLimit);
    bool timedOut = false;
    if (session->start(socketPath, std::move(command))) {
        const auto ended = co_await qCoro(session.get(), &Session::ended, timeLimit);
        // After the time limit the descriptors close: the master ends the session on its side.
        timedOut = !ended.has_value();
    }
    co_return session->outcome(timedOut);
}

} // namespace SshMux

#include "SshMux.moc"
