/*
 * Tests the share server's pages and file operations by calling the handlers directly with
 * hand-built requests, without a server or a socket. Small text helpers are checked with tables
 * first, then the HTML of a folder page, then uploads fed in pieces, then rename, mkdir, delete
 * and download. A TempDir serves as the shared folder, and the tests look at the disk afterwards
 * as well as at the response. The last tests cover links, ".." paths and changes made by others
 * while a request runs.
 */
#include "deep_tree.h"
#include "fileops/fsops.h"
#include "net/beneath.h"
#include "net/pages.h"
#include "net_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

TEST(Pages, NameHelpers) {
    // Separators are taken out rather than cut at, so "a/b\c" becomes "abc". Outer spaces go
    // before leading dots and are not trimmed again: " . . " becomes ". ." and then " .". A name
    // of dots alone ends up empty, which the operations refuse.
    const std::pair<const char*, const char*> clean[] = {
        {"photo.jpg", "photo.jpg"},
        {"..evil", "evil"},
        {"  a b  ", "a b"},
        {"a/b\\c", "abc"},
        {"...", ""},
        {" . . ", " ."},
        {"..", ""},
        {". x", " x"},
        {".hidden", "hidden"},
        {"名字.txt", "名字.txt"},
    };
    for (auto [in, want] : clean)
        EXPECT_EQ(clean_name(in), want) << in;
    // The explicit length carries the NUL into the string; a plain literal would stop at "a" and
    // test nothing.
    EXPECT_EQ(clean_name(std::string("a\0b", 3)), "ab");

    // Encoding works on bytes, so one Chinese character gives three escapes. The slash stays as it
    // is, which lets a whole relative path be encoded in one call.
    const std::pair<const char*, const char*> enc[] = {
        {"x y/my file+1.txt", "x%20y/my%20file%2B1.txt"},
        {"AZaz09-._~/", "AZaz09-._~/"},
        {"中", "%E4%B8%AD"},
        {"a&b=c?d#%", "a%26b%3Dc%3Fd%23%25"},
        {"\n", "%0A"},
    };
    for (auto [in, want] : enc)
        EXPECT_EQ(url_encode(in), want) << in;

    // The unit is chosen before rounding: 1048575 is still below 1 M, so it shows as 1024.0 K. G
    // is the largest unit, so 2048 G is not turned into a bigger one.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 K"},
        {1536, "1.5 K"},
        {1048575, "1024.0 K"},
        {1048576, "1.0 M"},
        {734003200, "700.0 M"},
        {1073741824, "1.0 G"},
        {2199023255552ull, "2048.0 G"},
    };
    for (auto [n, want] : sizes)
        EXPECT_EQ(format_web_size(n), want) << n;

    // Trailing slashes of the folder are dropped before joining, so "/" counts as the empty folder
    // and gets no separator. An empty name still leaves the slash after the folder.
    const std::tuple<const char*, const char*, const char*> joins[] = {
        {"", "a", "a"}, {"x", "a", "x/a"}, {"x//", "a", "x/a"}, {"/", "a", "a"}, {"x/y", "", "x/y/"},
    };
    for (auto [f, n, want] : joins)
        EXPECT_EQ(join_web_path(f, n), want);
}

