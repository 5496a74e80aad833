#include "zip/extract.h"

#include "app/app.h"
#include "app/format.h"
#include "app/settings.h"
#include "fileops/fsops.h"
#include "fileops/menu.h"
#include "fsentry/fsentry.h"
#include "zip/inflate.h"
#include "app/texts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

// A file being written beside its target; removed unless committed.
class PartFile {
  public:
    std::expected<void, std::string> create(const std::string& folder) {
        static std::atomic<unsigned> serial{0};
        for (;;) {
            path_ = folder + "/.vek-part-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return {};
            if (errno != EEXIST) {
                path_.clear();
                return std::unexpected(last_os_error());
            }
        }
    }
    int fd() const { return fd_; }
    std::expected<void, std::string> commit(const std::string& target) {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return std::unexpected(last_os_error());
        if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(last_os_error());
        path_.clear();
        return {};
    }
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

  private:
    std::string path_;
    int fd_ = -1;
};

// Streams one file entry into fd; returns its CRC-32.
std::expected<std::uint32_t, std::string> write_entry(const ZipArchive& zip, const ZipEntry& e, int fd) {
    const ZipFile& file = *zip.file;
    const std::uint64_t len = file.size();
    std::uint32_t crc = 0;
    if (e.method == 0) {
        std::uint64_t left = std::min(e.size, len - e.data_offset);
        std::uint64_t pos = e.data_offset;
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyChunk)));
        while (left) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
            auto got = file.read_at(pos, buf.data(), want);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break; // the file shrank while we read it
            crc = crc32_update(crc, buf.data(), *got);
            if (auto w = write_all(fd, buf.data(), *got); !w) return std::unexpected(w.error());
            pos += *got;
            left -= *got;
        }
        return crc;
    }
    // Deflate: the stream ends itself; input runs to the end of the file.
    std::uint64_t pos = e.data_offset;
    InflateRead read = [&](std::uint8_t* buf, std::size_t cap) -> std::expected<std::size_t, std::string> {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(cap, len - pos));
        if (want == 0) return 0;
        auto got = file.read_at(pos, buf, want);
        if (got) pos += *got;
        return got;
    };
    InflateWrite write = [&](const std::uint8_t* data, std::size_t n) -> std::expected<void, std::string> {
        crc = crc32_update(crc, data, n);
        return write_all(fd, data, n);
    };
    auto r = inflate_stream(read, write);
    if (!r) return std::unexpected(r.error());
    return crc;
}

} // namespace

std::string extraction_folder_name(const std::string& name) {
    std::string low = to_lower_ascii(name);
    if (name.empty() || low == ".zip") return "extracted";
    if (low.size() > 4 && low.ends_with(".zip")) return name.substr(0, name.size() - 4);
    return name;
}

std::optional<std::string> safe_relative_path(const std::string& name) {
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        std::string_view piece(name.data() + start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += piece;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop) {
    std::uint64_t count = 0;
    const std::uint64_t len = zip.size();
    std::string made_folder;
    for (const ZipEntry& e : zip.entries) {
        if (should_stop && should_stop()) return std::unexpected(kCancelled);
        auto rel = safe_relative_path(e.name);
        if (!rel) continue;
        const std::string target = dest + "/" + *rel;
        if (e.name.ends_with('/')) {
            if (auto r = make_dirs(target); !r) return std::unexpected(r.error());
            continue;
        }
        const std::string folder = parent_path(target);
        // Entries of one folder usually follow each other: create it once.
        if (folder != made_folder) {
            if (auto r = make_dirs(folder); !r) return std::unexpected(r.error());
            made_folder = folder;
        }
        if (e.data_offset == 0 || e.data_offset > len || !zip.file) return std::unexpected("bad entry");
        if (e.method != 0 && e.method != 8) return std::unexpected("unsupported method " + std::to_string(e.method));
        PartFile part;
        if (auto r = part.create(folder); !r) return std::unexpected(r.error());
        auto crc = write_entry(zip, e, part.fd());
        if (!crc) return std::unexpected(crc.error());
        if (*crc != e.crc32) return std::unexpected("bad crc");
        if (auto r = part.commit(target); !r) return std::unexpected(r.error());
        ++count;
    }
    return count;
}

void open_extract_confirm(AppState& st) {
    if (st.cursor >= st.entries.size()) return;
    const FsEntry& entry = st.entries[st.cursor];
    ConfirmRequest req;
    req.kind = ConfirmKind::Extract;
    req.paths = {entry.path};
    req.subject = entry.name + "  \xE2\x86\x92  " + extraction_folder_name(entry.name);
    req.message = tr::extract_into_new;
    req.choice = false;
    open_confirm(st, std::move(req));
}

void carry_out_extract(AppState& st, const ConfirmRequest& req) {
    st.screen = Screen::ListScreen;
    if (req.paths.empty()) return;
    std::string archive = req.paths.front();
    std::string name = lossy_utf8(last_component(archive));
    std::string dest = unique_destination(st.cwd, extraction_folder_name(name));
    std::string label(st.t(tr::extracting));
    auto started = start_task(st, label, [archive = std::move(archive), dest = std::move(dest)]() {
        auto zip = open_zip(archive);
        if (!zip) return JobEvent::failed(zip.error());
        auto n = extract_zip(*zip, dest, never_cancel);
        if (!n) return JobEvent::failed(n.error());
        return JobEvent::done(std::to_string(*n));
    });
    if (!started) set_toast(st, label + ": " + started.error());
}
