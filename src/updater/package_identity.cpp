#include "updater/package_identity.hpp"

#include <vector>

#include "updater/package_archive.hpp"

namespace deziv {
namespace {

// The words between single spaces; an empty word (two spaces in a row, a
// space at either end) stays in the list, so that it fails the form.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    auto space = text.find(' ');
    words.push_back(text.substr(0, space));
    if (space == std::string_view::npos) return words;
    text.remove_prefix(space + 1);
  }
}

}  // namespace

std::string package_trusted_comment(std::string_view version, std::string_view platform) {
  return std::string(kPackageFolder) + " " + std::string(version) + " " + std::string(platform);
}

Result<void> check_package_identity(std::string_view comment, const SemanticVersion& offered,
                                    std::string_view platform) {
  auto words = words_of(comment);
  if (words.size() == 3 && words[0] == kPackageFolder && words[2] == platform &&
      !platform.empty()) {
    auto version = parse_semantic_version(words[1]);
    if (version && version.value() == offered) return {};
  }
  return fail("the package is signed for another version");
}

}  // namespace deziv