TEST(Pages, MultipartHeaders) {
    // The parameter name is matched with its case, the first boundary wins, and quotes around the
    // value are removed.
    const std::pair<const char*, std::optional<std::string>> bounds[] = {
        {"multipart/form-data; boundary=----abc", "----abc"},
        {"multipart/form-data;boundary=\"q r\"", "q r"},
        {"multipart/form-data; charset=x; boundary=z; boundary=y", "z"},
        {"multipart/form-data; Boundary=z", std::nullopt},
        {"multipart/form-data", std::nullopt},
        {"", std::nullopt},
    };
    for (auto [in, want] : bounds)
        EXPECT_EQ(multipart_boundary(in), want) << in;

    // Unlike clean_name alone, this keeps only what follows the last slash or backslash, so
    // "a/b\c.txt" gives "c.txt". The header name may be in any case but the filename parameter may
    // not. Of the percent escapes only %22, %0D and %0A are decoded; %25 and %41 stay as typed. A
    // disposition header without a file name does not end the search, and an empty file name
    // counts as none.
    const std::pair<const char*, std::optional<std::string>> names[] = {
        {"\r\nContent-Disposition: form-data; name=\"f\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg",
         "photo.jpg"},
        {"\r\ncontent-disposition: form-data; name=f; filename=..evil", "evil"},
        {"\r\nContent-Disposition: form-data; filename=\"a/b\\c.txt\"", "c.txt"},
        {"\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"", std::nullopt},
        {"\r\nContent-Disposition: form-data; name=\"p\"", std::nullopt},
        {"\r\nContent-Disposition: form-data; name=\"f\"; FILENAME=\"x\"", std::nullopt},
        {"\r\nContent-Disposition: form-data; name=f\r\nContent-Disposition: form-data; filename=second",
         "second"},
        {"\r\nX: 1\r\nContent-Disposition: form-data; filename=\"my file+1.txt\"", "my file+1.txt"},
        // a quoted value keeps its ";", and what browsers encode in it is decoded
        {"\r\nContent-Disposition: form-data; name=\"f\"; filename=\"song; live.mp3\"", "song; live.mp3"},
        {"\r\nContent-Disposition: form-data; name=\"f\"; filename=\"say %22hi%22; ok.txt\"",
         "say \"hi\"; ok.txt"},
        {"\r\nContent-Disposition: form-data; filename=\"a%0D%0Ab%0a.txt\"", "a\r\nb\n.txt"},
        {"\r\nContent-Disposition: form-data; filename=\"100%25 %41.txt\"", "100%25 %41.txt"},
        {"\r\nContent-Disposition: form-data; filename=\"名字 😀.txt\"; name=\"f\"", "名字 😀.txt"},
        {"\r\nContent-Disposition: form-data; name=\"x; filename=evil\"; filename=\"good\"", "good"},
        {"\r\nContent-Disposition: form-data; filename=\"C:\\dir\\f.txt\"", "f.txt"},
        {"\r\nContent-Disposition: form-data; filename = \"spaced\"", "spaced"},
        {"\r\nContent-Disposition: form-data; filename=plain; name=f", "plain"},
        {"\r\nContent-Disposition: form-data; filename=\"open; end", "open; end"},
        {"\r\nContent-Disposition: form-data; filename=\"%22..%22\"", "\"..\""},
    };
    for (auto [in, want] : names)
        EXPECT_EQ(part_file_name(in), want) << in;
}

TEST(Pages, DispositionAndRedirect) {
    // Control characters are dropped, so a line break in a name cannot start a header of its own.
    // Quotes and backslashes are escaped, and the encoded filename* form is added only when the
    // name goes beyond ASCII.
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "Content-Disposition: attachment; filename=\"a.txt\"\r\n"},
        {"a\"b\\c", "Content-Disposition: attachment; filename=\"a\\\"b\\\\c\"\r\n"},
        {"x\r\nSet-Cookie: y\x7f", "Content-Disposition: attachment; filename=\"xSet-Cookie: y\"\r\n"},
        {"名 1.txt",
         "Content-Disposition: attachment; filename=\"名 1.txt\"; filename*=UTF-8''%E5%90%8D%201.txt\r\n"},
        {"", "Content-Disposition: attachment; filename=\"\"\r\n"},
    };
    for (auto [in, want] : cases)
        EXPECT_EQ(content_disposition(in), want);

    Response r = redirect_response("x y/中");
    EXPECT_EQ(r.status, "303 See Other");
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    // The path is encoded but its slash is kept, so the browser lands on the folder x y/中 again.
    EXPECT_EQ(r.extra_headers, "Location: /b?p=x%20y/%E4%B8%AD\r\n");
    EXPECT_EQ(r.body, "<meta http-equiv=refresh content=\"0;url=/\">");
    EXPECT_EQ(r.body.size(), 43u);
}

namespace {
// The pages are compared byte for byte, so a change to the markup must be made here too. The head
// ends in the slash that stands before the relative path, and a test appends the folder name
// directly to it.
const std::string kPageHead =
    "<!doctype html><meta charset=utf-8><meta name=viewport "
    "content=\"width=device-width,initial-scale=1\"><title>"
    "VEK 传文件</title><body style=\"margin:0;font:16px system-ui;background:#0e1719;color:#e8f6f6\"><div "
    "style=\"max-width:720px;margin:0 auto;padding:16px\"><h2 style=\"color:#12c6c6;font-weight:600\">VEK "
    "传文件</h2><p style=\"color:#89a;margin-top:-6px\">/";
const std::string kPageTail =
    "</table><p style=\"color:#567;font-size:13px;margin-top:18px\">只能看到这个文件夹里的内容；"
    "上传中的文件先写成 .part，完成才改名。</p></div>";

// Takes the folder already URL-encoded, since it goes into the two form actions. The text starts
// by closing the paragraph that kPageHead leaves open.
std::string form_part(const std::string& rel) {
    return " </p><form method=post enctype=multipart/form-data action=\"/up?p=" + rel +
           "\" style=\"background:#132225;padding:12px;border-radius:12px\"><input type=file name=f multiple "
           "style=\"width:100%;margin-bottom:8px\"><button style=\"padding:8px "
           "18px;border-radius:8px;border:0;"
           "background:#12c6c6;color:#042\">上传到当前文件夹</button></form><form method=post "
           "action=\"/op?op=mkdir&p=" +
           rel +
           "\" style=\"margin:12px 0\"><input name=name placeholder=新文件夹名 "
           "style=\"padding:8px;border-radius:8px;"
           "border:1px solid #244\"><button style=\"padding:8px "
           "14px;border-radius:8px;border:0;background:#1d3a3d;"
           "color:#cff\">新建</button></form><table style=\"width:100%;border-collapse:collapse\">";
}
} // namespace

