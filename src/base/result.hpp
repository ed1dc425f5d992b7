/*
 * Both constructors of a Result are implicit, so a function can return either a plain value or
 * fail(...) directly. Callers test ok() before reading value() or error(), as each asserts that
 * its side is the one held.
 */
#pragma once

// Expected failures travel as values: a Result holds either the value or the
// user-facing text that explains why there is none.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace deziv {

struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  // The position in the variant is the state: index 0 is success and index 1 failure, which is
  // what ok() tests.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // Chosen for std::move(result).value(), so the value is moved out instead of copied.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_).message;
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    assert(failed_);
    return error_.message;
  }

 private:
  Error error_;
  // Kept apart from the message, so an error with an empty text still counts as a failure.
  bool failed_ = false;
};

}  // namespace deziv
