/*
 * Writes files, folders and symbolic links into a new ZIP archive. compress_to_zip finds the
 * folder common to the paths, opens the output under a temporary name, lists the whole tree,
 * writes the entries in listed order, then the central directory, and commits last; an early
 * return leaves no archive behind. Job carries the state shared by these steps: the output, the
 * listed items, the directory records and the buffers reused from entry to entry. Small files are
 * compressed in memory and written with a finished header, while larger ones are streamed and
 * their header is patched afterwards.
 */
#include "zip/compress.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "zip/crc32_fast.h"
#include "zip/extract_parts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr std::size_t kChunk = 1 << 20;        // read size; files up to it are compressed in memory
constexpr std::size_t kOutChunk = 256 << 10;   // deflate output written at a time
constexpr std::size_t kFlushAt = 256 << 10;    // headers and small entries gathered before a write
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;   // a classic field holding this defers to Zip64
constexpr std::uint16_t kMadeBy = 3 << 8 | 63; // Unix, format 6.3
constexpr std::uint16_t kUtf8Flag = 1 << 11;

// ZIP fields are little-endian whatever the machine: 0x0102 is written as 02 01. Bits above the
// low 16 are dropped.
void put16(std::string& b, std::uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(std::string& b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}
std::uint32_t clamp32(std::uint64_t v) {
    // The value 0xFFFFFFFF itself also counts as too large, since in the field it means "see
    // Zip64". put_directory tests with the same >= so that marker and extra field agree.
    return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v);
}

enum class Kind : unsigned char { File, Folder, Link };

