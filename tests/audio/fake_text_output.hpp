#pragma once

// A clipboard and keyboard that record what delivery did to them, in order,
// and fail where a test says so.

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/text_output.hpp"
#include "base/utf8.hpp"

namespace deziv::testing {

class FakeTextOutput : public TextOutput {
 public:
  // Failures to inject: the description each step fails with, or empty.
  struct Failures {
    std::string open_clipboard{};
    std::string set_text{};
    std::string set_primary_text{};
    std::string read_text{};
    std::string create_keyboard{};
    std::string focused_window_class{};
    std::string press{};
    std::string click{};
    std::string release{};
    std::string enter_text{};
  };
  Failures failures;
  // The class of the window that has the focus.
  WindowClass focused{"gedit", "Gedit"};
  // Runs on the typing thread after each character typed, with the number
  // typed so far: a test's way to act in the middle of typing.
  std::function<void(std::size_t typed)> after_key;
  // Runs after each action is recorded, with the action.
  std::function<void(const std::string& action)> after_action;

  std::vector<std::string> actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
  }
  std::string clipboard() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
  }
  // What another application puts on the clipboard.
  void copy_elsewhere(std::string text) {
    std::lock_guard lock(mutex_);
    clipboard_ = std::move(text);
  }

  Result<std::unique_ptr<ClipboardHandle>> open_clipboard() override {
    if (!failures.open_clipboard.empty()) return fail(failures.open_clipboard);
    return std::unique_ptr<ClipboardHandle>(new Clipboard(*this));
  }

  Result<std::unique_ptr<KeyboardSimulator>> create_keyboard() override {
    if (!failures.create_keyboard.empty()) return fail(failures.create_keyboard);
    return std::unique_ptr<KeyboardSimulator>(new Keyboard(*this));
  }

 private:
  static std::string name(SimulatedKey key) { return key_name(key); }

  void record(std::string action) {
    {
      std::lock_guard lock(mutex_);
      actions_.push_back(action);
    }
    if (after_action) after_action(action);
  }

  Result<void> step(const std::string& failure, std::string action) {
    if (!failure.empty()) return fail(failure);
    record(std::move(action));
    return {};
  }

  class Clipboard : public ClipboardHandle {
   public:
    explicit Clipboard(FakeTextOutput& owner) : owner_(owner) {}
    Result<void> set_text(const std::string& text) override {
      if (!owner_.failures.set_text.empty()) return fail(owner_.failures.set_text);
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.clipboard_ = text;
      }
      owner_.record("clipboard " + text);
      return {};
    }
    Result<void> set_primary_text(const std::string& text) override {
      return owner_.step(owner_.failures.set_primary_text, "primary " + text);
    }
    Result<std::optional<std::string>> text() override {
      if (!owner_.failures.read_text.empty()) return fail(owner_.failures.read_text);
      std::lock_guard lock(owner_.mutex_);
      return std::optional<std::string>(owner_.clipboard_);
    }

   private:
    FakeTextOutput& owner_;
  };

  class Keyboard : public KeyboardSimulator {
   public:
    explicit Keyboard(FakeTextOutput& owner) : owner_(owner) {}
    ~Keyboard() override {
      for (SimulatedKey key : held_) owner_.record("release " + name(key) + " (discarded)");
    }
    Result<void> press(SimulatedKey key) override {
      auto done = owner_.step(owner_.failures.press, "press " + name(key));
      if (done) held_.push_back(key);
      return done;
    }
    Result<void> release(SimulatedKey key) override {
      auto done = owner_.step(owner_.failures.release, "release " + name(key));
      if (done) std::erase(held_, key);
      return done;
    }
    Result<void> click(SimulatedKey key) override {
      return owner_.step(owner_.failures.click, "click " + name(key));
    }
    // One character at a time, as a real keyboard types; records the part
    // typed, if any, as one action.
    Result<void> enter_text(const std::string& text, std::stop_token stop) override {
      if (!owner_.failures.enter_text.empty()) return fail(owner_.failures.enter_text);
      std::string typed;
      std::size_t count = 0;
      for (std::size_t at = 0; at < text.size() && !stop.stop_requested();) {
        const std::size_t length = utf8_character_at(text, at).length;
        typed.append(text, at, length);
        at += length;
        if (owner_.after_key) owner_.after_key(++count);
      }
      if (!typed.empty()) owner_.record("type " + typed);
      return {};
    }
    Result<WindowClass> focused_window_class() override {
      if (!owner_.failures.focused_window_class.empty()) {
        return fail(owner_.failures.focused_window_class);
      }
      return owner_.focused;
    }

   private:
    FakeTextOutput& owner_;
    std::vector<SimulatedKey> held_;
  };

  mutable std::mutex mutex_;
  std::vector<std::string> actions_;
  std::string clipboard_ = "what was there before";
};

}  // namespace deziv::testing