TEST(Pages, DirectoryPage) {
    TempDir d;
    ::mkdir((d / "empty").c_str(), 0755);
    // An empty folder has no entries whose order or size could vary, so the whole page can be
    // compared at once.
    EXPECT_EQ(directory_page(d / "empty", d.path),
              kPageHead + "empty" + form_part("empty") +
                  "<tr><td colspan=3 style=\"padding:16px;color:#89a\">空文件夹</td></tr>" + kPageTail);

    put_file(d / "x y/b", "bb");
    put_file(d / "x y/a", "");
    put_file(d / "x y/.hidden", "h");
    // 1536 bytes show as 1.5 K in the row compared below, and the space and the plus in the name
    // show that links are encoded while the visible text is not.
    put_file(d / "x y/my file+1.txt", std::string(1536, 'z'));
    ::mkdir((d / "x y/A").c_str(), 0755);
    ::symlink("A", (d / "x y/link").c_str());
    ::symlink("../x y/b", (d / "x y/c").c_str());
    ::symlink("../..", (d / "x y/out").c_str());
    std::string page = directory_page(d / "x y", d.path);
    EXPECT_TRUE(page.starts_with(kPageHead + "x y" + form_part("x%20y"))) << page;
    EXPECT_EQ(page.find(".hidden"), std::string::npos);
    // Looks in page by reference, so the same helper serves the second page after the assignment
    // below. A missing text gives npos, the largest value, and therefore fails when it stands on
    // the left of a less-than check.
    auto at = [&](const std::string& s) { return page.find(s); };
    // folders first, then files by lower-cased name; a link inside the share counts as its
    // target, one leading out as a file
    EXPECT_LT(at("href=\"/b?p=x%20y/A\">A/</a>"), at("href=\"/b?p=x%20y/link\">link/</a>"));
    EXPECT_LT(at("href=\"/b?p=x%20y/link\">link/</a>"), at("href=\"/dl?p=x%20y/a\">a</a>"));
    EXPECT_LT(at("href=\"/dl?p=x%20y/a\">a</a>"), at("href=\"/dl?p=x%20y/b\">b</a>"));
    EXPECT_LT(at("href=\"/dl?p=x%20y/b\">b</a>"), at("href=\"/dl?p=x%20y/c\">c</a>"));
    // The size shown for a link inside the share is that of its target, the two bytes of b, not
    // the length of the link text.
    EXPECT_NE(at("href=\"/dl?p=x%20y/c\">c</a></td><td style=\"color:#89a;text-align:right;padding:10px "
                 "6px;border-bottom:1px solid #1d2c2f\">2 B<"),
              std::string::npos);
    EXPECT_LT(at("/dl?p=x%20y/my%20file%2B1.txt\">my file+1.txt</a>"),
              at("href=\"/dl?p=x%20y/out\">out</a>"));
    // The rename form sends the entry as a path from the shared folder, while the delete form
    // sends the folder in p and the bare name in name. handle_op has to accept both shapes.
    std::string row =
        "<tr><td style=\"padding:10px 6px;border-bottom:1px solid #1d2c2f\"><a "
        "style=\"color:#dff;text-decoration:"
        "none\" href=\"/dl?p=x%20y/my%20file%2B1.txt\">my file+1.txt</a></td><td "
        "style=\"color:#89a;text-align:right;"
        "padding:10px 6px;border-bottom:1px solid #1d2c2f\">1.5 K</td><td style=\"padding:10px "
        "6px;border-bottom:1px "
        "solid #1d2c2f;text-align:right\"><form method=post action=\"/op?op=rename&p=x%20y&from=x%20y/"
        "my%20file%2B1.txt\" style=\"display:inline\"><input name=to placeholder=改名 "
        "style=\"width:5.5em\"><button>"
        "改</button></form><form method=post action=\"/op?op=delete&p=x%20y&name=my%20file%2B1.txt\" style=\""
        "display:inline\" onsubmit=\"return confirm('删除？')\"><button>删</button></form></td></tr>";
    EXPECT_NE(at(row), std::string::npos) << page;
    // A folder's row has an empty size cell, and its link goes to /b for browsing instead of /dl.
    EXPECT_NE(
        at("<a style=\"color:#12c6c6;text-decoration:none\" href=\"/b?p=x%20y/A\">A/</a></td><td style=\""
           "color:#89a;text-align:right;padding:10px 6px;border-bottom:1px solid #1d2c2f\"></td>"),
        std::string::npos);
    EXPECT_TRUE(page.ends_with(kPageTail));

    // names that are not UTF-8: shown with U+FFFD, linked by their raw bytes
    put_file(d / "bad\xE9/\xFF\xFE.bin", "raw");
    page = directory_page(d / "bad\xE9", d.path);
    EXPECT_TRUE(page.starts_with(kPageHead + "bad\uFFFD" + form_part("bad%E9"))) << page;
    // Each invalid byte becomes its own U+FFFD, so FF FE shows as two. The links and forms carry
    // the raw bytes as %FF%FE, because the replacement characters would no longer name the file.
    EXPECT_NE(at("href=\"/dl?p=bad%E9/%FF%FE.bin\">\uFFFD\uFFFD.bin</a>"), std::string::npos) << page;
    EXPECT_NE(at("action=\"/op?op=rename&p=bad%E9&from=bad%E9/%FF%FE.bin\""), std::string::npos);
    EXPECT_NE(at("action=\"/op?op=delete&p=bad%E9&name=%FF%FE.bin\""), std::string::npos);

    // the shared folder itself, and a folder outside it, show an empty relative path
    EXPECT_TRUE(directory_page(d.path, d.path).starts_with(kPageHead + form_part("")));
    EXPECT_TRUE(directory_page("/tmp", d.path).starts_with(kPageHead + form_part("")));
}

