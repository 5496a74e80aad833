// SMB mounting with a stand-in mount first on PATH that records its
// arguments and environment.
#include "app/screens.h"
#include "browser/browser.h"
#include "ftp/ftp.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "state/state.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {
// Splits at newlines without adding an empty last entry for a closing newline, while empty lines
// in between are kept: "a\n\nb\n" gives "a", "" and "b". Tests can then index the recorded
// arguments.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

struct Smb : ::testing::Test {
    TempDir dir;
    AppState st;
    // Held as optional because the values depend on `dir` and are set in SetUp(). Declared after
    // `dir`, they are also destroyed before it.
    std::optional<ScopedEnv> path, save;

    void SetUp() override {
        st.lang_zh = false;
        st.cwd = dir.path;
        reload_listing(st);
        std::filesystem::create_directories(dir / "bin");
        // PATH holds this folder alone, so the system's mount cannot be picked up by accident.
        // That is why the script below calls its tools by absolute path.
        path.emplace("PATH", (dir / "bin").c_str());
        save.emplace("MORVEL_SAVE_DIR", (dir / "save").c_str());
    }
    // A stand-in mount: records argv and PASSWD, prints `err` on standard
    // error and exits with `status`.
    void stand_in(int status, const std::string& err = "", const std::string& extra = "") {
        // The text goes through a file so that it needs no quoting inside the shell script.
        write_text(dir / "err.txt", err);
        // "${PASSWD-unset}" writes "unset" only when the variable is missing, which tells an empty
        // password from none. The "noise" on standard output must not turn up in a toast. `extra`
        // runs just before the exit, so it can end the script its own way.
        write_text(dir / "bin/mount", "#!/bin/sh\n"
                                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                          (dir / "args") +
                                          "'\n"
                                          "printf '%s' \"${PASSWD-unset}\" > '" +
                                          (dir / "passwd") + "'\n" + "/bin/cat '" + (dir / "err.txt") +
                                          "' >&2\necho noise\n" + extra + "exit " + std::to_string(status) +
                                          "\n");
        chmod((dir / "bin/mount").c_str(), 0755);
    }
    void accept(const std::string& text) {
        ASSERT_TRUE(st.text_entry);
        // The request is taken out and cleared before it is finished, because finishing one prompt
        // may put the next one into st.text_entry; clearing afterwards would erase it.
        TextEntryRequest req = std::move(*st.text_entry);
        st.text_entry.reset();
        req.text = text;
        finish_text_entry(st, std::move(req));
    }
    // Answers share, user and password in that order. The checks on `purpose` also show that a bad
    // share or user is not refused until all three have been given.
    void mount_via_prompts(const std::string& share, const std::string& user, const std::string& password) {
        run_action(st, Action::MountSmb);
        ASSERT_EQ(st.text_entry->purpose, EntryPurpose::SmbShare);
        EXPECT_EQ(std::string(st.text_entry->title.en), "SMB share, e.g. //192.168.1.5/roms");
        accept(share);
        ASSERT_EQ(st.text_entry->purpose, EntryPurpose::SmbUser);
        EXPECT_EQ(st.text_entry->text, "guest");
        accept(user);
        ASSERT_EQ(st.text_entry->purpose, EntryPurpose::SmbPassword);
        accept(password);
    }
    std::string toast() const { return st.toast ? st.toast->text : std::string(); }
};
} // namespace

