#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace snapvane::test {

// A tiny HTTP server on 127.0.0.1 (or another loopback address of IPv4) with a fixed set of pages,
// served from threads of its own. A path ending in ".bin" is served as application/octet-stream,
// ".svg" as an SVG picture, ".json" as JSON, ".css" as a style sheet, ".ttf" as a font, ".js" as a
// script, anything else as HTML; a path with a responder gets what it makes of the request; other
// paths get 404. The query part of a request does not choose the page. The paths in held are
// answered that many milliseconds late (headers and body); HoldBody sends a path's headers at once
// and its body later. A held path with a query ("/a?x=2") holds that request alone, before the
// path's own hold.
class LocalServer {
public:
    // Makes the whole response (status line, headers, body) to a request from its head: the
    // request line and the headers.
    using Responder = std::function<std::string(const std::string& request)>;

    explicit LocalServer(std::map<std::string, std::string> pages,
                         std::map<std::string, int> held = {}, std::string host = "127.0.0.1");
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    std::string Url(const std::string& path) const;
    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    // From now on requests for path are answered by responder.
    void Respond(const std::string& path, Responder responder);
    // From now on the body of path (or of path and query) comes ms after its headers, which are
    // sent at once with the body's first sent_at_once bytes.
    void HoldBody(const std::string& path, int ms, std::size_t sent_at_once = 0);
    // From now on path (or path and query) is answered ms late, headers and body.
    void Hold(const std::string& path, int ms);
    // The heads of the requests received so far, in order.
    std::vector<std::string> Requests() const;

private:
    void Serve();
    void Answer(int connection);
    // Keeps the head of a request for path; its responder, if it has one.
    Responder Received(const std::string& head, const std::string& path);
    std::map<std::string, std::string> pages_;
    std::string host_;
    mutable std::mutex lock_; // of the responders and the requests
    std::map<std::string, Responder> responders_;
    std::vector<std::string> requests_;
    std::map<std::string, int> held_;                      // of lock_
    std::map<std::string, int> body_held_;                 // of lock_
    std::map<std::string, std::size_t> body_sent_at_once_; // of lock_
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    std::vector<std::thread> workers_; // touched by thread_ only, until it has ended
};

// A server on 127.0.0.1 that accepts connections and never answers.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string Url(const std::string& path) const;
    int Port() const { return port_; }
    // What each connection made so far has sent, taken now (a connection without a byte yet is
    // given a moment): the connections are accepted and read only here (till then they wait, and
    // their clients with them), then closed.
    std::vector<std::string> Received();

private:
    int listener_ = -1;
    int port_ = 0;
};

// A port of 127.0.0.1 where nothing listens.
int ClosedPort();

} // namespace snapvane::test
