/*
 * Checks the FTP client at two levels: first the helpers that turn text into ports, names and
 * entries, then sessions against a scripted server on loopback. A script is a function on a Conn
 * that sends fixed replies and waits for named commands; the client under test connects to the
 * port of the ScriptServer holding it. For a transfer the script opens a second listener, tells
 * its port in the PASV reply and feeds the accepted socket. Failures are compared as exact texts,
 * so rewording an error in the client shows up here.
 */
#include "base/error.h"
#include "ftp/ftp.h"
#include "ftp_fixture.h"

#include <gtest/gtest.h>

using namespace ftptest;

// A name goes into the command as it stands: quotes, inner blanks and a leading blank survive
// without escaping. Even ".." passes, because this helper only guards the command line and leaves
// the meaning of the path to the server.
TEST(FtpText, ArgumentsArePassedWhole) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"games", "games"},
        {"my games", "my games"},
        {"say \"hi\" now", "say \"hi\" now"},
        {" lead", " lead"},
        {"..", ".."},
    };
    for (auto [in, want] : cases)
        EXPECT_EQ(ftp_argument(in).value(), want) << in;
    // CR, LF and NUL are refused because a control command ends at the line break: "a\r\nDELE b"
    // would reach the server as two commands. The explicit length 3 is needed, since a view built
    // from the bare literal would stop at the NUL and test plain "a".
    for (std::string_view bad :
         {std::string_view("a\r\nDELE b"), std::string_view("a\nb"), std::string_view("a\0b", 3)})
        EXPECT_EQ(ftp_argument(bad).error(), "invalid name");
}

TEST(FtpText, PassivePortComesFromTheReply) {
    // Two different errors are kept apart: "no address" when the pair of parentheses is missing or
    // not closed, "bad address" when they are there but do not hold exactly six numbers.
    const std::pair<std::string_view, std::expected<std::uint16_t, std::string>> cases[] = {
        {"227 Entering Passive Mode (192,168,1,5,195,80)", 50000},
        {"227 ok (0,0,0,0,195,80).", 50000},
        {"227 ok ( 10 , 0 , 0 , 1 , 4 , 1 )", 1025},
        {"227 Entering Passive Mode 127,0,0,1,195,80", std::unexpected("PASV: no address")},
        {"227 (127,0,0,1,195,80", std::unexpected("PASV: no address")},
        {"227 (127,0,0,1,195)", std::unexpected("PASV: bad address")},
        {"227 (127,0,0,1,195,80,7)", std::unexpected("PASV: bad address")},
        {"227 (127,0,x,1,195,80)", std::unexpected("PASV: bad address")},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(ftp_pasv_port(text), want) << text;
}

// Runs one mixed listing through the parser, so that skipping, name splitting and sorting are
// checked together.
TEST(FtpText, ListLinesParsedAndSorted) {
    // The name is what follows the single blank after the date, so the double blank in "My  Games"
    // must survive. The lines for nosize, tooshort and the one ending after its time lack a usable
    // field and are dropped, as are "total", the blank line, "." and "..".
    std::string data = "total 12\r\n"
                       "drwxr-xr-x   2 ftp ftp  4096 Jan 01 10:00 My  Games\r\n"
                       "-rw-r--r--   1 ftp ftp    12 Jan 01 10:00 b.txt\r\n"
                       "-rw-r--r--   1 ftp ftp     0 Jan 01  2020 A file.txt\n"
                       "lrwxrwxrwx   1 ftp ftp     7 Jan 01 10:00 link -> target\n"
                       "drwxr-xr-x   2 ftp ftp  4096 Jan 01 10:00 .\n"
                       "drwxr-xr-x   2 ftp ftp  4096 Jan 01 10:00 ..\n"
                       "drwxr-xr-x   2 ftp ftp  4096 Jan 01 10:00 音乐\n"
                       "drwxr-xr-x   2 ftp ftp  4096 Jan 01 10:00 bin\n"
                       "-rw-r--r--   1 ftp ftp  big Jan 01 10:00 nosize\n"
                       "-rw-r--r--   1 ftp ftp    5 Jan 01 10:00\n"
                       "short 1 ftp ftp 5 Jan 01 10:00 tooshort\n"
                       "-rw-r--r--   1 ftp ftp    3 Jan 01 10:00 a/b\n"
                       "   \n"
                       "01-02-20  10:00AM       <DIR>          dosdir\r\n"
                       "01-02-20  10:00AM                 1234 dos.txt\r\n";
    // Folders come first, then the rest, each group sorted without regard to letter case: "bin"
    // stands before "My  Games", and "A file.txt" before "a/b" because a blank sorts below a
    // slash. The fourth value marks a link; its target is cut from the name and it sorts among the
    // files.
    std::vector<FtpEntry> want = {
        {"bin", 4096, true},  {"dosdir", 0, true},      {"My  Games", 4096, true},
        {"音乐", 4096, true}, {"A file.txt", 0, false}, {"a/b", 3, false},
        {"b.txt", 12, false}, {"dos.txt", 1234, false}, {"link", 7, false, true},
    };
    EXPECT_EQ(parse_ftp_list(data), want);
    // Equal keys keep the server's order.
    auto same = parse_ftp_list("-rw-r--r-- 1 u g 1 Jan 1 10:00 X\n-rw-r--r-- 1 u g 2 Jan 1 10:00 x\n");
    // "X" and "x" are equal once case is ignored, so only a stable sort guarantees this order. The
    // sizes 1 and 2 tell which line came first.
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].size, 1u);
}

