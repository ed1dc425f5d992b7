#pragma once

// Update packages are signed with minisign. A public key is the text of a
// minisign public key file; a signature is the text of a .minisig file. Both
// reach the program as Base64 of that text (the build setting and the feed's
// "signature"), so they travel as one line.
//
// A signature holds: the algorithm ("Ed" signs the file itself, "ED" signs
// its BLAKE2b-512 hash), the id of the key that made it, the Ed25519
// signature, a trusted comment, and a global signature over the signature
// and the trusted comment, so that the comment cannot be changed either.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace deziv {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the file's BLAKE2b-512 hash is signed
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string format_key_id(const MinisignKeyId& id);

// Strict Base64 (standard alphabet, padded, nothing else in the text).
Result<std::string> decode_base64(std::string_view text);

// A public key file's text: an untrusted comment line, then the key in Base64.
Result<MinisignPublicKey> parse_public_key(std::string_view text);
// A signature file's text: untrusted comment, signature, trusted comment,
// global signature, one per line.
Result<MinisignSignature> parse_signature(std::string_view text);

// The same, from Base64 of the file's text.
Result<MinisignPublicKey> decode_public_key(std::string_view base64);
Result<MinisignSignature> decode_signature(std::string_view base64);

// Checks that `key` made `signature` for the file at `path`: the key ids
// match, the signature covers the file's bytes and the global signature
// covers the signature and its trusted comment.
Result<void> verify_file_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   const std::filesystem::path& path);

}  // namespace deziv
