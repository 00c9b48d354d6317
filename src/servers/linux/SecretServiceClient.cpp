/*
 * Stores, reads and deletes secrets in the desktop's Secret Service, turning asynchronous
 * libsecret and GDBus calls into blocking ones with a deadline. A public function makes one Call,
 * which owns the cancellable and the timers. connect() then checks the bus, the service's owner
 * and the default collection, in that order, before search() finds the items to work on. The
 * asynchronous steps go through Call::await(), which runs a private main context shared by the
 * whole process. A locked default collection ends the operation with Outcome::locked. Storing,
 * lookup and clearing may get a second try within the same deadline.
 */
#include "SecretServiceClient.h"

// The object-path calls skip the property load of one proxy per found item; stable in practice
// since libsecret 0.18.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace SecretServiceClient {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* secretsName = "org.freedesktop.secrets";
constexpr const char* secretsPath = "/org/freedesktop/secrets";
// Bounds the owner question alone; the time left in the call can shorten it further.
constexpr milliseconds ownerCheckTimeout{1000};
// How long a cancelled call may take to report its cancellation before we stop waiting for it.
constexpr milliseconds graceAfterCancel{500};

// The holders below take over the reference that a finish function returns and add none of their
// own. A null pointer never reaches the deleter, so failed calls need no special case.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Build it only from a reference we own; a borrowed pointer would be released once too often.
template <class T> using Ref = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// g_strfreev frees the strings along with the array, so a path taken from the list must not
// outlive its holder.
struct PathsFree {
    void operator()(gchar** paths) const { g_strfreev(paths); }
};
using Paths = std::unique_ptr<gchar*[], PathsFree>;

// Frees the table but not its keys and values, because attributes() sets no free functions.
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Table = std::unique_ptr<GHashTable, TableUnref>;

// Everything libsecret and GDBus do for us reports to this context, which only our calls run,
// so no reply can arrive in the middle of the application's own event handling.
GMainContext* privateContext()
{
    // Made on first use and kept until the process ends, since an abandoned step may still report
    // to it during a later call.
    static GMainContext* const context = g_main_context_new();
    return context;
}

// Where one asynchronous step leaves its result. A step whose call gave up waiting frees it.
struct Slot {
    // Null until the step reports, which is what await() loops on; then it holds a reference of
    // its own.
    GAsyncResult* result = nullptr;
    // Set when await() gives up; from then on ready() is the one to delete the slot.
    bool abandoned = false;

    static void ready(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* slot = static_cast<Slot*>(data);
        // The waiter has returned, so nobody would take the result. This runs when a later wait
        // iterates the private context.
        if (slot->abandoned) {
            delete slot;
            return;
        }
        // GIO releases its own reference after the callback, so keeping the result takes one more.
        slot->result = static_cast<GAsyncResult*>(g_object_ref(result));
    }
};

// Cancelling does not end the wait by itself: the pending step still reports through its callback,
// now with an error.
gboolean cancelAtDeadline(gpointer cancellable)
{
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
    return G_SOURCE_REMOVE;
}

// Has nothing to do: its firing alone brings a blocking iteration to an end, so that await() gets
// to test the hard stop.
gboolean wakeUp(gpointer)
{
    return G_SOURCE_REMOVE;
}

// One public call: a cancellable that a timer cancels at the deadline, and a loop over the
// private context that waits for one step at a time.
class Call {
public:
    // The deadlines are fixed before the timers start, so the wake timer cannot fire ahead of
    // m_hardStop. With a timeout of 5000 ms the cancellation comes at 5000 and the waiting ends at
    // about 5500.
    explicit Call(milliseconds timeout)
        : m_cancellable(g_cancellable_new()), m_deadline(Clock::now() + timeout),
          m_hardStop(m_deadline + graceAfterCancel)
    {
        // GIO delivers a reply to the context that was the thread's default when the step began,
        // so the push has to come before the first step.
        g_main_context_push_thread_default(privateContext());
        m_cancelTimer = attachTimer(timeout, cancelAtDeadline, m_cancellable.get());
        m_wakeTimer = attachTimer(timeout + graceAfterCancel, wakeUp, nullptr);
    }
    ~Call()
    {
        // A timer that has fired is already destroyed, and our reference makes a second destroy
        // harmless. One still pending has to go, because it points at the cancellable that is
        // released with this object.
        for (GSource* timer : {m_cancelTimer, m_wakeTimer}) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        // Pairs with the push in the constructor, so a Call must be destroyed on the thread that
        // made it.
        g_main_context_pop_thread_default(privateContext());
    }
    // A copy would release the same timers and pop the context a second time.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    [[nodiscard]] GCancellable* cancellable() const { return m_cancellable.get(); }
    [[nodiscard]] bool cancelled() const { return g_cancellable_is_cancelled(m_cancellable.get()); }
    [[nodiscard]] int remainingMs(milliseconds cap) const
    {
        // Never below 1, because GDBus takes -1 as a request for its own default timeout. With 400
        // ms left and a cap of 1000 the result is 400; with 5000 ms left it is 1000.
        const auto left = std::chrono::duration_cast<milliseconds>(m_deadline - Clock::now());
        return static_cast<int>(std::clamp(left, milliseconds(1), cap).count());
    }