// Covers the column layouts of several servers, then MLSD facts, then EPSV replies. Each LIST line
// is parsed alone, so a failure points at one layout and sorting plays no part.
TEST(FtpText, ListingsOfEachServerKind) {
    struct Case {
        // Only labels the failure message; the parser is not told which server it reads and must
        // recognise the layout from the line itself.
        const char* server;
        std::string line;
        FtpEntry want;
    } cases[] = {
        // vsftpd: numeric owner and group, a link with its target
        {"vsftpd",
         "-rw-r--r--    1 0        0              11 Jan 02 10:00 two  spaces.txt",
         {"two  spaces.txt", 11, false}},
        {"vsftpd",
         "lrwxrwxrwx    1 0        0              15 Jan 02 10:00 link.txt -> hello world.txt",
         {"link.txt", 15, false, true}},
        {"vsftpd", "drwxr-xr-x    2 0        0            4096 Mar 14  2023  lead", {" lead", 4096, true}},
        // pure-ftpd: owner and group names, a year instead of a time
        {"pure-ftpd",
         "drwxr-xr-x    2 ftp        ftp              4096 Jan  2 10:00 My  Games",
         {"My  Games", 4096, true}},
        {"pure-ftpd",
         "lrwxrwxrwx    1 ftp        ftp                 3 Dec 31  2024 dirlink -> sub",
         {"dirlink", 3, false, true}},
        // pyftpdlib
        {"pyftpdlib",
         "-rw-r--r--   1 root     root         1500000 Jan 02 10:00 game.zip",
         {"game.zip", 1500000, false}},
        // servers that leave out the group
        {"busybox", "-rw-r--r--    1 owner      77 Feb 29 12:30 no group.txt", {"no group.txt", 77, false}},
        // MS-DOS style (IIS): a folder marker or a size, the name after the padding
        {"IIS", "01-02-20  10:00AM       <DIR>          My Folder", {"My Folder", 0, true}},
        {"IIS", "12-31-2024  11:59PM            123456 report 2024.pdf", {"report 2024.pdf", 123456, false}},
    };
    for (const auto& c : cases) {
        auto got = parse_ftp_list(c.line + "\r\n");
        // Has to be fatal, since got[0] below would read past the end of an empty result. It also
        // ends the whole test, so later rows are not tried after such a failure.
        ASSERT_EQ(got.size(), 1u) << c.server << ": " << c.line;
        EXPECT_EQ(got[0], c.want) << c.server << ": " << c.line << " -> \"" << got[0].name << "\"";
    }
    // Lines that are no entries.
    for (const char* junk :
         {"total 12", "-rw-r--r-- 1 u g big Jan 01 10:00 x", "-rw-r--r-- 1 u g 5 Jan 01 10:00",
          "short 1 ftp ftp 5 Jan 01 10:00 y", "01-02-20  10:00AM  notasize z", "   "})
        EXPECT_TRUE(parse_ftp_list(junk).empty()) << junk;

    // MLSD (pure-ftpd, pyftpdlib): facts, then one space, then the name as it is.
    std::string mlsd = "type=cdir;sizd=4096;modify=20240101000000;UNIX.mode=0755; .\r\n"
                       "type=pdir;sizd=4096;modify=20240101000000; ..\r\n"
                       "type=dir;sizd=4096;modify=20240101000000; a  b\r\n"
                       "type=file;size=11;modify=20240101000000;UNIX.mode=0644;  lead.txt\r\n"
                       "Type=File;Size=5;Modify=20240101000000; CASE.txt\r\n"
                       "type=OS.unix=slink:/srv/x;size=7; ln\r\n"
                       "type=OS.unix=blkdev;size=0; dev\r\n"
                       "nofacts\r\n";
    // cdir, pdir, the block device and the line without facts are dropped. Folders take their size
    // from "sizd" and files from "size", and fact names match in any case. Just one blank is
    // removed after the facts, so two blanks before "lead.txt" leave a name that starts with one.
    std::vector<FtpEntry> want = {
        {"a  b", 4096, true}, {" lead.txt", 11, false}, {"CASE.txt", 5, false}, {"ln", 7, false, true}};
    EXPECT_EQ(parse_ftp_mlsd(mlsd), want);

    // EPSV carries only a port, between three delimiters and a fourth, and the delimiter may be
    // another character such as "!". Port 0 and 70000 are refused: the first is no usable port,
    // the second does not fit in 16 bits.
    const std::pair<const char*, int> epsv[] = {{"229 Entering Extended Passive Mode (|||50000|)", 50000},
                                                {"229 ok (!!!21!)", 21},
                                                {"229 ok (|||0|)", -1},
                                                {"229 ok (|||70000|)", -1},
                                                {"229 ok (||1|2|)", -1},
                                                {"229 no parentheses", -1}};
    for (auto [text, port] : epsv) {
        auto got = ftp_epsv_port(text);
        // The parsed value is widened to int so that -1, which no port can equal, can stand for an
        // error in the table.
        EXPECT_EQ(got ? *got : -1, port) << text;
    }
}

