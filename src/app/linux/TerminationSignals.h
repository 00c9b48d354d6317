#pragma once

// SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl-C, a closed terminal) end the event loop like
// the Quit entry does, so the app leaves cleanly: keep-awake released, the icon file removed,
// the item unregistered, every ssh ended. A second signal while that runs ends the process at
// once.
namespace TerminationSignals {

// Call once the application object exists; false when the signals could not be taken over.
bool quitEventLoopOnTermination();

// The first of those signals that came, or 0.
[[nodiscard]] int received();

} // namespace TerminationSignals
