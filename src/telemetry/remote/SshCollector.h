#pragma once

#include "SshErrorKind.h"
#include "VpsServerConfig.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>

// Where and how the collector runs ssh. The defaults are the program's; tests point them at a
// wrapper around the real ssh and at a temporary folder of their own.
struct SshOptions {
    QString program = QStringLiteral("/usr/bin/ssh");
    QString askpassDirectory = QStringLiteral("/tmp");
    // A remote command that hangs (df on a dead mount) keeps the connection's keep-alives
    // answering, so ssh itself would wait forever.
    std::chrono::milliseconds timeLimit{20'000};
    qsizetype streamLimit = 64 * 1024; // bytes kept of each output stream; the rest is dropped
    // Polls of one server share one login: a master connection the app runs, ended `idleLimit`
    // after its last use. Off, every fetch logs in afresh (the connection test wants that).
    bool shareConnection = false;
    std::chrono::milliseconds idleLimit{60'000};
    // ssh's configuration file (-F); empty: the user's own, as ssh finds it.
    QString configFile;
    // Where the master connections' sockets go; empty: SshCollector::controlDirectory().
    QString controlDirectory;
};

namespace SshCollector {

// The password the askpass script prints comes from this variable of ssh's environment, so it
// never lands on disk or in an argument list.
inline constexpr char askpassSecretVariable[] = "ZENTROVA_ASKPASS_SECRET";
// The script answers only an ssh whose parent has this pid (the app's): never the ssh that
// ssh runs in turn to reach a jump host.
inline constexpr char askpassParentVariable[] = "ZENTROVA_ASKPASS_PARENT";

// One sample over SSH. Never throws: every failure is a kind and a raw text. Nothing is
// started for an empty host, a missing key file or a host or user that ssh would take for an
// option.
[[nodiscard]] QCoro::Task<ServerTestResult> fetch(VpsServerConfig server, SshOptions options = {});

// The askpass script text; it reads the password from askpassSecretVariable.
[[nodiscard]] QByteArray askpassScript();

// Ends every ssh a fetch still runs and every shared connection, for the app's way out: TERM,
// KILL for those still there after `grace`, and their askpass scripts and sockets removed. Blocks
// for at most `grace` plus a second and resumes no fetch: it is meant for when the event loop has
// ended. (A crash of the app ends them too: each ssh is started to die with its parent.)
void endAll(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

// How many ssh runs are under way (askpass scripts written or ssh started).
[[nodiscard]] int runningCount();

// The private folder (0700, ours) for the master connections' sockets: under
// $XDG_RUNTIME_DIR, else /tmp/zentrova-ssh-UID. Empty when neither is safe to use.
[[nodiscard]] QString controlDirectory();

// The socket a shared connection to `server` uses: a short name made from the server's address
// and credentials, so a changed record never reaches the old connection. Empty when no private
// folder can hold it within the socket path limit.
[[nodiscard]] QString controlPath(const VpsServerConfig& server, const SshOptions& options = {});

// Ends the shared connections of the server with this id (its record changed or was deleted).
void endShared(const QUuid& serverId);

// How many shared connections are open.
[[nodiscard]] int sharedCount();

} // namespace SshCollector