    // Starts one asynchronous step and runs the private context until it reports. No result when
    // the service did not even answer the cancellation in time.
    template <class Start> Ref<GAsyncResult> await(Start start)
    {
        // On the heap, because a step that was given up can report long after this function has
        // returned.
        auto* slot = new Slot;
        start(m_cancellable.get(), &Slot::ready, slot);
        // The hard stop is tested before each blocking iteration, so a step begun after it returns
        // without waiting for a timer that has already fired.
        while (!slot->result) {
            if (Clock::now() >= m_hardStop) {
                slot->abandoned = true;
                return nullptr;
            }
            g_main_context_iteration(privateContext(), TRUE);
        }
        // Takes over the reference that ready() added, so the slot can be deleted without losing
        // the result.
        Ref<GAsyncResult> result(slot->result);
        delete slot;
        return result;
    }

    // The outcome of a step that failed with `error`.
    [[nodiscard]] Outcome failure(const GError* error) const
    {
        // Cancellation is asked first: once the deadline has cancelled the call, whatever error a
        // step gives counts as a timeout.
        if (cancelled() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT))
            return Outcome::timedOut;
        // Both errors mean that nobody holds the name on the bus.
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
            return Outcome::noService;
        return Outcome::failed;
    }

private:
    static GSource* attachTimer(milliseconds after, GSourceFunc function, gpointer data)
    {
        GSource* timer = g_timeout_source_new(static_cast<guint>(after.count()));
        g_source_set_callback(timer, function, data, nullptr);
        // The context takes a reference of its own; the one returned here is released in the
        // destructor.
        g_source_attach(timer, privateContext());
        return timer;
    }

    Ref<GCancellable> m_cancellable;
    Clock::time_point m_deadline;
    Clock::time_point m_hardStop;
    GSource* m_cancelTimer = nullptr;
    GSource* m_wakeTimer = nullptr;
};

// A method call that never starts a service; no reply when it failed, with `outcome` saying why.
Variant callMethod(Call& call, GDBusConnection* bus, const char* destination, const char* path,
                   const char* interface, const char* method, GVariant* arguments, milliseconds cap,
                   Outcome& outcome)
{
    const int timeoutMs = call.remainingMs(cap);
    // No reply type is demanded, so callers must check the format before they unpack. The floating
    // `arguments` are consumed by the call and need no release here.
    Ref<GAsyncResult> result =
        call.await([&](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
            g_dbus_connection_call(bus, destination, path, interface, method, arguments, nullptr,
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, c, ready, data);
        });
    if (!result) {
        outcome = Outcome::timedOut;
        return nullptr;
    }
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_finish(bus, result.get(), &error));
    if (!reply) {
        // The temporary holder lives until failure() has read the error, then frees it.
        outcome = call.failure(Error(error).get());
        return nullptr;
    }
    outcome = Outcome::done;
    return reply;
}

// What every call needs first: the bus, a running service and the state of its default collection.
struct Connection {
    // Starts as failed, so that a result nobody filled in cannot pass for success.
    Outcome outcome = Outcome::failed;
    Ref<GDBusConnection> bus;
    // Stays null when connect() stopped early or was asked for no service.
    Ref<SecretService> service;
};

