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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The largest update package the updater takes: it downloads no further,
// and checks a legacy "Ed" signature, which signs the package itself and so
// needs it whole in memory, over no more.
inline constexpr std::uint64_t kPackageSizeLimit = std::uint64_t{512} << 20;

// "the package is larger than 512 MB", for a limit in whole MiB.
std::string package_too_large(std::uint64_t limit);

// Checks a signature over content handed over piece by piece as it arrives,
// so that a download is checked without reading it again. A prehashed ("ED")
// signature needs only the running BLAKE2b-512 hash of the pieces; a legacy
// ("Ed") one signs the content itself, which is held until the end, and only
// up to `held_limit` bytes.
class MinisignVerifier {
 public:
  // Fails at once when the signature was made with another key than `key`.
  static Result<MinisignVerifier> start(const MinisignPublicKey& key,
                                        const MinisignSignature& signature,
                                        std::uint64_t held_limit = kPackageSizeLimit);

  // Fails with package_too_large(held_limit) when a legacy signature's
  // content grows beyond the limit.
  Result<void> add(const unsigned char* data, std::size_t size);

  // Whether the signature covers everything added and the global signature
  // covers the signature and its trusted comment. Ends the check: call once.
  Result<void> finish();

  MinisignVerifier(MinisignVerifier&&) noexcept;
  MinisignVerifier& operator=(MinisignVerifier&&) noexcept;
  ~MinisignVerifier();

 private:
  MinisignVerifier();

  struct Hash;  // the hash state of the cryptography library

  MinisignPublicKey key_;
  MinisignSignature signature_;
  std::uint64_t held_limit_ = 0;
  std::unique_ptr<Hash> hash_;
  // What the signature signs: a legacy signature's content, or at the end a
  // prehashed one's hash.
  std::vector<unsigned char> message_;
};

}  // namespace deziv
