/*
 * Computes size, CRC-32 and, where nettle is built in, MD5 and SHA-1 of files, and writes such
 * sums to a text file. checksum_files adds up the sizes for the progress total, then sum_file
 * reads each file into blocks owned by Hashers, which feeds the digests on the reading thread or
 * on one thread per digest. One Hashers serves all the files, so a file whose blocks were handed
 * out must end with finish, even after an error, or its bytes would leak into the next digest. The
 * digests can be relied on once stop has joined the threads.
 */
#include "fileops/checksums.h"
#include "base/error.h"
#include "base/paths.h"
#include "fileops/fsops.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <zlib.h>
#if VEK_HAVE_NETTLE
#include <nettle/md5.h>
#include <nettle/sha1.h>
#endif

bool checksums_have_digests() {
    return VEK_HAVE_NETTLE != 0;
}

namespace {
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kSlots = 4; // blocks in flight between the reader and the hashers

// One digest computed block by block; `digest` writes it to `out` (drops it
// when `out` is null) and starts the next one.
struct Algo {
    std::function<void(const std::uint8_t*, std::size_t)> update;
    std::function<void(std::uint8_t* out)> digest;
};

#if VEK_HAVE_NETTLE
struct Digests {
    md5_ctx md5{};
    sha1_ctx sha1{};
    Digests() {
        md5_init(&md5);
        sha1_init(&sha1);
    }
    // The lambdas capture this, so the object must stay in place and outlive the Hashers that
    // calls them. Their order, MD5 then SHA-1, is the order of the outs in sum_file. Nettle's
    // digest calls reset the context themselves; a dropped digest needs the init call for that.
    std::vector<Algo> algos() {
        return {
            {[this](const std::uint8_t* d, std::size_t n) { md5_update(&md5, n, d); },
             [this](std::uint8_t* out) { out ? md5_digest(&md5, MD5_DIGEST_SIZE, out) : md5_init(&md5); }},
            {[this](const std::uint8_t* d, std::size_t n) { sha1_update(&sha1, n, d); },
             [this](std::uint8_t* out) {
                 out ? sha1_digest(&sha1, SHA1_DIGEST_SIZE, out) : sha1_init(&sha1);
             }},
        };
    }
};
#else
struct Digests {
    std::vector<Algo> algos() { return {}; }
};
#endif

// Blocks read once and handed to every digest: inline, or to one thread
// per digest over a ring of shared blocks while the reader fills the next.
class Hashers {
  public:
    Hashers(std::vector<Algo> algos, bool parallel) : algos_(std::move(algos)) {
        // Without digests, or when parallel is off, one block is enough: it is hashed before the
        // next read.
        std::size_t slots = parallel && !algos_.empty() ? kSlots : 1;
        for (std::size_t i = 0; i < slots; ++i)
            slots_.emplace_back().data = std::make_unique<std::uint8_t[]>(kBlock);
        if (slots == 1) return;
        try {
            for (std::size_t i = 0; i < algos_.size(); ++i)
                threads_.emplace_back([this, i] { work(i); });
        } catch (const std::system_error&) {
            // Threads that did start are joined first. With threads_ empty again, publish runs the
            // digests inline, and a single slot serves for that.
            stop(); // no thread: hash on the reader's
            slots_.resize(1);
        }
    }
    Hashers(const Hashers&) = delete;
    Hashers& operator=(const Hashers&) = delete;
    ~Hashers() { stop(); }
    // Waits for every digest handed out; the hashers are unused afterwards.
    void stop() {
        // This makes a second call harmless, such as the destructor's after checksum_files has
        // already stopped.
        if (threads_.empty()) return;
        (void)buffer();
        // Stop queues behind the blocks already published, so each thread finishes those before it
        // leaves.
        publish(Op::Stop, 0, {});
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

    // The block to read into next; waits until every digest is done with it.
    std::uint8_t* buffer() {
        // published_ is read without the mutex because the reader's thread is the one that changes
        // it. With 4 slots and 5 blocks published, slot 1 is next, and the wait lasts while a
        // digest still works on block 1. Repeated calls without a publish give the same block.
        Slot& s = slots_[published_ % slots_.size()];
        if (!threads_.empty()) {
            std::unique_lock lock(mutex_);
            freed_.wait(lock, [&] { return s.pending == 0; });
        }
        return s.data.get();
    }
    // Hands the first n bytes of buffer() to every digest.
    void data(std::size_t n) { publish(Op::Data, n, {}); }
    // Ends the file: each digest goes to outs[i] (null: dropped) and restarts.
    void finish(std::vector<std::uint8_t*> outs) {
        (void)buffer(); // the slot to publish in must be free; its bytes are unused
        publish(Op::Digest, 0, std::move(outs));
    }

  private:
    enum class Op : std::uint8_t { Data, Digest, Stop };
    struct Slot {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t size = 0;
        Op op = Op::Data;
        std::vector<std::uint8_t*> outs;
        std::size_t pending = 0; // digests yet to take the block
    };

    void run(std::size_t i, const Slot& s) {
        if (s.op == Op::Data)
            algos_[i].update(s.data.get(), s.size);
        else if (s.op == Op::Digest)
            algos_[i].digest(i < s.outs.size() ? s.outs[i] : nullptr);
    }
    // buffer() must have returned for this slot beforehand, or a digest could still be reading
    // what is overwritten here. The fields are filled outside the mutex, since no thread looks at
    // the slot until published_ is raised under it.
    void publish(Op op, std::size_t n, std::vector<std::uint8_t*> outs) {
        Slot& s = slots_[published_ % slots_.size()];
        s.op = op;
        s.size = n;
        s.outs = std::move(outs);
        if (threads_.empty()) {
            for (std::size_t i = 0; i < algos_.size(); ++i)
                run(i, s);
            ++published_;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Set in the same locked step as published_; otherwise a fast thread could count down
            // before the count was there.
            s.pending = threads_.size();
            ++published_;
        }
        ready_.notify_all();
    }
    void work(std::size_t i) {
        // Each thread keeps its own position and takes every block in order, as a digest requires.
        // One may be at block 7 while another is still at block 5.
        for (std::uint64_t seq = 0;; ++seq) {
            Slot* s = nullptr;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return published_ > seq; });
                s = &slots_[seq % slots_.size()];
            }
            // pending is not lowered for Stop. Nobody waits for that slot again, as stop joins the
            // threads next.
            if (s->op == Op::Stop) return;
            // Hashing outside the lock lets the digests and the reader work at the same time. The
            // block cannot change meanwhile, because pending is still above zero.
            run(i, *s);
            bool last = false;
            {
                std::lock_guard lock(mutex_);
                last = --s->pending == 0;
            }
            // One wake-up is enough, since the reader is the single waiter on freed_.
            if (last) freed_.notify_one();
        }
    }

    std::vector<Algo> algos_;
    // The threads hold pointers to these slots, so the vector must not be resized while any of
    // them runs.
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable ready_, freed_;
    std::uint64_t published_ = 0; // blocks handed out so far (written by the reader under the mutex)
};

