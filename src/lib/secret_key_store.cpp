/*
 * Keeps one key through libsecret, with a copy in memory that answers later reads. A read asks the
 * service at most once, and a write that passes its check updates both places. The first service
 * error switches the store to memory for good, and one mutex guards this state.
 */
#include "lib/secret_key_store.hpp"

#include <libsecret/secret.h>

#include <cstdio>

namespace deziv {
namespace {

constexpr const char* kPurpose = "speech-server-key";

// Static because callers get a pointer to it. Store, lookup and clear must agree on the schema
// name and the "purpose" value, or a saved key is no longer found.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.zelvik.Deziv.RemoteEngineKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Takes ownership of the error, so the text is copied before the free.
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

}  // namespace

void SecretKeyStore::fall_back_to_memory(const std::string& why) {
  if (!memory_only_) {
    // On standard error, not the Activity card: the card tells the user
    // where the key is kept, and this says why.
    std::fprintf(stderr, "No Secret Service: the key is kept in memory for this run (%s)\n",
                 why.c_str());
  }
  memory_only_ = true;
  // Stops get() from asking the service again.
  looked_up_ = true;
}

Result<void> SecretKeyStore::set(const std::string& key) {
  if (auto checked = check_remote_key(key); !checked) return checked;
  std::lock_guard lock(mutex_);
  if (!memory_only_) {
    GError* error = nullptr;
    if (key.empty()) {
      secret_password_clear_sync(key_schema(), nullptr, &error, "purpose", kPurpose, nullptr);
    } else {
      secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                 "Zelvik Deziv: speech server key", key.c_str(), nullptr, &error,
                                 "purpose", kPurpose, nullptr);
    }
    if (error) fall_back_to_memory(take_message(error));
  }
  // Also set after an empty key, so get() answers nullopt without a lookup.
  looked_up_ = true;
  if (key.empty()) {
    key_.reset();
  } else {
    key_ = key;
  }
  return {};
}

std::optional<std::string> SecretKeyStore::get() {
  std::lock_guard lock(mutex_);
  if (looked_up_) return key_;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_nonpageable_sync(key_schema(), nullptr, &error, "purpose",
                                                         kPurpose, nullptr);
  if (error) {
    fall_back_to_memory(take_message(error));
    return key_;
  }
  // No error and a null result means no key is stored; that answer is remembered too.
  looked_up_ = true;
  if (found) {
    key_ = found;
    secret_password_free(found);
  }
  return key_;
}

// get() runs before the lock is taken, since it locks the same non-recursive mutex.
KeyKeeping SecretKeyStore::keeping() {
  (void)get();
  std::lock_guard lock(mutex_);
  return memory_only_ ? KeyKeeping::Memory : KeyKeeping::SecretService;
}

}  // namespace deziv
