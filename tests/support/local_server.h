#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace snapvane::test {

// A tiny HTTP server on 127.0.0.1 with a fixed set of pages, served from its own thread. A path
// ending in ".bin" is served as application/octet-stream, anything else as HTML; a path with a
// responder gets what it makes of the request; other paths get 404.
class LocalServer {
public:
    // Makes the whole response (status line, headers, body) to a request from its head: the
    // request line and the headers.
    using Responder = std::function<std::string(const std::string& request)>;

    explicit LocalServer(std::map<std::string, std::string> pages,
                         std::map<std::string, Responder> responders = {});
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    std::string Url(const std::string& path) const;
    // The heads of the requests received so far, in order.
    std::vector<std::string> Requests() const;

private:
    void Serve();
    std::map<std::string, std::string> pages_;
    std::map<std::string, Responder> responders_;
    mutable std::mutex requests_lock_;
    std::vector<std::string> requests_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A server on 127.0.0.1 that accepts connections and never answers.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string Url(const std::string& path) const;

private:
    int listener_ = -1;
    int port_ = 0;
};

// A port of 127.0.0.1 where nothing listens.
int ClosedPort();

} // namespace snapvane::test