namespace {
// Names of the temporary upload files in a folder.
std::vector<std::string> part_files(const std::string& folder) {
    std::vector<std::string> out;
    // A directory is read in no fixed order, so the callers compare only the count or a list of at
    // most one name.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".part")) out.push_back(e.path().filename().string());
    return out;
}

// Puts a line of preamble before the first delimiter, which the writer has to skip. The line break
// after each part's data belongs to the delimiter and must not end up in the file.
std::string multipart(const std::string& b, const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string s = "preamble\r\n";
    for (const auto& [head, data] : parts)
        s += "--" + b + "\r\n" + head + "\r\n\r\n" + data + "\r\n";
    return s + "--" + b + "--\r\n";
}

// No error means that every feed and the finish went through. That alone does not say a file was
// stored, so the count stands beside it.
struct UploadResult {
    std::optional<std::string> error;
    int written = 0;
};

// Feeding stops at the first error, and finish is called only when there was none. The writer is
// destroyed on return, so callers see the folder as it is after its cleanup.
UploadResult upload_in_chunks(const std::string& folder, const std::string& body, std::size_t chunk) {
    UploadWriter w(folder, "XyZ");
    UploadResult r;
    // substr shortens the last piece by itself when fewer than chunk bytes are left.
    for (std::size_t i = 0; i < body.size() && !r.error; i += chunk)
        r.error = w.feed(std::string_view(body).substr(i, chunk));
    if (!r.error) r.error = w.finish();
    r.written = w.files_written();
    return r;
}
} // namespace

TEST(Pages, UploadWriterChunkings) {
    std::string big;
    // The data repeats a line break, one dash and the boundary letters, which is one dash short of
    // a real delimiter. The writer thus meets a false start every eight bytes and must give all of
    // them back to the file.
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>("\r\n-XyZ ab"[i % 8]);
    std::string body = multipart(
        "XyZ",
        {
            {"Content-Disposition: form-data; name=\"p\"", "ignored field"},
            {"Content-Disposition: form-data; name=\"f\"; filename=\"photo.jpg\"", "JPEG\r\n--XyQ-not"},
            {"Content-Disposition: form-data; name=\"f\"; filename=\"..evil\"", ""},
            {"Content-Disposition: form-data; name=\"f\"; filename=\"a/b\\c.txt\"", "\r\n"},
            {"Content-Disposition: form-data; name=\"f\"; filename=\"big.bin\"", big},
        });
    // A line break and "--XyZ" make seven bytes, so with pieces of 1, 3 or 5 a delimiter never
    // arrives whole and has to be recognised across calls. The body's own size covers the case of
    // everything in one call.
    for (std::size_t chunk :
         {std::size_t(1), std::size_t(3), std::size_t(5), std::size_t(4096), body.size()}) {
        // A new folder for each piece size, so that files left by an earlier round cannot make a
        // later one pass.
        TempDir d;
        auto r = upload_in_chunks(d.path, body, chunk);
        EXPECT_EQ(r.error, std::nullopt) << chunk;
        // Five parts are sent, but the one without a file name is a plain form field: it is
        // skipped, neither counted nor stored.
        EXPECT_EQ(r.written, 4) << chunk;
        EXPECT_EQ(get_file(d / "photo.jpg"), "JPEG\r\n--XyQ-not") << chunk;
        EXPECT_EQ(get_file(d / "evil"), "") << chunk;
        EXPECT_EQ(get_file(d / "c.txt"), "\r\n") << chunk;
        EXPECT_EQ(get_file(d / "big.bin"), big) << chunk;
        EXPECT_EQ(part_files(d.path), std::vector<std::string>{});
        EXPECT_FALSE(std::filesystem::exists(d / "p"));
    }
}

TEST(Pages, UploadWriterCutOffAndErrors) {
    TempDir d;
    // the second part never reaches its delimiter: dropped with its .part file
    std::string cut = "--XyZ\r\nContent-Disposition: form-data; filename=\"one\"\r\n\r\n1\r\n"
                      "--XyZ\r\nContent-Disposition: form-data; filename=\"two\"\r\n\r\npartial data";
    // The second round uploads "one" over the file of the first round, so this also shows that an
    // upload replaces an existing file and still counts it.
    for (std::size_t chunk : {std::size_t(1), cut.size()}) {
        auto r = upload_in_chunks(d.path, cut, chunk);
        EXPECT_EQ(r.error, std::nullopt);
        EXPECT_EQ(r.written, 1);
        EXPECT_EQ(get_file(d / "one"), "1");
        EXPECT_FALSE(std::filesystem::exists(d / "two"));
        EXPECT_EQ(part_files(d.path), std::vector<std::string>{});
    }
    // a writer destroyed mid-part (connection lost) also removes its temporary file
    {
        UploadWriter w(d.path, "XyZ");
        EXPECT_EQ(w.feed("--XyZ\r\nContent-Disposition: form-data; filename=\"three\"\r\n\r\nabc"),
                  std::nullopt);
        // The temporary file exists while the part is open, which gives the check after the block
        // something to prove.
        EXPECT_EQ(part_files(d.path).size(), 1u);
    }
    EXPECT_EQ(part_files(d.path), std::vector<std::string>{});

    // A body without a usable part is no error, it just stores nothing. A part starts only after
    // the blank line that ends its headers, and the last shape shows that a delimiter ends the
    // data even without a line break before it.
    const std::pair<const char*, int> shapes[] = {
        {"", 0},
        {"no delimiter at all", 0},
        {"--XyZ--\r\n", 0},
        {"--XyZ", 0},
        {"--XyZ\r\nContent-Disposition: form-data; filename=x", 0}, // no blank line
        {"--XyZ\r\nContent-Disposition: form-data; filename=x\r\n\r\ndata--XyZ--", 1},
    };
    for (auto [body, want] : shapes) {
        TempDir e;
        auto r = upload_in_chunks(e.path, body, 2);
        EXPECT_EQ(r.error, std::nullopt) << body;
        EXPECT_EQ(r.written, want) << body;
    }
    // writing into a missing folder fails with the system text
    auto r = upload_in_chunks(d / "missing",
                              "--XyZ\r\nContent-Disposition: form-data; filename=x\r\n\r\nd\r\n--XyZ--", 7);
    EXPECT_EQ(r.error, "No such file or directory (os error 2)");
}

