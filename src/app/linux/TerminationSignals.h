#pragma once

// SIGTERM and SIGINT (logout, `kill`, Ctrl-C) end the event loop like the Quit entry does, so
// the app leaves cleanly: keep-awake released, the icon file removed, the item unregistered.
// A second signal while that runs ends the process at once.
namespace TerminationSignals {

// Call once the application object exists; false when the signals could not be taken over.
bool quitEventLoopOnTermination();

} // namespace TerminationSignals
