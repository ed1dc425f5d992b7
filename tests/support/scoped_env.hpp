/*
 * Saves a variable's prior value, then sets or unsets it; destruction restores that value, or
 * unsets the variable if it was absent.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace deziv::testing {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied before set() runs, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

  // Only the pointer is kept, so the name's characters must outlive this object.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace deziv::testing
