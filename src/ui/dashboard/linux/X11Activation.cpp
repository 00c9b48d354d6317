/*
 * Asks the X11 window manager to focus a window, over a short-lived connection separate from Qt's.
 * activate() finds the root window of the default screen, looks up the message's atom, obtains a
 * fresh timestamp through serverTime() and sends both to the root. A failure on the way ends in
 * false, with the connection closed by its owner.
 */
#include "X11Activation.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace X11Activation {

namespace {

// xcb_connect() returns an object even when it fails, and that one has to be disconnected too.
struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // The 0 asks the server to create a missing atom, so XCB_ATOM_NONE here means that the request
    // itself failed.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The server's time now: a property written on a window of our own comes back with it.
xcb_timestamp_t serverTime(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_window_t probe = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The probe is never mapped; it exists only to receive the notice of its own property change.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // Appending zero bytes changes nothing but still raises PropertyNotify, which carries the
    // server's time.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                        8, 0, nullptr);
    // The requests must leave the buffer before the blocking wait, or no event would come.
    xcb_flush(connection);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    // A lost connection yields a null event and ends the loop with XCB_CURRENT_TIME, which
    // activate() takes as failure.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The mask strips the bit that marks events sent by another client.
        const bool property = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (property)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (property)
            break;
    }
    xcb_destroy_window(connection, probe);
    return time;
}

} // namespace

bool activate(WId window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || window == 0)
        return false;
    // A connection of our own: Qt's reads its events on a thread of its own.
    int screenNumber = 0;
    const Connection connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // The display string can name a screen: ":0.1" gives screenNumber 1 and one step here.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return false;
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t activeWindow = atom(connection.get(), "_NET_ACTIVE_WINDOW");
    const xcb_timestamp_t now = serverTime(connection.get(), root);
    if (activeWindow == XCB_ATOM_NONE || now == XCB_CURRENT_TIME)
        return false;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window);
    message.type = activeWindow;
    message.data.data32[0] = 1; // from an application, in answer to the user's click
    message.data.data32[1] = now;
    // The message goes to the root with the substructure masks because that is where a window
    // manager listens; message.window names the target.
    xcb_send_event(connection.get(), 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection.get());
    // True means the request was sent, not that the window manager granted it.
    return true;
}

} // namespace X11Activation
