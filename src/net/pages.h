// The share server's web pages and operations: the folder page, download,
// multipart upload and the rename/delete/mkdir forms, plus their helpers.
#pragma once
#include "net/http.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string join_web_path(std::string_view folder, std::string_view name);
std::string clean_name(std::string_view text);
std::string url_encode(std::string_view text);
std::string format_web_size(std::uint64_t bytes);
// Listing page of `folder`, a folder inside (or equal to) `shared_root`.
std::string directory_page(const std::string& folder, const std::string& shared_root);
// Listing page of the open folder `dir_fd`, whose path below the shared folder is `rel`
// (raw bytes). A link whose target lies inside the shared folder (`root_fd`) is listed as
// that target; any other link as a file.
std::string directory_page_at(int root_fd, int dir_fd, std::string_view rel);

// "Content-Disposition: attachment; ..." line (with CR LF) safe for any file name.
std::string content_disposition(std::string_view file_name);
// Boundary parameter of a multipart content type.
std::optional<std::string> multipart_boundary(std::string_view content_type);
// Cleaned file name of a multipart part header, nothing for ordinary fields.
std::optional<std::string> part_file_name(std::string_view part_header);
// The 303 response back to folder `p`.
Response redirect_response(std::string_view p);

// Hidden temporary name of an upload of `name`: "." + the first bytes of the name + "." +
// tag as 8 hex digits + ".part", short enough for any final name.
std::string temp_part_name(std::string_view name, std::uint32_t tag);
// Creates a new temporary file for `name` in the folder `dir_fd` (exclusively, under a fresh
// name); that name goes to `part_name`.
std::expected<int, std::string> create_part_file(int dir_fd, std::string_view name, std::string& part_name);

// Multipart body consumer: each file part is written to a temporary file of its own in the
// folder while it arrives and renamed to its name once its delimiter is seen, so concurrent
// uploads of one name never share a file (the last rename wins). A part cut off by the end
// of the body is dropped with its temporary file, and only that file is removed.
class UploadWriter {
  public:
    UploadWriter(std::string folder, const std::string& boundary);
    // Writes into the open folder `dir_fd`, which it takes over.
    UploadWriter(int dir_fd, const std::string& boundary);
    ~UploadWriter();
    UploadWriter(const UploadWriter&) = delete;
    UploadWriter& operator=(const UploadWriter&) = delete;
    // Consumes more body bytes; an error text ends the upload.
    std::optional<std::string> feed(std::string_view bytes);
    // The body ended.
    std::optional<std::string> finish();
    bool done() const { return state_ == Done; }
    int files_written() const { return written_; }
    // File parts left out because the folder's file system refuses their names.
    const std::vector<std::string>& skipped() const { return skipped_; }

  private:
    enum State { Seek, AfterDelim, Header, Content, Done };
    std::optional<std::string> step(bool at_end);
    std::optional<std::string> write_out(std::string_view bytes);
    void drop_part();

    std::string folder_, delim_, buf_;
    int dir_fd_ = -1; // opened from folder_ at the first file when not given
    State state_ = Seek;
    int fd_ = -1;
    std::string name_, part_path_;
    int written_ = 0;
    std::vector<std::string> skipped_;
};

// Route handlers. handle_upload returns nothing when the connection is to be dropped.
Response handle_browse(const Request& req, const std::string& root);
Response handle_download(const Request& req, const std::string& root);
std::optional<Response> handle_upload(const Request& req, const std::string& root, BodyReader& body);
Response handle_op(const Request& req, const std::string& root);