namespace {
// Builds the POST a form on the page would send. The form content type is set only along with a
// body, so an operation can also be given by its query alone.
Request op_request(const std::string& query, const std::string& form = "") {
    Request r;
    r.method = "POST";
    r.path = "/op";
    r.query = query;
    if (!form.empty()) {
        r.content_type = "application/x-www-form-urlencoded";
        r.body = form;
    }
    return r;
}
} // namespace

TEST(Pages, Operations) {
    TempDir d;
    put_file(d / "sub/old.txt", "o");
    put_file(d / "sub/dir/inner", "i");
    put_file(d / "sub/taken.txt", "mine");
    // The cases run in order on one folder and build on each other. old.txt becomes "new
    // name.txt", then back.txt, which is deleted once with success and a second time with 404.
    // Moving a case changes what the later ones find.
    struct Case {
        std::string query, form, status;
        std::string error; // message on the error page, "" for the redirect
    } cases[] = {
        {"op=rename&p=sub&from=old.txt", "to=taken.txt", "500 Internal Server Error",
         "File exists (os error 17)"},
        {"op=rename&p=sub&from=dir", "to=taken.txt", "500 Internal Server Error",
         "File exists (os error 17)"},
        {"op=rename&p=sub&from=old.txt", "to=new+name.txt", "303 See Other", ""},
        {"op=rename&p=sub&from=sub/new%20name.txt", "to=..%2F..%2Fback.txt", "303 See Other", ""},
        {"op=rename&p=sub&from=back.txt", "to=...", "400 Bad Request", "empty name"},
        {"op=rename&p=sub&from=missing", "to=x", "404 Not Found", "No such file or directory (os error 2)"},
        {"op=rename&p=sub&from=../x", "to=x", "403 Forbidden", "forbidden path"},
        {"op=mkdir&p=sub", "name=made", "303 See Other", ""},
        {"op=mkdir&p=sub", "name=made", "500 Internal Server Error", "File exists (os error 17)"},
        {"op=mkdir&p=sub", "name=+.+", "400 Bad Request", "empty name"},
        {"op=delete&p=sub", "name=..", "400 Bad Request", "empty name"},
        {"op=delete&p=..", "name=x", "403 Forbidden", "forbidden path"},
        {"op=delete&p=%00", "name=y", "403 Forbidden", "forbidden path"},
        {"op=delete&p=sub%00", "name=y", "403 Forbidden", "forbidden path"},
        {"op=rename&p=sub&from=old.txt%00", "to=x", "403 Forbidden", "forbidden path"},
        {"op=delete&p=", "name=.", "400 Bad Request", "empty name"},
        {"op=delete&p=sub", "name=dir", "303 See Other", ""},
        {"op=delete&p=sub", "name=back.txt", "303 See Other", ""},
        {"op=delete&p=sub", "name=back.txt", "404 Not Found", "No such file or directory (os error 2)"},
        {"op=zap&p=sub", "", "500 Internal Server Error", "unknown op"},
        {"p=sub", "", "500 Internal Server Error", "unknown op"},
    };
    // "../../back.txt" loses its slashes and then its leading dots, so the file stays in sub as
    // back.txt. A NUL in a path is refused, since the system calls would stop reading there and
    // "sub" plus a NUL would pass for sub.
    for (const auto& c : cases) {
        Response r = handle_op(op_request(c.query, c.form), d.path);
        EXPECT_EQ(r.status, c.status) << c.query << " " << c.form;
        // Each case that succeeds uses p=sub, so the redirect leads back to that folder.
        if (c.error.empty())
            EXPECT_EQ(r.extra_headers, "Location: /b?p=sub\r\n") << c.query;
        else
            EXPECT_NE(r.body.find("<p>" + c.error + "</p>"), std::string::npos) << c.query << r.body;
    }
    EXPECT_FALSE(std::filesystem::exists(d / "sub/old.txt"));
    EXPECT_FALSE(std::filesystem::exists(d / "sub/back.txt"));
    EXPECT_FALSE(std::filesystem::exists(d / "sub/dir"));
    EXPECT_TRUE(std::filesystem::is_directory(d / "sub/made"));
    EXPECT_EQ(get_file(d / "sub/taken.txt"), "mine"); // never replaced by a rename
    // A delete with an empty folder and the name "." would mean the shared folder itself; the name
    // is cleaned to nothing and refused, so the folder is still there.
    EXPECT_TRUE(std::filesystem::exists(d.path));
}

