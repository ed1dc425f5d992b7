/*
 * Turns version text into numbers and pre-release identifiers, and puts versions in order. Parsing
 * cuts the text from the back, build metadata first, then the pre-release, then the three numbers,
 * and refuses malformed parts. The comparison relies on what parsing ensures, above all that
 * numeric identifiers have no leading zeros. Equality is defined through the ordering, so the two
 * cannot disagree.
 */
#include "updater/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace deziv {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty parts and returns at least one, so "1..2" gives "1", "", "2" and an empty text gives
// one empty part. That is how a bare "1.2.3-" is caught as malformed. The parts are views into
// `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// A numeric identifier: digits without a leading zero (a lone "0" is fine).
bool parse_number(std::string_view text, std::uint64_t& number) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return false;
  // from_chars reports a number too large for 64 bits, so 18446744073709551616 is refused rather
  // than wrapped.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  bool a_numeric = is_digits(a);
  bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, a longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // Digits of equal length sort as text just as they do by value. Nothing is converted, so
    // identifiers of any length compare without overflow: "10" beats "9" by its length alone.
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return fail("invalid version \"" + std::string(text) + "\": " + std::string(why));
  };
  std::string_view rest = text;
  // The error message still quotes `text` whole, with its "v".
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);

  // Build metadata goes first because it may hold a "-" itself: in "1.0.0+a-b" a search for the
  // dash would otherwise find a pre-release "b".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split(rest.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return invalid("malformed build metadata");
    }
    rest = rest.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first dash separates, so "1.0.0-x-y" has the one identifier "x-y". Cutting this off
  // before the numbers are split keeps its dots from counting: "0.4.0-beta.1" would otherwise give
  // four parts.
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      if (!is_identifier(part)) return invalid("malformed pre-release");
      if (is_digits(part) && part.size() > 1 && part.front() == '0') {
        return invalid("a numeric pre-release part has a leading zero");
      }
      // Copied into a string, so the version does not depend on `text` staying alive.
      version.prerelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  auto numbers = split(rest, '.');
  if (numbers.size() != 3) return invalid("expected MAJOR.MINOR.PATCH");
  if (!parse_number(numbers[0], version.major) || !parse_number(numbers[1], version.minor) ||
      !parse_number(numbers[2], version.patch)) {
    return invalid("MAJOR, MINOR and PATCH must be numbers without leading zeros");
  }
  return version;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A release ranks above every pre-release of the same numbers.
  if (a.prerelease.empty() != b.prerelease.empty()) {
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifiers(a.prerelease[i], b.prerelease[i]); order != 0) {
      return order;
    }
  }
  // Reached when the shared identifiers are equal: "1.0.0-alpha" against "1.0.0-alpha.1" compares
  // 1 with 2 and is older. Two releases compare 0 with 0 and are equal.
  return a.prerelease.size() <=> b.prerelease.size();
}

// A hand-written <=> does not supply ==, so it is defined here. Versions that differ only in build
// metadata are equal, since parsing drops it.
bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
  return (a <=> b) == 0;
}

}  // namespace deziv
