/*
 * Checks the checksum code from both ends: CRC-32, MD5 and SHA-1 values are compared with those
 * from python3, md5sum and sha1sum, and the text written to an .sfv file is compared line by line.
 * The helpers write known content into a temporary folder, run checksum_files over it and hand
 * back one FileSums per path, in the order of the paths. Further tests watch the shared atomic
 * counters and the cancel callback while a job runs. MD5 and SHA-1 are optional in a build, so
 * their checks depend on checksums_have_digests().
 */
#include "fileops/checksums.h"
#include "fileops/fsops.h"
#include "testutil.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// First word of a command's output.
std::string first_word(const std::string& cmd) {
    // Stays empty if popen fails, so a missing tool shows up as a mismatch in the caller rather
    // than as a crash.
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        std::array<char, 256> buf{};
        while (std::fgets(buf.data(), buf.size(), p))
            out += buf.data();
        ::pclose(p);
    }
    // md5sum prints the digest, spaces and the path, so the cut falls at the first space. With
    // neither a space nor a newline, find_first_of gives npos and substr keeps the whole text.
    return out.substr(0, out.find_first_of(" \n"));
}

struct Reference {
    std::string crc, md5, sha1;
};
// The sums as the system's tools compute them.
Reference reference(const std::string& path) {
    // Single quotes let the shell pass names with spaces, such as "disc 1.bin", as one argument. A
    // path that itself holds a single quote would end the quoting early and must not be used here.
    std::string q = "'" + path + "'";
    return {
        first_word(
            "python3 -c 'import sys, zlib; print(\"%08X\" % zlib.crc32(open(sys.argv[1], \"rb\").read()))' " +
            q),
        first_word("md5sum " + q), first_word("sha1sum " + q)};
}

// The product alone would repeat every 256 bytes; the i >> 9 term changes the mix every 512 bytes,
// so neighbouring runs differ. With seed 7, byte 0 is 7 and byte 512 is 6. A hash that skips or
// repeats a short stretch then gives another sum.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed) ^ (i >> 9));
    return s;
}

// The failure check is an EXPECT because ASSERT macros cannot be used in a function that returns a
// value. A failed job gives an empty vector, so callers assert the size before they index.
std::vector<FileSums> sums_of(const std::vector<std::string>& paths, bool parallel = true) {
    ChecksumOptions opt;
    opt.parallel = parallel;
    auto r = checksum_files(paths, opt);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<FileSums>{};
}
} // namespace

TEST(Checksums, MatchTheSystemTools) {
    TempDir d;
    struct Case {
        const char* name;
        std::string content;
    };
    // The last case is 2,621,440 + 123 bytes. The odd length keeps it from being a multiple of any
    // even block size, so the final read is a partial one.
    const Case cases[] = {
        {"empty", ""},
        {"abc", "abc"},
        {"pattern", pattern(5000, 7)},
        {"blocks", pattern((std::size_t{5} << 19) + 123, 3)}, // 2.5 MiB: several read blocks
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        write_text(d / c.name, c.content);
        paths.push_back(d / c.name);
    }
    for (bool parallel : {true, false}) {
        std::vector<FileSums> got = sums_of(paths, parallel);
        // Cases, paths and results are matched by index below, so a short result must stop the
        // test here.
        ASSERT_EQ(got.size(), paths.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(std::string(cases[i].name) + (parallel ? " parallel" : " inline"));
            Reference ref = reference(paths[i]);
            // An MD5 is 32 hexadecimal digits. Any other length means md5sum did not run properly,
            // and the comparisons below would say nothing about the code under test.
            ASSERT_EQ(ref.md5.size(), 32u);
            EXPECT_EQ(got[i].path, paths[i]);
            EXPECT_EQ(got[i].error, "");
            EXPECT_EQ(got[i].size, cases[i].content.size());
            EXPECT_EQ(crc32_hex(got[i].crc32), ref.crc);
            ASSERT_EQ(got[i].md5.has_value(), checksums_have_digests());
            ASSERT_EQ(got[i].sha1.has_value(), checksums_have_digests());
            // Without digest support both optionals are empty, and dereferencing them below would
            // be undefined behaviour.
            if (!checksums_have_digests()) continue;
            EXPECT_EQ(hex_lower(got[i].md5->data(), 16), ref.md5);
            EXPECT_EQ(hex_lower(got[i].sha1->data(), 20), ref.sha1);
        }
    }
}

