// FAT32 and exFAT images mounted through FUSE (fusefat, exfat-fuse on a loop
// device), for tests of what the program does on a handheld's SD card.
#pragma once
#include "testutil.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

// Builds a 64 MiB image inside a temporary folder, formats it as FAT32 or exFAT and mounts it
// through FUSE, so that a test works on a real file system of that kind. The constructor does all
// the steps and reports the outcome only through mounted, which a test checks before it touches
// the card. The destructor undoes the steps that were reached. SKIP_WITHOUT_CARDS belongs before
// the construction, so that a machine without the tools skips the test instead of failing it.
struct Card {
    enum Kind { Fat32, Exfat };
    std::string image, dir, loop;
    bool mounted = false;

    // Why cards cannot be mounted here, or empty.
    static std::string unavailable() {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing";
        if (::geteuid() != 0) return "mounting a card image needs root";
        for (const char* tool :
             {"mkfs.vfat", "mkfs.exfat", "fusefat", "mount.exfat-fuse", "losetup", "fusermount"})
            if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
                return std::string(tool) + " is missing (scripts/deps.sh installs it)";
        return {};
    }

    static bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

    // tmp must outlive the card, because the image and the mount point both lie inside it.
    Card(const TempDir& tmp, Kind kind, const std::string& name) {
        image = tmp / (name + ".img");
        dir = tmp / name;
        std::filesystem::create_directories(dir);
        if (!sh("truncate -s 64M '" + image + "'")) return;
        if (kind == Fat32) {
            mounted =
                sh("mkfs.vfat -F 32 '" + image + "'") && sh("fusefat -o rw+ '" + image + "' '" + dir + "'");
            return;
        }
        if (!sh("mkfs.exfat '" + image + "'")) return;
        char buf[256] = {};
        if (FILE* p = ::popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r")) {
            if (std::fgets(buf, sizeof buf, p)) loop = buf;
            ::pclose(p);
        }
        // fgets keeps the line end that losetup prints, and it would otherwise become part of the
        // quoted device name in the mount command.
        while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' '))
            loop.pop_back();
        mounted = !loop.empty() && sh("mount.exfat-fuse '" + loop + "' '" + dir + "'");
    }
    ~Card() {
        // The unmount comes before the loop device is detached, as the mount still uses it; loop
        // stays empty for FAT32.
        if (mounted) sh("fusermount -u '" + dir + "' || umount -l '" + dir + "'");
        if (!loop.empty()) sh("losetup -d '" + loop + "'");
    }
    std::string operator/(const std::string& rel) const { return dir + "/" + rel; }
};

#define SKIP_WITHOUT_CARDS()                                                                                 \
    do {                                                                                                     \
        if (std::string why = Card::unavailable(); !why.empty()) GTEST_SKIP() << "no card images: " << why;  \
    } while (0)
