#pragma once

// Key pairs of the tests' own, made and used with the minisign command in a
// temporary folder (no password). The project's own secret key is never used
// in tests.

#include <sodium.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/child_process.hpp"
#include "support/temp_dir.hpp"
#include "updater/test_package.hpp"

namespace deziv::testing {

inline std::string encode_base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

// Runs a command with its output discarded; aborts the test program when it
// fails, since no test can go on without its keys or signatures.
inline void run_or_abort(const std::vector<std::string>& arguments) {
  SpawnOptions options;
  options.discard_output = true;
  options.search_path = true;
  auto child = ChildProcess::spawn(arguments.front(), arguments, options);
  if (!child) std::abort();
  auto status = child.value().wait();
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) std::abort();
}

class MinisignSigner {
 public:
  MinisignSigner() {
    run_or_abort({"minisign", "-G", "-W", "-p", public_key_path().string(), "-s",
                  secret_key_path().string()});
  }

  std::string public_key_text() const { return read_text(public_key_path()); }
  // The form of the build setting and of the updater's settings.
  std::string public_key_base64() const { return encode_base64(public_key_text()); }

  // The .minisig text for `file`: prehashed ("ED") unless `legacy` ("Ed").
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "release") const {
    const auto signature = dir_.path() / "signature.minisig";
    std::vector<std::string> arguments = {
        "minisign", "-S",           "-s", secret_key_path().string(),
        "-m",       file.string(),  "-x", signature.string(),
        "-t",       trusted_comment};
    if (legacy) arguments.push_back("-l");
    run_or_abort(arguments);
    return read_text(signature);
  }

 private:
  std::filesystem::path public_key_path() const { return dir_.path() / "key.pub"; }
  std::filesystem::path secret_key_path() const { return dir_.path() / "key.sec"; }

  TempDir dir_;
};

// Key pairs made once per test program: the one releases are signed with,
// and another.
inline const MinisignSigner& release_signer() {
  static const MinisignSigner signer;
  return signer;
}
inline const MinisignSigner& other_signer() {
  static const MinisignSigner signer;
  return signer;
}

}  // namespace deziv::testing
