// Finds the device's LAN address with local probes only: the kernel's choice
// of source address for a few UDP "connections" (nothing is sent), then a scan
// of the routing trie for a private address.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::optional<std::string> discover_local_address();
// Same, reading the route table and routing trie from the given files.
std::optional<std::string> discover_local_address(const std::string& route_path,
                                                  const std::string& fib_trie_path);

// "a.b.c.d:9" for the first default route with a gateway, or nothing.
std::optional<std::string> gateway_probe(std::string_view route_text);
// The probe list in order: gateway probe (if any), public resolvers, 192.168.1.1:9.
std::vector<std::string> probe_list(std::string_view route_text);
// Local source address the kernel picks for a UDP socket connected to "host:port".
std::optional<std::string> probe_source_address(const std::string& probe);
// Distinct dotted-quad leaves of a fib_trie text that it marks "/32 host LOCAL" (the
// host's own addresses, not network or broadcast entries), in first-appearance order.
std::vector<std::string> trie_candidates(std::string_view fib_trie_text);
// First candidate in 192.168/16, 10/8, 172.16/16 or 172.17/16.
std::optional<std::string> private_candidate(const std::vector<std::string>& candidates);