TEST(FtpText, LocalNamesAndPorts) {
    // Names from a server that could leave the download folder or cut the path short: empty, the
    // two dot names, either kind of slash, and an embedded NUL.
    for (std::string_view bad :
         {std::string_view(""), std::string_view("."), std::string_view(".."), std::string_view("a/b"),
          std::string_view("a\\b"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(safe_local_name(bad)) << bad;
    // Only the exact names "." and ".." are special, so "..." and "..a" must stay allowed.
    for (std::string_view ok : {"a.txt", "...", "..a", "音乐"})
        EXPECT_TRUE(safe_local_name(ok)) << ok;
    // Text that is not wholly a port number falls back to 21 instead of giving an error: "12x" is
    // not read as 12, and 70000 does not wrap around. A leading plus is accepted, but needs digits
    // after it.
    const std::pair<std::string_view, std::uint16_t> ports[] = {
        {"21", 21},    {"2121", 2121},   {"+2121", 2121}, {"", 21},   {"abc", 21},
        {"70000", 21}, {"65535", 65535}, {"12x", 21},     {"-1", 21}, {"+", 21},
    };
    for (auto [t, want] : ports)
        EXPECT_EQ(parse_ftp_port(t), want) << t;
}

namespace {
// Must be built from the same 2000 ms that login() passes, or the rows that expect a time-out will
// fail on the text.
const std::string kTimeout = ftp_timeout_text(2000);

// One scripted exchange: the server's side, what the client does, and the
// text it must end with ("" = success).
struct Case {
    const char* what;
    // Plays the server on the control connection; it opens and closes data sockets itself when the
    // case needs them.
    std::function<void(Conn&)> server;
    // Gets the port of the scripted server and an empty folder. The error side carries the text
    // compared with `want`; the value side is not compared.
    std::function<std::expected<std::string, std::string>(std::uint16_t port, const TempDir&)> client;
    std::string want;
};

// The deadline of 2000 ms is short enough for the stalling rows and long enough for a loopback
// exchange.
std::expected<FtpSession, std::string> login(std::uint16_t port) {
    return ftp_connect("127.0.0.1", port, "anonymous", "", 2000);
}

// Logs in, then runs fn on the session.
auto with_session(std::function<std::expected<std::string, std::string>(FtpSession&, const TempDir&)> fn) {
    // Copies fn, because the returned function is stored in the table and runs long after
    // with_session() has returned. The return type is spelled out since the two return statements
    // have different types.
    return [fn](std::uint16_t port, const TempDir& dir) -> std::expected<std::string, std::string> {
        auto s = login(port);
        // The prefix keeps a broken login from passing for the failure that the row is really
        // about.
        if (!s) return std::unexpected("login failed: " + s.error());
        return fn(*s, dir);
    };
}

std::expected<std::string, std::string> names_of(FtpSession& s, const TempDir&) {
    auto l = ftp_list(s);
    if (!l) return std::unexpected(l.error());
    std::string out;
    // Joins the names with "|" and marks a folder with "/", so a folder bin and a file a.txt would
    // read "bin/|a.txt".
    for (const FtpEntry& e : *l)
        out += (out.empty() ? "" : "|") + e.name + (e.is_dir ? "/" : "");
    return out;
}

// Answers login, then PASV with `reply(port)` and LIST with the listing.
std::function<void(Conn&)> list_server(std::function<std::string(std::uint16_t)> reply, std::string listing,
                                       std::string completion = "226 done\r\n") {
    // Captures by value: the script outlives the call that builds it, and references to the
    // parameters would dangle by the time a client connects.
    return [=](Conn& c) {
        c.send("220 ready\r\n");
        if (c.until("PASV").empty()) return;
        std::uint16_t dport = 0;
        // The listener is opened before the reply names its port, so the client cannot be refused
        // for arriving too early.
        int l = listen_loopback(dport);
        c.send(reply(dport));
        if (c.until("LIST").empty()) {
            ::close(l);
            return;
        }
        // A client that connected before sending LIST is already waiting in the listener's queue,
        // so accepting this late loses nothing. The limit of 5000 ms keeps the script from hanging
        // when no client comes.
        int d = accept_within(l, 5000);
        c.send("150 here\r\n");
        // MSG_NOSIGNAL turns a write to a client that has left into a plain error; otherwise
        // SIGPIPE would kill the test program. Closing the data socket is what marks the end of
        // the listing.
        if (d >= 0) {
            (void)::send(d, listing.data(), listing.size(), MSG_NOSIGNAL);
            ::close(d);
        }
        // Sent after the data socket is closed, so a refusal here tests that a listing which
        // arrived whole still counts as failed.
        c.send(completion);
        c.until("QUIT");
        ::close(l);
    };
}

std::expected<std::string, std::string> connect_only(std::uint16_t port, const TempDir&) {
    auto s = login(port);
    if (!s) return std::unexpected(s.error());
    return std::string();
}
} // namespace

// Each row runs against its own server. Refusals are expected with the step, the code and then the
// reply line, which is why the code appears twice, as in "550 550 no".
TEST(FtpScripted, TableOfServers) {
    const std::string one_file = "-rw-r--r-- 1 u g 5 Jan 1 10:00 hello.txt\r\n";
    // In the two rows with 0,0,0,0 and 127,9,9,9 the reply names an address the client must not
    // use: it takes the port alone and connects to the host of the control connection.
    std::vector<Case> cases = {
        {"multi-line greeting read whole before USER",
         [](Conn& c) {
             // "220-" opens a reply that lasts until a line starting with "220 ". The pause after
             // these two lines makes it likely that the client sees them without the end and has
             // to read again.
             c.send("220-Welcome\r\n220-to the\r\n");
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
             c.send("220 server\r\n");
             c.until("QUIT");
         },
         connect_only, ""},
        {"greeting 421", [](Conn& c) { c.send("421 too many\r\n"); }, connect_only, "greeting 421"},
        {"USER 230 still sends PASS; 503 fails",
         [](Conn& c) {
             c.send("220 ready\r\n");
             c.command();
             c.send("230 no password needed\r\n");
             // The 503 goes out only if PASS really follows the 230, so "login 503" proves that
             // the client does not skip the password step.
             if (c.command().starts_with("PASS")) c.send("503 bad sequence\r\n");
         },
         connect_only, "login 503"},
        {"USER refused",
         [](Conn& c) {
             c.send("220 ready\r\n");
             c.command();
             c.send("530 go away\r\n");
         },
         connect_only, "USER anonymous: 530 530 go away"},
        {"garbage reply", [](Conn& c) { c.send("hello there\r\n"); }, connect_only, "bad reply: hello there"},
        {"closed mid-reply", [](Conn& c) { c.send("220-first line\r\n220 and no"); }, connect_only,
         "connection closed"},
        {"lines ended by LF alone time out",
         [](Conn& c) {
             c.send("220 ready\n");
             // Keeps the connection open while the client waits for a CRLF. Without this the
             // script would end and the client could report a closed connection instead of a
             // time-out.
             c.command();
         },
         connect_only, kTimeout},
        {"endless line",
         [](Conn& c) {
             std::string junk(4096, 'x');
             // Sends up to 64 * 4096 = 262144 bytes with no line end; the client has to give up on
             // the line somewhere within that amount instead of storing on.
             for (int i = 0; i < 64; ++i)
                 c.send(junk);
         },
         connect_only, "bad reply: line too long"},
        {"PASV without parentheses",
         list_server(
             [](std::uint16_t p) {
                 // Splits the port into its high and low byte, so 50000 becomes 195,80. The
                 // numbers are right; only the parentheses are missing.
                 return "227 Entering Passive Mode 127,0,0,1," + std::to_string(p / 256) + "," +
                        std::to_string(p % 256) + "\r\n";
             },
             one_file),
         with_session(names_of), "PASV: no address"},
        {"PASV with five numbers",
         list_server(
             [](std::uint16_t p) {
                 // One number of the address is left out, which makes five in all.
                 return "227 ok (127,0,0," + std::to_string(p / 256) + "," + std::to_string(p % 256) +
                        ")\r\n";
             },
             one_file),
         with_session(names_of), "PASV: bad address"},
        {"PASV refused",
         list_server([](std::uint16_t) { return std::string("425 no passive\r\n"); }, one_file),
         with_session(names_of), "PASV 425"},
        {"PASV 0,0,0,0 goes to the control peer",
         list_server([](std::uint16_t p) { return pasv_reply("0,0,0,0", p); }, one_file),
         with_session(names_of), ""},
        {"PASV foreign address still goes to the control peer",
         list_server([](std::uint16_t p) { return pasv_reply("127,9,9,9", p); }, one_file),
         with_session(names_of), ""},
        {"PASV port nobody listens on",
         [](Conn& c) {
             c.send("220 ready\r\n");
             c.until("PASV");
             // A well-formed reply naming a port without a listener, so the failure comes from the
             // data connection and carries the system's own text for a refused connect.
             c.send(pasv_reply("127,0,0,1", free_port()));
             c.until("QUIT");
         },
         with_session(names_of), "data connect: " + os_error(ECONNREFUSED)},
        {"DOS-style listing is empty",
         list_server([](std::uint16_t p) { return pasv_reply("127,0,0,1", p); },
                     "01-02-20  10:00AM       <DIR>          dosdir\r\n01-02-20  10:00AM  1234 dos.txt\r\n"),
         with_session(names_of), ""},
        {"LIST completion refused",
         list_server([](std::uint16_t p) { return pasv_reply("127,0,0,1", p); }, one_file,
                     "451 local error\r\n"),
         with_session(names_of), "LIST: 451 451 local error"},
        {"LIST refused before data",
         [](Conn& c) {
             c.send("220 ready\r\n");
             c.until("PASV");
             std::uint16_t dp = 0;
             // Nobody accepts on this listener. The kernel still completes the client's connect,
             // so the client gets as far as LIST and the 550 is what it reports.
             int l = listen_loopback(dp);
             c.send(pasv_reply("127,0,0,1", dp));
             c.until("LIST");
             c.send("550 no\r\n");
             c.until("QUIT");
             ::close(l);
         },
         with_session(names_of), "LIST: 550 550 no"},
        {"listing beyond the memory cap",
         list_server([](std::uint16_t p) { return pasv_reply("127,0,0,1", p); },
                     [] {
                         std::string line =
                             "-rw-r--r-- 1 u g 5 Jan 1 10:00 " + std::string(200, 'n') + "\r\n";
                         std::string big;
                         // Piles up lines of 233 bytes until the text passes 65 * 1048576 =
                         // 68157440 bytes. The cap of the client must lie below that for this row
                         // to hold. The lambda is called on the spot, so the text is built once,
                         // with the table.
                         while (big.size() <= (65u << 20))
                             big += line;
                         return big;
                     }()),
         with_session(names_of), "LIST: listing too large"},
        {"data connection stalls",
         [](Conn& c) {
             c.send("220 ready\r\n");
             c.until("PASV");
             std::uint16_t dp = 0;
             int l = listen_loopback(dp);
             c.send(pasv_reply("127,0,0,1", dp));
             // Accepting before waiting for LIST relies on the client opening the data connection
             // as soon as it has the PASV reply.
             int d = accept_within(l, 5000);
             c.until("LIST");
             c.send("150 here\r\n");
             c.command(); // waits for the client to give up
             if (d >= 0) ::close(d);
             ::close(l);
         },
         with_session(names_of), kTimeout},
    };
    for (const Case& k : cases) {
        TempDir dir;
        ScriptServer server(k.server);
        auto t0 = std::chrono::steady_clock::now();
        auto got = k.client(server.port, dir);
        auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A wide bound on a 2 s deadline: it catches a client that hangs without failing on a slow
        // machine.
        EXPECT_LT(secs, 15.0) << k.what; // at most a few time-outs
        // An empty `want` asks only for success. Otherwise the texts must be equal, and
        // "(succeeded)" stands in when there was no error to compare.
        if (k.want.empty())
            EXPECT_TRUE(got.has_value()) << k.what << ": " << error_of(got);
        else
            EXPECT_EQ(error_of(got, "(succeeded)"), k.want) << k.what;
    }
}

// Follows one listing from the PASV reply to the finished entries, then checks the commands the
// server recorded.
TEST(FtpScripted, ListingsThroughForeignAddressesAndNamesKept) {
    std::string listing = "-rw-r--r-- 1 u g 5 Jan 1 10:00 a/b\r\n"
                          "drwxr-xr-x 1 u g 0 Jan 1 10:00 ..\r\n"
                          "-rw-r--r-- 1 u g 5 Jan 1 10:00 ok.txt\r\n"
                          "-rw-r--r-- 1 u g 5 Jan 1 10:00 bad\xff.txt\r\n";
    ScriptServer server(list_server([](std::uint16_t p) { return pasv_reply("127,9,9,9", p); }, listing));
    auto s = login(server.port);
    ASSERT_TRUE(s) << s.error();
    auto l = ftp_list(*s);
    ASSERT_TRUE(l) << l.error();
    // Only ".." is dropped. "a/b" stays in the listing although safe_local_name() refuses it as
    // the name of a local file.
    ASSERT_EQ(l->size(), 3u);
    EXPECT_EQ((*l)[0].name, "a/b");
    // The single byte 0xff is not valid UTF-8 and becomes U+FFFD, the three bytes ef bf bd, so the
    // rest of the name stays readable.
    EXPECT_EQ((*l)[1].name, "bad\xef\xbf\xbd.txt") << "invalid UTF-8 replaced";
    EXPECT_EQ((*l)[2].name, "ok.txt");
    ftp_quit(*s);
    // Waits for the script to finish before its record is read, so the two threads do not touch
    // `commands` together. ftp_quit() has to come first, because the script waits for QUIT.
    server.join();
    ASSERT_FALSE(server.commands.empty());
    EXPECT_EQ(server.commands.front(), "USER anonymous");
    EXPECT_EQ(server.commands[1], "PASS ");
    EXPECT_EQ(server.commands[2], "TYPE I");
    EXPECT_EQ(server.commands.back(), "QUIT");
}

// The data connection looks complete here: seven bytes, then a normal close. Only the 451
// afterwards says that the file is bad, so the client must read the completion before it keeps the
// file.
TEST(FtpScripted, RetrCompletionRefusedRemovesThePartialFile) {
    TempDir dir;
    ScriptServer server([](Conn& c) {
        c.send("220 ready\r\n");
        c.until("PASV");
        std::uint16_t dp = 0;
        int l = listen_loopback(dp);
        c.send(pasv_reply("127,0,0,1", dp));
        int d = accept_within(l, 5000);
        c.until("RETR");
        c.send("150 sending\r\n");
        (void)::send(d, "partial", 7, MSG_NOSIGNAL);
        ::close(d);
        c.send("451 disk trouble\r\n");
        // The session goes on after the failure.
        if (c.until("PWD").starts_with("PWD")) c.send("257 \"/pub\"\r\n");
        c.until("QUIT");
        ::close(l);
    });
    auto s = login(server.port);
    ASSERT_TRUE(s) << s.error();
    std::string local = dir / "x.bin";
    EXPECT_EQ(error_of(ftp_retr(*s, "x.bin", local)), "RETR: 451 451 disk trouble");
    EXPECT_FALSE(std::filesystem::exists(local));
    // Shows that the failed transfer consumed its completion reply. Were the 451 left unread, PWD
    // would take it as its own answer and give "?".
    EXPECT_EQ(ftp_pwd(*s).value_or("?"), "/pub");
    ftp_quit(*s);
}

TEST(FtpScripted, CommandsCarryWholeNamesAndCodes) {
    ScriptServer server([](Conn& c) {
        c.send("220 ready\r\n");
        // until() hands back the whole command line, so a name cut at its blank would arrive as
        // "CWD a" and get the 550.
        std::string cwd = c.until("CWD");
        c.send(cwd == "CWD a b" ? "250 ok\r\n" : "550 wrong\r\n");
        c.until("CWD");
        c.send("550 games: no such folder\r\n");
        c.until("MKD");
        c.send("257 \"/new dir\" created\r\n");
        c.until("DELE");
        c.send("250 gone\r\n");
        c.until("PWD");
        // With no quoted path in the reply, the client falls back to the whole reply line and
        // trims its trailing blank.
        c.send("257 no quotes here \r\n");
        c.until("QUIT");
    });
    auto s = login(server.port);
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(ftp_cwd(*s, "a b"));
    EXPECT_EQ(error_of(ftp_cwd(*s, "games")), "CWD games: 550 550 games: no such folder");
    EXPECT_TRUE(ftp_mkd(*s, "new dir"));
    EXPECT_TRUE(ftp_dele(*s, "x"));
    EXPECT_EQ(ftp_pwd(*s).value_or("?"), "257 no quotes here");
    ftp_quit(*s);
}

// Two ways to meet no server: a refused connect has to fail with the system's text, and a silent
// one has to end at the caller's deadline.
TEST(FtpScripted, ConnectFailuresAreBounded) {
    // Nobody listens: refused at once.
    std::uint16_t port = free_port();
    EXPECT_EQ(error_of(ftp_connect("127.0.0.1", port, "a", "b", 800)), "connect: " + os_error(ECONNREFUSED));
    // A listener that never accepts nor greets: the greeting times out.
    std::uint16_t quiet = 0;
    // The kernel completes the handshake for a listening socket without accept(), so the connect
    // succeeds and the 500 ms run out while waiting for the greeting.
    int l = listen_loopback(quiet);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(ftp_connect("127.0.0.1", quiet, "a", "b", 500)), "timed out after 0.5 s");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
    ::close(l);
}

namespace {
// Answers login, SIZE with `size_reply`, then PASV and RETR, and hands the data connection
// to `send_data`; then answers `completion`.
std::function<void(Conn&)> retr_server(std::string size_reply, std::function<void(int)> send_data,
                                       std::string completion = "226 done\r\n") {
    // Unlike list_server(), this expects SIZE before PASV, which is how the client learns the
    // length to check the transfer against.
    return [=](Conn& c) {
        c.send("220 ready\r\n");
        if (c.until("SIZE").empty()) return;
        c.send(size_reply);
        c.until("PASV");
        std::uint16_t dp = 0;
        int l = listen_loopback(dp);
        c.send(pasv_reply("127,0,0,1", dp));
        int d = accept_within(l, 5000);
        c.until("RETR");
        c.send("150 sending\r\n");
        // send_data takes over the socket and has to close it, because that close is the end of
        // the file for the client. How it closes is part of the case: normally, or with a reset.
        if (d >= 0) send_data(d);
        c.send(completion);
        c.until("QUIT");
        ::close(l);
    };
}

void send_bytes(int d, std::size_t n) {
    std::string block(65536, 'b');
    while (n > 0) {
        // Sends blocks of at most 65536 bytes: 400000 goes out as six full blocks and one of 6784.
        // It stops at the first failed send, which is normal once the client has given up.
        std::size_t k = std::min(n, block.size());
        if (::send(d, block.data(), k, MSG_NOSIGNAL) <= 0) return;
        n -= k;
    }
}
} // namespace

TEST(FtpScripted, DeadlinesTruncationAndCancel) {
    using Clock = std::chrono::steady_clock;
    // Every case runs with a 1 s deadline per command.
    auto session = [](std::uint16_t port, std::shared_ptr<std::atomic<bool>> cancel = nullptr) {
        // A null flag means that nothing can cancel the session; the rows below rely on the
        // deadline alone.
        return ftp_connect("127.0.0.1", port, "anonymous", "", 1000, std::move(cancel));
    };
    struct Retr {
        const char* what;
        std::function<void(Conn&)> server;
        // The size known from an earlier listing. It is the fallback when SIZE is refused; with
        // neither, the client has no length to check.
        std::optional<std::uint64_t> listed;
        std::string want; // "" = success
    } retrs[] = {
        {"data a byte every 300 ms",
         retr_server("502 no\r\n",
                     [](int d) {
                         // Lasts 12 * 300 ms = 3.6 s with a byte well inside every second. It must
                         // still time out, so a mere trickle does not count as progress that
                         // extends the deadline.
                         for (int i = 0; i < 12; ++i) {
                             if (::send(d, "x", 1, MSG_NOSIGNAL) <= 0) break;
                             std::this_thread::sleep_for(std::chrono::milliseconds(300));
                         }
                         ::close(d);
                     }),
         std::nullopt, "timed out after 1 s"},
        {"data that keep moving outlast the deadline",
         retr_server("213 122880\r\n",
                     [](int d) {
                         // Also takes about 3 s, three times the deadline, but 20480 bytes arrive
                         // every 500 ms and the transfer must succeed. The total of 6 * 20480 =
                         // 122880 matches the SIZE reply, so the length check passes too.
                         for (int i = 0; i < 6; ++i) {
                             send_bytes(d, 20480);
                             std::this_thread::sleep_for(std::chrono::milliseconds(500));
                         }
                         ::close(d);
                     }),
         std::nullopt, ""},
        {"closed short of SIZE, then 226",
         retr_server("213 1000000\r\n",
                     [](int d) {
                         // The socket closes normally and 226 claims success, so comparing the
                         // bytes received with SIZE is the only way to notice the missing 600000.
                         send_bytes(d, 400000);
                         ::close(d);
                     }),
         std::nullopt, "RETR: 400000 of 1000000 bytes arrived"},
        {"closed short of the listed size, no SIZE",
         retr_server("502 no\r\n",
                     [](int d) {
                         send_bytes(d, 400000);
                         ::close(d);
                     }),
         1000000, "RETR: 400000 of 1000000 bytes arrived"},
        {"reset midway",
         retr_server(
             "213 1000000\r\n",
             [](int d) {
                 send_bytes(d, 400000);
                 // Lingering for zero seconds makes close() send a reset and discard unsent data,
                 // instead of an orderly end of file.
                 linger l{1, 0};
                 ::setsockopt(d, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                 ::close(d);
             },
             "426 aborted\r\n"),
         std::nullopt, os_error(ECONNRESET)},
    };
    for (const auto& k : retrs) {
        TempDir dir;
        ScriptServer server(k.server);
        auto s = session(server.port);
        ASSERT_TRUE(s) << k.what << ": " << s.error();
        // Started after the login, so the 3 s bound below covers the transfer alone.
        auto t0 = Clock::now();
        auto got = ftp_retr(*s, "f.bin", dir / "f.bin", k.listed);
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        if (k.want.empty()) {
            EXPECT_TRUE(got) << k.what << ": " << error_of(got);
            EXPECT_TRUE(std::filesystem::exists(dir / "f.bin")) << k.what;
        } else {
            // A reset may be seen as a close of the data followed by the 426.
            std::string e = error_of(got, "(succeeded)");
            EXPECT_TRUE(e == k.want || (k.want == os_error(ECONNRESET) && e.starts_with("RETR: ")))
                << k.what << ": " << e;
            // Looks at the whole folder and not just at f.bin, so a partial file under another
            // name would be caught too.
            EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << k.what << ": something was left";
            EXPECT_LT(secs, 3.0) << k.what;
        }
        ftp_quit(*s);
    }

    // A reply that trickles a byte at a time is bounded by the deadline in all.
    {
        ScriptServer server([](Conn& c) {
            // 2 s of it: past the client's deadline, never complete.
            std::string greeting = "220 a greeting";
            // Ten characters at 200 ms each take 2 s and include no line end. If each byte
            // restarted the 1 s deadline, the client would still be waiting after the last one.
            for (char ch : greeting.substr(0, 10)) {
                c.send(std::string(1, ch));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        auto t0 = Clock::now();
        EXPECT_EQ(error_of(session(server.port)), "timed out after 1 s");
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 2.0);
    }
    // The cancel flag stops a stalled listing at once, whatever the deadline.
    {
        ScriptServer server([](Conn& c) {
            c.send("220 ready\r\n");
            c.until("PASV");
            std::uint16_t dp = 0;
            int l = listen_loopback(dp);
            c.send(pasv_reply("127,0,0,1", dp));
            int d = accept_within(l, 5000);
            c.until("LIST");
            c.send("150 here\r\n");
            // Leaves the data connection open and silent until the client acts, so nothing but the
            // flag can end the listing early.
            c.command();
            if (d >= 0) ::close(d);
            ::close(l);
        });
        // Shared ownership lets the session and the stopper thread both hold the flag, whichever
        // ends last.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        // With a deadline of 60 s, an end within 2 s can only come from the flag, which is set
        // after 300 ms.
        auto s = ftp_connect("127.0.0.1", server.port, "anonymous", "", 60000, cancel);
        ASSERT_TRUE(s) << s.error();
        // Started after the fatal check on the login: returning from the test with a thread not
        // yet joined would terminate the program.
        std::thread stopper([cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel->store(true);
        });
        auto t0 = Clock::now();
        EXPECT_EQ(error_of(ftp_list(*s)), "cancelled");
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 2.0);
        stopper.join();
        ftp_quit(*s);
    }
}
