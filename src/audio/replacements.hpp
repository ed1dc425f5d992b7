#pragma once

// The user's replacements, applied to every transcript after clean-up and
// before delivery: each rule's `from` is found as a whole word or phrase
// (Unicode word boundaries, so "cat" never changes "category") without regard
// to letter case, and replaced by its `to` exactly. Rules apply in list order,
// each to the text as the rules before it left it.

#include <string>
#include <string_view>
#include <vector>

#include "settings/config.hpp"

namespace deziv {

class TranscriptReplacements {
 public:
  explicit TranscriptReplacements(const std::vector<Replacement>& rules);

  // `text` must be valid UTF-8. A rule that removes a word (an empty `to`)
  // takes one space beside it along, so no double space is left behind.
  std::string apply(std::string_view text) const;

  bool empty() const { return rules_.empty(); }

 private:
  struct Rule {
    std::u32string from;  // lower case
    std::u32string to;
    std::u32string lower_to;
  };
  std::vector<Rule> rules_;
};

// The rules read once for as long as the settings keep them, so that a
// phrase pays for applying them and not for reading 200 rules again.
class ReplacementsCache {
 public:
  const TranscriptReplacements& rules_for(const std::vector<Replacement>& rules) {
    if (rules != source_) {
      compiled_ = TranscriptReplacements(rules);
      source_ = rules;
    }
    return compiled_;
  }

 private:
  std::vector<Replacement> source_;
  TranscriptReplacements compiled_{{}};
};

}  // namespace deziv
