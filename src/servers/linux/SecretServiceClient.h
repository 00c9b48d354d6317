#pragma once

// A small synchronous client of the desktop's secret service (the freedesktop Secret Service on
// the session bus: GNOME Keyring, KWallet, KeePassXC), for items identified by the two
// attributes `service` and `account`. No Qt here: the GLib headers it is built on do not mix
// with Qt's.
//
// Every call returns within the time-out it is given, never starts a secret service that is
// not running, and never asks the user anything: a locked collection is reported, not opened.
// Calls are made from one thread (the GUI thread).

#include <chrono>
#include <optional>
#include <string>

namespace SecretServiceClient {

enum class Outcome {
    done,      // carried out (a lookup that found nothing is done too)
    locked,    // the collection new items go to is locked, or there is none yet
    noService, // no session bus, or no secret service on it
    timedOut,  // the service did not answer in time; the call was cancelled
    failed,    // the service answered with an error
};

struct Item {
    std::string service;
    std::string account;
};

struct Lookup {
    Outcome outcome = Outcome::failed;
    std::optional<std::string> secret; // the stored bytes, unchecked
};

// The state of the collection new items go to: done when it is open.
[[nodiscard]] Outcome probe(std::chrono::milliseconds timeout);

// Updates every matching item to `secret`, or adds one with `label` when there is none.
[[nodiscard]] Outcome store(const Item& item, const std::string& label, const std::string& secret,
                            std::chrono::milliseconds timeout);

[[nodiscard]] Lookup lookup(const Item& item, std::chrono::milliseconds timeout);

// Removes every matching item; done also when there was none.
[[nodiscard]] Outcome clear(const Item& item, std::chrono::milliseconds timeout);

} // namespace SecretServiceClient
