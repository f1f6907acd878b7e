/*
 * Runs a SOCKS5 server on a loopback port, on a thread and main context of its own, and connects
 * its clients only to addresses the AddressGuard allows. Each client gets a Session, a chain of
 * asynchronous steps from greeting and password through request, lookup and check to the
 * connection and the relay. Names are resolved here and the connection goes to the very address
 * checked, so a second lookup cannot swap in another. Sessions live on the proxy's thread alone;
 * refusals are sent to the context of the proxy's maker. The constructor waits for the port, and
 * the destructor waits for the sessions to end.
 */
#include "browser/guard_proxy.h"

#include "rules/same_secret.h"

#include <gio/gio.h>
#include <sys/random.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace snapvane {
namespace {

// SOCKS5 (RFC 1928) with user name and password (RFC 1929).
constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kMethodPassword = 2;
constexpr std::uint8_t kNoMethod = 0xff;
constexpr std::uint8_t kConnect = 1;
// Sent as the second byte of the answer to a request. The numbers are the protocol's own and
// cannot be reordered.
enum Reply : std::uint8_t {
    kSucceeded = 0,
    kGeneralFailure = 1,
    kNotAllowed = 2,
    kHostUnreachable = 4,
    kConnectionRefused = 5,
    kCommandNotSupported = 7,
    kAddressTypeNotSupported = 8,
};

// From the first byte of a connection to the start of the relay: a client that says nothing, or a
// server that does not take the connection, is dropped then.
constexpr unsigned kHandshakeSeconds = 30;

// The 16 bytes become 32 hex digits, which can stand in the URI that Uri builds without escaping.
std::string RandomPassword() {
    std::uint8_t bytes[16];
    // A short count and the error value -1 both fail this test, so no password is made from bytes
    // that were never filled.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        throw std::runtime_error("no random bytes for the proxy's password");
    static const char kHex[] = "0123456789abcdef";
    std::string password;
    for (std::uint8_t byte : bytes) {
        // High half first: the byte 0xa7 gives "a", then "7".
        password += kHex[byte >> 4];
        password += kHex[byte & 15];
    }
    return password;
}

} // namespace

struct GuardProxy::Impl {
    struct Session;

    // What refusals are told to: on the context of the proxy's maker, while the proxy lives.
    struct Teller {
        Refused refused;
        // Cleared by the destructor. The Teller is shared with the messages under way, so one that
        // arrives after the proxy has gone can still read this.
        std::atomic<bool> alive{true};
    };

    AddressGuard guard;
    std::shared_ptr<Teller> teller;
    std::string password = RandomPassword();
    // Written on the proxy's thread before the promise is fulfilled and read by the maker after
    // that, so it needs no lock.
    int port = 0;
    GMainContext* owner = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GSocketService* service = nullptr;
    std::set<Session*> sessions; // on the proxy's thread
    // Once set, Incoming starts no more sessions and the last session to end quits the loop.
    bool stopping = false;
    std::thread thread;

    void Run(std::promise<int>& listening);
    void Stop();
    void Tell(Refusal refusal);
    static gboolean Incoming(GSocketService*, GSocketConnection* connection, GObject*, void* self);
};

// One client connection, from its greeting to the end of its relay. Its steps run one after the
// other, each started by the one before, on the proxy's thread.
struct GuardProxy::Impl::Session {
    Impl* proxy;
    GSocketConnection* client;
    GSocketConnection* upstream = nullptr;
    GCancellable* cancel = g_cancellable_new();
    GSource* deadline = nullptr;
    // GLib reads into and writes from this memory directly, so it must not change while an
    // operation is under way. One buffer is enough because a session has one read or write at a
    // time.
    std::vector<std::uint8_t> buffer;
    void (Session::*next)() = nullptr; // what follows the read or write under way
    std::string user;
    std::string host;
    int port = 0;
    std::vector<GInetAddress*> allowed; // the host's addresses that may be connected to
    // Index in allowed of the next address to try.
    std::size_t tried = 0;

