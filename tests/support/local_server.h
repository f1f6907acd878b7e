#pragma once

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace snapvane::test {

// A tiny HTTP server on 127.0.0.1 with a fixed set of pages, served from its own thread. A path
// ending in ".bin" is served as application/octet-stream, ".svg" as an SVG picture, ".json" as
// JSON, anything else as HTML; other paths get 404. The paths in held are answered that many
// milliseconds late (the others meanwhile at once); the query part of a request is not looked at.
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
    std::map<std::string, std::string> pages_;
    std::map<std::string, int> held_;
    std::vector<std::thread> late_; // answering held requests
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
