/*
 * Turns the text of an update feed into an UpdateRelease, or into one error that starts with
 * "invalid update feed: ". The version is settled first, then the optional texts, and last the url
 * and signature, which come from the platform's entry or, in a feed without "platforms", from the
 * document itself. Parsing stops at the first member that is wrong, so a caller never gets a
 * half-filled release.
 */
#include "updater/update_feed.hpp"

#include "base/json.hpp"
#include "base/json_decode.hpp"

namespace deziv {
namespace {

// A text member; `required` members may not be missing or null.
Result<std::optional<std::string>> text_member(const Json& object, std::string_view key,
                                               bool required) {
  // An absent member and a null one count as the same. The outer Result fails for a wrong value,
  // while an empty optional inside a success means the member was simply not given.
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    if (required) return fail("\"" + std::string(key) + "\" is missing");
    return std::optional<std::string>();
  }
  auto text = decode_string(*found);
  if (!text) return fail("\"" + std::string(key) + "\": " + text.error());
  return std::optional<std::string>(std::move(text).value());
}

}  // namespace

std::string_view current_update_platform() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
  return "";
#endif
}

Result<UpdateRelease> parse_update_feed(std::string_view text, std::string_view platform) {
  auto invalid = [](const std::string& why) { return fail("invalid update feed: " + why); };
  Json feed = Json::parse(text, nullptr, false);
  if (feed.is_discarded()) return invalid("not a JSON document");
  if (!feed.is_object()) return invalid("expected a JSON object");

  UpdateRelease release;
  // A null "version" counts as missing, so {"version": null, "name": "0.4.0"} gives 0.4.0. When
  // neither is there, the error names "version".
  bool has_version = feed.contains("version") && !feed["version"].is_null();
  auto version = text_member(feed, has_version ? "version" : "name", true);
  if (!version) return invalid(has_version ? version.error() : "\"version\" is missing");
  release.version = *version.value();
  auto semantic = parse_semantic_version(release.version);
  if (!semantic) return invalid(semantic.error());
  release.semantic_version = std::move(semantic).value();

  auto notes = text_member(feed, "notes", false);
  if (!notes) return invalid(notes.error());
  release.notes = std::move(notes).value();
  auto pub_date = text_member(feed, "pub_date", false);
  if (!pub_date) return invalid(pub_date.error());
  release.pub_date = std::move(pub_date).value();

  const Json* package = &feed;
  if (auto platforms = feed.find("platforms"); platforms != feed.end()) {
    if (!platforms->is_object())
      return invalid("\"platforms\": " + invalid_type(*platforms, "a map").message);
    // Once "platforms" exists, its entry is the only source: a platform it does not list fails
    // here, even if the document has a "url" of its own.
    auto entry = platform.empty() ? platforms->end() : platforms->find(platform);
    if (entry == platforms->end()) {
      return invalid("no package for " +
                     (platform.empty() ? std::string("this platform") : std::string(platform)));
    }
    if (!entry->is_object()) {
      return invalid("\"" + std::string(platform) + "\": " + invalid_type(*entry, "a map").message);
    }
    package = &*entry;
  }
  auto url = text_member(*package, "url", true);
  if (!url) return invalid(url.error());
  release.url = *url.value();
  auto signature = text_member(*package, "signature", true);
  if (!signature) return invalid(signature.error());
  release.signature = *signature.value();
  return release;
}

}  // namespace deziv