// Owns a descriptor, so every return from sum_file closes the file. Copying is off because two
// owners would close the same number twice.
struct Fd {
    int fd = -1;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

enum class Outcome : std::uint8_t { Done, Failed, Cancelled };

// Reads one file through the hashers; the digests land in `out`.
Outcome sum_file(const std::string& path, Hashers& hashers, FileSums& out, const ChecksumOptions& opt,
                 std::uint64_t planned) {
    auto fail = [&](int err) {
        out.error = os_error(err);
        return Outcome::Failed;
    };
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer. The type is then
    // checked on the open descriptor, so it describes the very file that is read.
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (f.fd < 0) return fail(errno);
    struct stat sb{};
    if (::fstat(f.fd, &sb) != 0) return fail(errno);
    if (S_ISDIR(sb.st_mode)) return fail(EISDIR);
    if (!S_ISREG(sb.st_mode)) return fail(EINVAL);
    (void)::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL); // a hint only
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::uint64_t got = 0;
    Outcome result = Outcome::Done;
    for (;;) {
        // Asked once per block, so a cancel waits for at most one read and its hashing.
        if (opt.cancel && opt.cancel()) {
            result = Outcome::Cancelled;
            break;
        }
        std::uint8_t* buf = hashers.buffer();
        ssize_t n = ::read(f.fd, buf, kBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.error = last_os_error();
            result = Outcome::Failed;
            break;
        }
        if (n == 0) break;
        auto len = static_cast<std::size_t>(n);
        crc = ::crc32(crc, buf, static_cast<uInt>(len));
        hashers.data(len);
        got += len;
        if (opt.bytes_done) opt.bytes_done->fetch_add(len, std::memory_order_relaxed);
    }
    if (result != Outcome::Done) {
        hashers.finish({}); // restarts the digests for the next file
        return result;
    }
    out.size = got;
    out.crc32 = static_cast<std::uint32_t>(crc);
    std::vector<std::uint8_t*> outs;
    // The arrays must exist before their addresses are taken. With threads, finish returns before
    // they are filled, so out must not move until stop has been called.
    if (checksums_have_digests()) {
        out.md5.emplace();
        out.sha1.emplace();
        outs = {out.md5->data(), out.sha1->data()};
    }
    hashers.finish(std::move(outs));
    // A file that changed size since the totals were taken keeps the bar whole.
    if (got < planned && opt.bytes_done) opt.bytes_done->fetch_add(planned - got, std::memory_order_relaxed);
    // With 100 bytes planned and 130 read, the total rises by 30; with 70 read, the 30 missing
    // bytes were added to the done count above.
    if (got > planned && opt.bytes_total)
        opt.bytes_total->fetch_add(got - planned, std::memory_order_relaxed);
    return Outcome::Done;
}