    Session(Impl* owner, GSocketConnection* connection)
        : proxy(owner), client(G_SOCKET_CONNECTION(g_object_ref(connection))) {
        // The session keeps its own reference beside the context's, so Relay can destroy the
        // source early and the destructor can do so again without harm.
        deadline = g_timeout_source_new_seconds(kHandshakeSeconds);
        g_source_set_callback(
            deadline,
            [](void* self) -> gboolean {
                // Only cancels. The operation under way then completes with an error and its
                // callback ends the session; deleting the session here would leave that callback
                // with a dangling pointer.
                g_cancellable_cancel(static_cast<Session*>(self)->cancel);
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        g_source_attach(deadline, proxy->context);
    }
    ~Session() {
        g_source_destroy(deadline);
        g_source_unref(deadline);
        for (GInetAddress* address : allowed)
            g_object_unref(address);
        if (upstream) g_object_unref(upstream);
        g_io_stream_close(G_IO_STREAM(client), nullptr, nullptr);
        g_object_unref(client);
        g_object_unref(cancel);
    }

    GInputStream* In() const { return g_io_stream_get_input_stream(G_IO_STREAM(client)); }
    GOutputStream* Out() const { return g_io_stream_get_output_stream(G_IO_STREAM(client)); }

    // Reads exactly count bytes into buffer, then goes on with then.
    void Read(std::size_t count, void (Session::*then)()) {
        buffer.assign(count, 0);
        next = then;
        g_input_stream_read_all_async(
            In(), buffer.data(), count, G_PRIORITY_DEFAULT, cancel,
            [](GObject* stream, GAsyncResult* result, void* data) {
                auto* self = static_cast<Session*>(data);
                gsize read = 0;
                // GLib also reports success when the stream ends early, with fewer bytes read, so
                // the count must be compared too.
                const bool whole = g_input_stream_read_all_finish(G_INPUT_STREAM(stream), result,
                                                                  &read, nullptr) &&
                                   read == self->buffer.size();
                self->Continue(whole);
            },
            this);
    }
    // Writes bytes, then goes on with then (nullptr: the session ends).
    void Write(std::vector<std::uint8_t> bytes, void (Session::*then)()) {
        // The bytes move into the session to outlive this call. What the last read left in buffer
        // is gone from here on.
        buffer = std::move(bytes);
        next = then;
        g_output_stream_write_all_async(
            Out(), buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, cancel,
            [](GObject* stream, GAsyncResult* result, void* data) {
                auto* self = static_cast<Session*>(data);
                const bool whole = g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result,
                                                                    nullptr, nullptr);
                self->Continue(whole);
            },
            this);
    }
    void Continue(bool ok) {
        // Cancellation is checked even after a success, since the operation may have finished just
        // before the deadline or Stop. After End the session no longer exists, so nothing may
        // follow it.
        if (!ok || !next || g_cancellable_is_cancelled(cancel)) return End();
        (this->*next)();
    }
    // Only success goes on to the relay; with any other code the session ends once the ten bytes
    // are written.
    void Answer(Reply reply) {
        // The address bound is not told: no client of ours needs it.
        Write({kVersion, reply, 0, 1, 0, 0, 0, 0, 0, 0},
              reply == kSucceeded ? &Session::Relay : nullptr);
    }
    void End() {
        proxy->sessions.erase(this);
        // Copied out because the member proxy goes with the session, while the loop may still have
        // to be told to quit.
        Impl* owner = proxy;
        delete this;
        if (owner->stopping && owner->sessions.empty()) g_main_loop_quit(owner->loop);
    }

    void Start() { Read(2, &Session::Greeted); }
    void Greeted() {
        if (buffer[0] != kVersion || buffer[1] == 0) return End();
        Read(buffer[1], &Session::Methods);
    }
    // A client that does not offer the password method is turned away, even if it offers to go
    // without a login.
    void Methods() {
        for (std::uint8_t method : buffer)
            if (method == kMethodPassword)
                return Write({kVersion, kMethodPassword}, &Session::AskLogin);
        Write({kVersion, kNoMethod}, nullptr);
    }
    void AskLogin() { Read(2, &Session::UserLength); }
    void UserLength() {
        // This 1 is the version of the login exchange, which is numbered apart from SOCKS itself.
        if (buffer[0] != 1 || buffer[1] == 0) return End();
        Read(buffer[1] + 1u, &Session::UserName); // the name and the password's length
    }
    // The name is not checked against anything. It is kept to be passed on with a refusal, so the
    // maker can tell which user's request it was.
    void UserName() {
        user.assign(buffer.begin(), buffer.end() - 1);
        const std::uint8_t length = buffer.back();
        if (length == 0) return Write({1, 1}, nullptr);
        Read(length, &Session::Password);
    }
    void Password() {
        // Status 1 means refused, and the null step ends the session after it is sent; status 0
        // lets the client go on to its request.
        if (!SameSecret(std::string(buffer.begin(), buffer.end()), proxy->password))
            return Write({1, 1}, nullptr);
        Write({1, 0}, &Session::AskRequest);
    }
    void AskRequest() { Read(4, &Session::Request); }
    void Request() {
        if (buffer[0] != kVersion) return End();
        if (buffer[1] != kConnect) return Answer(kCommandNotSupported);
        // The address type decides how much follows: 4 or 16 bytes of address with 2 of port, or
        // for a name first one byte with its length.
        switch (buffer[3]) {
        case 1:
            return Read(4 + 2, &Session::Destination);
        case 4:
            return Read(16 + 2, &Session::Destination);
        case 3:
            return Read(1, &Session::NameLength);
        default:
            return Answer(kAddressTypeNotSupported);
        }
    }
    void NameLength() {
        if (buffer[0] == 0) return Answer(kHostUnreachable);
        // The name and the two bytes of the port: a length of 11 reads 13 bytes.
        Read(buffer[0] + 2u, &Session::Name);
    }
    void Name() {
        host.assign(buffer.begin(), buffer.end() - 2);
        // The port comes high byte first: the bytes 1 and 187 give 256 + 187 = 443.
        port = buffer[buffer.size() - 2] << 8 | buffer.back();
        // The lookup takes a C string and would stop at a zero byte, so the name looked up would
        // differ from the one reported.
        if (host.find('\0') != std::string::npos) return Answer(kHostUnreachable);
        GResolver* resolver = g_resolver_get_default();
        g_resolver_lookup_by_name_async(
            resolver, host.c_str(), cancel,
            [](GObject* source, GAsyncResult* result, void* data) {
                auto* self = static_cast<Session*>(data);
                GList* found =
                    g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
                if (g_cancellable_is_cancelled(self->cancel)) {
                    g_resolver_free_addresses(found);
                    return self->End();
                }
                if (!found) return self->Answer(kHostUnreachable);
                // Each address gets a reference of its own before the list is freed, and Choose
                // takes those references over.
                std::vector<GInetAddress*> addresses;
                for (GList* item = found; item; item = item->next)
                    addresses.push_back(G_INET_ADDRESS(g_object_ref(item->data)));
                g_resolver_free_addresses(found);
                self->Choose(addresses);
            },
            this);
        g_object_unref(resolver);
    }
    void Destination() {
        // Request read either 6 or 18 bytes, so without the port the length is 4 for IPv4 and 16
        // for IPv6.
        const std::size_t length = buffer.size() - 2;
        GInetAddress* address = g_inet_address_new_from_bytes(
            buffer.data(), length == 4 ? G_SOCKET_FAMILY_IPV4 : G_SOCKET_FAMILY_IPV6);
        char* text = g_inet_address_to_string(address);
        host = length == 4 ? text : std::string("[") + text + "]";
        g_free(text);
        port = buffer[length] << 8 | buffer[length + 1];
        Choose({address});
    }
    // Keeps the addresses the guard allows (taking over the references), or refuses.
    void Choose(const std::vector<GInetAddress*>& addresses) {
        std::string why;
        // One refused address does not bar the host: the allowed ones are kept in the resolver's
        // order. An address that cannot be parsed counts as refused.
        for (GInetAddress* address : addresses) {
            char* text = g_inet_address_to_string(address);
            const std::optional<IpAddress> parsed = ParseIpAddress(text);
            g_free(text);
            AddressGuard::Verdict verdict;
            if (parsed) verdict = proxy->guard.Check(*parsed);
            if (parsed && verdict.allowed) {
                allowed.push_back(address);
                continue;
            }
            // Only the first reason is kept, and it is told only if no address is left.
            if (why.empty()) why = parsed ? verdict.why : "an address that cannot be read";
            g_object_unref(address);
        }
        if (allowed.empty()) {
            proxy->Tell({user, host, port, why});
            return Answer(kNotAllowed);
        }
        ConnectNext();
    }
    // Tries the allowed addresses one at a time, each failure calling this again. With two that
    // both fail, tried goes from 0 to 2, equals the size, and the client is told the connection
    // was refused.
    void ConnectNext() {
        if (tried == allowed.size()) return Answer(kConnectionRefused);
        GSocketAddress* address = g_inet_socket_address_new(allowed[tried++], port);
        GSocketClient* connector = g_socket_client_new();
        // Straight to the address checked: never through a proxy of the system's or the
        // environment's, which would connect to what it likes.
        g_socket_client_set_enable_proxy(connector, FALSE);
        g_socket_client_connect_async(
            connector, G_SOCKET_CONNECTABLE(address), cancel,
            [](GObject* source, GAsyncResult* result, void* data) {
                auto* self = static_cast<Session*>(data);
                GSocketConnection* connection =
                    g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, nullptr);
                // The connection may have been made just as the session was cancelled. The session
                // does not own it yet, so it is released here.
                if (g_cancellable_is_cancelled(self->cancel)) {
                    if (connection) g_object_unref(connection);
                    return self->End();
                }
                if (!connection) return self->ConnectNext();
                self->upstream = connection;
                self->Answer(kSucceeded);
            },
            this);
        g_object_unref(connector);
        g_object_unref(address);
    }
    // The deadline ends here but the cancellable stays in use, so Stop can still break off a relay
    // that would otherwise go on for as long as its two ends like.
    void Relay() {
        g_source_destroy(deadline); // from here on the two ends take the time they need
        g_io_stream_splice_async(
            G_IO_STREAM(client), G_IO_STREAM(upstream),
            static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 |
                                              G_IO_STREAM_SPLICE_CLOSE_STREAM2),
            G_PRIORITY_DEFAULT, cancel,
            [](GObject*, GAsyncResult* result, void* data) {
                g_io_stream_splice_finish(result, nullptr);
                static_cast<Session*>(data)->End();
            },
            this);
    }
};