TEST(Checksums, FailedFilesKeepTheirErrorAndTheOthersAreSummed) {
    TempDir d;
    write_text(d / "a", "abc");
    write_text(d / "b", "abcd");
    ::mkdir((d / "folder").c_str(), 0755);
    ::mkfifo((d / "fifo").c_str(), 0644);
    std::atomic<std::uint64_t> files{0};
    ChecksumOptions opt;
    opt.files_done = &files;
    // Good files stand first and last with three failures between them, so the results show that a
    // failure neither ends the job nor shifts the later entries.
    auto r = checksum_files({d / "a", d / "missing", d / "folder", d / "fifo", d / "b"}, opt);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 5u);
    EXPECT_EQ((*r)[0].error, "");
    // Error 2 is ENOENT; error 21, expected for the folder, is EISDIR.
    EXPECT_NE((*r)[1].error.find("(os error 2)"), std::string::npos) << (*r)[1].error;
    EXPECT_NE((*r)[2].error.find("(os error 21)"), std::string::npos) << (*r)[2].error;
    // Nobody writes to the FIFO, so a plain blocking open for reading would hang the test. Any
    // error text is accepted here.
    EXPECT_NE((*r)[3].error, "");
    EXPECT_EQ((*r)[4].error, "");
    EXPECT_EQ(crc32_hex((*r)[4].crc32), reference(d / "b").crc);
    // Failed files count as done too, otherwise a progress display would stop at 2 of 5.
    EXPECT_EQ(files.load(), 5u);
}

TEST(Checksums, UnreadableFileGivesThePermissionError) {
    TempDir d;
    ::chmod(d.path.c_str(), 0755);
    // The folder was opened to 0755 first so that another user can pass through it; the refusal
    // then comes from the file's own mode 0.
    write_text(d / "secret", "x");
    ::chmod((d / "secret").c_str(), 0);
    // Root reads anything: the check runs as nobody.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group must be dropped before the user, since a process that has given up root may no
        // longer change its group. Status 99 marks a failure to drop rights, 1 a wrong result and
        // 0 success. Leaving through _exit runs no destructors, so the child does not destroy the
        // parent's TempDir.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        auto r = checksum_files({d / "secret"}, {});
        ::_exit(r && r->size() == 1 && (*r)[0].error.find("(os error 13)") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Checksums, ProgressTotalsKnownBeforeTheFirstRead) {
    TempDir d;
    write_text(d / "one", pattern(3 << 20, 1));
    write_text(d / "two", pattern(1000, 2));
    std::atomic<std::uint64_t> done{0}, total{0};
    std::uint64_t total_at_first_check = 0;
    ChecksumOptions opt;
    opt.bytes_done = &done;
    opt.bytes_total = &total;
    // The cancel callback serves as a probe and does not cancel. It keeps the first non-zero total
    // it sees: a total that grew file by file would be caught at 3,145,728 instead of 3,146,728.
    opt.cancel = [&] {
        if (total_at_first_check == 0) total_at_first_check = total.load();
        return false;
    };
    auto r = checksum_files({d / "one", d / "missing", d / "two"}, opt);
    ASSERT_TRUE(r);
    EXPECT_EQ(total_at_first_check, (3u << 20) + 1000u);
    // The missing file adds nothing to the total, so the bytes done can still reach it exactly.
    EXPECT_EQ(total.load(), (3u << 20) + 1000u);
    EXPECT_EQ(done.load(), total.load());
}

TEST(Checksums, CancelStopsMidFileAndTheNextJobIsWhole) {
    TempDir d;
    write_text(d / "big", pattern(4 << 20, 5));
    write_text(d / "after", "abc");
    for (bool parallel : {true, false}) {
        std::atomic<std::uint64_t> done{0};
        int checks = 0;
        ChecksumOptions opt;
        opt.parallel = parallel;
        opt.bytes_done = &done;
        // The first two checks let the job go on and the third stops it. The counter is local to
        // the loop body, so each mode starts from zero.
        opt.cancel = [&] { return ++checks > 2; };
        auto r = checksum_files({d / "big", d / "after"}, opt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), kCancelled);
        EXPECT_GT(done.load(), 0u);
        // Together the two bounds prove that reading had begun and that the 4 MiB file was not
        // finished.
        EXPECT_LT(done.load(), 4u << 20);
        // A fresh job straight after the cancelled one would show a wrong sum if hash state or
        // queued blocks were left over.
        std::vector<FileSums> again = sums_of({d / "after"}, parallel);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(crc32_hex(again[0].crc32), reference(d / "after").crc);
        if (checksums_have_digests()) {
            EXPECT_EQ(hex_lower(again[0].md5->data(), 16), reference(d / "after").md5);
        }
    }
}

