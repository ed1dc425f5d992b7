#pragma once

namespace deziv {

// Set by the build (DEZIV_VERSION), which defaults to the project's version.
// Defined in one generated source file, so that a build of another version
// compiles nothing else anew.
extern const char* const kAppVersion;

}  // namespace deziv