std::string strip_slashes(std::string s) {
    // The size test keeps "/" itself, while "/a//" becomes "/a".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

// Gives one result per path, in the same order. A file that cannot be read carries its own error
// and the rest go on; a cancel is what makes the whole call fail.
std::expected<std::vector<FileSums>, std::string> checksum_files(const std::vector<std::string>& paths,
                                                                 const ChecksumOptions& opt) {
    std::vector<FileSums> out(paths.size());
    std::vector<std::uint64_t> planned(paths.size(), 0);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        out[i].path = paths[i];
        struct stat sb{};
        // Files that cannot be examined and those that are not regular count as zero here;
        // sum_file finds and reports the reason.
        if (::stat(paths[i].c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size > 0)
            planned[i] = static_cast<std::uint64_t>(sb.st_size);
        total += planned[i];
    }
    if (opt.bytes_total) opt.bytes_total->store(total, std::memory_order_relaxed);

    // Declared before hashers and therefore destroyed after it, when no thread uses the contexts
    // any more.
    Digests digests;
    // The results' addresses stay fixed from here on: the hashers write into them.
    Hashers hashers(digests.algos(), opt.parallel);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Outcome r = sum_file(paths[i], hashers, out[i], opt, planned[i]);
        if (r == Outcome::Cancelled) {
            hashers.stop();
            return std::unexpected(std::string(kCancelled));
        }
        if (r == Outcome::Failed && opt.bytes_done)
            opt.bytes_done->fetch_add(planned[i], std::memory_order_relaxed);
        if (opt.files_done) opt.files_done->fetch_add(1, std::memory_order_relaxed);
    }
    hashers.stop(); // every digest written before the results leave
    return out;
}

std::string hex_lower(const std::uint8_t* data, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 15];
    }
    return s;
}

std::string crc32_hex(std::uint32_t crc) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    // Digits are filled from the right, lowest four bits first, so small values keep their leading
    // zeros: 0x1A2B gives 00001A2B.
    for (int i = 7; i >= 0; --i, crc >>= 4)
        s[static_cast<std::size_t>(i)] = kDigits[crc & 15];
    return s;
}

