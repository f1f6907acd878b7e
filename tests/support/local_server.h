#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace snapvane::test {

// A tiny HTTP server on 127.0.0.1 with a fixed set of pages, served from threads of its own. A path
// ending in ".bin" is served as application/octet-stream, ".svg" as an SVG picture, ".json" as
// JSON, anything else as HTML; other paths get 404. The paths in held are answered that many
// milliseconds late; the query part of a request is not looked at.
class LocalServer {
public:
    explicit LocalServer(std::map<std::string, std::string> pages,
                         std::map<std::string, int> held = {});
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    std::string Url(const std::string& path) const;

private:
    void Serve();
    void Answer(int connection);
    std::map<std::string, std::string> pages_;
    std::map<std::string, int> held_;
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

private:
    int listener_ = -1;
    int port_ = 0;
};

// A port of 127.0.0.1 where nothing listens.
int ClosedPort();

} // namespace snapvane::test
