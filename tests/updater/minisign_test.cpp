/*
 * Checks the decoding of keys and signatures, and the verifier, against what the minisign command
 * itself produces, in both the prehashed and the legacy form. A test signs the fixture's package,
 * damages one part of the package, the signature text or the key, and compares the exact error
 * text, so a refusal for the wrong reason fails too. A verifier goes through three steps in order:
 * start() with key and signature, add() for the content, and finish() for the verdict. The key
 * pairs are shared by the tests, while each test has a folder and a package of its own.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/file_chunks.hpp"
#include "updater/minisign_signer.hpp"

namespace deziv {
namespace {

using namespace deziv::testing;
namespace fs = std::filesystem;

// The file at `path` handed to the verifier as a download hands it over.
Result<void> verify_file_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   const fs::path& path) {
  // A key id that differs is refused here, before the file is even opened.
  auto verifier = MinisignVerifier::start(key, signature);
  if (!verifier) return Error{verifier.error()};
  Result<void> added;
  auto read = read_file_in_chunks(
      path, 65536,
      [&](const unsigned char* data, std::size_t size) {
        // The callback returns nothing, so the reading goes on after a failed add(). The guard
        // drops the later chunks and keeps the first error from being overwritten.
        if (added) added = verifier.value().add(data, size);
      },
      "couldn't open the package: ", "couldn't read the package: ");
  // A read error comes first, then the first refusal by add(). finish() is reached only when the
  // whole file was read and accepted; otherwise it would judge part of the content.
  if (!read) return read;
  if (!added) return added;
  return verifier.value().finish();
}

// GoogleTest builds a new fixture for each test, so a package changed by one test can't reach
// another. The signers are references to function statics: the first use runs minisign to make the
// keys, and later tests reuse them.
class Minisign : public ::testing::Test {
 protected:
  // The body runs after all members are initialised, so package() may use dir_ although it is
  // declared further down.
  Minisign() { write_text(package(), "the package's bytes\n"); }
  fs::path package() const { return dir_.path() / "package.tar.gz"; }

  const MinisignSigner* signer_ = &release_signer();
  const MinisignSigner* other_signer_ = &other_signer();
  TempDir dir_;
};

// Replaces the line `index` (from 0) of a text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  std::size_t end = text.find('\n', start);
  return text.substr(0, start) + line + text.substr(end);
}

// Returns the line without its newline. A last line that has none is returned up to the end of the
// text, since substr() cuts an overlong count.
std::string line_of(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Flips one bit of the byte at `offset` of a Base64 line's decoded bytes.
std::string flip_decoded_byte(const std::string& base64_line, std::size_t offset) {
  // The change is made on the decoded bytes and encoded again, so the line stays valid Base64 of
  // the same length. Decoding then passes, and only the check of the signature can notice.
  // `offset` must lie within the decoded bytes.
  auto bytes = decode_base64(base64_line);
  EXPECT_TRUE(bytes.ok());
  std::string changed = bytes.value();
  changed[offset] = static_cast<char>(changed[offset] ^ 0x01);
  return encode_base64(changed);
}

TEST_F(Minisign, ChecksEverySignatureMadeByTheMinisignCommand) {
  const std::string prehashed = signer_->sign(package());
  const std::string legacy = signer_->sign(package(), true);
  // The first two decoded bytes of the signature line name the algorithm. Checking them here makes
  // sure the cases below really cover both forms, whatever the installed minisign does by default.
  ASSERT_EQ(decode_base64(line_of(prehashed, 1)).value().substr(0, 2), "ED");
  ASSERT_EQ(decode_base64(line_of(legacy, 1)).value().substr(0, 2), "Ed");

  auto key = decode_public_key(signer_->public_key_base64()).value();
  auto other_key = decode_public_key(other_signer_->public_key_base64()).value();
  // Another key under this key's id: only the signature itself can tell.
  MinisignPublicKey impostor = other_key;
  // With the ids equal, start() has nothing to object to, so the refusal has to come from the
  // signature check.
  impostor.key_id = key.key_id;

  struct Case {
    const char* name;
    std::string signature;  // the .minisig text
    MinisignPublicKey key;
    std::function<void(const fs::path&)> change;  // of the package, if any
    std::string error;                            // empty when it must verify
  };
  // Decoded, the signature line holds two algorithm bytes, eight of key id and then the 64
  // signature bytes, so offset 40 falls inside the signature. The global signature covers those
  // bytes as well as the trusted comment, so that case also pins down which error is reported: the
  // package's, not the comment's.
  const Case cases[] = {
      {"prehashed ED", prehashed, key, nullptr, ""},
      {"legacy Ed", legacy, key, nullptr, ""},
      {"key id that differs", prehashed, other_key, nullptr,
       "the package was signed with key " + format_key_id(key.key_id) +
           ", not with the update key " + format_key_id(other_key.key_id)},
      {"wrong key under the same id", prehashed, impostor, nullptr,
       "the package does not match its signature"},
      {"one flipped byte in the package (ED)", prehashed, key,
       [](const fs::path& file) { write_text(file, "the package's bytes\r"); },
       "the package does not match its signature"},
      {"one flipped byte in the package (Ed)", legacy, key,
       [](const fs::path& file) { write_text(file, "the package's bytez\n"); },
       "the package does not match its signature"},
      {"a byte more in the package", prehashed, key,
       [](const fs::path& file) { write_text(file, "the package's bytes\n\n"); },
       "the package does not match its signature"},
      {"a flipped bit in the signature",
       with_line(prehashed, 1, flip_decoded_byte(line_of(prehashed, 1), 40)), key, nullptr,
       "the package does not match its signature"},
      {"a changed trusted comment", with_line(prehashed, 2, "trusted comment: release 9.9.9"), key,
       nullptr, "the signature's trusted comment does not match its global signature"},
      {"a flipped bit in the global signature",
       with_line(prehashed, 3, flip_decoded_byte(line_of(prehashed, 3), 0)), key, nullptr,
       "the signature's trusted comment does not match its global signature"},
      {"ED relabelled as Ed",
       with_line(prehashed, 1,
                 [&] {
                   std::string raw = decode_base64(line_of(prehashed, 1)).value();
                   // "ED" becomes "Ed", so a signature made over the package's hash is checked
                   // against the package's own bytes and can't match.
                   raw[1] = 'd';
                   return encode_base64(raw);
                 }()),
       key, nullptr, "the package does not match its signature"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Written afresh for each case, because an earlier case may have changed the package.
    write_text(package(), "the package's bytes\n");
    if (test.change) test.change(package());
    auto signature = decode_signature(encode_base64(test.signature));
    // Decoding has to succeed in every case here, so that an expected error can only come from
    // verifying.
    ASSERT_TRUE(signature.ok()) << signature.error();
    auto verified = verify_file_signature(test.key, signature.value(), package());
    if (test.error.empty()) {
      EXPECT_TRUE(verified.ok()) << verified.error();
    } else {
      ASSERT_FALSE(verified.ok());
      EXPECT_EQ(verified.error(), test.error);
    }
  }
}

TEST_F(Minisign, ChecksContentHandedOverPieceByPiece) {
  // A byte past 1 MiB, whose place each byte tells.
  std::string content((1 << 20) + 1, '\0');
  // The i / 256 term shifts the pattern from one run of 256 bytes to the next: byte 0 is 0, but
  // byte 256 is 1793 modulo 256, which is 1. Without it the runs would be identical, and swapped
  // ones would go unnoticed.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 256);
  write_text(package(), content);
  // The parse functions take the plain text, while the decode functions used in the other tests
  // take the Base64 of that text.
  const auto key = parse_public_key(signer_->public_key_text()).value();
  const auto prehashed = parse_signature(signer_->sign(package())).value();
  const auto legacy = parse_signature(signer_->sign(package(), true)).value();

  struct Case {
    const char* name;
    const MinisignSignature* signature;
    std::size_t piece;
    std::uint64_t held_limit;
    bool flip_a_byte;
    std::string error;  // at the piece that passes the limit, else from finish()
  };
  const std::uint64_t unlimited = kPackageSizeLimit;
  // The content is 1048577 bytes, one more than the 1 << 20 limit. In pieces of 7919 bytes, 132 of
  // them make 1045308, and the last one, of 3269 bytes, passes the limit. Handed over whole, the
  // first add() already does.
  const Case cases[] = {
      {"ED, whole", &prehashed, content.size(), unlimited, false, ""},
      {"ED, uneven pieces", &prehashed, 7919, unlimited, false, ""},
      {"ED, byte by byte", &prehashed, 1, unlimited, false, ""},
      {"Ed, whole", &legacy, content.size(), unlimited, false, ""},
      {"Ed, uneven pieces", &legacy, 7919, unlimited, false, ""},
      {"ED, one byte changed", &prehashed, 7919, unlimited, true,
       "the package does not match its signature"},
      {"Ed, one byte changed", &legacy, 7919, unlimited, true,
       "the package does not match its signature"},
      // Only the legacy form holds the content, so only it has a limit.
      {"ED, past the limit", &prehashed, 7919, 1 << 20, false, ""},
      {"Ed, past the limit", &legacy, 7919, 1 << 20, false, "the package is larger than 1 MB"},
      {"Ed, past the limit at once", &legacy, content.size(), 1 << 20, false,
       "the package is larger than 1 MB"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto verifier = MinisignVerifier::start(key, *test.signature, test.held_limit);
    ASSERT_TRUE(verifier.ok()) << verifier.error();
    std::string arriving = content;
    // Flips a single bit of byte 349525, which is in the 45th piece of 7919 bytes, so neither the
    // first nor the last piece gives it away.
    if (test.flip_a_byte) arriving[arriving.size() / 3] ^= 0x10;
    Result<void> checked;
    // Stops at the first refused piece, which leaves its error in `checked` and skips finish()
    // below. The last piece is cut to what is left.
    for (std::size_t at = 0; checked && at < arriving.size(); at += test.piece) {
      const std::size_t size = std::min(test.piece, arriving.size() - at);
      checked =
          verifier.value().add(reinterpret_cast<const unsigned char*>(arriving.data() + at), size);
    }
    if (checked) checked = verifier.value().finish();
    if (test.error.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), test.error);
    }
  }

  // Another key's signature is refused before any content.
  auto other_key = parse_public_key(other_signer_->public_key_text()).value();
  // Neither add() nor finish() is called, so the refusal comes from start() alone.
  auto refused = MinisignVerifier::start(other_key, prehashed);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the package was signed with key " + format_key_id(prehashed.key_id) +
                                 ", not with the update key " + format_key_id(other_key.key_id));
}

TEST_F(Minisign, RefusesMalformedKeysAndSignatures) {
  const std::string signature = signer_->sign(package());
  const std::string key = signer_->public_key_text();
  const std::string key_line = line_of(key, 1);
  struct Case {
    const char* name;
    std::function<Result<void>()> decode;
    std::string error;
  };
  // Both helpers capture the text by value, since the returned function runs in the loop below,
  // long after the parameter is gone. They also turn two different result types into one that the
  // table can hold.
  auto key_from = [](std::string base64) {
    return [base64] {
      auto key = decode_public_key(base64);
      return key ? Result<void>() : Result<void>(Error{key.error()});
    };
  };
  auto signature_from = [](std::string base64) {
    return [base64] {
      auto signature = decode_signature(base64);
      return signature ? Result<void>() : Result<void>(Error{signature.error()});
    };
  };
  // Each case is built to pass the checks before the one it names. The key line cut to 52
  // characters, for example, is still whole Base64 quads and decodes to 39 bytes, so its length is
  // at fault and not its encoding.
  const Case cases[] = {
      {"key not Base64", key_from("not*base64"), "malformed public key: not valid Base64"},
      // Two characters short: never a whole number of Base64 quads, whatever
      // the length of the key's comment (its id drops leading zeros).
      {"key Base64 without padding", key_from([&] {
         std::string text = encode_base64(key);
         return text.substr(0, text.size() - 2);
       }()),
       "malformed public key: not valid Base64"},
      {"key Base64 with spaces", key_from(" " + encode_base64(key)),
       "malformed public key: not valid Base64"},
      {"key without comment", key_from(encode_base64(key_line + "\n")),
       "malformed public key: expected an untrusted comment line and a key line"},
      {"key line not Base64", key_from(encode_base64(with_line(key, 1, "RW!!"))),
       "malformed public key: the key line is not valid Base64"},
      {"key too short", key_from(encode_base64(with_line(key, 1, key_line.substr(0, 52)))),
       "malformed public key: the key has the wrong length"},
      {"key of another algorithm",
       key_from(encode_base64(with_line(key, 1,
                                        [&] {
                                          std::string raw = decode_base64(key_line).value();
                                          // Only the second algorithm byte changes. The length
                                          // stays right, so the error must be about the algorithm.
                                          raw[1] = 'X';
                                          return encode_base64(raw);
                                        }()))),
       "malformed public key: not an Ed25519 key"},
      {"signature not Base64", signature_from("%%%"), "malformed signature: not valid Base64"},
      {"signature lines missing", signature_from(encode_base64(line_of(signature, 0) + "\n")),
       "malformed signature: expected an untrusted comment, the signature, a trusted comment "
       "and the global signature, one per line"},
      {"signature line not Base64", signature_from(encode_base64(with_line(signature, 1, "RU?"))),
       "malformed signature: the signature line is not valid Base64"},
      {"signature of another algorithm",
       signature_from(encode_base64(with_line(signature, 1,
                                              [&] {
                                                std::string raw =
                                                    decode_base64(line_of(signature, 1)).value();
                                                // Here too the length is kept and only the algorithm
                                                // bytes become unknown.
                                                raw[0] = 'X';
                                                return encode_base64(raw);
                                              }()))),
       "malformed signature: unknown signature algorithm"},
      {"global signature cut short",
       signature_from(encode_base64(with_line(signature, 3, encode_base64("short")))),
       "malformed signature: the global signature has the wrong length"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto decoded = test.decode();
    // Stops the test if malformed input was accepted, as there would be no error to compare.
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), test.error);
  }
}

// The id is stored with its lowest byte first and printed as one hexadecimal number, so the bytes
// appear in reverse: EF CD AB 89 67 45 23 F1 reads F123456789ABCDEF. The comparison with
// minisign's own comment line ties this to a real key, and the table covers ids that a random key
// would rarely have.
TEST_F(Minisign, ReadsKeyIdsAsMinisignPrintsThem) {
  auto key = parse_public_key(signer_->public_key_text());
  ASSERT_TRUE(key.ok()) << key.error();
  // minisign names the key by its id in the comment it writes.
  EXPECT_EQ(line_of(signer_->public_key_text(), 0),
            "untrusted comment: minisign public key " + format_key_id(key.value().key_id));
  // Ids whose top bytes are zero lose their leading zeros, as in minisign.
  const std::pair<MinisignKeyId, std::string> ids[] = {
      {{0x6C, 0x6C, 0xCE, 0xC8, 0x1D, 0xAB, 0x69, 0x00}, "69AB1DC8CE6C6C"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
      {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0xF1}, "F123456789ABCDEF"},
  };
  for (const auto& [id, text] : ids) EXPECT_EQ(format_key_id(id), text);
}

}  // namespace
}  // namespace deziv