TEST_F(Smb, CommandLineAndSuccess) {
    stand_in(0);
    // Blanks around the share are trimmed and "//" is put in front, and an empty user becomes
    // guest.
    mount_via_prompts(" 192.168.1.5/roms ", "", "se,cret pass");
    std::string point = dir / "save/mnt/192.168.1.5_roms";
    std::vector<std::string> args = lines_of(read_text(dir / "args"));
    // The whole argument list is compared, so an added option fails here. Read-only is part of it.
    EXPECT_EQ(args, (std::vector<std::string>{"-t", "cifs", "//192.168.1.5/roms", point, "-o",
                                              "username=guest,iocharset=utf8,vers=3.0,ro"}));
    // Command-line arguments can be read by other processes, so the password must travel only in
    // the environment.
    for (const std::string& a : args)
        EXPECT_EQ(a.find("se,cret"), std::string::npos) << a;
    EXPECT_EQ(read_text(dir / "passwd"), "se,cret pass");
    EXPECT_EQ(st.cwd, point);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(toast(), "Mounted //192.168.1.5/roms");

    // An empty password still reaches the helper as an empty PASSWD; the
    // same share again runs the command on the same mount point.
    mount_via_prompts("//192.168.1.5/roms", "alice", "");
    EXPECT_EQ(read_text(dir / "passwd"), "");
    EXPECT_EQ(lines_of(read_text(dir / "args"))[5], "username=alice,iocharset=utf8,vers=3.0,ro");
}

TEST_F(Smb, NamesOfShareAndMountPoint) {
    const std::pair<const char*, const char*> shares[] = {{"192.168.1.5/roms", "//192.168.1.5/roms"},
                                                          {"//nas/games/", "//nas/games/"},
                                                          {"  nas/x ", "//nas/x"},
                                                          {"\\\\nas\\share", "//nas/share"}};
    for (auto [typed, share] : shares)
        EXPECT_EQ(smb_share_text(typed), share);
    // A share needs a host and a share name, neither empty nor a dot part. One trailing slash is
    // fine, but "//nas//x" has an empty share name and fails.
    const std::pair<const char*, bool> valid[] = {
        {"//nas/share", true},    {"//nas/share/sub/", true}, {"//..", false},
        {"//nas/..", false},      {"//nas/./x", false},       {"//", false},
        {"//nas", false},         {"//nas//x", false},        {"//../share", false},
        {"//nas/a/../..", false}, {"nas/x", false},
    };
    for (auto [share, ok] : valid)
        EXPECT_EQ(smb_share_valid(share), ok) << share;
    // The leading slashes are dropped and each later one becomes "_", so the mount point is a
    // single folder below save/mnt.
    EXPECT_EQ(smb_mount_point_name("//192.168.1.5/roms"), "192.168.1.5_roms");
    EXPECT_EQ(smb_mount_point_name("//nas/games/"), "nas_games_");
    stand_in(0);
    mount_via_prompts("//nas/games/", "guest", "");
    EXPECT_EQ(lines_of(read_text(dir / "args"))[3], dir / "save/mnt/nas_games_");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "save/mnt/nas_games_"));
}

TEST_F(Smb, Failures) {
    std::string long_err;
    // 100 characters of three bytes each: the message must reach the toast whole, without a cut
    // that could split a character.
    for (int i = 0; i < 100; ++i)
        long_err += "错";
    struct Case {
        int status;
        std::string err;
        std::string want;
    } cases[] = {
        {32, "mount error(13): Permission denied\n", "Mount failed: mount error(13): Permission denied"},
        {1, "", "Mount failed: "},
        {1, "  " + long_err + "\n", "Mount failed: " + long_err},
        {1, "mount error(19): No such device\nRefer to the mount.cifs(8) manual page\n",
         "Mount failed: mount error(19): No such device Refer to the mount.cifs(8) manual page"},
        {1, std::string("bad \xff byte"), "Mount failed: bad \xef\xbf\xbd byte"},
    };
    // Error text is trimmed at both ends, an inner newline becomes a blank and invalid UTF-8 is
    // replaced. After a failure the app stays in the folder it was in.
    for (const Case& c : cases) {
        stand_in(c.status, c.err);
        mount_via_prompts("nas/share", "guest", "pw");
        EXPECT_EQ(toast(), c.want);
        EXPECT_EQ(st.cwd, dir.path);
        EXPECT_EQ(st.screen, Screen::ListScreen);
        EXPECT_TRUE(std::filesystem::is_directory(dir / "save/mnt/nas_share")) << "the mount point stays";
    }
    // A signal counts as a failure too.
    stand_in(0, "killed", "kill -9 $$\n");
    mount_via_prompts("nas/share", "guest", "pw");
    EXPECT_EQ(toast(), "Mount failed: killed");
}

