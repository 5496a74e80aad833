// port.json as the ecosystem writes it, and whether a package fits this system.
#include "ports/ports.h"
#include "ports_fixture.h"
#include "state/state.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(PortJson, FieldsAndBrokenFiles) {
    const char* v4 = R"({"version": 4, "name": "portname.zip", "items": ["Port Name.sh", "portname"],
        "items_opt": ["portname.cfg"], "attr": {"title": "Port Name", "porter": ["someone"], "desc": "d",
        "inst": "", "genres": ["action"], "image": {}, "rtr": true, "exp": false, "runtime": [],
        "reqs": [], "arch": ["aarch64", "armhf"], "min_glibc": "2.34", "store": []}})";
    auto info = parse_port_json(v4);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "Port Name");
    // The items_opt entries are appended after items, so portname.cfg comes third; the comparison
    // is sensitive to that order.
    EXPECT_EQ(info->items, (std::vector<std::string>{"Port Name.sh", "portname", "portname.cfg"}));
    EXPECT_EQ(info->arch, (std::vector<std::string>{"aarch64", "armhf"}));
    EXPECT_EQ(info->min_glibc, "2.34");

    // Fields of another type are left out; a single arch string counts.
    info = parse_port_json(R"({"items": "x.sh", "attr": {"title": 5, "arch": "x86_64", "min_glibc": 2.3}})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "");
    EXPECT_EQ(info->items, (std::vector<std::string>{"x.sh"}));
    EXPECT_EQ(info->arch, (std::vector<std::string>{"x86_64"}));
    EXPECT_EQ(info->min_glibc, "");

    // Being valid JSON is not enough: the array and the quoted text are well formed but are not
    // objects, and the last input is a whole object with text after it. Each must give no result
    // at all, not a PortInfo with blank fields.
    for (const char* broken : {"", "{", "[1, 2]", "\"text\"", "{\"items\": [}", "{\"a\": 1} trailing"})
        EXPECT_FALSE(parse_port_json(broken)) << broken;
}

TEST(PortJson, FitsThisSystem) {
    struct Case {
        std::vector<std::string> arch;
        std::string min_glibc, machine, glibc;
        bool arch_ok, glibc_ok;
    };
    // An empty arch list or min_glibc sets no limit, and one match in the arch list is enough.
    // Versions compare part by part: 2.4 is below 2.30 because 4 < 30, while 2.30.1 is above 2.30.
    const std::vector<Case> cases = {
        {{}, "", "aarch64", "2.30", true, true},
        {{"aarch64"}, "2.30", "aarch64", "2.30", true, true},
        {{"arm64"}, "", "aarch64", "2.30", true, true},
        {{"armhf"}, "", "armv7l", "2.30", true, true},
        {{"armhf"}, "", "aarch64", "2.30", false, true},
        {{"aarch64", "x86_64"}, "", "x86_64", "2.36", true, true},
        {{}, "2.34", "aarch64", "2.30", true, false},
        {{}, "2.4", "aarch64", "2.30", true, true}, // numbers, not text
        {{}, "2.30.1", "aarch64", "2.30", true, false},
        {{}, "junk", "aarch64", "2.30", true, true},
    };
    for (const Case& c : cases) {
        PortInfo info{"", {}, c.arch, c.min_glibc};
        PortFit fit = port_fit(info, SystemInfo{c.machine, c.glibc});
        EXPECT_EQ(fit.arch_ok, c.arch_ok) << c.machine << " " << ::testing::PrintToString(c.arch);
        EXPECT_EQ(fit.glibc_ok, c.glibc_ok) << c.min_glibc << " vs " << c.glibc;
    }
    PortPackage pkg{"/inbox/p.zip", "p", "p.sh", std::nullopt};
    pkg.info.min_glibc = "2.34";
    // Only glibc fails here because pkg has no arch list yet; once x86_64 is set, both reasons are
    // joined with the architecture first.
    EXPECT_EQ(unfit_reason(pkg, {"aarch64", "2.30"}, false), "needs glibc 2.34, this system has 2.30");
    pkg.info.arch = {"x86_64"};
    EXPECT_EQ(unfit_reason(pkg, {"aarch64", "2.30"}, false),
              "built for x86_64, this system is aarch64; needs glibc 2.34, this system has 2.30");
    EXPECT_EQ(unfit_reason(pkg, {"aarch64", "2.30"}, true),
              "适用于 x86_64，本机是 aarch64；需要 glibc 2.34，本机是 2.30");
    EXPECT_FALSE(this_system().glibc.empty());
    EXPECT_FALSE(this_system().machine.empty());
}

TEST(PortJson, ReadFromThePackageAndTheInstalledFolder) {
    TempDir d;
    zip_items(d / "p.zip",
              {{"Port Name.sh", "run"},
               {"portname/port.json", R"({"attr": {"title": "Nice Title", "min_glibc": "9.0"}})"},
               {"portname/game", "g"}});
    auto pkg = inspect_package(d / "p.zip");
    ASSERT_TRUE(pkg) << pkg.error();
    EXPECT_TRUE(pkg->spread);
    EXPECT_EQ(pkg->info.title, "Nice Title");
    EXPECT_EQ(shown_name(*pkg), "Nice Title");
    // The package asks for 9.0, which is above a 2.x glibc on the machine running the test.
    EXPECT_FALSE(port_fit(pkg->info, this_system()).ok());

    // A broken port.json: the package lists by its script's name.
    zip_items(d / "b.zip", {{"B.sh", "run"}, {"b/port.json", "{not json"}, {"b/x", "x"}});
    pkg = inspect_package(d / "b.zip");
    ASSERT_TRUE(pkg);
    EXPECT_EQ(shown_name(*pkg), "B");
    // The failed parse leaves info without limits, so the package still counts as fitting.
    EXPECT_TRUE(port_fit(pkg->info, this_system()).ok());

    fs::create_directories(d / "ports/portname");
    write_text(d / "ports/portname/port.json", R"({"attr": {"title": "Installed Title"}})");
    fs::create_directories(d / "ports/plain");
    auto installed = list_installed(d / "ports");
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(shown_name(installed[0]), "plain");
    EXPECT_EQ(shown_name(installed[1]), "Installed Title");
}
