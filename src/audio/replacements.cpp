#include "audio/replacements.hpp"

#include <unicase.h>
#include <unictype.h>
#include <uniwbrk.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>

#include "base/utf8.hpp"

namespace deziv {
namespace {

std::u32string lower_case(std::u32string text) {
  for (char32_t& c : text) {
    if (c >= U'A' && c <= U'Z') {
      c |= 0x20;
    } else if (c >= 0x80) {
      c = uc_tolower(c);
    }
  }
  return text;
}

// Enough characters on each side of a place for the word-boundary rules,
// which look at most a few characters away (runs of combining marks
// aside, which are rarely this long).
constexpr std::size_t kBoundaryContext = 8;

// Latin letters with accents (U+00C0 to U+024F but for × and ÷) are
// letters to the word rules just as a to z are.
bool latin_letter(char32_t c) {
  return ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') ||
         (c >= 0xc0 && c < 0x250 && c != 0xd7 && c != 0xf7);
}
// The characters the quick rules below know all about.
bool plain_latin(char32_t c) { return c < 0x80 || latin_letter(c); }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool word_character(char32_t c) { return latin_letter(c) || ascii_digit(c) || c == U'_'; }
bool between_letters(char32_t c) { return c == U':' || c == U'.' || c == U'\''; }
bool between_digits(char32_t c) { return c == U',' || c == U';' || c == U'.' || c == U'\''; }

// The word-boundary rules where the characters around the place are all
// ASCII or Latin letters, which is most of the time: no boundary inside a run of letters,
// digits and underscores, inside "don't" or "e.g" or between digits joined
// by "." or ",", between a carriage return and its line feed, or between
// two spaces; a boundary anywhere else.
bool plain_word_boundary(std::u32string_view text, std::size_t at) {
  const char32_t before = text[at - 1];
  const char32_t after = text[at];
  const char32_t two_before = at >= 2 ? text[at - 2] : U' ';
  const char32_t two_after = at + 1 < text.size() ? text[at + 1] : U' ';
  if (before == U'\r' && after == U'\n') return false;
  if (before == U' ' && after == U' ') return false;
  if (word_character(before) && word_character(after)) return false;
  if (latin_letter(before) && between_letters(after) && latin_letter(two_after)) return false;
  if (latin_letter(two_before) && between_letters(before) && latin_letter(after)) return false;
  if (ascii_digit(before) && between_digits(after) && ascii_digit(two_after)) return false;
  if (ascii_digit(two_before) && between_digits(before) && ascii_digit(after)) return false;
  return true;
}

// Whether a word boundary lies before text[at]; both ends of the text are
// boundaries.
bool word_boundary_at(std::u32string_view text, std::size_t at) {
  if (at == 0 || at >= text.size()) return true;
  const std::size_t near_from = at >= 2 ? at - 2 : 0;
  const std::size_t near_to = std::min(text.size(), at + 2);
  if (std::all_of(text.begin() + near_from, text.begin() + near_to, plain_latin)) {
    return plain_word_boundary(text, at);
  }
  const std::size_t from = at > kBoundaryContext ? at - kBoundaryContext : 0;
  const std::size_t to = std::min(text.size(), at + kBoundaryContext);
  char breaks[2 * kBoundaryContext];
  u32_wordbreaks(reinterpret_cast<const std::uint32_t*>(text.data() + from), to - from, breaks);
  return breaks[at - from] != 0;
}

// Which pairs of neighbouring characters a text holds, hashed into a fixed
// set of bits. A rule whose every pair is present may occur in the text; one
// with a pair missing cannot, and is passed over without a search.
class CharacterPairs {
 public:
  // Adds the pairs of text[from, to), and the characters themselves.
  void add(std::u32string_view text, std::size_t from = 0, std::size_t to = std::u32string::npos) {
    to = std::min(to, text.size());
    for (std::size_t i = from; i < to; ++i) {
      (*bits_)[slot(text[i], 0)] = true;
      if (i + 1 < to) (*bits_)[slot(text[i], text[i + 1])] = true;
    }
  }
  bool may_hold(std::u32string_view piece) const {
    if (piece.size() == 1) return (*bits_)[slot(piece[0], 0)];
    for (std::size_t i = 0; i + 1 < piece.size(); ++i) {
      if (!(*bits_)[slot(piece[i], piece[i + 1])]) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kSlots = 1 << 14;
  static std::size_t slot(char32_t a, char32_t b) {
    return (static_cast<std::size_t>(a) * 0x9E3779B1u ^ static_cast<std::size_t>(b) * 0x85EBCA77u) &
           (kSlots - 1);
  }
  std::unique_ptr<std::bitset<kSlots>> bits_ = std::make_unique<std::bitset<kSlots>>();
};

bool is_space(char32_t c) { return uc_is_property_white_space(c); }

std::u32string trimmed(std::u32string text) {
  auto first = std::find_if_not(text.begin(), text.end(), is_space);
  auto last = std::find_if_not(text.rbegin(), text.rend(), is_space).base();
  return first < last ? std::u32string(first, last) : std::u32string();
}

// A replacement's text may hold line breaks and tabs, but no other control
// character: an escape or a backspace would be typed as the key of that name.
std::u32string without_controls(std::u32string text) {
  std::erase_if(text, [](char32_t c) {
    return (c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7f && c < 0xa0);
  });
  return text;
}

// Transcripts are mostly ASCII, which these take a byte at a time.
std::u32string from_utf8(std::string_view text) {
  std::u32string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      result.push_back(byte);
      ++at;
      continue;
    }
    const Utf8Character character = utf8_character_at(text, at);
    result.push_back(character.code);
    at += character.length;
  }
  return result;
}

std::string to_utf8(const std::u32string& text) {
  std::string result;
  result.reserve(text.size() + text.size() / 4);
  for (char32_t c : text) {
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      result += {static_cast<char>(0xc0 | c >> 6), static_cast<char>(0x80 | (c & 0x3f))};
    } else if (c < 0x10000) {
      result += {static_cast<char>(0xe0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3f)),
                 static_cast<char>(0x80 | (c & 0x3f))};
    } else {
      result += {static_cast<char>(0xf0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3f)),
                 static_cast<char>(0x80 | (c >> 6 & 0x3f)), static_cast<char>(0x80 | (c & 0x3f))};
    }
  }
  return result;
}

}  // namespace