TEST_F(Smb, OptionsAndPathsCannotBeInjected) {
    stand_in(0);
    // A comma separates mount options, so "guest,uid=0" would add an option of the typist's
    // choosing. The missing args file shows that the command was not run at all.
    for (const char* user : {"guest,uid=0,rw,credentials=/etc/shadow", "a=b", "x,y"}) {
        mount_via_prompts("nas/share", user, "pw");
        EXPECT_EQ(toast(), "A user name cannot hold \",\" or \"=\"") << user;
        EXPECT_FALSE(std::filesystem::exists(dir / "args")) << user;
    }
    for (const char* share : {"//..", "nas/..", "//nas/../../x", "\\\\..\\x", "//"}) {
        mount_via_prompts(share, "guest", "pw");
        EXPECT_EQ(toast(), "A share is //host/share, without . or .. parts") << share;
        EXPECT_FALSE(std::filesystem::exists(dir / "args")) << share;
    }
    // Checked after both loops, so it shows that refused input is turned away before any folder is
    // created.
    EXPECT_FALSE(std::filesystem::exists(dir / "save/mnt")) << "no mount point was made";
    // Typed as on Windows.
    mount_via_prompts("\\\\nas\\share", "guest", "pw");
    EXPECT_EQ(lines_of(read_text(dir / "args"))[2], "//nas/share");
    EXPECT_EQ(toast(), "Mounted //nas/share");
}

TEST_F(Smb, NoCommandEmptyShareAndNoMountPoint) {
    mount_via_prompts("nas/share", "guest", "pw");
    EXPECT_EQ(toast(), "This system has no mount command");

    st.toast.reset();
    run_action(st, Action::MountSmb);
    // A blank share ends the sequence quietly, with neither a second prompt nor a toast.
    accept("   ");
    EXPECT_FALSE(st.text_entry);
    EXPECT_FALSE(st.toast);
    EXPECT_EQ(st.screen, Screen::ListScreen);

    stand_in(0);
    // A regular file where a parent folder is needed makes creating the mount point fail even for
    // root, which a permission bit would not.
    write_text(dir / "plain", "x");
    ScopedEnv blocked("MORVEL_SAVE_DIR", (dir / "plain/save").c_str());
    mount_via_prompts("nas/share", "guest", "pw");
    EXPECT_EQ(toast(), "Cannot create the mount point");
    EXPECT_FALSE(std::filesystem::exists(dir / "args"));

    st.lang_zh = true;
    mount_via_prompts("nas/share", "guest", "pw");
    EXPECT_EQ(toast(), "无法创建挂载点");
}

// The success path with a real mount: in a private mount namespace the
// stand-in mounts a small tmpfs on the mount point.
TEST_F(Smb, RealMountInANamespace) {
    // "$4" is the mount point, the fourth argument after "-t", "cifs" and the share.
    stand_in(0, "",
             "/usr/bin/mount -t tmpfs -o size=1m tmpfs \"$4\" || exit 1\n"
             "echo hello > \"$4/inside.txt\"\n");
    // The namespace is changed in a child, so the test process keeps its own view of the mounts.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Making every mount private stops the new one from spreading back to the parent's
        // namespace. Status 77 tells the parent to skip, as creating a namespace needs rights that
        // may be missing.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        mount_via_prompts("nas/roms", "guest", "");
        std::string point = dir / "save/mnt/nas_roms";
        struct stat inner{}, outer{};
        // A mounted folder lies on another device than its parent folder, so differing st_dev
        // values prove that the mount took place.
        bool mounted = stat(point.c_str(), &inner) == 0 && stat((dir / "save/mnt").c_str(), &outer) == 0 &&
                       inner.st_dev != outer.st_dev;
        bool listed = st.cwd == point && st.entries.size() == 1 && st.entries[0].name == "inside.txt";
        // _exit() skips destructors and exit handlers, so the child does not run the cleanup that
        // belongs to the parent's copy of the fixture.
        _exit(mounted && listed && toast() == "Mounted //nas/roms" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "save/mnt/nas_roms/inside.txt")) << "the mount stayed inside";
}