// One entry to write, listed before anything is written.
struct Item {
    std::string rel; // path below the common parent, no trailing "/"
    Kind kind{};
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

// What the central directory says of a written entry.
struct Central {
    std::string name;
    // Version 20 is enough for folders and deflate; put_file raises it to 45 for an entry with a
    // Zip64 header.
    std::uint16_t flags = 0, method = 0, version = 20, time = 0, date = 0;
    std::uint32_t crc = 0;
    std::uint64_t csize = 0, usize = 0, offset = 0;
    // The Unix mode in the upper 16 bits, MS-DOS attributes in the low ones.
    std::uint32_t external = 0;
    std::int64_t mtime = 0;
};

// MS-DOS time and date of a Unix time, local, within 1980-2107.
std::pair<std::uint16_t, std::uint16_t> dos_time(std::int64_t t) {
    std::tm tm{};
    auto tt = static_cast<std::time_t>(t);
    // tm_year counts from 1900, so 80 is 1980. Earlier or unconvertible times become 1 January
    // 1980, midnight; a month or day of 0 would be no valid date.
    if (!::localtime_r(&tt, &tm) || tm.tm_year < 80) return {0, (1 << 5) | 1};
    // The date has 7 bits for the year, so 1980 + 127 = 2107 is the end; later times become its
    // last representable moment, 23:59:58.
    if (tm.tm_year > 207) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    // Seconds are stored halved, so odd ones lose one: 13:45:31 becomes 13 << 11 | 45 << 5 | 15 =
    // 0x6DAF.
    auto time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    auto date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return {time, date};
}

// Extended timestamp: the modification time only.
void put_timestamp(std::string& b, std::int64_t mtime) {
    put16(b, 0x5455);
    // The size covers what follows it, one flag byte and four of time. With the id and the size
    // itself the field takes 9 bytes, a number local_header adds by hand.
    put16(b, 5);
    b += '\x01';
    // The field is a signed 32-bit time, so times beyond early 2038 stay at its maximum instead of
    // wrapping to the past.
    put32(b, static_cast<std::uint32_t>(
                 static_cast<std::int32_t>(std::clamp<std::int64_t>(mtime, INT32_MIN, INT32_MAX))));
}

std::string quoted(const std::string& name) {
    // Names may hold bytes that are not UTF-8, while messages should be text.
    return "'" + lossy_utf8(name) + "'";
}

// The archive under its temporary name, removed unless committed.
class Output {
  public:
    std::expected<void, std::string> create(const std::string& folder) { return part_.create(folder); }
    int fd() const { return part_.fd(); }
    // The position the next put will have in the file, counting bytes still gathered in memory.
    // Entry offsets are taken from it without a flush.
    std::uint64_t offset() const { return offset_; }
    // Appends bytes; they are gathered and written in large pieces.
    std::expected<void, std::string> put(std::string_view bytes) {
        offset_ += bytes.size();
        if (bytes.size() >= kFlushAt) {
            // What was gathered earlier has to reach the file first, or the large piece would land
            // ahead of it.
            if (auto r = flush(); !r) return r;
            return write_all(fd(), bytes.data(), bytes.size());
        }
        buf_.append(bytes);
        if (buf_.size() >= kFlushAt) return flush();
        return {};
    }
    std::expected<void, std::string> flush() {
        if (buf_.empty()) return {};
        auto r = write_all(fd(), buf_.data(), buf_.size());
        buf_.clear();
        return r;
    }
    // Overwrites bytes already flushed.
    std::expected<void, std::string> patch(std::uint64_t at, const std::string& bytes) {
        // pwrite leaves the file position alone, so later appends still go to the end. Bytes still
        // in buf_ are not in the file yet, so the caller flushes first.
        if (::pwrite(fd(), bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
            static_cast<ssize_t>(bytes.size()))
            return std::unexpected(errno ? last_os_error() : os_error(EIO));
        return {};
    }
    std::expected<void, std::string> commit(const std::string& target) {
        if (auto r = flush(); !r) return r;
        return part_.commit_new(target);
    }

  private:
    extraction::PartFile part_;
    std::uint64_t offset_ = 0;
    std::string buf_;
};

// One zlib stream for the whole job: start resets it for the next entry, which saves allocating
// its state again for each file.
struct Deflater {
    z_stream z{};
    bool ready = false;
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
    bool start(int level) {
        // A reset keeps the level of the first call; that is enough here, as a job passes the same
        // level throughout.
        if (ready) return deflateReset(&z) == Z_OK;
        // Negative window bits ask for raw deflate data without the zlib header and checksum, as
        // ZIP entries require.
        ready = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return ready;
    }
};

// Reads up to n bytes; fewer only at the end of the file.
std::expected<std::size_t, std::string> read_some(int fd, std::uint8_t* buf, std::size_t n) {
    std::size_t got = 0;
    // One read may return less than asked before the end, so it goes on until n bytes are there;
    // put_file takes a short count as the end of the file.
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::unexpected(last_os_error());
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

struct Job {
    Job(const CompressOptions& o, std::string b) : opt(o), base(std::move(b)) {}
    // Held by reference, so the options must outlive the job.
    const CompressOptions& opt;
    std::string base; // the common parent folder
    Output out;
    // Device and inode of the output file, by which list recognizes it. They must be set before
    // list runs.
    dev_t out_dev = 0;
    ino_t out_ino = 0;
    std::vector<Item> items;
    std::vector<Central> central;
    CompressResult result;
    Deflater deflater;
    std::unique_ptr<std::uint8_t[]> in = std::make_unique<std::uint8_t[]>(kChunk);
    // Shared scratch for compressed data: what it_deflates leaves here is valid until the next
    // compression.
    std::string zbuf;

    bool stopped() const { return opt.cancel && opt.cancel(); }
    std::string full(const std::string& rel) const { return base.empty() ? rel : join_path(base, rel); }
    void add_done(std::uint64_t n) const {
        // Relaxed order is enough for a progress counter that guards no other data.
        if (opt.bytes_done) opt.bytes_done->fetch_add(n, std::memory_order_relaxed);
    }

    // Lists `rel` and, for a folder, all below it, depth first, names sorted.
    std::expected<void, std::string> list(const std::string& top) {
        // An explicit stack instead of recursion, so the depth of the tree does not use up the
        // call stack.
        std::vector<std::string> stack{top};
        while (!stack.empty()) {
            if (stopped()) return std::unexpected(kCancelled);
            std::string rel = std::move(stack.back());
            stack.pop_back();
            std::string path = full(rel);
            struct stat st{};
            // lstat describes a link itself, so links are stored as links and cannot lead the walk
            // out of the tree or into a loop.
            if (::lstat(path.c_str(), &st) != 0) return std::unexpected(quoted(rel) + ": " + last_os_error());
            // The temporary output may lie inside a folder being compressed; without this the
            // archive would take in itself.
            if (st.st_dev == out_dev && st.st_ino == out_ino) continue;
            Item it{rel, Kind::File, st.st_mode, 0, st.st_mtim.tv_sec};
            if (S_ISREG(st.st_mode)) {
                it.size = static_cast<std::uint64_t>(st.st_size);
            } else if (S_ISLNK(st.st_mode)) {
                it.kind = Kind::Link;
            } else if (S_ISDIR(st.st_mode)) {
                it.kind = Kind::Folder;
                auto names = folder_names(path);
                if (!names) return std::unexpected(quoted(rel) + ": " + names.error());
                // Descending, because the stack hands back the last name first: c, b, a pushed
                // comes out as a, b, c, with the contents of a before b.
                std::sort(names->begin(), names->end(), std::greater<>());
                for (auto& n : *names)
                    stack.push_back(rel + "/" + n);
            } else {
                // Sockets, fifos and devices have no content to store; they are counted, and the
                // first one's name is kept for the report.
                if (result.skipped++ == 0) result.first_skipped = rel;
                continue;
            }
            items.push_back(std::move(it));
        }
        return {};
    }

    // The length depends on the name and zip64 alone, not on the sizes or the checksum. put_file
    // relies on this when it overwrites a header in place with the final values.
    std::string local_header(const Central& c, bool zip64) const {
        std::string h;
        put32(h, 0x04034b50);
        put16(h, c.version);
        put16(h, c.flags);
        put16(h, c.method);
        put16(h, c.time);
        put16(h, c.date);
        put32(h, c.crc);
        put32(h, zip64 ? kMax32 : static_cast<std::uint32_t>(c.csize));
        put32(h, zip64 ? kMax32 : static_cast<std::uint32_t>(c.usize));
        put16(h, static_cast<std::uint32_t>(c.name.size()));
        // The Zip64 field takes 20 bytes: 2 for the id, 2 for the length, and two sizes of 8. The
        // timestamp takes 9.
        put16(h, (zip64 ? 20 : 0) + 9);
        h += c.name;
        if (zip64) {
            put16(h, 0x0001);
            put16(h, 16);
            // Here the uncompressed size comes first, the reverse of the fixed fields above, and a
            // local header must carry both.
            put64(h, c.usize);
            put64(h, c.csize);
        }
        put_timestamp(h, c.mtime);
        return h;
    }

    Central start(const Item& it) const {
        Central c;
        c.name = it.rel;
        // The trailing slash is how ZIP readers tell a folder.
        if (it.kind == Kind::Folder) c.name += '/';
        // A name that is not UTF-8 is stored byte for byte without the flag, leaving readers to
        // pick a code page.
        if (valid_utf8(c.name)) c.flags |= kUtf8Flag;
        std::tie(c.time, c.date) = dos_time(it.mtime);
        c.mtime = it.mtime;
        // The 16 bits include the file type as well as the permissions; that is what marks a
        // symbolic link for an extractor.
        c.external = static_cast<std::uint32_t>(it.mode & 0xFFFF) << 16;
        if (it.kind == Kind::Folder) c.external |= 0x10;
        // Taken now, so the entry's local header must be the next thing put.
        c.offset = out.offset();
        return c;
    }

    // An entry whose whole data is in memory: header and data at once.
    std::expected<void, std::string> put_whole(Central& c, std::string_view data, std::uint32_t crc) {
        c.crc = crc;
        c.usize = data.size();
        c.method = 0;
        // it_deflates has to run before the header is built, as it settles the method and the
        // compressed size. Empty data is stored.
        if (data.size() > 0 && it_deflates(data)) c.method = 8;
        std::string_view body = c.method == 8 ? std::string_view(zbuf) : data;
        c.csize = body.size();
        if (auto r = out.put(local_header(c, false)); !r) return r;
        if (auto r = out.put(body); !r) return r;
        // c is moved from here and must not be used by the caller afterwards.
        central.push_back(std::move(c));
        return {};
    }

    // Deflates data into zbuf; true when that is shorter.
    bool it_deflates(std::string_view data) {
        // Below 16 bytes deflate has hardly anything to gain, so the data is stored; a deflater
        // that fails to start also just means storing.
        if (data.size() < 16 || !deflater.start(opt.level)) return false;
        // Room for the worst case, so that one deflate call can finish the stream and anything but
        // Z_STREAM_END is a failure.
        zbuf.resize(deflateBound(&deflater.z, data.size()));
        deflater.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        deflater.z.avail_in = static_cast<uInt>(data.size());
        deflater.z.next_out = reinterpret_cast<Bytef*>(zbuf.data());
        deflater.z.avail_out = static_cast<uInt>(zbuf.size());
        if (deflate(&deflater.z, Z_FINISH) != Z_STREAM_END) return false;
        zbuf.resize(zbuf.size() - deflater.z.avail_out);
        return zbuf.size() < data.size();
    }

    // Writes what the deflater has for the output, until it wants input
    // (or, finishing, until the stream ends).
    std::expected<void, std::string> drain(int flush, std::uint64_t& csize) {
        for (;;) {
            // Sized anew each time round, since zbuf is also used, and trimmed, elsewhere.
            zbuf.resize(kOutChunk);
            deflater.z.next_out = reinterpret_cast<Bytef*>(zbuf.data());
            deflater.z.avail_out = static_cast<uInt>(zbuf.size());
            int rc = deflate(&deflater.z, flush);
            // Z_BUF_ERROR is not treated as a failure: it comes when the last round filled the
            // buffer exactly and nothing was left to write.
            if (rc == Z_STREAM_ERROR) return std::unexpected(std::string("deflate failed"));
            std::size_t n = zbuf.size() - deflater.z.avail_out;
            csize += n;
            if (auto r = out.put(std::string_view(zbuf.data(), n)); !r) return r;
            // Space left in the buffer means the input is used up; a full buffer may hide more
            // output, so it goes round again. When finishing, the end of the stream decides.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : deflater.z.avail_out != 0) return {};
        }
    }

    std::expected<void, std::string> put_file(const Item& it) {
        // O_NOFOLLOW makes the open fail if the file was replaced by a link after it was listed.
        int fd = ::open(full(it.rel).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::unexpected(last_os_error());
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        struct stat st{};
        // Checks the opened file rather than its path, as it may have changed since the listing.
        if (::fstat(fd, &st) != 0) return std::unexpected(last_os_error());
        if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kSpecialFile));
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // only advice
        std::uint64_t left = it.size;                           // what was listed is what is read and counted
        auto first = read_some(fd, in.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
        if (!first) return std::unexpected(first.error());
        add_done(*first);
        std::string_view head(reinterpret_cast<const char*>(in.get()), *first);
        std::uint32_t crc = crc32_fast(0, in.get(), *first);
        Central c = start(it);
        // The whole file is in memory, either because it is shorter than a chunk or exactly one
        // chunk long. Its sizes and checksum are known, so the header needs no patch.
        if (*first < kChunk || *first == left) return put_whole(c, head, crc);
        left -= *first;

        // Larger: deflated only when its first piece shrinks by 1% or more;
        // the header is patched once the data is written.
        bool deflating = deflater.start(opt.level);
        std::uint64_t csize = 0;
        std::string probe;
        if (deflating) {
            deflater.z.next_in = in.get();
            deflater.z.avail_in = static_cast<uInt>(head.size());
            // deflateBound does not count the marker a sync flush adds, hence the extra 64 bytes.
            zbuf.resize(deflateBound(&deflater.z, head.size()) + 64);
            deflater.z.next_out = reinterpret_cast<Bytef*>(zbuf.data());
            deflater.z.avail_out = static_cast<uInt>(zbuf.size());
            // The sync flush pushes out the whole first piece, so its size can be judged, yet
            // leaves the stream open. The probe can then serve as the start of the entry's data
            // without compressing the piece twice.
            deflating = deflate(&deflater.z, Z_SYNC_FLUSH) == Z_OK && deflater.z.avail_in == 0;
            probe.assign(zbuf.data(), zbuf.size() - deflater.z.avail_out);
            // For a first piece of 1048576 bytes the probe must be under 1048576 - 10485 = 1038091
            // bytes.
            deflating = deflating && probe.size() < head.size() - head.size() / 100;
        }
        c.method = deflating ? 8 : 0;
        c.usize = it.size;
        // An upper estimate of the compressed size, since the header's form must be fixed before
        // the data is written. 4290000000 bytes give 4292095750, still classic; 4293000000 give
        // 4295097215, which takes Zip64.
        const std::uint64_t bound = it.size + (it.size >> 11) + 1024;
        const bool zip64 = bound >= kMax32;
        if (zip64) c.version = 45;
        const std::uint64_t at = out.offset();
        const std::string header = local_header(c, zip64);
        // Holds the listed size and no checksum yet; it reserves the place that the patch at the
        // end fills.
        if (auto r = out.put(header); !r) return r;
        if (auto r = out.put(deflating ? std::string_view(probe) : head); !r) return r;
        csize = deflating ? probe.size() : head.size();
        std::uint64_t got = head.size();
        while (left > 0) {
            if (stopped()) return std::unexpected(kCancelled);
            auto n = read_some(fd, in.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
            if (!n) return std::unexpected(n.error());
            if (*n == 0) break; // the file shrank since it was listed
            add_done(*n);
            crc = crc32_fast(crc, in.get(), *n);
            got += *n;
            left -= *n;
            if (deflating) {
                deflater.z.next_in = in.get();
                deflater.z.avail_in = static_cast<uInt>(*n);
                if (auto r = drain(Z_NO_FLUSH, csize); !r) return r;
            } else {
                csize += *n;
                if (auto r = out.put(std::string_view(reinterpret_cast<const char*>(in.get()), *n)); !r)
                    return r;
            }
        }
        // Counts the missing bytes of a shrunken file as done, so that progress still reaches the
        // announced total.
        if (left > 0) add_done(left);
        if (deflating)
            if (auto r = drain(Z_FINISH, csize); !r) return r;
        // The header was laid out without Zip64 fields, so a size that needs them cannot be
        // patched in.
        if (!zip64 && csize >= kMax32) return std::unexpected(os_error(EFBIG));
        c.crc = crc;
        // The bytes actually read, which may be fewer than were listed.
        c.usize = got;
        c.csize = csize;
        // Part of the header or data may still be in memory, and patch writes to the file
        // directly.
        if (auto r = out.flush(); !r) return r;
        if (auto r = out.patch(at, local_header(c, zip64)); !r) return r;
        central.push_back(std::move(c));
        return {};
    }

    std::expected<void, std::string> put_item(const Item& it) {
        Central c = start(it);
        if (it.kind == Kind::Folder) {
            if (auto r = out.put(local_header(c, false)); !r) return r;
            central.push_back(std::move(c));
            return {};
        }
        if (it.kind == Kind::Link) {
            // ZIP keeps a link as an entry whose data is the target path. readlink adds no
            // terminator, so the string is cut to the returned length.
            std::string target(PATH_MAX, '\0');
            ssize_t n = ::readlink(full(it.rel).c_str(), target.data(), target.size());
            if (n < 0) return std::unexpected(last_os_error());
            target.resize(static_cast<std::size_t>(n));
            c.usize = c.csize = target.size();
            c.crc = crc32_fast(0, reinterpret_cast<const std::uint8_t*>(target.data()), target.size());
            if (auto r = out.put(local_header(c, false)); !r) return r;
            if (auto r = out.put(target); !r) return r;
            central.push_back(std::move(c));
            return {};
        }
        return put_file(it);
    }

    std::expected<void, std::string> put_directory() {
        const std::uint64_t cd_start = out.offset();
        for (const Central& c : central) {
            std::string extra;
            // The Zip64 field holds just the values whose 32-bit fields carry the marker, in this
            // fixed order, and readers count on both. A small file 5 GiB into the archive gets a
            // field with its offset alone, 8 bytes.
            if (c.usize >= kMax32 || c.csize >= kMax32 || c.offset >= kMax32) {
                std::string z;
                if (c.usize >= kMax32) put64(z, c.usize);
                if (c.csize >= kMax32) put64(z, c.csize);
                if (c.offset >= kMax32) put64(z, c.offset);
                put16(extra, 0x0001);
                put16(extra, static_cast<std::uint32_t>(z.size()));
                extra += z;
            }
            // Has to be decided before the timestamp is added, after which extra is no longer
            // empty.
            const bool z64 = c.version == 45 || !extra.empty();
            put_timestamp(extra, c.mtime);
            std::string h;
            put32(h, 0x02014b50);
            put16(h, kMadeBy);
            put16(h, z64 ? 45 : c.version);
            put16(h, c.flags);
            put16(h, c.method);
            put16(h, c.time);
            put16(h, c.date);
            put32(h, c.crc);
            put32(h, clamp32(c.csize));
            put32(h, clamp32(c.usize));
            put16(h, static_cast<std::uint32_t>(c.name.size()));
            put16(h, static_cast<std::uint32_t>(extra.size()));
            // Comment length, disk number and internal attributes, none of them used.
            put16(h, 0);
            put16(h, 0);
            put16(h, 0);
            put32(h, c.external);
            put32(h, clamp32(c.offset));
            h += c.name;
            h += extra;
            if (auto r = out.put(h); !r) return r;
        }
        const std::uint64_t cd_size = out.offset() - cd_start;
        const std::uint64_t count = central.size();
        std::string end;
        // The classic end record counts entries in 16 bits, with 0xFFFF as its marker, so 65535
        // entries already need the Zip64 record.
        if (count >= 0xFFFF || cd_size >= kMax32 || cd_start >= kMax32) {
            // The Zip64 record is the first thing in end, so it starts at the current offset; the
            // locator after it points back here.
            const std::uint64_t record = out.offset();
            put32(end, 0x06064b50);
            // The size of the record without its signature and this field: 56 - 12 = 44 bytes.
            put64(end, 44);
            put16(end, kMadeBy);
            put16(end, 45);
            put32(end, 0);
            put32(end, 0);
            put64(end, count);
            put64(end, count);
            put64(end, cd_size);
            put64(end, cd_start);
            put32(end, 0x07064b50);
            put32(end, 0);
            put64(end, record);
            put32(end, 1);
        }
        // Written in both cases, since readers look for this record at the end of the file and go
        // from its markers to the Zip64 one.
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count));
        put16(end, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count));
        put32(end, clamp32(cd_size));
        put32(end, clamp32(cd_start));
        put16(end, 0);
        return out.put(end);
    }
};

// Path without trailing slashes ("/" stays).
std::string trimmed(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// The deepest folder holding every path ("" for relative paths in the
// current folder); each path's name below it goes to `rels`.
std::expected<std::string, std::string> common_parent(const std::vector<std::string>& paths,
                                                      std::vector<std::string>& rels) {
    std::vector<std::string> clean;
    for (const auto& p : paths) {
        std::string t = trimmed(p);
        // Such paths have no name of their own to give an entry. One of them fails the whole
        // request.
        if (t.empty() || t == "/" || last_component(t) == "." || last_component(t) == "..")
            return std::unexpected(quoted(p) + ": " + os_error(EINVAL));
        clean.push_back(std::move(t));
    }
    if (clean.empty()) return std::unexpected(os_error(ENOENT));
    // Starts at the first path's folder and climbs until it holds the others too: /a/b/c and /a/d
    // give /a, with b/c and d as the names below it.
    std::string base = parent_path(clean[0]);
    for (const auto& t : clean)
        while (!base.empty() && !path_within(t, base)) {
            std::string up = parent_path(base);
            // Where parent_path returns its own argument, the empty base ends the climb, which
            // would otherwise not stop.
            base = up == base ? "" : up;
        }
    // A path that is the base itself, or one inside another, is not listed twice.
    std::sort(clean.begin(), clean.end());
    for (const auto& t : clean) {
        if (!base.empty() && same_path(t, base)) return std::unexpected(quoted(t) + ": " + os_error(EINVAL));
        if (std::any_of(rels.begin(), rels.end(), [&](const std::string& r) {
                return path_within(t, base.empty() ? r : join_path(base, r));
            }))
            continue;
        // Skips the base and its separator: /a/b under /a is cut at 3, leaving b. The root ends
        // with its slash already, so nothing is added. Doubled slashes, as in /a//b, are removed
        // below, keeping entry names relative.
        std::string rel = base.empty() ? t : t.substr(base.size() + (base.ends_with('/') ? 0 : 1));
        while (rel.starts_with('/'))
            rel.erase(0, 1);
        rels.push_back(std::move(rel));
    }
    return base;
}

} // namespace

std::expected<CompressResult, std::string> compress_to_zip(const std::vector<std::string>& paths,
                                                           const std::string& zip_path,
                                                           const CompressOptions& options) {
    std::vector<std::string> tops;
    auto base = common_parent(paths, tops);
    if (!base) return std::unexpected(base.error());
    // Checked early, so that an existing target is reported before any work is done.
    if (exists_no_follow(zip_path)) return std::unexpected(os_error(EEXIST));
    Job job(options, *base);
    std::string folder = parent_path(zip_path);
    if (auto r = job.out.create(folder.empty() ? "." : folder); !r) return std::unexpected(r.error());
    // The output's identity is needed before listing, which skips the file by it.
    struct stat st{};
    if (::fstat(job.out.fd(), &st) != 0) return std::unexpected(last_os_error());
    job.out_dev = st.st_dev;
    job.out_ino = st.st_ino;

    for (const auto& rel : tops)
        if (auto r = job.list(rel); !r) return std::unexpected(r.error());
    std::uint64_t total = 0;
    for (const auto& it : job.items)
        total += it.size;
    // Called once, after listing and before the first entry, so that progress can be shown against
    // a known total.
    if (options.listed) options.listed(job.items.size(), total);

    job.central.reserve(job.items.size());
    for (const auto& it : job.items) {
        if (job.stopped()) return std::unexpected(kCancelled);
        if (auto r = job.put_item(it); !r) {
            // kCancelled is passed on bare so that a caller can compare it; other errors get the
            // name of the entry.
            if (r.error() == kCancelled) return std::unexpected(r.error());
            return std::unexpected(quoted(it.rel) + ": " + r.error());
        }
        auto& res = job.result;
        ++(it.kind == Kind::File ? res.files : it.kind == Kind::Folder ? res.folders : res.links);
        // put_item has just added this entry's record, so back() holds the bytes really read, not
        // the listed size.
        if (it.kind == Kind::File) res.bytes_in += job.central.back().usize;
        if (options.files_done) options.files_done->fetch_add(1, std::memory_order_relaxed);
    }
    if (auto r = job.put_directory(); !r) return std::unexpected(r.error());
    job.result.bytes_out = job.out.offset();
    // The last chance to stop: after the commit the archive exists under its final name.
    if (job.stopped()) return std::unexpected(kCancelled);
    if (auto r = job.out.commit(zip_path); !r) return std::unexpected(r.error());
    return job.result;
}

std::string zip_name_for(const std::vector<std::string>& paths) {
    std::string name;
    // A single path keeps its whole name, so photo.jpg gives photo.jpg.zip; several take the name
    // of their common folder.
    if (paths.size() == 1) {
        name = last_component(trimmed(paths[0]));
    } else if (!paths.empty()) {
        std::vector<std::string> rels;
        auto base = common_parent(paths, rels);
        if (base && !base->empty()) name = last_component(trimmed(*base));
        // Relative paths sharing no folder lie in the current one, so its name is used.
        if (base && base->empty()) {
            char cwd[PATH_MAX];
            if (::getcwd(cwd, sizeof cwd)) name = last_component(cwd);
        }
    }
    // Also reached when common_parent failed or the paths meet just at the root, which has no
    // usable name.
    if (name.empty() || name == "/" || name == "." || name == "..") return "archive.zip";
    return name + ".zip";
}
