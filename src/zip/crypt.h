// Encrypted zip entries: the traditional PKWARE cipher (ZipCrypto) and
// WinZip's AES (AE-1, AE-2: PBKDF2-HMAC-SHA1 keys, AES-CTR, HMAC-SHA1 code).
// AES needs the build's crypto library; ZipCrypto is carried here.
#pragma once
#include "zip/zip.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::string_view kWrongPassword = "wrong password";

// Whether this build decrypts AES entries.
bool aes_supported();

// What lies before and after an encrypted entry's data.
struct CryptFrame {
    std::size_t header = 0;  // ZipCrypto's 12 bytes, or AES salt and verifier
    std::size_t trailer = 0; // AES authentication code
};
// Nothing when the entry is not encrypted in a way this build knows.
std::optional<CryptFrame> crypt_frame(const ZipEntry& e);

struct DecryptState;
// Decrypts one entry's data in order.
class Decryptor {
  public:
    // Checks the password against the entry's leading bytes (its `header`
    // bytes; local_time is the local header's time field, the check byte of
    // entries with a data descriptor): kWrongPassword when it does not fit.
    static std::expected<Decryptor, std::string> start(const ZipEntry& e, std::string_view password,
                                                       std::span<const std::uint8_t> header,
                                                       std::uint16_t local_time);
    Decryptor(Decryptor&&) noexcept;
    Decryptor& operator=(Decryptor&&) noexcept;
    ~Decryptor();
    void decrypt(std::uint8_t* data, std::size_t n);
    // AES: whether the authentication code matches the data decrypted so far.
    bool authentic(std::span<const std::uint8_t> code);

  private:
    Decryptor();
    std::unique_ptr<DecryptState> s_;
};
