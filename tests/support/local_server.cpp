/*
 * Serves canned HTTP answers on loopback for tests, with delays on request. LocalServer accepts on
 * one thread and hands each connection to a worker running Answer, which reads the head, looks up
 * the holds, records the request, picks a responder, page or 404, and sends it. The lock covers
 * what tests may change or read meanwhile: holds, responders and the recorded requests; the pages
 * stay as constructed and are read without it. SilentServer and ClosedPort give the failing
 * counterparts, a server that never answers and a port that refuses.
 */
#include "tests/support/local_server.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace snapvane::test {
namespace {

// A socket bound to a free port of host (an IPv4 address), listening when listening; its port goes
// to port.
int BoundSocket(bool listening, int& port, const std::string& host = "127.0.0.1") {
    // Close-on-exec keeps programs started by a test from inheriting the socket and holding the
    // port open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + host);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot listen on " + host);
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The path is appended as it is, so it brings its own leading slash.
std::string UrlOf(int port, const std::string& path, const std::string& host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(port) + path;
}

} // namespace

LocalServer::LocalServer(std::map<std::string, std::string> pages, std::map<std::string, int> held,
                         std::string host)
    : pages_(std::move(pages)), host_(std::move(host)), held_(std::move(held)) {
    // The thread starts last, since Serve uses the listener from its first step.
    listener_ = BoundSocket(true, port_, host_);
    thread_ = std::thread([this] { Serve(); });
}

LocalServer::~LocalServer() {
    // The order matters: the flag ends workers still waiting for a request, and the shutdown wakes
    // the accept that Serve is blocked in, which close alone would not do on Linux.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Serve adds to the workers, so it must have ended before they are walked. A worker in the
    // middle of a hold is waited for until its delay is over.
    thread_.join();
    for (std::thread& worker : workers_)
        worker.join();
}

std::string LocalServer::Url(const std::string& path) const {
    return UrlOf(port_, path, host_);
}

// Each connection is answered on a thread of its own: a connection that the engine opens ahead and
// sends nothing on must not hold up the others.
void LocalServer::Serve() {
    for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The destructor's shutdown makes accept fail, which ends the loop.
        if (connection < 0) return;
        workers_.emplace_back([this, connection] { Answer(connection); });
    }
}

// Returns a copy of the responder, so that Answer runs it without the lock and it may itself call
// Requests or Respond. An empty one means that the path has none.
LocalServer::Responder LocalServer::Received(const std::string& head, const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    requests_.push_back(head);
    const auto responder = responders_.find(path);
    return responder == responders_.end() ? Responder() : responder->second;
}

void LocalServer::Respond(const std::string& path, Responder responder) {
    std::lock_guard<std::mutex> hold(lock_);
    responders_[path] = std::move(responder);
}

void LocalServer::HoldBody(const std::string& path, int ms, std::size_t sent_at_once) {
    std::lock_guard<std::mutex> hold(lock_);
    body_held_[path] = ms;
    body_sent_at_once_[path] = sent_at_once;
}

// Replaces an earlier hold of the same path. A request whose holds Answer has already looked up
// keeps its old delay.
void LocalServer::Hold(const std::string& path, int ms) {
    std::lock_guard<std::mutex> hold(lock_);
    held_[path] = ms;
}

std::vector<std::string> LocalServer::Requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

