#include "zip/archive.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

#include "fileops/fsops.h"
#include "zip/extract_parts.h"
#include "zip/sevenzip_layout.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#if VEK_HAVE_LIBARCHIVE
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <clocale>
#include <locale.h>
#include <memory>
#include <mutex>
#include <thread>
#endif

namespace {

// The endings extract_archive takes, compared in lower case.
constexpr std::string_view kSuffixes[] = {".tar.gz", ".tar.xz", ".tar.zst", ".tar.bz2",
                                          ".tgz",    ".tar",    ".7z"};

} // namespace

std::size_t libarchive_suffix(std::string_view name) {
    std::string low = to_lower_ascii(name);
    for (std::string_view s : kSuffixes)
        if (low.ends_with(s)) return s.size();
    return 0;
}

bool is_libarchive_name(std::string_view name) {
    return libarchive_suffix(name) != 0;
}

bool libarchive_available() {
    return VEK_HAVE_LIBARCHIVE != 0;
}

#if !VEK_HAVE_LIBARCHIVE

std::expected<ArchiveTotals, std::string> archive_totals(const std::string&) {
    return std::unexpected("not supported in this build");
}

std::expected<ExtractReport, std::string> extract_archive(const std::string&, const std::string&,
                                                          const std::function<bool()>&, ExtractReport*,
                                                          ExtractExtras*, std::optional<FsKind>, unsigned) {
    return std::unexpected("not supported in this build");
}

#else

namespace {

// The kinds whose headers are read without decoding the data: sizes known up front.
bool sized_kind(std::string_view name) {
    std::string low = to_lower_ascii(name);
    return low.ends_with(".7z") || low.ends_with(".tar");
}

using extraction::PartFile;
using extraction::PendingLink;

// Read from the archive file at a time.
constexpr std::size_t kReadBlock = 1 << 20;

// An archive being read, with the file it reads.
struct Reader {
    std::unique_ptr<struct archive, int (*)(struct archive*)> a{nullptr, archive_read_free};
    int fd = -1;
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        a.reset();
        if (fd >= 0) ::close(fd);
    }
    struct archive* get() const { return a.get(); }
};

std::string error_of(struct archive* a, const char* fallback = "bad archive") {
    const char* msg = archive_error_string(a);
    return msg && *msg ? msg : fallback;
}

