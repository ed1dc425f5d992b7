/*
 * Checks a package against a minisign signature and public key with libsodium. decode_public_key()
 * and decode_signature() unwrap a Base64 text for the parsers, which check shape and lengths
 * before copying fields out. MinisignVerifier takes the content in pieces: start() matches the key
 * ids, add() hashes or holds each piece depending on the signature's algorithm, and finish()
 * checks the content's signature, then the one over the trusted comment. Content counts as
 * verified only once finish() has succeeded.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>


namespace deziv {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The space belongs to the prefix: what follows it is the signed comment, byte for byte.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // Safe to call from several threads and more than once.
  return sodium_init() >= 0;
}

// The text's lines without their line ends ("\n" or "\r\n"); a final line
// end does not start another line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, npos + 1 would wrap to 0 and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies N bytes without a check: the caller must have made sure that `source` holds offset + N.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& target, const std::string& source,
                std::size_t offset) {
  std::memcpy(target.data(), source.data() + offset, N);
}

}  // namespace

std::string format_key_id(const MinisignKeyId& id) {
  // minisign prints the id as a little-endian 64-bit number in hexadecimal,
  // without leading zeros.
  std::uint64_t value = 0;
  // Starts with the last byte, the most significant: 01 02 followed by six zeros gives 201.
  for (std::size_t i = id.size(); i-- > 0;) value = value << 8 | id[i];
  char digits[17];
  std::snprintf(digits, sizeof digits, "%" PRIX64, value);
  return digits;
}

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return fail("the cryptography library could not be initialised");
  // Three bytes for each four characters and three to spare: 56 characters get 45 bytes and need
  // 42 at most.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given `end`, the decoder stops at a foreign character and still reports success, so the place
  // where it stopped must be compared with the text's end.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("not valid Base64");
  }
  bytes.resize(length);
  return bytes;
}

Result<MinisignPublicKey> parse_public_key(std::string_view text) {
  auto malformed = [](std::string_view why) {
    return fail("malformed public key: " + std::string(why));
  };
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return malformed("expected an untrusted comment line and a key line");
  }
  auto bytes = decode_base64(lines[1]);
  if (!bytes) return malformed("the key line is " + bytes.error());
  const std::string& raw = bytes.value();
  // Algorithm, key id and key, in that order; the offsets 2 and 10 below rely on this length.
  if (raw.size() != 2 + 8 + 32) return malformed("the key has the wrong length");
  if (raw.compare(0, 2, "Ed") != 0) return malformed("not an Ed25519 key");
  MinisignPublicKey key;
  copy_bytes(key.key_id, raw, 2);
  copy_bytes(key.key, raw, 10);
  return key;
}

Result<MinisignSignature> parse_signature(std::string_view text) {
  auto malformed = [](std::string_view why) {
    return fail("malformed signature: " + std::string(why));
  };
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return malformed(
        "expected an untrusted comment, the signature, a trusted comment and the global "
        "signature, one per line");
  }
  auto raw = decode_base64(lines[1]);
  if (!raw) return malformed("the signature line is " + raw.error());
  if (raw.value().size() != 2 + 8 + 64) return malformed("the signature has the wrong length");
  MinisignSignature signature;
  std::string_view algorithm = std::string_view(raw.value()).substr(0, 2);
  // Differs from "Ed" by case alone; the flag decides whether the verifier hashes or holds the
  // content.
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return malformed("unknown signature algorithm");
  }
  copy_bytes(signature.key_id, raw.value(), 2);
  copy_bytes(signature.signature, raw.value(), 10);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

  auto global = decode_base64(lines[3]);
  if (!global) return malformed("the global signature line is " + global.error());
  // A bare signature without algorithm or key id, hence offset 0 below.
  if (global.value().size() != 64) return malformed("the global signature has the wrong length");
  copy_bytes(signature.global_signature, global.value(), 0);
  return signature;
}

// Base64 twice over: the outer layer holds the whole two-line text, whose key line is Base64
// again.
Result<MinisignPublicKey> decode_public_key(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return fail("malformed public key: " + text.error());
  return parse_public_key(text.value());
}

Result<MinisignSignature> decode_signature(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return fail("malformed signature: " + text.error());
  return parse_signature(text.value());
}

// Counts whole units of 1048576 bytes, rounded down: 209715200 gives 200.
std::string package_too_large(std::uint64_t limit) {
  return "the package is larger than " + std::to_string(limit >> 20) + " MB";
}

struct MinisignVerifier::Hash {
  crypto_generichash_state state;
};

// Defaulted here, below Hash, because destroying the owned Hash needs its complete type.
MinisignVerifier::MinisignVerifier() = default;
MinisignVerifier::MinisignVerifier(MinisignVerifier&&) noexcept = default;
MinisignVerifier& MinisignVerifier::operator=(MinisignVerifier&&) noexcept = default;
MinisignVerifier::~MinisignVerifier() = default;

Result<MinisignVerifier> MinisignVerifier::start(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::uint64_t held_limit) {
  if (!sodium_ready()) return fail("the cryptography library could not be initialised");
  // A matching id proves nothing by itself, the checks in finish() do; a mismatch is caught here
  // before any content is added.
  if (signature.key_id != key.key_id) {
    return fail("the package was signed with key " + format_key_id(signature.key_id) +
                ", not with the update key " + format_key_id(key.key_id));
  }
  MinisignVerifier verifier;
  verifier.key_ = key;
  verifier.signature_ = signature;
  verifier.held_limit_ = held_limit;
  if (signature.prehashed) {
    verifier.hash_ = std::make_unique<Hash>();
    crypto_generichash_init(&verifier.hash_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
  }
  return verifier;
}

Result<void> MinisignVerifier::add(const unsigned char* data, std::size_t size) {
  // Hashed content isn't kept, so held_limit_ applies only to the other mode.
  if (signature_.prehashed) {
    crypto_generichash_update(&hash_->state, data, size);
    return {};
  }
  // message_ never grows past the limit, so the subtraction can't wrap, while a sum could
  // overflow. With a limit of 100 and 90 held, 10 more fit and 11 are refused.
  if (size > held_limit_ - message_.size()) return fail(package_too_large(held_limit_));
  message_.insert(message_.end(), data, data + size);
  return {};
}

// To be called once, after the last add(): the final hash step uses up the state.
Result<void> MinisignVerifier::finish() {
  // "ED" signs the content's BLAKE2b-512 hash; legacy "Ed" the content itself.
  if (signature_.prehashed) {
    // add() leaves message_ empty in this mode, so it can take the hash, and the check below works
    // on either form.
    message_.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&hash_->state, message_.data(), message_.size());
  }
  if (crypto_sign_verify_detached(signature_.signature.data(), message_.data(), message_.size(),
                                  key_.key.data()) != 0) {
    return fail("the package does not match its signature");
  }

  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a 20-byte comment makes 84 bytes. This ties the comment to this very signature.
  std::vector<unsigned char> signed_comment(signature_.signature.begin(),
                                            signature_.signature.end());
  signed_comment.insert(signed_comment.end(), signature_.trusted_comment.begin(),
                        signature_.trusted_comment.end());
  if (crypto_sign_verify_detached(signature_.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key_.key.data()) != 0) {
    return fail("the signature's trusted comment does not match its global signature");
  }
  return {};
}

}  // namespace deziv
