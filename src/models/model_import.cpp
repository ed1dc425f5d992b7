/*
 * Adds a model file the user already has by hashing it, finding the catalog row with that digest,
 * and storing a copy under the row's file name. The digest alone decides, so the chosen file's own
 * name matters only in the refusal text. The copy goes through a partial file in the same folder,
 * which is flushed, hashed again and then renamed. Errors travel up as ready-made texts, and the
 * import function removes the partial file when any of these steps fails.
 */
#include "models/model_import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/unique_fd.hpp"
#include "models/sha256_file.hpp"

namespace deziv {
namespace {

// Reads errno, so call it right after the failed system call. In a return statement the text is
// built before the UniqueFd destructors run, so their closing cannot change the reason.
std::string import_failure(const std::string& prefix) { return prefix + std::strerror(errno); }

std::string catalog_file_names(std::span<const ModelEntry> catalog) {
  std::string names;
  for (const ModelEntry& entry : catalog) {
    if (!names.empty()) names += ", ";
    names += entry.file;
  }
  return names;
}

// write may take fewer bytes than offered, so the loop moves on by what was taken: 4096 of 1048576
// leaves 1044480 for the next call. A signal before any byte was written just repeats the call.
Result<void> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd, data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(import_failure("couldn't copy the model file: "));
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return {};
}

// Copies `from` to a new file `to`, flushed to disk.
Result<void> copy_to_disk(const std::filesystem::path& from, const std::filesystem::path& to) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return fail(import_failure("couldn't open the chosen file: "));
  // O_TRUNC empties a partial file left by an interrupted import, so no old bytes can trail the
  // new copy.
  UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!target.valid()) return fail(import_failure("couldn't create file: "));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(import_failure("couldn't read the chosen file: "));
    }
    if (count == 0) break;
    if (auto written = write_all(target.get(), buffer.data(), static_cast<std::size_t>(count));
        !written) {
      return written;
    }
  }
  // The data must be on disk before the rename, or a crash could leave an incomplete file under
  // the final name, which counts as a complete model.
  if (::fsync(target.get()) != 0) return fail(import_failure("couldn't copy the model file: "));
  // Closed by hand because a destructor could not report a failed close.
  if (target.close() != 0) return fail(import_failure("couldn't copy the model file: "));
  return {};
}

// The rename itself reaches the disk with the folder's entry.
void sync_folder(const std::filesystem::path& dir) {
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) (void)::fsync(folder.get());
}

Result<void> copy_verify_rename(const std::filesystem::path& chosen, const ModelEntry& entry,
                                const std::filesystem::path& partial,
                                const std::filesystem::path& final_path) {
  if (auto copied = copy_to_disk(chosen, partial); !copied) return copied;
  // The copy is checked as a download is: a file changed while it was read,
  // or a bad disk, must not become a model.
  auto copy_digest = sha256_file(partial);
  if (!copy_digest) return fail("couldn't verify the copy: " + copy_digest.error());
  if (!digests_match(copy_digest.value(), entry.sha256)) {
    return fail("The copy of the model file came out different from the chosen file and was "
                "discarded. Please try again.");
  }
  if (std::rename(partial.c_str(), final_path.c_str()) != 0) {
    return fail(import_failure("couldn't finalize file: "));
  }
  sync_folder(final_path.parent_path());
  return {};
}

}  // namespace

const ModelEntry* find_model_by_digest(std::span<const ModelEntry> catalog,
                                       std::string_view digest) {
  // The returned pointer refers into the caller's catalog, which must outlive it and any
  // ImportedModel holding it.
  for (const ModelEntry& entry : catalog) {
    if (digests_match(entry.sha256, digest)) return &entry;
  }
  return nullptr;
}

Result<ImportedModel> import_model_file(const std::filesystem::path& chosen,
                                        const std::filesystem::path& models_dir,
                                        std::span<const ModelEntry> catalog) {
  auto digest = sha256_file(chosen);
  if (!digest) return fail("couldn't read the chosen file: " + digest.error());
  const ModelEntry* entry = find_model_by_digest(catalog, digest.value());
  if (!entry) {
    return fail(chosen.filename().string() +
                " is not one of the program's model files, so it was not added. The models are " +
                catalog_file_names(catalog) + ".");
  }
  const std::filesystem::path final_path = models_dir / entry->file;
  // Only a verified file ever has this name, so one that is there is this
  // very model (perhaps the chosen file itself).
  if (model_file_exists(final_path)) return ImportedModel{entry, true};
  // Not the download's partial name: a download of the same model may be
  // running, and either outcome is the same verified file.
  const std::filesystem::path partial = models_dir / (std::string(entry->file) + ".copy.part");
  if (auto stored = copy_verify_rename(chosen, *entry, partial, final_path); !stored) {
    // The error_code overload keeps a failed removal from throwing, so the caller still gets the
    // original error.
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return Error{stored.error()};
  }
  return ImportedModel{entry, false};
}

// `entry` must not be null, as it is in a default ImportedModel. For "tiny.en" the name reads
// "Fast (tiny.en)".
std::string imported_model_message(const ImportedModel& imported) {
  const std::string name =
      std::string(imported.entry->label) + " (" + std::string(imported.entry->id) + ")";
  if (imported.already_there) return name + " is already in the models folder.";
  return name + " was added from the chosen file.";
}

}  // namespace deziv