TEST(Checksums, HexForms) {
    // The small bytes check that leading zeros are kept. Digests are lower case like md5sum's
    // output, CRCs upper case like the %08X in reference().
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(hex_lower(bytes, 4), "000fa5ff");
    EXPECT_EQ(crc32_hex(0x0000abcdu), "0000ABCD");
    EXPECT_EQ(crc32_hex(0xffffffffu), "FFFFFFFF");
}

TEST(SumsText, NamesRelativeToTheFolderAndSkippedEntries) {
    TempDir d;
    write_text(d / "game/disc 1.bin", "abc");
    write_text(d / "game/sub/readme.txt", pattern(2000, 9));
    write_text(d / "elsewhere.txt", "x");
    write_text(d / "game/bad\nname", "y");
    std::vector<FileSums> s = sums_of({d / "game/disc 1.bin", d / "game/sub/readme.txt", d / "elsewhere.txt",
                                       d / "game/bad\nname", d / "game/gone"});
    // The name with a newline and the missing file are still in the results; it is sums_text that
    // leaves them out. A newline in a name would split its line in two.
    ASSERT_EQ(s.size(), 5u);
    std::string text = sums_text(d / "game/", s);
    std::string expected = "; CRC-32 of each file: name, space, 8 hexadecimal digits\n";
    // Names inside the folder become relative to it, while a file from elsewhere keeps just its
    // last component.
    const char* names[] = {"disc 1.bin", "sub/readme.txt", "elsewhere.txt"};
    const Reference refs[] = {reference(s[0].path), reference(s[1].path), reference(s[2].path)};
    // Digest lines begin with a semicolon, as the header does, and are grouped by kind ahead of
    // the CRC lines.
    if (checksums_have_digests()) {
        for (std::size_t i = 0; i < 3; ++i)
            expected += "; MD5 " + refs[i].md5 + " " + names[i] + "\n";
        for (std::size_t i = 0; i < 3; ++i)
            expected += "; SHA1 " + refs[i].sha1 + " " + names[i] + "\n";
    }
    for (std::size_t i = 0; i < 3; ++i)
        expected += std::string(names[i]) + " " + refs[i].crc + "\n";
    EXPECT_EQ(text, expected);
}

TEST(SumsText, FileNames) {
    FileSums one{.path = "/card/roms/game.iso"};
    FileSums two{.path = "/card/roms/b.bin"};
    // One file lends its full name, extension included. Several files, or none, take the folder's
    // name, and the root folder, which has no name, falls back to "checksums".
    EXPECT_EQ(sfv_name("/card/roms", {one}), "game.iso.sfv");
    EXPECT_EQ(sfv_name("/card/roms/", {one, two}), "roms.sfv");
    EXPECT_EQ(sfv_name("/", {one, two}), "checksums.sfv");
    EXPECT_EQ(sfv_name("/card/roms", {}), "roms.sfv");
}

TEST(SumsText, WrittenBesideTheFilesNeverOverAnother) {
    TempDir d;
    write_text(d / "roms.sfv", "theirs");
    auto a = write_sums_file(d.path, "roms.sfv", "first\n");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, d / "roms (2).sfv");
    auto b = write_sums_file(d.path, "roms.sfv", "second\n");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, d / "roms (3).sfv");
    EXPECT_EQ(read_text(d / "roms.sfv"), "theirs");
    EXPECT_EQ(read_text(*a), "first\n");
    EXPECT_EQ(read_text(*b), "second\n");
    // The exact listing also proves that no temporary file stays behind. A space sorts before a
    // dot, hence "roms (2).sfv" ahead of "roms.sfv".
    EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"roms (2).sfv", "roms (3).sfv", "roms.sfv"}));

    // A missing target folder is reported and not created.
    auto missing = write_sums_file(d / "nowhere", "x.sfv", "z");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}
