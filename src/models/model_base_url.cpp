/*
 * Gives the constant its value from a macro the build must define.
 */
#include "models/model_base_url.hpp"

namespace deziv {

const std::string_view MODEL_BASE_URL = DEZIV_MODEL_BASE_URL;

}  // namespace deziv
