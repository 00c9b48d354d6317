#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

// Runs one command over the control socket of an ssh master connection, speaking the master's
// multiplexing protocol (version 4, as OpenSSH's ControlMaster does) itself: the app hands the
// master a pipe for each output stream, and no ssh client is started for the poll.
namespace SshMux {

struct Outcome {
    // The master did not take the session (its socket is gone, or it does not answer as a
    // master of this protocol): nothing ran on the server, and `refusal` says why.
    bool refused = false;
    QString refusal;
    bool timedOut = false;
    // The remote command's exit status, as the master reports it; none when the session broke
    // off without one (the master or the connection ended).
    std::optional<quint32> exitStatus;
    QByteArray out; // whole lines of the standard output, at most the stream limit
    QByteArray err; // the standard error, at most the stream limit, no character cut in two
};

// Opens a session on the master at `socketPath`, runs `command` there with no input, and reads
// both output streams to their end. After `timeLimit` the session is closed (the master ends
// it) and the outcome says so. Never throws.
[[nodiscard]] QCoro::Task<Outcome> run(QString socketPath, QByteArray command,
                                       std::chrono::milliseconds timeLimit, qsizetype streamLimit);

} // namespace SshMux
