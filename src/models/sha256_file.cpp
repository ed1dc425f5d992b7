/*
 * Computes a file's SHA-256 as hexadecimal text and compares such texts. The file's pieces are fed
 * one after another into a single OpenSSL context, and the digest is finished only when the whole
 * read succeeded. The context's owner frees it on every return path.
 */
#include "models/sha256_file.hpp"

#include <openssl/evp.h>

#include <memory>

#include "base/file_chunks.hpp"

namespace deziv {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string to_hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xaf becomes "a", then "f".
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return hex;
}

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path) {
  // OpenSSL failing to set up SHA-256 is not something the user can act on;
  // it is reported as a read failure so the download still ends cleanly.
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return fail("hash read error: SHA-256 is unavailable");
  }
  auto read = read_file_in_chunks(
      path, kHashBufferSize,
      [&](const unsigned char* data, std::size_t size) {
        EVP_DigestUpdate(context.get(), data, size);
      },
      "couldn't open for hashing: ", "hash read error: ");
  if (!read) return Error{read.error()};

  // The buffer has room for OpenSSL's largest digest; `length` receives the 32 bytes SHA-256
  // fills, which give 64 digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    return fail("hash read error: SHA-256 is unavailable");
  }
  return to_hex(digest, length);
}

bool digests_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Both sides are lowered, so either may use capitals.
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace deziv
