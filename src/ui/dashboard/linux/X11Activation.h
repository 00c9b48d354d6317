#pragma once

#include <QtGui/qwindowdefs.h>

// Activation of a window under an X11 window manager, with the server's time of now.
//
// Qt asks for activation with the time of the last X event the app has seen. The click that
// opens the panel goes to the desktop's shell, not to us, so that time can be older than the
// window manager's last user time, and mutter then ignores the request as stale (the panel
// opens without the focus). A time fetched from the server is never older than that click.
namespace X11Activation {

// Sends _NET_ACTIVE_WINDOW for `window` with the server's current time; false when there is no
// X11 display or the server did not answer.
bool activate(WId window);

} // namespace X11Activation
