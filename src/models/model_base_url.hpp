#pragma once

#include <string_view>

namespace deziv {

// The folder of the public whisper.cpp model repository that model files are
// fetched from; a model's URL is this, "/" and its file name. Set at build
// time (DEZIV_MODEL_BASE_URL) so that a mirror can be used.
extern const std::string_view MODEL_BASE_URL;

}  // namespace deziv
