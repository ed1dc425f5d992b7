#pragma once

// A model file the user already has (fetched on another machine, or copied
// from a colleague's): recognised by its SHA-256 against the catalog, so any
// catalog file counts whatever its name, and copied into the models folder
// the way a download is stored.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "models/catalog.hpp"

namespace deziv {

// The catalog row whose published digest `digest` is, or null.
const ModelEntry* find_model_by_digest(std::span<const ModelEntry> catalog,
                                       std::string_view digest);

struct ImportedModel {
  const ModelEntry* entry = nullptr;
  // Whether that model's file was in the folder already (nothing copied).
  bool already_there = false;
};

// Hashes `chosen` and, when it is one of the catalog's files, copies it into
// `models_dir` under its catalog name: into a partial file first, flushed to
// disk and checked again, and renamed only then. A file that is not one of
// the catalog's is refused with a text that names it and the catalog's file
// names; on any failure nothing is left in the folder.
Result<ImportedModel> import_model_file(const std::filesystem::path& chosen,
                                        const std::filesystem::path& models_dir,
                                        std::span<const ModelEntry> catalog = MODEL_CATALOG);

// What the user is told once the file is in place.
std::string imported_model_message(const ImportedModel& imported);

}  // namespace deziv