TEST(Pages, DeleteLinkRemovesOnlyTheLink) {
    TempDir d;
    TempDir outside;
    put_file(outside / "keep/file", "k");
    ::symlink((outside / "keep").c_str(), (d / "ln").c_str());
    // An empty p is the shared folder itself. The name comes in the query here, as the delete form
    // on the page sends it.
    Response r = handle_op(op_request("op=delete&p=&name=ln"), d.path);
    EXPECT_EQ(r.status, "303 See Other");
    EXPECT_FALSE(std::filesystem::is_symlink(d / "ln"));
    // Had the removal gone through the link, this file would be the one missing.
    EXPECT_EQ(get_file(outside / "keep/file"), "k");
}

// The page's delete is the file manager's removal: trees deeper than
// PATH_MAX go with few descriptors open, and a folder another writer swaps
// for a link during the walk is removed as a link.
TEST(Pages, DeleteWalksByDescriptorsAtAnyDepthAndNeverFollowsASwap) {
    TempDir d;
    make_deep(d.path, "d", 3000);
    // The hook samples the open descriptors at every 50th call and keeps the highest count, which
    // is compared with the count from before the removal.
    std::size_t before = open_fds(), most = 0, calls = 0;
    set_remove_hook([&](const char*) {
        if (++calls % 50 == 0) most = std::max(most, open_fds());
    });
    // A descriptor a level would run out long before the bottom.
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit low = was;
    // Leaves room for 200 more descriptors, against 3000 levels of folders. The minimum keeps the
    // new limit at or below the old one, so lowering it is always permitted.
    low.rlim_cur = std::min<rlim_t>(was.rlim_cur, before + 200);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    Response r = handle_op(op_request("op=delete&p=&name=top"), d.path);
    (void)::setrlimit(RLIMIT_NOFILE, &was); // back to what it was, which was allowed
    EXPECT_EQ(r.status, "303 See Other") << r.body;
    EXPECT_FALSE(std::filesystem::exists(d / "top"));
    // The bound is far below the 200 that the limit allows, so the walk has to reuse descriptors
    // and not merely squeeze through.
    EXPECT_LT(most, before + 64);

    TempDir outside;
    // These files stand where a followed link would lead, so each one that survives shows the walk
    // stayed out.
    for (int i = 0; i < 20; ++i)
        put_file(outside / ("keep" + std::to_string(i)), "k");
    put_file(d / "game/saves/a.srm", "a");
    put_file(d / "game/b.bin", "b");
    bool swapped = false;
    // Swaps once, when the hook is given the name saves: the real folder is moved aside and a link
    // to the outside folder takes its place while the removal is under way.
    set_remove_hook([&](const char* name) {
        if (swapped || std::string(name) != "saves") return;
        swapped = true;
        std::filesystem::rename(d / "game/saves", d / "aside");
        std::filesystem::create_directory_symlink(outside.path, d / "game/saves");
    });
    r = handle_op(op_request("op=delete&p=&name=game"), d.path);
    // The hook refers to local variables, so it is taken out before the assertion below, which may
    // leave the function early.
    set_remove_hook(nullptr);
    // Without the swap the checks that follow would pass without having tested anything.
    ASSERT_TRUE(swapped);
    EXPECT_EQ(r.status, "303 See Other") << r.body;
    // symlink_status looks at the entry itself. A plain exists follows links and would call a
    // dangling one absent.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(d / "game")));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(get_file(outside / ("keep" + std::to_string(i))), "k");
}

