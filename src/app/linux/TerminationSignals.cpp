#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write to a descriptor; the event loop reads the other end.
std::array<int, 2> wakeup{-1, -1};
volatile std::sig_atomic_t firstSignal = 0;

void onSignal(int signal)
{
    if (firstSignal == 0)
        firstSignal = signal;
    const char byte = 1;
    const ssize_t written = ::write(wakeup[0], &byte, 1);
    (void)written; // a full socket already holds a wake-up
}

} // namespace

namespace TerminationSignals {

bool quitEventLoopOnTermination()
{
    if (wakeup[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeup.data()) != 0)
        return false;

    auto* notifier =
        new QSocketNotifier(wakeup[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(wakeup[1], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
        // quit() leaves alone a loop other than the application's own (the one-shot print
        // waiting for its server runs one): every loop ends.
        QCoreApplication::exit(0);
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks for a clean quit; the default action takes the next one.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGHUP, &action, nullptr) == 0;
}

int received()
{
    return firstSignal;
}

} // namespace TerminationSignals
