// The Wi-Fi sharing HTTP server: one listener on the first free port of
// 8090-8095, a polling accept thread, one short-lived thread per connection.
#pragma once
#include "net/http.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <thread>

struct ShareServer {
    std::string share_url;   // "http://" + address + ":" + port
    std::string key;         // what every request must bring; empty for an open share
    std::string shared_root; // as given to start_share_server
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::thread accept_thread;
    std::uint16_t port = 0;

    ShareServer() = default;
    ShareServer(ShareServer&&) = default;
    ShareServer& operator=(ShareServer&&) = default;
    ~ShareServer(); // stops the server if still running
};

// At most this many requests served at once; further complete requests get 503.
inline constexpr int kMaxShareConnections = 64;
// At most this many connections waiting for their request head; a new one beyond
// pushes out the oldest of the address holding the most (503).
inline constexpr int kMaxWaitingHeads = 128;

// What one peer may hold, so that no single machine takes every slot, and how slow a
// peer may be.
struct ShareLimits {
    int per_address = 16;         // requests served at once for one address; beyond: 503
    int per_address_waiting = 32; // heads arriving from one address; a new one pushes out its oldest
    std::chrono::milliseconds head_deadline{15000}; // from the connect to the end of the head
    RateLimit rate;                                 // every body and every response
};

// Keyed: each start draws a fresh key. Open: any request on the network is served.
enum class ShareAccess : unsigned char { Keyed, Open };

std::expected<ShareServer, std::string> start_share_server(const std::string& shared_root,
                                                           ShareAccess access = ShareAccess::Keyed);
// Same on the first free port of [first_port, last_port].
std::expected<ShareServer, std::string> start_share_server(const std::string& shared_root,
                                                           std::uint16_t first_port, std::uint16_t last_port,
                                                           ShareLimits limits = {},
                                                           ShareAccess access = ShareAccess::Keyed);
// The address a phone opens: share_url + "/?k=" + key, or share_url for an open share.
std::string share_link(const ShareServer& server);
// Sets the stop flag and joins the accept thread; running transfers go on to their end.
void stop_share_server(ShareServer& server);

// Connections currently open: those whose head is arriving and those being served.
int active_share_connections();
