/*
 * Finds the address under which this machine is reached on its local network. The default gateway
 * from the routing table heads a list of probe targets, and connecting a UDP socket to a target
 * reveals the source address the system would use. If no probe gives a usable address, the host
 * addresses in the kernel's routing trie are filtered for a private one. The parsing steps are
 * tested on literal text, and the last test runs the whole chain on files in a temporary folder.
 */
#include "net/discover.h"
#include "net_fixture.h"

#include <gtest/gtest.h>

namespace {
// Column titles as in /proc/net/route. The tests append their rows to this line.
const char* kRouteHead =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
}

TEST(Discover, GatewayProbeFromRouteTable) {
    // The gateway is a hexadecimal number with its bytes in reverse order: 0101A8C0 reads
    // C0.A8.01.01 from the end, which is 192.168.1.1. The probe adds port 9. Lower case, a leading
    // plus and blanks between columns are accepted. 1FFFFFFFF does not fit in 32 bits and is
    // refused, and so is a row that ends before the gateway.
    struct Case {
        std::string rows;
        std::optional<std::string> want;
    } cases[] = {
        {"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "192.168.1.1:9"},
        {"wlan0\t00000000\t0101a8c0\t0003\n", "192.168.1.1:9"},
        {"wlan0\t00000000\t+0102000A\t0003\n", "10.0.2.1:9"},
        // point-to-point default route skipped, the next default route taken
        {"ppp0\t00000000\t00000000\t0001\nwlan0\t00000000\t0101A8C0\t0003\n", "192.168.1.1:9"},
        // other destinations are not default routes
        {"wlan0\t0001A8C0\t00000000\t0001\nwlan0\t0001A8C0\t0101A8C0\t0001\n", std::nullopt},
        // an unparsable gateway ends the search
        {"wlan0\t00000000\tXYZ\t0003\nwlan0\t00000000\t0101A8C0\t0003\n", std::nullopt},
        {"wlan0\t00000000\t1FFFFFFFF\t0003\n", std::nullopt},
        {"wlan0\t00000000\t+\t0003\n", std::nullopt},
        {"wlan0   00000000   0100007F\n", "127.0.0.1:9"},
        {"", std::nullopt},
        {"wlan0\t00000000\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gateway_probe(kRouteHead + c.rows), c.want) << c.rows;
}

TEST(Discover, ProbeListOrder) {
    std::vector<std::string> fixed{"8.8.8.8:53", "223.5.5.5:53", "1.1.1.1:53", "114.114.114.114:53",
                                   "192.168.1.1:9"};
    // With no routing table the fixed targets are still probed.
    EXPECT_EQ(probe_list(""), fixed);
    auto with_gw = probe_list(std::string(kRouteHead) + "wlan0\t00000000\t0101A8C0\t0003\n");
    // The gateway found here equals the last fixed entry, yet both stay: 1 + 5 = 6. Repeats are
    // not removed.
    ASSERT_EQ(with_gw.size(), 6u);
    EXPECT_EQ(with_gw[0], "192.168.1.1:9");
    EXPECT_EQ(std::vector<std::string>(with_gw.begin() + 1, with_gw.end()), fixed);
}

TEST(Discover, LoopbackProbeYieldsLoopbackSource) {
    // Connecting a UDP socket sends nothing; loopback keeps the test on this host.
    EXPECT_EQ(probe_source_address("127.0.0.1:9"), "127.0.0.1");
    // Text that is not a numeric address, or an address without a port, gives no value rather than
    // an error.
    EXPECT_EQ(probe_source_address("not-an-address:9"), std::nullopt);
    EXPECT_EQ(probe_source_address("127.0.0.1"), std::nullopt);
}

TEST(Discover, TrieFallback) {
    // As the kernel writes it for lo, a 10.1.2.5/24 veth and a 172.20.0.5/16 bridge: each leaf
    // is followed by its entries; network, broadcast and route leaves are not host addresses.
    const std::string trie = "Main:\n"
                             "  +-- 0.0.0.0/0 3 0 5\n"
                             "     |-- 0.0.0.0\n"
                             "        /0 universe UNICAST\n"
                             "     +-- 10.1.2.0/24 2 0 2\n"
                             "        |-- 10.1.2.0\n"
                             "           /24 link UNICAST\n"
                             "        |-- 10.1.2.5\n"
                             "           /32 host LOCAL\n"
                             "        |-- 10.1.2.255\n"
                             "           /32 link BROADCAST\n"
                             "     +-- 127.0.0.0/8 2 0 2\n"
                             "        +-- 127.0.0.0/31 1 0 0\n"
                             "           |-- 127.0.0.0\n"
                             "              /8 host LOCAL\n"
                             "           |-- 127.0.0.1\n"
                             "              /32 host LOCAL\n"
                             "     |-- 172.20.0.5\n"
                             "        /16 link UNICAST\n"
                             "        /32 host LOCAL tos=4\n"
                             "     |-- 192.168.7.0\n"
                             "     |-- 1.2.3\n"
                             "        /32 host LOCAL\n"
                             "     |-- 192.168.9.9x\n"
                             "        /32 host LOCAL\n"
                             "  /32 host LOCAL\n"
                             "Local:\n"
                             "     |-- 10.1.2.5\n"
                             "        /32 host LOCAL\n"
                             "     |--  192.168.4.4  \n"
                             "        /32 host LOCAL\n";
    std::vector<std::string> want{"10.1.2.5", "127.0.0.1", "172.20.0.5", "192.168.4.4"};
    EXPECT_EQ(trie_candidates(trie), want);
    EXPECT_EQ(private_candidate(want), "10.1.2.5");

    const std::pair<std::vector<std::string>, std::optional<std::string>> picks[] = {
        {{"127.0.0.1", "0.0.0.0"}, std::nullopt},       {{"172.20.0.1", "172.18.1.1"}, std::nullopt},
        {{"172.17.3.3", "192.168.0.2"}, "172.17.3.3"},  {{"8.8.4.4", "172.16.0.9"}, "172.16.0.9"},
        {{"100.64.0.1", "192.168.0.2"}, "192.168.0.2"},
    };
    for (const auto& [cands, want_pick] : picks)
        EXPECT_EQ(private_candidate(cands), want_pick);
}

TEST(Discover, InjectedFiles) {
    TempDir d;
    put_file(d / "route", std::string(kRouteHead) + "lo\t00000000\t0100007F\t0003\n");
    put_file(d / "trie",
             "     |-- 10.9.8.0\n        /24 link UNICAST\n     |-- 127.0.0.1\n        /32 host LOCAL\n"
             "     |-- 10.9.8.7\n        /32 host LOCAL\n");
    // What the fixed probes give depends on this host's routes; with none of them routable
    // the trie decides.
    std::optional<std::string> first_probe;
    for (const auto& p : probe_list(*get_file(d / "route"))) {
        auto ip = probe_source_address(p);
        if (ip && *ip != "0.0.0.0" && !ip->starts_with("127.")) {
            first_probe = ip;
            break;
        }
    }
    auto got = discover_local_address(d / "route", d / "trie");
    EXPECT_EQ(got, first_probe ? first_probe : std::optional<std::string>("10.9.8.7"));
    // These checks can run only on a host where no probe gave an address, since otherwise the
    // files would not decide the result.
    if (!first_probe) {
        // Files that do not exist are treated like empty ones: no address, and no failure.
        EXPECT_EQ(discover_local_address(d / "missing", d / "missing"), std::nullopt);
        // The trie now holds loopback, the zero address and a network route, so nothing is left to
        // choose.
        put_file(d / "trie", "     |-- 127.0.0.1\n        /32 host LOCAL\n     |-- 0.0.0.0\n"
                             "        /0 universe UNICAST\n     |-- 10.9.8.0\n        /24 link UNICAST\n");
        EXPECT_EQ(discover_local_address(d / "route", d / "trie"), std::nullopt);
    }
}