// Names are decoded (7z: UTF-16, pax: UTF-8) into the locale's charset:
// a UTF-8 one on this thread while the archive is read, where there is one.
class Utf8Locale {
  public:
    Utf8Locale() {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            loc_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (loc_) break;
        }
        if (loc_) old_ = ::uselocale(loc_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
    ~Utf8Locale() {
        if (!loc_) return;
        ::uselocale(old_);
        ::freelocale(loc_);
    }

  private:
    locale_t loc_ = nullptr;
    locale_t old_ = nullptr;
};

std::expected<std::unique_ptr<Reader>, std::string> open_reader(const std::string& path) {
    auto r = std::make_unique<Reader>();
    r->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (r->fd < 0) return std::unexpected(last_os_error());
    r->a.reset(archive_read_new());
    struct archive* a = r->get();
    if (!a) return std::unexpected("out of memory");
    archive_read_support_format_7zip(a);
    archive_read_support_format_tar(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_zstd(a);
    if (archive_read_open_fd(a, r->fd, kReadBlock) != ARCHIVE_OK) return std::unexpected(error_of(a));
    return r;
}

std::string name_of(struct archive_entry* e) {
    const char* p = archive_entry_pathname_utf8(e);
    if (!p) p = archive_entry_pathname(e);
    return p ? p : "";
}

// A plain file's entry (hard links with no data of their own are not).
bool is_file_entry(struct archive_entry* e) {
    return archive_entry_filetype(e) == AE_IFREG &&
           !(archive_entry_hardlink(e) && archive_entry_size_is_set(e) && archive_entry_size(e) == 0);
}

// What the headers say before anything is written (sized kinds).
struct Survey {
    std::uint64_t files = 0;
    std::uint64_t declared = 0;
    std::string too_large;
};

std::expected<Survey, std::string> survey(const std::string& archive, FsKind kind) {
    auto a = open_reader(archive);
    if (!a) return std::unexpected(a.error());
    Survey out;
    const std::uint64_t limit = max_file_size(kind);
    struct archive_entry* e = nullptr;
    for (;;) {
        int r = archive_read_next_header((*a)->get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r == ARCHIVE_RETRY) continue;
        // A damaged header is the extraction's to report, with the entries before it.
        if (r == ARCHIVE_FATAL) break;
        if (!is_file_entry(e)) continue;
        auto rel = safe_relative_path(name_of(e));
        if (!rel) continue;
        const std::uint64_t n =
            archive_entry_size_is_set(e) ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
        ++out.files;
        if (__builtin_add_overflow(out.declared, n, &out.declared)) out.declared = UINT64_MAX;
        if (limit != UINT64_MAX && out.too_large.empty() && n > limit && !first_refused_piece(kind, *rel))
            out.too_large = *rel;
    }
    return out;
}

// What the entries loop keeps between entries.
struct Run {
    std::string dest;
    FsKind kind{};
    std::uint64_t limit = UINT64_MAX; // largest file the destination takes
    std::string made_folder;
    std::unordered_set<std::string> swept;
    std::vector<PendingLink> links;     // made once every file is written
    std::vector<std::uint64_t> link_at; // the entry index of each pending link
    ExtractReport* report = nullptr;
    ExtractExtras* extras = nullptr;
    const std::function<bool()>* stop = nullptr;
    // Folders made before the threads start: nobody makes or sweeps them again.
    const std::unordered_set<std::string>* ready = nullptr;
    std::uint64_t at = 0;               // index of the entry being written
    std::uint64_t fail_at = UINT64_MAX; // of the report's first failure
    std::uint64_t skip_at = UINT64_MAX; // of its first skipped entry
};

void fail_entry(Run& run, const std::string& name, const std::string& error) {
    if (run.report->failed++ == 0) {
        run.report->first_name = name;
        run.report->first_error = error;
        run.fail_at = run.at;
    }
}

bool stopped(const Run& run) {
    return run.stop && *run.stop && (*run.stop)();
}

std::expected<void, std::string> make_folder_of(const std::string& folder, Run& run) {
    // Entries of one folder usually follow each other: create it once.
    if (folder == run.made_folder || (run.ready && run.ready->contains(folder))) return {};
    if (auto r = make_dirs(folder); !r) return std::unexpected(r.error());
    run.made_folder = folder;
    if (run.swept.insert(folder).second) sweep_leftovers(folder, true);
    return {};
}

// The entry's data into fd, at the offsets the archive gives (sparse files).
std::expected<void, std::string> copy_data(struct archive* a, int fd, Run& run) {
    std::int64_t at = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t len = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(a, &block, &len, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return std::unexpected(error_of(a, "bad entry"));
        if (stopped(run)) return std::unexpected(kCancelled);
        if (offset != at && ::lseek(fd, offset, SEEK_SET) < 0) return std::unexpected(last_os_error());
        if (auto w = write_all(fd, block, len); !w) return std::unexpected(w.error());
        at = offset + static_cast<std::int64_t>(len);
        if (run.extras && run.extras->bytes_done) *run.extras->bytes_done += len;
    }
    // A hole at the end.
    struct stat sb{};
    if (::fstat(fd, &sb) == 0 && sb.st_size < at && ::ftruncate(fd, at) != 0)
        return std::unexpected(last_os_error());
    return {};
}

// A hard link to a file this extraction wrote: linked, or copied where the
// file system has no hard links; false when it is left out.
std::expected<bool, std::string> make_hard_link(const std::string& rel, const char* to, Run& run) {
    auto to_rel = safe_relative_path(to);
    const std::string target = run.dest + "/" + rel;
    struct stat sb{};
    if (!to_rel || *to_rel == rel || first_refused_piece(run.kind, *to_rel) ||
        ::lstat((run.dest + "/" + *to_rel).c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
        if (run.extras) ++run.extras->links_skipped;
        return false;
    }
    const std::string source = run.dest + "/" + *to_rel;
    const std::string folder = parent_path(target);
    if (auto r = make_folder_of(folder, run); !r) return std::unexpected(r.error());
    // Beside the target, then renamed over whatever an earlier entry left there.
    const std::string tmp = folder + "/" + part_file_name();
    if (::link(source.c_str(), tmp.c_str()) == 0) {
        if (::rename(tmp.c_str(), target.c_str()) != 0) {
            int err = errno;
            ::unlink(tmp.c_str());
            return std::unexpected(os_error(err));
        }
        return true;
    }
    const int err = errno;
    if (!extraction::links_unsupported(err) && err != EMLINK && err != EXDEV)
        return std::unexpected(os_error(err));
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return std::unexpected(last_os_error());
    PartFile copy;
    auto c = copy.create(folder, sb.st_mode & 0777);
    if (c) c = copy_file_bytes(in, copy.fd());
    ::close(in);
    if (c) c = copy.commit(target);
    if (!c) return std::unexpected(c.error());
    return true;
}

// Writes one entry under dest: true for a file written, false for a folder,
// a link kept for the end or an entry left out; an error leaves nothing
// under the entry's name.
std::expected<bool, std::string> extract_entry(struct archive* a, struct archive_entry* e,
                                               const std::string& name, Run& run) {
    auto rel = safe_relative_path(name);
    if (!rel) return false;
    // Named by the card's rules before anything of it is written; the rest goes on.
    if (first_refused_piece(run.kind, *rel)) {
        if (run.report->skipped++ == 0) {
            run.report->first_skipped = *rel;
            run.skip_at = run.at;
        }
        return false;
    }
    const std::string target = run.dest + "/" + *rel;
    const unsigned type = archive_entry_filetype(e);
    if (type == AE_IFDIR) {
        if (auto r = make_dirs(target); !r) return std::unexpected(r.error());
        return false;
    }
    if (type == AE_IFLNK) {
        const char* text = archive_entry_symlink_utf8(e);
        if (!text) text = archive_entry_symlink(e);
        if (text && *text) {
            run.links.push_back({*rel, text});
            run.link_at.push_back(run.at);
        } else if (run.extras)
            ++run.extras->links_skipped;
        return false;
    }
    if (const char* to =
            archive_entry_hardlink_utf8(e) ? archive_entry_hardlink_utf8(e) : archive_entry_hardlink(e);
        to && !is_file_entry(e)) {
        auto made = make_hard_link(*rel, to, run);
        if (made && *made && run.extras && run.extras->files_done) ++*run.extras->files_done;
        return made;
    }
    // Devices, fifos and sockets are left out.
    if (type != AE_IFREG) return false;
    const bool sized = archive_entry_size_is_set(e);
    const std::uint64_t size = sized ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
    if (size > run.limit) return std::unexpected(extraction::too_large_error(*rel));
    const std::string folder = parent_path(target);
    if (auto r = make_folder_of(folder, run); !r) return std::unexpected(r.error());
    const mode_t mode = (archive_entry_perm(e) & 0111) ? 0755 : 0644;
    PartFile part;
    if (auto r = part.create(folder, mode); !r) return std::unexpected(r.error());
    if (auto r = copy_data(a, part.fd(), run); !r) return std::unexpected(r.error());
    if (auto r = part.commit(target); !r) return std::unexpected(r.error());
    if (run.extras && run.extras->files_done) ++*run.extras->files_done;
    return true;
}

// The pending links, each made once every file is written; on a file system
// without links, one to a written file becomes a copy of it.
std::expected<void, std::string> finish_links(Run& run) {
    std::unordered_map<std::string, mode_t> files;
    for (const PendingLink& l : run.links) {
        auto r = extraction::resolve_inside(l.rel, l.target);
        struct stat sb{};
        // No link is made yet: what is there is a file of this extraction.
        if (r && !r->resolved.empty() && ::lstat((run.dest + "/" + r->resolved).c_str(), &sb) == 0 &&
            S_ISREG(sb.st_mode))
            files[r->resolved] = sb.st_mode & 0777;
    }
    std::uint64_t skipped = 0;
    auto made = extraction::make_links(run.dest, run.links, files, skipped);
    if (!made) return std::unexpected(made.error());
    run.report->written += *made;
    if (run.extras) run.extras->links_skipped += skipped;
    return {};
}

std::expected<ExtractReport, std::string> extract_entries(const std::string& archive, Run& run) {
    ExtractReport& report = *run.report;
    auto a = open_reader(archive);
    if (!a) return std::unexpected(a.error());
    bool any = false;         // a header was read
    bool last_failed = false; // the entry before failed, or the header before was damaged
    auto fail = [&](const std::string& name, const std::string& error) {
        fail_entry(run, name, error);
        last_failed = true;
    };
    struct archive_entry* e = nullptr;
    for (;;) {
        if (stopped(run)) return std::unexpected(kCancelled);
        int r = archive_read_next_header((*a)->get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r == ARCHIVE_RETRY) {
            // Skipped over block by block: one damaged header is one failure.
            if (!last_failed) fail(last_component(archive), error_of((*a)->get()));
            continue;
        }
        if (r == ARCHIVE_FATAL) {
            if (!any) return std::unexpected(error_of((*a)->get()));
            if (!last_failed) fail(last_component(archive), error_of((*a)->get()));
            break;
        }
        any = true;
        last_failed = false;
        const std::string name = name_of(e);
        auto w = extract_entry((*a)->get(), e, name, run);
        if (w) {
            report.written += *w;
            continue;
        }
        if (w.error() == kCancelled) return std::unexpected(w.error());
        fail(name, w.error());
    }
    if (!run.links.empty())
        if (auto r = finish_links(run); !r) return std::unexpected(r.error());
    return report;
}

// ---- 7z blocks on several threads ----

// Memory the decoders of all threads may take together (the console has 1 GB).
constexpr std::uint64_t kDecoderBudget = 256u << 20;
// What a reader needs besides its window: buffers of libarchive and ours.
constexpr std::uint64_t kReaderOverhead = 4u << 20;

// Consecutive blocks one reader decodes, in order.
struct Chunk {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint64_t bytes = 0;
};

// The blocks holding entries, in runs of about a quarter of a thread's share
// so that the threads finish together, largest first.
std::vector<Chunk> make_chunks(const sevenzip::Layout& layout, unsigned threads) {
    std::vector<bool> used(layout.folder_size.size(), false);
    std::uint64_t total = 0;
    for (std::uint32_t f : layout.folder_of)
        if (f != sevenzip::kNoFolder && !used[f]) {
            used[f] = true;
            total += layout.folder_size[f];
        }
    const std::uint64_t target = std::max<std::uint64_t>(1, total / (std::uint64_t{threads} * 4));
    std::vector<Chunk> out;
    for (std::uint32_t f = 0; f < used.size(); ++f) {
        if (!used[f]) continue;
        if (out.empty() || out.back().bytes >= target) out.push_back({f, f, 0});
        out.back().last = f;
        out.back().bytes += layout.folder_size[f];
    }
    std::sort(out.begin(), out.end(), [](const Chunk& x, const Chunk& y) {
        return x.bytes != y.bytes ? x.bytes > y.bytes : x.first < y.first;
    });
    return out;
}

// A run of one thread: its own report and counters, the shared ones behind.
struct Share {
    ExtractReport report;
    ExtractExtras extras;
    Run run;
};

void add_share(Run& into, Share& s) {
    ExtractReport& r = *into.report;
    r.written += s.report.written;
    if (s.report.failed > 0 && s.run.fail_at < into.fail_at) {
        r.first_name = s.report.first_name;
        r.first_error = s.report.first_error;
        into.fail_at = s.run.fail_at;
    }
    r.failed += s.report.failed;
    if (s.report.skipped > 0 && s.run.skip_at < into.skip_at) {
        r.first_skipped = s.report.first_skipped;
        into.skip_at = s.run.skip_at;
    }
    r.skipped += s.report.skipped;
    if (into.extras) into.extras->links_skipped += s.extras.links_skipped;
    for (std::size_t i = 0; i < s.run.links.size(); ++i) {
        into.links.push_back(s.run.links[i]);
        into.link_at.push_back(s.run.link_at[i]);
    }
}

// The entries of one chunk's blocks through a reader of their own: those of
// earlier blocks are passed over without decoding (the reader starts at the
// first block it reads from), and the walk ends after the chunk's last block.
std::expected<void, std::string> extract_chunk(const std::string& archive, const sevenzip::Layout& layout,
                                               const Chunk& chunk, Run& run) {
    auto a = open_reader(archive);
    if (!a) return std::unexpected(a.error());
    struct archive_entry* e = nullptr;
    bool last_failed = false;
    for (std::uint64_t i = 0; i < layout.folder_of.size(); ++i) {
        if (stopped(run)) return std::unexpected(kCancelled);
        run.at = i;
        int r = archive_read_next_header((*a)->get(), &e);
        while (r == ARCHIVE_RETRY) {
            if (!last_failed) fail_entry(run, last_component(archive), error_of((*a)->get()));
            last_failed = true;
            r = archive_read_next_header((*a)->get(), &e);
        }
        if (r == ARCHIVE_EOF) break;
        if (r == ARCHIVE_FATAL) {
            if (!last_failed) fail_entry(run, last_component(archive), error_of((*a)->get()));
            break;
        }
        last_failed = false;
        const std::uint32_t f = layout.folder_of[i];
        if (f == sevenzip::kNoFolder || f < chunk.first) continue;
        if (f > chunk.last) break;
        const std::string name = name_of(e);
        auto w = extract_entry((*a)->get(), e, name, run);
        if (w) {
            run.report->written += *w;
            continue;
        }
        if (w.error() == kCancelled) return std::unexpected(w.error());
        fail_entry(run, name, w.error());
        last_failed = true;
    }
    return {};
}

// Whether the listing fits the layout, and the folders its files go into;
// nothing when the archive is not one for threads (entries that share a
// name, links, a count that differs from the header's).
std::optional<std::unordered_set<std::string>> plan_folders(const std::string& archive,
                                                            const sevenzip::Layout& layout, const Run& run) {
    auto a = open_reader(archive);
    if (!a) return std::nullopt;
    std::unordered_set<std::string> names, folders;
    struct archive_entry* e = nullptr;
    std::uint64_t i = 0;
    for (;; ++i) {
        int r = archive_read_next_header((*a)->get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::nullopt;
        if (i >= layout.folder_of.size() || archive_entry_filetype(e) == AE_IFLNK ||
            archive_entry_hardlink(e))
            return std::nullopt;
        auto rel = safe_relative_path(name_of(e));
        if (!rel) continue;
        if (!names.insert(*rel).second) return std::nullopt;
        if (layout.folder_of[i] != sevenzip::kNoFolder && !first_refused_piece(run.kind, *rel))
            folders.insert(parent_path(run.dest + "/" + *rel));
    }
    if (i != layout.folder_of.size()) return std::nullopt;
    return folders;
}

// The threads a 7z's blocks are decoded on: one for a single block, else as
// many as the machine, the blocks, `most` and the decoders' memory allow.
unsigned threads_for(const sevenzip::Layout& layout, unsigned most) {
    std::unordered_set<std::uint32_t> blocks(layout.folder_of.begin(), layout.folder_of.end());
    blocks.erase(sevenzip::kNoFolder);
    const std::uint64_t by_memory = kDecoderBudget / (layout.max_dictionary + kReaderOverhead);
    const std::uint64_t hw = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max<std::uint64_t>(
        1, std::min({hw, static_cast<std::uint64_t>(blocks.size()), std::uint64_t{most}, by_memory})));
}

// extract_entries for a 7z of several blocks on `threads` threads: folders
// first (from the listing), then the entries without data, then the blocks,
// each written through extract_entry's checks; the report merged in the
// archive's order and the links made last. Nothing when the archive does
// not fit the plan: the caller takes one thread then.
std::optional<std::expected<ExtractReport, std::string>>
extract_blocks(const std::string& archive, const sevenzip::Layout& layout, unsigned threads, Run& run) {
    auto folders = plan_folders(archive, layout, run);
    if (!folders) return std::nullopt;
    std::unordered_set<std::string> ready; // the folders made: the blocks write into them
    for (const std::string& folder : *folders) {
        if (!make_dirs(folder)) continue; // the entries themselves report it
        sweep_leftovers(folder, true);
        run.swept.insert(folder);
        ready.insert(folder);
    }
    run.ready = &ready;
    // Folders and empty files: no data, nothing to decode.
    {
        auto a = open_reader(archive);
        if (!a) return std::unexpected(a.error());
        struct archive_entry* e = nullptr;
        for (std::uint64_t i = 0; i < layout.folder_of.size(); ++i) {
            if (stopped(run)) return std::unexpected(kCancelled);
            const int r = archive_read_next_header((*a)->get(), &e);
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
            if (layout.folder_of[i] != sevenzip::kNoFolder) continue;
            run.at = i;
            const std::string name = name_of(e);
            auto w = extract_entry((*a)->get(), e, name, run);
            if (w)
                run.report->written += *w;
            else
                fail_entry(run, name, w.error());
        }
    }
    const std::vector<Chunk> chunks = make_chunks(layout, threads);
    std::atomic<bool> abort{false};
    std::atomic<std::size_t> next{0};
    const std::function<bool()> stop = [&] { return abort.load() || stopped(run); };
    std::vector<Share> shares(threads);
    std::mutex m;
    std::string error; // the first error that ends the extraction
    auto work = [&](Share& share) {
        Utf8Locale names;
        for (std::size_t c = next++; c < chunks.size(); c = next++) {
            auto r = extract_chunk(archive, layout, chunks[c], share.run);
            if (r) continue;
            std::lock_guard lock(m);
            if (error.empty() || error == kCancelled) error = r.error();
            abort = true;
            return;
        }
    };
    std::vector<std::thread> pool;
    for (Share& share : shares) {
        share.run.dest = run.dest;
        share.run.kind = run.kind;
        share.run.limit = run.limit;
        share.run.ready = &ready;
        share.run.report = &share.report;
        if (run.extras) {
            share.extras.bytes_done = run.extras->bytes_done;
            share.extras.files_done = run.extras->files_done;
        }
        share.run.extras = &share.extras;
        share.run.stop = &stop;
    }
    for (std::size_t t = 1; t < shares.size(); ++t)
        pool.emplace_back(work, std::ref(shares[t]));
    work(shares[0]);
    for (std::thread& t : pool)
        t.join();
    if (stopped(run)) return std::unexpected(kCancelled);
    if (!error.empty()) return std::unexpected(error);
    for (Share& share : shares)
        add_share(run, share);
    // The links in the archive's order, as one thread would have made them.
    std::vector<std::size_t> order(run.links.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return run.link_at[x] != run.link_at[y] ? run.link_at[x] < run.link_at[y] : x < y;
    });
    std::vector<PendingLink> links;
    links.reserve(order.size());
    for (std::size_t i : order)
        links.push_back(run.links[i]);
    run.links = std::move(links);
    if (!run.links.empty())
        if (auto r = finish_links(run); !r) return std::unexpected(r.error());
    return *run.report;
}

} // namespace

std::expected<ArchiveTotals, std::string> archive_totals(const std::string& archive) {
    if (!sized_kind(archive)) return ArchiveTotals{};
    Utf8Locale names;
    auto s = survey(archive, FsKind::Other);
    if (!s) return std::unexpected(s.error());
    return ArchiveTotals{s->files, s->declared, true};
}

std::expected<ExtractReport, std::string> extract_archive(const std::string& archive, const std::string& dest,
                                                          const std::function<bool()>& should_stop,
                                                          ExtractReport* out, ExtractExtras* extras,
                                                          std::optional<FsKind> kind, unsigned max_threads) {
    Utf8Locale names;
    ExtractReport report;
    Run run;
    run.dest = dest;
    run.kind = kind ? *kind : dest_fs_kind(dest);
    run.limit = max_file_size(run.kind);
    run.report = &report;
    run.extras = extras;
    run.stop = &should_stop;
    if (sized_kind(archive)) {
        auto facts = survey(archive, run.kind);
        if (!facts) return std::unexpected(facts.error());
        if (!facts->too_large.empty()) {
            if (out) out->too_large = facts->too_large;
            return std::unexpected(extraction::too_large_error(facts->too_large));
        }
        auto avail = extraction::free_space_for(dest);
        if (avail && facts->declared > *avail) return std::unexpected(os_error(ENOSPC));
    }
    if (to_lower_ascii(archive).ends_with(".7z") && max_threads > 1)
        if (auto layout = sevenzip::read_layout(archive); layout && !layout->has_links)
            if (unsigned threads = threads_for(*layout, max_threads); threads > 1)
                if (auto r = extract_blocks(archive, *layout, threads, run)) {
                    if (out) *out = report;
                    return *r;
                }
    auto r = extract_entries(archive, run);
    if (out) *out = report;
    return r;
}

#endif