bool sessionBusConfigured()
{
    // Without an address GDBus would try to launch a bus of its own for an X display.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    // An empty variable counts as unset. With XDG_RUNTIME_DIR at /run/user/1000 the socket looked
    // for is /run/user/1000/bus.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

Outcome connectBus(Call& call, Connection& connection)
{
    if (!sessionBusConfigured())
        return Outcome::noService;
    Ref<GAsyncResult> result =
        call.await([](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
            g_bus_get(G_BUS_TYPE_SESSION, c, ready, data);
        });
    if (!result)
        return Outcome::timedOut;
    GError* error = nullptr;
    connection.bus.reset(g_bus_get_finish(result.get(), &error));
    if (!connection.bus) {
        // Held only to be freed: whatever the error says, without a bus there is no service to
        // reach.
        Error owned(error);
        return call.cancelled() ? Outcome::timedOut : Outcome::noService;
    }
    // The shared connection would otherwise end the whole program when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection.bus.get(), FALSE);
    return Outcome::done;
}

// Asked every time rather than once: a call to a name without owner would have the bus start
// the service, and the desktop may not want one.
Outcome checkOwner(Call& call, GDBusConnection* bus)
{
    Outcome outcome = Outcome::failed;
    Variant reply = callMethod(call, bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner",
                               g_variant_new("(s)", secretsName), ownerCheckTimeout, outcome);
    // A bus that cannot answer is treated like one without the service; only a timeout is told
    // apart.
    if (!reply)
        return outcome == Outcome::timedOut ? Outcome::timedOut : Outcome::noService;
    gboolean hasOwner = FALSE;
    if (g_variant_check_format_string(reply.get(), "(b)", FALSE))
        g_variant_get(reply.get(), "(b)", &hasOwner);
    return hasOwner ? Outcome::done : Outcome::noService;
}

// Read afresh at every call: a cached property could miss a lock made a moment ago.
Outcome defaultCollectionState(Call& call, GDBusConnection* bus)
{
    Outcome outcome = Outcome::failed;
    // An upper limit for each request; remainingMs() lowers it to what is left of the call.
    const milliseconds cap{60'000};
    Variant alias =
        callMethod(call, bus, secretsName, secretsPath, "org.freedesktop.Secret.Service",
                   "ReadAlias", g_variant_new("(s)", "default"), cap, outcome);
    if (!alias)
        return outcome;
    if (!g_variant_check_format_string(alias.get(), "(&o)", FALSE))
        return Outcome::failed;
    const char* path = nullptr;
    // The "&" borrows the string from `alias`, which has to stay alive for as long as `path` is
    // used below.
    g_variant_get(alias.get(), "(&o)", &path);
    if (std::string_view(path) == "/")
        return Outcome::locked; // no collection yet: making one needs the user

    Variant locked = callMethod(
        call, bus, secretsName, path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), cap, outcome);
    if (!locked)
        return outcome;
    if (!g_variant_check_format_string(locked.get(), "(v)", FALSE))
        return Outcome::failed;
    GVariant* inner = nullptr;
    // Unpacking "(v)" hands out a new reference to the inner value, which is why it gets a holder
    // of its own.
    g_variant_get(locked.get(), "(v)", &inner);
    const Variant value(inner);
    if (!g_variant_check_format_string(value.get(), "b", FALSE))
        return Outcome::failed;
    return g_variant_get_boolean(value.get()) ? Outcome::locked : Outcome::done;
}

// Each check relies on the one before it, and the first that fails decides the outcome. The owner
// check has to precede secret_service_get, which could otherwise start a service the desktop does
// not run.
Connection connect(Call& call, bool needService)
{
    Connection connection;
    connection.outcome = connectBus(call, connection);
    if (connection.outcome != Outcome::done)
        return connection;
    connection.outcome = checkOwner(call, connection.bus.get());
    if (connection.outcome != Outcome::done)
        return connection;
    connection.outcome = defaultCollectionState(call, connection.bus.get());
    // probe() ends here: the outcome may be done although there is no service object.
    if (connection.outcome != Outcome::done || !needService)
        return connection;

    Ref<GAsyncResult> result =
        call.await([](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
            secret_service_get(SECRET_SERVICE_NONE, c, ready, data);
        });
    if (!result) {
        connection.outcome = Outcome::timedOut;
        return connection;
    }
    GError* error = nullptr;
    connection.service.reset(secret_service_get_finish(result.get(), &error));
    if (!connection.service)
        connection.outcome = call.failure(Error(error).get());
    return connection;
}

// Items are matched on `service` and `account` alone, so that items made by other tools (such
// as secret-tool) are found too; new items also carry the schema's name.
SecretSchema schema(const Item& item, SecretSchemaFlags flags)
{
    // Zero-filled, so the entry after the two attributes has no name, which ends the list for
    // libsecret.
    SecretSchema schema{};
    // Borrowed from the item, which therefore has to outlive the schema.
    schema.name = item.service.c_str();
    schema.flags = flags;
    schema.attributes[0] = SecretSchemaAttribute{"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = SecretSchemaAttribute{"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

Table attributes(const Item& item)
{
    // The table owns neither keys nor values: the keys are literals and the values belong to the
    // item, which has to outlive it. The casts only satisfy the C signature.
    Table table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"),
                        const_cast<char*>(item.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"),
                        const_cast<char*>(item.account.c_str()));
    return table;
}

// The object paths of the matching items, the unlocked apart from the locked (never opened).
struct Found {
    Outcome outcome = Outcome::failed;
    Paths unlocked;
    Paths locked;
};

Found search(Call& call, SecretService* service, const Item& item)
{
    const SecretSchema matching = schema(item, SECRET_SCHEMA_DONT_MATCH_NAME);
    const Table query = attributes(item);
    Ref<GAsyncResult> result =
        call.await([&](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
            secret_service_search_for_dbus_paths(service, &matching, query.get(), c, ready, data);
        });
    Found found;
    if (!result) {
        found.outcome = Outcome::timedOut;
        return found;
    }
    GError* error = nullptr;
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    const bool ok = secret_service_search_for_dbus_paths_finish(service, result.get(), &unlocked,
                                                                &locked, &error);
    // Taken over before the outcome is judged, so the lists are freed however the search ended.
    found.unlocked.reset(unlocked);
    found.locked.reset(locked);
    found.outcome = ok ? Outcome::done : call.failure(Error(error).get());
    return found;
}

// A list without entries can be a null pointer or hold just the terminating null.
bool isEmpty(const Paths& paths)
{
    return !paths || !paths[0];
}

// Folds the three endings of a step into one outcome: no result in time, an error, or success.
Outcome finishBoolean(Call& call, const Ref<GAsyncResult>& result,
                      gboolean (*finish)(SecretItem*, GAsyncResult*, GError**), SecretItem* item)
{
    if (!result)
        return Outcome::timedOut;
    GError* error = nullptr;
    if (!finish(item, result.get(), &error))
        return call.failure(Error(error).get());
    return Outcome::done;
}

Outcome storeOnce(Call& call, const Item& item, const std::string& label, const std::string& secret)
{
    // Kept until the function returns, because it owns the service that the raw pointer below
    // borrows.
    const Connection connection = connect(call, true);
    if (connection.outcome != Outcome::done)
        return connection.outcome;
    SecretService* service = connection.service.get();

    const Found found = search(call, service, item);
    if (found.outcome != Outcome::done)
        return found.outcome;
    // The length is passed along, so a secret with a null byte in it is stored whole.
    const Value value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));

    bool updated = false;
    // Every unlocked match gets the new secret, as lookupOnce() reads just the first and could
    // otherwise meet an old value. When one fails, those before it stay updated.
    for (gchar** path = found.unlocked.get(); path && *path; ++path) {
        // The search yields only paths, while setting a secret needs the item object.
        Ref<GAsyncResult> opened =
            call.await([&](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
                secret_item_new_for_dbus_path(service, *path, SECRET_ITEM_NONE, c, ready, data);
            });
        if (!opened)
            return Outcome::timedOut;
        GError* error = nullptr;
        const Ref<SecretItem> existing(secret_item_new_for_dbus_path_finish(opened.get(), &error));
        if (!existing)
            return call.failure(Error(error).get());
        Ref<GAsyncResult> result =
            call.await([&](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
                secret_item_set_secret(existing.get(), value.get(), c, ready, data);
            });
        const Outcome outcome =
            finishBoolean(call, result, secret_item_set_secret_finish, existing.get());
        if (outcome != Outcome::done)
            return outcome;
        updated = true;
    }
    // Creating does not replace a matching item (SECRET_ITEM_CREATE_NONE), so going on after an
    // update would add a second one.
    if (updated)
        return Outcome::done;

    Ref<GAsyncResult> resolved =
        call.await([&](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
            secret_collection_for_alias(service, "default", SECRET_COLLECTION_NONE, c, ready, data);
        });
    if (!resolved)
        return Outcome::timedOut;
    GError* error = nullptr;
    const Ref<SecretCollection> collection(
        secret_collection_for_alias_finish(resolved.get(), &error));
    // No collection and no error means the alias points nowhere, the same state
    // defaultCollectionState() reports as locked for the path "/".
    if (!collection)
        return error ? call.failure(Error(error).get()) : Outcome::locked;

    const SecretSchema naming = schema(item, SECRET_SCHEMA_NONE);
    const Table fields = attributes(item);
    Ref<GAsyncResult> created =
        call.await([&](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
            secret_item_create(collection.get(), &naming, fields.get(), label.c_str(), value.get(),
                               SECRET_ITEM_CREATE_NONE, c, ready, data);
        });
    if (!created)
        return Outcome::timedOut;
    // `error` is still null at this point, as GLib requires, because the collection was found
    // without one.
    const Ref<SecretItem> made(secret_item_create_finish(created.get(), &error));
    if (!made)
        return call.failure(Error(error).get());
    return Outcome::done;
}

Lookup lookupOnce(Call& call, const Item& item)
{
    const Connection connection = connect(call, true);
    if (connection.outcome != Outcome::done)
        return {connection.outcome, std::nullopt};
    SecretService* service = connection.service.get();

    const Found found = search(call, service, item);
    // With no unlocked match the outcome is done and there is no secret, so a caller can tell
    // "nothing to read" from a failed search.
    if (found.outcome != Outcome::done || isEmpty(found.unlocked))
        return {found.outcome, std::nullopt};
    Ref<GAsyncResult> result =
        call.await([&](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
            secret_service_get_secret_for_dbus_path(service, found.unlocked[0], c, ready, data);
        });
    if (!result)
        return {Outcome::timedOut, std::nullopt};
    GError* error = nullptr;
    const Value value(
        secret_service_get_secret_for_dbus_path_finish(service, result.get(), &error));
    // The error decides, not the value: a null value without an error means there is no secret,
    // not that the read failed.
    if (error)
        return {call.failure(Error(error).get()), std::nullopt};
    if (!value)
        return {Outcome::done, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Built from the length, so null bytes survive, and copied before `value` releases the buffer.
    return {Outcome::done, std::string(bytes, length)};
}

Outcome clearOnce(Call& call, const Item& item)
{
    const Connection connection = connect(call, true);
    if (connection.outcome != Outcome::done)
        return connection.outcome;
    SecretService* service = connection.service.get();

    const Found found = search(call, service, item);
    if (found.outcome != Outcome::done)
        return found.outcome;
    // Deletions are not undone when a later one fails. A repeated clear searches again and meets
    // only what is left.
    for (gchar** path = found.unlocked.get(); path && *path; ++path) {
        Ref<GAsyncResult> result =
            call.await([&](GCancellable* c, GAsyncReadyCallback ready, gpointer data) {
                secret_service_delete_item_dbus_path(service, *path, c, ready, data);
            });
        if (!result)
            return Outcome::timedOut;
        GError* error = nullptr;
        if (!secret_service_delete_item_dbus_path_finish(service, result.get(), &error))
            return call.failure(Error(error).get());
    }
    // Deleting a locked item would silently do nothing.
    return isEmpty(found.locked) ? Outcome::done : Outcome::locked;
}

// Gives withRetry() one name for the outcome, whether the operation returns it bare or inside a
// Lookup.
Outcome outcomeOf(Outcome outcome)
{
    return outcome;
}

Outcome outcomeOf(const Lookup& lookup)
{
    return lookup.outcome;
}

// A service that was restarted no longer knows the connection and session libsecret keeps;
// such a call fails once ("service unknown", "no such object"), and works again on a fresh one.
template <class Operation> auto withRetry(milliseconds timeout, Operation operation)
{
    // One Call spans both tries, so the second has only the time that the first left over.
    Call call(timeout);
    auto result = operation(call);
    const Outcome first = outcomeOf(result);
    // Timeouts and locks are not retried: the first leaves no time, and a fresh connection does
    // not open a lock.
    if (!call.cancelled() && (first == Outcome::failed || first == Outcome::noService)) {
        // Drops the service object that libsecret shares between calls, so the next
        // secret_service_get sets up a new one. The operation then starts from connect() again,
        // since its old paths may be void.
        secret_service_disconnect();
        result = operation(call);
    }
    return result;
}

} // namespace

Outcome probe(milliseconds timeout)
{
    Call call(timeout);
    // Makes plain bus calls only and never touches libsecret's shared service object, so a retry
    // would have nothing to renew.
    return connect(call, false).outcome;
}

Outcome store(const Item& item, const std::string& label, const std::string& secret,
              milliseconds timeout)
{
    // The label reaches a newly created item only; an updated one keeps the label it has.
    return withRetry(timeout, [&](Call& call) { return storeOnce(call, item, label, secret); });
}

Lookup lookup(const Item& item, milliseconds timeout)
{
    return withRetry(timeout, [&](Call& call) { return lookupOnce(call, item); });
}

Outcome clear(const Item& item, milliseconds timeout)
{
    return withRetry(timeout, [&](Call& call) { return clearOnce(call, item); });
}

} // namespace SecretServiceClient