void LocalServer::Answer(int connection) {
    std::string request;
    char buffer[4096];
    // The poll gives up every 100 ms so that the stopping flag is noticed even when the client
    // sends nothing.
    while (request.find("\r\n\r\n") == std::string::npos && !stopping_) {
        pollfd wait{connection, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
    }
    // A connection that ended without a byte leaves method and target empty; it is still recorded,
    // with an empty head.
    std::istringstream line(request);
    std::string method, target;
    line >> method >> target;
    const std::string path = target.substr(0, target.find('?'));
    // How late the whole answer and its body come: the request's own hold, else its path's.
    int held_ms = 0, body_ms = 0;
    std::size_t at_once = 0; // of the body, before its hold
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The full target is tried before the bare path. With "/a?x=2" held 500 ms and "/a" 200
        // ms, a request for "/a?x=2" waits 500 and one for "/a?x=3" waits 200.
        for (const auto* holds : {&held_, &body_held_}) {
            auto found = holds->find(target);
            if (found == holds->end()) found = holds->find(path);
            if (found != holds->end()) (holds == &held_ ? held_ms : body_ms) = found->second;
        }
        auto found = body_sent_at_once_.find(target);
        if (found == body_sent_at_once_.end()) found = body_sent_at_once_.find(path);
        if (found != body_sent_at_once_.end()) at_once = found->second;
    }
    auto page = pages_.find(path);
    const std::string head = request.substr(0, request.find("\r\n\r\n"));
    std::string response;
    // Recording happens before the delay below, so a test can see a held request while its answer
    // is still due. A responder wins over a page of the same path.
    if (const Responder responder = Received(head, path)) {
        response = responder(head);
    } else if (page == pages_.end()) {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        // The ending is looked for in the path without its query, so "/a.js?v=1" is still a
        // script.
        const char* type = path.ends_with(".bin")    ? "application/octet-stream"
                           : path.ends_with(".svg")  ? "image/svg+xml"
                           : path.ends_with(".json") ? "application/json"
                           : path.ends_with(".css")  ? "text/css"
                           : path.ends_with(".ttf")  ? "font/ttf"
                           : path.ends_with(".js")   ? "text/javascript"
                                                     : "text/html; charset=utf-8";
        // With no-store a browser asks again each time instead of using its cache, so repeated
        // loads show up among the requests.
        response = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
                   "\r\n"
                   "Cache-Control: no-store\r\nContent-Length: " +
                   std::to_string(page->second.size()) + "\r\nConnection: close\r\n\r\n" +
                   page->second;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(held_ms));
    // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
    // has gone into an error return; otherwise SIGPIPE could end the whole test process.
    const auto send = [connection](const std::string& part) {
        for (size_t sent = 0; sent < part.size();) {
            const ssize_t put =
                ::send(connection, part.data() + sent, part.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) return;
            sent += static_cast<size_t>(put);
        }
    };
    const std::size_t body = response.find("\r\n\r\n");
    if (body_ms > 0 && body != std::string::npos) {
        // The 4 is the blank line's own length. With it found at 100 and 10 bytes to go at once,
        // the first part is 114 bytes. The minimum covers a body shorter than that.
        const std::size_t first = std::min(body + 4 + at_once, response.size());
        send(response.substr(0, first));
        std::this_thread::sleep_for(std::chrono::milliseconds(body_ms));
        send(response.substr(first));
    } else {
        send(response);
    }
    ::close(connection);
}

SilentServer::SilentServer() {
    // The system completes connections to a listening socket by itself, so clients get connected
    // although nothing accepts them.
    listener_ = BoundSocket(true, port_);
}

SilentServer::~SilentServer() {
    ::close(listener_);
}

std::string SilentServer::Url(const std::string& path) const {
    return UrlOf(port_, path);
}

std::vector<std::string> SilentServer::Received() {
    std::vector<std::string> received;
    // A timeout of zero takes just the connections already waiting, and the loop ends once there
    // are none.
    for (pollfd waiting{listener_, POLLIN, 0}; ::poll(&waiting, 1, 0) > 0;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) break;
        std::string bytes;
        char buffer[4096];
        // A client that has just connected is given a moment for its first bytes.
        for (pollfd ready{connection, POLLIN, 0};
             ::poll(&ready, 1, bytes.empty() ? 5000 : 0) > 0;) {
            // Only the wait for the first byte lasts, up to five seconds; after it just what has
            // already arrived is read.
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(connection);
        // A connection that sent nothing adds an empty string, so the size of the result is the
        // number of connections taken.
        received.push_back(std::move(bytes));
    }
    return received;
}

// Binding without listening finds a port that was free, and closing the socket gives it up again,
// so a connection there is refused.
int ClosedPort() {
    int port = 0;
    ::close(BoundSocket(false, port));
    return port;
}

} // namespace snapvane::test