// The session takes its own reference to the connection and deletes itself in End; the set only
// lets Stop find it.
gboolean GuardProxy::Impl::Incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                    void* self) {
    auto* proxy = static_cast<Impl*>(self);
    if (proxy->stopping) return TRUE;
    auto* session = new Session(proxy, connection);
    proxy->sessions.insert(session);
    session->Start();
    return TRUE;
}

void GuardProxy::Impl::Run(std::promise<int>& listening) {
    // GIO delivers the results of asynchronous calls to the thread-default context of the calling
    // thread. Without this they would go to the global one and sessions would run off this thread.
    g_main_context_push_thread_default(context);
    service = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the system pick a free one, which is read back from effective below.
    GSocketAddress* wanted = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* effective = nullptr;
    GError* error = nullptr;
    const bool listens =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service), wanted, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error);
    g_object_unref(wanted);
    g_object_unref(loopback);
    if (!listens) {
        // The promise must be settled on both paths, since the constructor is blocked on it.
        listening.set_exception(std::make_exception_ptr(
            std::runtime_error(std::string("the address guard cannot listen: ") + error->message)));
        g_error_free(error);
    } else {
        port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
        g_object_unref(effective);
        g_signal_connect(service, "incoming", G_CALLBACK(Incoming), this);
        g_socket_service_start(service);
        listening.set_value(port);
        g_main_loop_run(loop);
    }
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
    g_object_unref(service);
    // What the cancelled operations still owe is given back before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
}