TranscriptReplacements::TranscriptReplacements(const std::vector<Replacement>& rules) {
  for (const Replacement& rule : rules) {
    std::u32string from = lower_case(trimmed(utf8_code_points(rule.from)));
    if (from.empty()) continue;
    std::u32string to = without_controls(utf8_code_points(rule.to));
    std::u32string lower_to = lower_case(to);
    rules_.push_back({std::move(from), std::move(to), std::move(lower_to)});
  }
}

std::string TranscriptReplacements::apply(std::string_view text) const {
  if (rules_.empty()) return std::string(text);
  // The text and its lower-case form are kept side by side, character for
  // character, as the rules change them.
  std::u32string current = from_utf8(text);
  std::u32string lower = lower_case(current);
  // Pairs are only ever added: those a replacement removed stay behind,
  // which costs at most a search that finds nothing.
  CharacterPairs pairs;
  pairs.add(lower);
  std::vector<std::pair<std::size_t, std::size_t>> inserted;

  for (const Rule& rule : rules_) {
    if (!pairs.may_hold(rule.from)) continue;
    std::u32string next;
    std::u32string next_lower;
    std::size_t copied = 0;
    bool replaced = false;
    inserted.clear();
    for (std::size_t at = lower.find(rule.from); at != std::u32string::npos;
         at = lower.find(rule.from, at + 1)) {
      const std::size_t end = at + rule.from.size();
      if (at < copied || !word_boundary_at(lower, at) || !word_boundary_at(lower, end)) continue;
      std::size_t cut_start = at;
      std::size_t cut_end = end;
      if (rule.to.empty()) {
        if (cut_end < current.size() && current[cut_end] == U' ') {
          ++cut_end;
        } else if (cut_start > copied && current[cut_start - 1] == U' ') {
          --cut_start;
        }
      }
      next.append(current, copied, cut_start - copied);
      next.append(rule.to);
      next_lower.append(lower, copied, cut_start - copied);
      // With a character on each side, for the pairs the replacement makes
      // with its neighbours.
      inserted.emplace_back(next_lower.empty() ? 0 : next_lower.size() - 1,
                            next_lower.size() + rule.lower_to.size() + 1);
      next_lower.append(rule.lower_to);
      copied = cut_end;
      replaced = true;
    }
    if (!replaced) continue;
    next.append(current, copied);
    next_lower.append(lower, copied);
    current = std::move(next);
    lower = std::move(next_lower);
    for (auto [from, to] : inserted) pairs.add(lower, from, to);
  }
  return to_utf8(current);
}

}  // namespace deziv
