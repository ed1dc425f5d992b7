#pragma once

// What the recogniser said, made fit to type: with clean-up on, bracketed
// tags such as "[BLANK_AUDIO]" go and every run of whitespace becomes one
// space; with it off, only the whitespace at both ends goes. Whitespace is
// Unicode's White_Space set. Either way no control character is left but a
// line feed or a tab (and those only with clean-up off): an escape, a
// backspace or a delete would otherwise be typed as the key of that name.

#include <string>
#include <string_view>

namespace deziv {

// `text` must be valid UTF-8.
std::string clean_transcript(std::string_view text, bool cleanup);

}  // namespace deziv
