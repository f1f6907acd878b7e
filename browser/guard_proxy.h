#pragma once

#include "rules/address_guard.h"

#include <functional>
#include <memory>
#include <string>

namespace snapvane {

// A SOCKS5 proxy for the panes' network sessions, on a port of 127.0.0.1 and a thread of its own.
// It resolves every name itself and connects only to the addresses its guard allows, so that what
// is checked is the address connected to, whatever name, redirect or changing DNS answer led there:
// a page, its frames, pictures, scripts, fetches and web sockets all reach the network through it.
//
// Only those who know its password may use it (it is made anew for each proxy), each under a user
// name of its own: a pane proxies as its own user, and a refusal is told with the user it was for.
class GuardProxy {
public:
    // One connection refused: for whom, where to, and why ("10.1.2.3 is private").
    struct Refusal {
        std::string user;
        std::string host; // as the client asked for it: a name or an address
        int port = 0;
        std::string why;
    };
    using Refused = std::function<void(const Refusal&)>;

    // Listens at once. refused is called on the main context of the thread that makes the proxy.
    // Throws std::runtime_error when it cannot listen.
    GuardProxy(AddressGuard guard, Refused refused);
    // Stops listening and drops every connection under way.
    ~GuardProxy();
    GuardProxy(const GuardProxy&) = delete;
    GuardProxy& operator=(const GuardProxy&) = delete;

    // The proxy's address for user ("socks5://USER:PASSWORD@127.0.0.1:PORT"): letters, digits,
    // "-" and "_" only in user.
    std::string Uri(const std::string& user) const;
    int Port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace snapvane