namespace {
std::string listed_name(const std::string& folder, const std::string& path) {
    std::string f = strip_slashes(folder);
    // The slash at the end stops "/roms" from matching "/roms2/a". With folder "/roms",
    // "/roms/gb/a" is listed as "gb/a", and a path outside the folder by its last component.
    std::string prefix = f == "/" ? f : f + "/";
    if (!f.empty() && path.size() > prefix.size() && path.starts_with(prefix))
        return path.substr(prefix.size());
    return last_component(strip_slashes(path));
}
} // namespace

std::string sums_text(const std::string& folder, const std::vector<FileSums>& sums) {
    std::vector<std::pair<std::string, const FileSums*>> listed;
    for (const FileSums& s : sums) {
        if (!s.error.empty()) continue;
        std::string name = listed_name(folder, s.path);
        // The format has one file per line, so a name with a line break in it would corrupt the
        // list and is left out.
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos) continue;
        listed.emplace_back(std::move(name), &s);
    }
    std::string text = "; CRC-32 of each file: name, space, 8 hexadecimal digits\n";
    for (const auto& [name, s] : listed)
        if (s->md5) text += "; MD5 " + hex_lower(s->md5->data(), s->md5->size()) + " " + name + "\n";
    for (const auto& [name, s] : listed)
        if (s->sha1) text += "; SHA1 " + hex_lower(s->sha1->data(), s->sha1->size()) + " " + name + "\n";
    for (const auto& [name, s] : listed)
        text += name + " " + crc32_hex(s->crc32) + "\n";
    return text;
}

std::string sfv_name(const std::string& folder, const std::vector<FileSums>& sums) {
    // A single file "game.gb" gives "game.gb.sfv", and several files take the folder's name. A
    // folder such as "/" has no usable name and falls back to the fixed one.
    std::string base = sums.size() == 1 ? last_component(strip_slashes(sums[0].path))
                                        : last_component(strip_slashes(folder));
    if (base.empty() || base == "/" || base == "." || base == "..") return "checksums.sfv";
    return base + ".sfv";
}

// Writes the text to a temporary file in the same folder and then renames it, so the final name
// never shows a half-written file. Returns the path actually used, which may differ from name when
// that is taken.
std::expected<std::string, std::string> write_sums_file(const std::string& folder, const std::string& name,
                                                        const std::string& text) {
    std::string temp;
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        temp = join_path(folder, part_file_name());
        // O_EXCL refuses a file that already exists; a new temporary name is then tried, up to a
        // limit.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0 && (errno != EEXIST || tries > 100)) return std::unexpected(last_os_error());
    }
    // Noted as live from here on; both the successful rename and fail take the note back.
    note_live_part(temp, true);
    auto fail = [&](std::string err) {
        if (fd >= 0) ::close(fd);
        (void)::unlink(temp.c_str()); // the write's own error is the one reported
        note_live_part(temp, false);
        return std::unexpected(std::move(err));
    };
    if (auto w = write_all(fd, text.data(), text.size()); !w) return fail(w.error());
    // The data is flushed before the rename, so that a power cut is less likely to leave the final
    // name on an empty file.
    if (::fsync(fd) != 0) return fail(last_os_error());
    int rc = ::close(fd);
    // Cleared before rc is tested, since fail would otherwise close the number again, and another
    // thread may already have been given it.
    fd = -1;
    if (rc != 0) return fail(last_os_error());
    // Another entry may take the free name meanwhile: the rename never replaces it.
    for (int tries = 0;; ++tries) {
        std::string dest = unique_destination(folder, name);
        auto r = rename_no_replace(temp, dest);
        if (r) {
            note_live_part(temp, false);
            if (int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
                (void)::fsync(dfd); // the entry is in place; flushing the folder is best effort
                ::close(dfd);
            }
            return dest;
        }
        // If dest exists now, someone else took the name and another is picked. If it does not,
        // the rename failed for a different reason and that error is returned.
        if (!exists_no_follow(dest) || tries > 100) return fail(r.error());
    }
}