void GuardProxy::Impl::Stop() {
    stopping = true;
    g_socket_service_stop(service);
    // With no session left to end, nothing else would quit the loop.
    if (sessions.empty()) return g_main_loop_quit(loop);
    // Sessions are not erased during this walk: GIO reports the cancelled operations later, from
    // the main context, and each session then removes itself in End.
    for (Session* session : sessions)
        g_cancellable_cancel(session->cancel);
}

// Called on the proxy's thread, it queues the refusal on the owner's context and does not wait for
// it to be handled.
void GuardProxy::Impl::Tell(Refusal refusal) {
    // Holds a share of the Teller rather than a pointer to the proxy, which may be gone on
    // arrival. The destroy function below frees it whether or not the message was delivered.
    struct Told {
        std::shared_ptr<Teller> teller;
        Refusal refusal;
    };
    g_main_context_invoke_full(
        owner, G_PRIORITY_DEFAULT,
        [](void* data) -> gboolean {
            auto* told = static_cast<Told*>(data);
            if (told->teller->alive && told->teller->refused) told->teller->refused(told->refusal);
            return G_SOURCE_REMOVE;
        },
        new Told{teller, std::move(refusal)}, [](void* data) { delete static_cast<Told*>(data); });
}

GuardProxy::GuardProxy(AddressGuard guard, Refused refused) : impl_(std::make_unique<Impl>()) {
    impl_->guard = std::move(guard);
    impl_->teller = std::make_shared<Impl::Teller>();
    impl_->teller->refused = std::move(refused);
    impl_->owner = g_main_context_ref_thread_default();
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    std::promise<int> listening;
    std::future<int> port = listening.get_future();
    // Started last, when the guard, the context and the loop it uses are all in place.
    impl_->thread = std::thread([this, &listening] { impl_->Run(listening); });
    try {
        port.get();
    } catch (...) {
        // The destructor does not run when a constructor throws, so everything is released here.
        // The thread must be joined first: destroying a joinable std::thread terminates the
        // program.
        impl_->thread.join();
        g_main_loop_unref(impl_->loop);
        g_main_context_unref(impl_->context);
        g_main_context_unref(impl_->owner);
        throw;
    }
}

GuardProxy::~GuardProxy() {
    // Comes first, so refusals still queued on the owner's context are dropped rather than told.
    impl_->teller->alive = false;
    // Stop works on the sessions and so must run on their thread; calling it directly would race
    // with them.
    g_main_context_invoke(
        impl_->context,
        [](void* impl) -> gboolean {
            static_cast<Impl*>(impl)->Stop();
            return G_SOURCE_REMOVE;
        },
        impl_.get());
    // Returns after the last session has ended and the context is drained, and only then can the
    // loop, the contexts and impl_ be let go.
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
    g_main_context_unref(impl_->owner);
}

// The user name goes in unescaped, so it must hold no character with a meaning of its own in a
// URI, such as a colon or an at sign.
std::string GuardProxy::Uri(const std::string& user) const {
    return "socks5://" + user + ":" + impl_->password + "@127.0.0.1:" + std::to_string(impl_->port);
}

int GuardProxy::Port() const {
    return impl_->port;
}

} // namespace snapvane
