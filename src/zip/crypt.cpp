/*
 * Decrypts zip entries protected with the traditional zip cipher or, when built with Nettle,
 * WinZip AES (method 99). crypt_frame tells how many bytes surround the encrypted data, and
 * Decryptor::start uses the leading ones to check the password and set up the keys. decrypt then
 * has to see the data in order, since the cipher state in DecryptState advances with each byte.
 * authentic comes last, when the AES code over all the data can be compared.
 */
#include "zip/crypt.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if VEK_HAVE_NETTLE
#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#endif

namespace {

// Built on first use; ZipCryptoKeys takes its steps from this table.
const std::array<std::uint32_t, 256>& crc_table() {
    static const auto t = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return t;
}

// The keys advance with plaintext bytes: first those of the password, then each decrypted one. A
// skipped or repeated byte garbles what follows.
struct ZipCryptoKeys {
    std::uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    void update(std::uint8_t c) {
        const auto& t = crc_table();
        k0 = t[(k0 ^ c) & 0xFF] ^ (k0 >> 8);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = t[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
    }
    // The mask byte comes from k2 before the update, which needs the plaintext and so must come
    // second.
    std::uint8_t decrypt(std::uint8_t c) {
        std::uint32_t t = (k2 | 2) & 0xFFFF;
        std::uint8_t p = c ^ static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
        update(p);
        return p;
    }
};

// AES strength 1, 2, 3: key sizes 16, 24, 32; salts of half that.
std::size_t aes_key_size(std::uint8_t strength) {
    // Strength 3 gives 8 + 24 = 32. Zero marks an unknown strength, which crypt_frame turns into
    // nullopt.
    return strength >= 1 && strength <= 3 ? 8u + 8u * strength : 0;
}

} // namespace

struct DecryptState {
    bool aes = false;
    ZipCryptoKeys zc;
#if VEK_HAVE_NETTLE
    std::size_t key_size = 0;
    aes128_ctx a128{};
    aes192_ctx a192{};
    aes256_ctx a256{};
    hmac_sha1_ctx mac{};
    std::array<std::uint8_t, 16> counter{};
    std::array<std::uint8_t, 16> stream{};
    // 16 means no keystream is left, so the first byte decrypted makes a block.
    std::size_t used = 16;
    // Steps the counter before encrypting it. A byte that wraps to 0 carries into the next one;
    // otherwise the loop stops.
    void next_block() {
        // WinZip's counter: little-endian, from 1.
        for (auto& b : counter)
            if (++b != 0) break;
        if (key_size == 16)
            aes128_encrypt(&a128, 16, stream.data(), counter.data());
        else if (key_size == 24)
            aes192_encrypt(&a192, 16, stream.data(), counter.data());
        else
            aes256_encrypt(&a256, 16, stream.data(), counter.data());
        used = 0;
    }
#endif
};

bool aes_supported() {
#if VEK_HAVE_NETTLE
    return true;
#else
    return false;
#endif
}

// Gives nullopt both for a plain entry and for AES that cannot be handled here. Strength 3 yields
// 16 salt bytes plus 2 check bytes in front and a 10-byte code behind.
std::optional<CryptFrame> crypt_frame(const ZipEntry& e) {
    if (!(e.flags & 0x0001)) return std::nullopt;
    if (e.method != 99) return CryptFrame{12, 0};
    std::size_t key = aes_key_size(e.aes_strength);
    if (key == 0 || !aes_supported()) return std::nullopt;
    return CryptFrame{key / 2 + 2, 10};
}

// These members are defined here because destroying the state needs the complete DecryptState.
Decryptor::Decryptor() : s_(std::make_unique<DecryptState>()) {}
Decryptor::Decryptor(Decryptor&&) noexcept = default;
Decryptor& Decryptor::operator=(Decryptor&&) noexcept = default;
Decryptor::~Decryptor() = default;

std::expected<Decryptor, std::string> Decryptor::start(const ZipEntry& e, std::string_view password,
                                                       std::span<const std::uint8_t> header,
                                                       std::uint16_t local_time) {
    auto frame = crypt_frame(e);
    if (!frame) return std::unexpected("encrypted entry");
    if (header.size() < frame->header) return std::unexpected("bad entry");
    Decryptor d;
    DecryptState& s = *d.s_;
    if (e.method != 99) {
        for (char c : password)
            s.zc.update(static_cast<std::uint8_t>(c));
        // All 12 header bytes must be decrypted, though only the last is compared, because they
        // bring the keys to the position where the data starts.
        std::uint8_t last = 0;
        for (std::size_t i = 0; i < 12; ++i)
            last = s.zc.decrypt(header[i]);
        // The check byte: the CRC's high byte, or with a data descriptor the
        // time's (both are accepted, as writers differ).
        if (last != static_cast<std::uint8_t>(e.crc32 >> 24) &&
            last != static_cast<std::uint8_t>(local_time >> 8))
            return std::unexpected(std::string(kWrongPassword));
        return d;
    }
#if VEK_HAVE_NETTLE
    s.aes = true;
    s.key_size = aes_key_size(e.aes_strength);
    const std::size_t salt = s.key_size / 2;
    // Holds the AES key, the HMAC key and two check bytes, in that order: 32 + 32 + 2 = 66 bytes
    // for strength 3.
    std::vector<std::uint8_t> keys(2 * s.key_size + 2);
    pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), 1000, salt,
                     header.data(), keys.size(), keys.data());
    if (!memeql_sec(keys.data() + 2 * s.key_size, header.data() + salt, 2))
        return std::unexpected(std::string(kWrongPassword));
    if (s.key_size == 16)
        aes128_set_encrypt_key(&s.a128, keys.data());
    else if (s.key_size == 24)
        aes192_set_encrypt_key(&s.a192, keys.data());
    else
        aes256_set_encrypt_key(&s.a256, keys.data());
    hmac_sha1_set_key(&s.mac, s.key_size, keys.data() + s.key_size);
    return d;
#else
    (void)local_time;
    return std::unexpected("encrypted entry");
#endif
}

void Decryptor::decrypt(std::uint8_t* data, std::size_t n) {
    DecryptState& s = *s_;
    if (!s.aes) {
        for (std::size_t i = 0; i < n; ++i)
            data[i] = s.zc.decrypt(data[i]);
        return;
    }
#if VEK_HAVE_NETTLE
    // The code covers the encrypted bytes, so this must run before the loop overwrites them in
    // place.
    hmac_sha1_update(&s.mac, n, data);
    for (std::size_t i = 0; i < n; ++i) {
        // The position in the block outlasts the call, so data may arrive in pieces of any size.
        if (s.used == 16) s.next_block();
        data[i] ^= s.stream[s.used++];
    }
#endif
}

bool Decryptor::authentic([[maybe_unused]] std::span<const std::uint8_t> code) {
#if VEK_HAVE_NETTLE
    DecryptState& s = *s_;
    if (!s.aes) return true;
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    // Taking the digest resets the HMAC, so call this once, after the last decrypt. Only the first
    // 10 of its 20 bytes are stored in the entry.
    hmac_sha1_digest(&s.mac, sizeof digest, digest);
    return code.size() == 10 && memeql_sec(digest, code.data(), 10);
#else
    return true;
#endif
}