TEST(Pages, FifoDownloadNeverBlocks) {
    // A FIFO downloads empty, at once. Should the open wait for a writer, the test opens the
    // other end itself to free the thread.
    TempDir d;
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0);
    // Runs on its own thread so that a blocking open can be noticed by a timeout instead of
    // hanging the whole test run.
    auto fut = std::async(std::launch::async, [&] {
        Request r;
        r.query = "p=pipe";
        Response resp = handle_download(r, d.path);
        // The response hands its open file to the caller, who has to close it.
        if (resp.file_fd >= 0) ::close(resp.file_fd);
        return resp.status + " " + std::to_string(resp.file_size);
    });
    if (fut.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Opening the write end frees a reader that waits in its open, and O_NONBLOCK makes the
        // call fail at once if nobody is reading. This must come before the wait, and the failure
        // after it, because the future's destructor also waits for the thread.
        int peer = ::open((d / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
        fut.wait();
        if (peer >= 0) ::close(peer);
        FAIL() << "blocked on the FIFO";
    }
    EXPECT_EQ(fut.get(), "200 OK 0");
}

TEST(Pages, UploadTempFilesAreTheirOwn) {
    // The temporary name is a dot, at most 64 bytes of the file name, the tag as eight hex digits
    // and ".part". That makes 79 bytes at most, well within the 255 a folder entry may have.
    const std::tuple<std::string, std::uint32_t, std::string> names[] = {
        {"photo.jpg", 0x1a2b3c4du, ".photo.jpg.1a2b3c4d.part"},
        {"", 0, "..00000000.part"},
        {std::string(300, 'x'), 0xffffffffu, "." + std::string(64, 'x') + ".ffffffff.part"},
        // 21 three-byte characters are 63 bytes; the 22nd would be cut, so it is left out
        {[] {
             // Thirty characters of three bytes make 90 bytes, past the limit of 64, so the cut
             // falls inside the 22nd character.
             std::string z;
             for (int i = 0; i < 30; ++i)
                 z += "字";
             return z;
         }(),
         1,
         [] {
             std::string z = ".";
             for (int i = 0; i < 21; ++i)
                 z += "字";
             return z + ".00000001.part";
         }()},
    };
    for (const auto& [name, tag, want] : names)
        EXPECT_EQ(temp_part_name(name, tag), want) << name;

    // Another upload's temporary file of the same name is neither truncated nor removed, by a
    // finished upload or by one cut off.
    TempDir d;
    put_file(d / ".dbl.bin.part", "other upload");
    const std::string head = "--XyZ\r\nContent-Disposition: form-data; filename=\"dbl.bin\"\r\n\r\n";
    EXPECT_EQ(upload_in_chunks(d.path, head + "cut off", 3).written, 0);
    EXPECT_EQ(get_file(d / ".dbl.bin.part"), "other upload");
    EXPECT_FALSE(std::filesystem::exists(d / "dbl.bin"));
    {
        // Two writers for the same file at the same time, as when two browsers upload it together.
        // Each needs its own temporary file, or their bytes would mix.
        UploadWriter first(d.path, "XyZ"), second(d.path, "XyZ");
        EXPECT_EQ(first.feed(head + "first bytes"), std::nullopt);
        EXPECT_EQ(second.feed(head + "second bytes"), std::nullopt);
        // The file planted above and one for each writer.
        EXPECT_EQ(part_files(d.path).size(), 3u);
        // The closing delimiter completes the file within feed, so it has its final name before
        // finish is called.
        EXPECT_EQ(first.feed("\r\n--XyZ--"), std::nullopt);
        EXPECT_EQ(get_file(d / "dbl.bin"), "first bytes");
        EXPECT_EQ(second.feed("\r\n--XyZ--"), std::nullopt);
        EXPECT_EQ(get_file(d / "dbl.bin"), "second bytes"); // the last rename wins
        EXPECT_EQ(first.files_written() + second.files_written(), 2);
    }
    EXPECT_EQ(part_files(d.path), std::vector<std::string>{".dbl.bin.part"});

    // A name of 255 bytes (the longest a folder entry can have) still uploads.
    std::string longest = std::string(127, 'n') + std::string(64, 'o') + std::string(64, 'p');
    ASSERT_EQ(longest.size(), 255u);
    // With the dot, tag and ending added to the full name, the temporary file would exceed 255
    // bytes and could not be created; cutting the name is what makes this upload possible.
    auto r = upload_in_chunks(
        d.path, "--XyZ\r\nContent-Disposition: form-data; filename=\"" + longest + "\"\r\n\r\nL\r\n--XyZ--",
        4096);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(get_file(d / longest), "L");
}

TEST(Pages, LinksWorkOnlyInsideTheShare) {
    TempDir top;
    // The outside folder is a sibling of the share within the same temporary folder, so a relative
    // link can climb to it and everything is cleaned up together.
    const std::string share = top / "share", out = top / "outside";
    put_file(share + "/sub/f.txt", "inside");
    put_file(out + "/secret.txt", "secret");
    ::symlink("../outside", (share + "/link_out").c_str());
    ::symlink((out + "/secret.txt").c_str(), (share + "/passwd_link").c_str());
    ::symlink("sub", (share + "/in_link").c_str());
    ::symlink("sub/f.txt", (share + "/in_file").c_str());
    ::symlink("sub/../../outside/secret.txt", (share + "/up_and_out").c_str());
    ::symlink((share + "/sub").c_str(), (share + "/abs_in").c_str());
    ::symlink("loop", (share + "/loop").c_str());
    // Returns the status and what a client would receive. For a file it reads through the
    // descriptor the handler opened, so the check sees that very file instead of resolving the
    // path a second time.
    auto get = [&](const std::string& path, const std::string& query) {
        Request r;
        r.path = path;
        r.query = query;
        Response resp = path == "/dl" ? handle_download(r, share) : handle_browse(r, share);
        std::string body = resp.body;
        if (resp.file_fd >= 0) {
            body = get_file("/proc/self/fd/" + std::to_string(resp.file_fd)).value_or("");
            ::close(resp.file_fd);
        }
        return resp.status + " " + body;
    };
    // The whole body is already in the request, so the reader gets no socket and has nothing to
    // deliver. A handler that returns no response shows up as "dropped".
    auto upload = [&](const std::string& p) {
        Request r = op_request("p=" + p);
        r.path = "/up";
        r.content_type = "multipart/form-data; boundary=XyZ";
        r.body =
            "--XyZ\r\nContent-Disposition: form-data; name=f; filename=\"new.txt\"\r\n\r\nup\r\n--XyZ--\r\n";
        BodyReader none(-1, "", 0);
        auto resp = handle_upload(r, share, none);
        return resp ? resp->status : "dropped";
    };
    // The requests run while this table is filled, from top to bottom, and the order matters.
    // Reads, uploads and operations through link_out and in_link come first, because the last two
    // cases delete those links.
    struct Case {
        std::string what, got, want;
    } cases[] = {
        {"read through a link out", get("/dl", "p=link_out/secret.txt"), "403 Forbidden"},
        {"read a link to an outside file", get("/dl", "p=passwd_link"), "403 Forbidden"},
        {"read a link that climbs out", get("/dl", "p=up_and_out"), "403 Forbidden"},
        {"browse a link out", get("/b", "p=link_out"), "403 Forbidden"},
        {"a link loop", get("/dl", "p=loop"), "500 Internal Server Error"},
        {"read a link to a file inside", get("/dl", "p=in_file"), "200 OK inside"},
        {"read through a link inside", get("/dl", "p=in_link/f.txt"), "200 OK inside"},
        {"read through an absolute link inside", get("/dl", "p=abs_in/f.txt"), "200 OK inside"},
        {"upload through a link out", upload("link_out"), "403 Forbidden"},
        {"upload through a link inside", upload("in_link"), "303 See Other"},
        {"delete through a link out",
         handle_op(op_request("op=delete&p=link_out&name=secret.txt"), share).status, "403 Forbidden"},
        {"rename through a link out",
         handle_op(op_request("op=rename&p=&from=link_out/secret.txt", "to=got"), share).status,
         "403 Forbidden"},
        {"rename into a link out",
         handle_op(op_request("op=rename&p=link_out&from=in_file", "to=x"), share).status, "403 Forbidden"},
        {"mkdir through a link out", handle_op(op_request("op=mkdir&p=link_out", "name=m"), share).status,
         "403 Forbidden"},
        {"delete the link itself", handle_op(op_request("op=delete&p=&name=link_out"), share).status,
         "303 See Other"},
        {"delete a link to a folder inside", handle_op(op_request("op=delete&p=&name=in_link"), share).status,
         "303 See Other"},
    };
    // Only the beginning is compared, since the text after the status may be a whole error page or
    // further file content.
    for (const auto& c : cases)
        EXPECT_TRUE(c.got.starts_with(c.want)) << c.what << ": " << c.got.substr(0, 200);
    // An absolute link is followed when it ends inside the share, and the page keeps the name that
    // was asked for, abs_in, in its links.
    EXPECT_NE(get("/b", "p=abs_in").find("href=\"/dl?p=abs_in/f.txt\""), std::string::npos);
    // The upload through in_link landed in the folder the link points to.
    EXPECT_EQ(get_file(share + "/sub/new.txt"), "up");
    EXPECT_FALSE(std::filesystem::exists(out + "/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(out + "/m"));
    EXPECT_FALSE(std::filesystem::exists(share + "/got"));
    EXPECT_EQ(get_file(out + "/secret.txt"), "secret");
    EXPECT_FALSE(std::filesystem::is_symlink(share + "/link_out"));
    EXPECT_FALSE(std::filesystem::is_symlink(share + "/in_link"));
    // Deleting in_link removed the link alone; the folder behind it still has its file.
    EXPECT_EQ(get_file(share + "/sub/f.txt"), "inside");
}

// Renames anywhere on the system can make the kernel decline to vouch for a "..": those
// paths must still open (or be refused) by their own merit, never fail with a system error.
TEST(Pages, DotDotPathsHoldWhileRenamesRace) {
    TempDir top;
    const std::string share = top / "share";
    put_file(share + "/sub/f.txt", "inside");
    put_file(top / "churn/a", "x");
    ::symlink("sub/../sub/f.txt", (share + "/back_in").c_str());
    ::symlink("sub/../../churn/a", (share + "/climbs_out").c_str());
    // All lookups start from this descriptor, so it has to stay open for the whole loop. O_PATH is
    // enough, as the folder is never read through it.
    UniqueFd root(::open(share.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(root.fd, 0);
    std::atomic<bool> stop{false};
    // Renames a file outside the share back and forth for as long as the loop runs. The second
    // rename follows only a successful first one, so each round ends with the file called a again.
    std::thread churn([&] {
        const std::string a = top / "churn/a", b = top / "churn/b";
        while (!stop.load())
            if (::rename(a.c_str(), b.c_str()) == 0) ::rename(b.c_str(), a.c_str());
    });
    int opened = 0, refused = 0, other = 0;
    std::string last_other;
    for (int i = 0; i < 3000; ++i) {
        // One path has the ".." written in the request and the other gets it from a link. Both
        // stay inside the share and must open every time.
        for (const char* p : {"sub/../sub/f.txt", "back_in"}) {
            auto fd = open_beneath(root.fd, p, O_RDONLY);
            if (fd) {
                ::close(*fd);
                ++opened;
            } else {
                ++other;
                last_other = fd.error();
            }
        }
        auto out = open_beneath(root.fd, "climbs_out", O_RDONLY);
        // Only the refusal text counts. The target is missing whenever the other thread has it
        // renamed to b, and an error that said so would land in other.
        if (!out && out.error() == "forbidden path")
            ++refused;
        else {
            ++other;
            last_other = out ? "opened" : out.error();
        }
    }
    // The thread is stopped and joined before the results are checked, since destroying a running
    // thread object ends the program.
    stop = true;
    churn.join();
    EXPECT_EQ(other, 0) << last_other;
    // 3000 rounds with two inside paths give 6000 opens, and the one path leading out gives 3000
    // refusals.
    EXPECT_EQ(opened, 6000);
    EXPECT_EQ(refused, 3000);
}
