// HTTP request parsing and response building for the share server: the
// request record, parameter lookup, path confinement, escaping, the response
// head and the error page.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct Request {
    std::string method = "GET";
    std::string path = "/";
    std::string query;
    std::string content_type;          // last Content-Type, case kept, trimmed
    std::uint64_t content_length = 0;  // last Content-Length; 0 when absent or unparsable
    std::string body;                  // at most content_length bytes
    std::optional<std::string> host;   // last Host, trimmed
    std::optional<std::string> origin; // last Origin, trimmed
    bool expect_continue = false;      // "Expect: 100-continue"
    bool has_length = false;           // a Content-Length header came
    bool has_transfer_encoding = false;
    std::optional<std::string> range;  // last Range, trimmed
    std::optional<std::string> cookie; // every Cookie header, joined by "; "
};

// A single byte range of a file of `size` bytes: first and last byte, both included.
struct ByteRange {
    std::uint64_t first = 0, last = 0;
};
// Reads a Range value: nothing when it is to be ignored (not "bytes=", several ranges, not
// numbers), and `unsatisfiable` set when it names no byte of the file.
std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t size, bool& unsatisfiable);

// Parses the text before the blank line (request line and headers).
Request parse_request_head(std::string_view head);

// Decodes "+" and %XX; the bytes are kept as they are (names need not be UTF-8).
std::string percent_decode(std::string_view text);
// Looks a key up in "k=v&k2=v2" text (keys compared raw); the value is decoded.
std::optional<std::string> query_lookup(std::string_view text, std::string_view name);
// Query first; a missing or empty value falls back to a url-encoded form body.
std::optional<std::string> request_param(const Request& req, std::string_view name);
// Confines a decoded web path to the shared folder; "forbidden path" on "..".
std::expected<std::string, std::string> resolve_web_path(const std::string& shared_root,
                                                         std::string_view web_path);
std::string html_escape(std::string_view text);

// True for an IP address literal or "localhost", with or without a port.
bool is_local_host_header(std::string_view host);
// "forbidden host" for a Host that is not an address literal (another site's name pointing
// here), "forbidden origin" for a POST sent from a page of another origin, "length required"
// for a body sent without a Content-Length (chunked); nothing when fine.
std::optional<std::string> request_refusal(const Request& req);

// Status line text chosen from an error message.
std::string status_for_message(std::string_view message);
std::string error_page_body(std::string_view message);
std::string response_head(std::string_view status, std::string_view content_type, std::uint64_t body_length,
                          std::string_view extra_headers = {});

// A peer that sends or takes nothing for this long is dropped.
inline constexpr int kShareIoTimeoutSeconds = 15;

// The slowest transfer kept: a body or a response that moves fewer than min_rate bytes per
// second, averaged over each window of its run, is dropped at the end of that window.
struct RateLimit {
    std::chrono::milliseconds window{kShareIoTimeoutSeconds * 1000};
    std::uint64_t min_rate = 1024;
};

// Times one transfer against its RateLimit.
class RateGuard {
  public:
    explicit RateGuard(RateLimit limit = {});
    // Milliseconds to wait for the socket, or -1 once the window ended below the rate.
    int wait_ms();
    void moved(std::uint64_t bytes) { bytes_ += bytes; }

  private:
    RateLimit limit_;
    std::chrono::steady_clock::time_point window_end_;
    std::uint64_t bytes_ = 0;
};

inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

// One response: an in-memory body, or the first file_size bytes of file_fd.
struct Response {
    std::string status = "200 OK";
    std::string content_type{kHtmlType};
    std::string extra_headers; // each line ends in CR LF
    std::string body;
    int file_fd = -1;              // owned; closed once sent
    std::uint64_t file_size = 0;   // bytes sent from the file
    std::uint64_t file_offset = 0; // from here
};
Response html_response(std::string body);
Response error_response(std::string_view message);

// The request body as it arrives: the bytes that came with the head, then the socket.
class BodyReader {
  public:
    enum Status { Data, End, Failed };
    BodyReader(int fd, std::string initial, std::uint64_t length, RateLimit limit = {});
    // Next piece into chunk. End when the length is reached or the peer closed; Failed on a
    // receive error or time-out.
    Status next(std::string& chunk);
    // Reads the whole body, keeping its first `keep` bytes in out.
    bool read_all(std::string& out, std::size_t keep);
    // Reads and discards what is left of the body (after the answer: no "100 Continue").
    void drain();
    // Answer "HTTP/1.1 100 Continue" before the first read from the socket.
    void send_continue_first() { continue_pending_ = true; }

  private:
    int fd_;
    std::string initial_;
    std::uint64_t remaining_;
    bool ended_ = false;
    bool continue_pending_ = false;
    RateGuard guard_;
};

// Sends everything (retrying partial sends and interrupts); false once the peer is gone or
// takes the bytes slower than the guard allows.
bool send_all(int fd, std::string_view data, RateGuard& guard);
bool send_all(int fd, std::string_view data);
// Writes the head and the body under one guard; closes the response's file.
bool send_response(int fd, Response& r, RateLimit limit = {});
