/*
 * Reads a gzip-compressed tar one entry at a time and writes it to disk, checking an entry's paths
 * before anything is created for it. The loop in unpack_package takes a header, checks the name
 * and then the target of a link, rewrites the paths as absolute ones under the target folder, and
 * copies the data. The two check functions work on text alone and do not look at the disk. A
 * failure ends the loop at once and leaves in place what earlier entries wrote.
 */
#include "updater/package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace deziv {
namespace {

// Freeing also closes the handle, so the early returns in unpack_package need no cleanup of their
// own.
struct ReaderFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

std::string archive_failure(archive* handle, std::string_view context) {
  const char* text = archive_error_string(handle);
  return std::string(context) + (text ? text : "unknown archive error");
}

// The parts are views into `path`, which must outlive them. An empty part between two slashes is
// kept for the caller to judge, while one slash at the very end adds none: "a//b" gives "a", "",
// "b", and "a/b/" gives "a", "b".
std::vector<std::string_view> parts_of(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string in_quotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

Result<void> check_entry_path(std::string_view path) {
  if (path.empty()) return fail("an entry has no name");
  if (path.front() == '/') return fail("the entry " + in_quotes(path) + " has an absolute path");
  auto parts = parts_of(path);
  // A folder's entry may end in "/", which leaves one empty last part.
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  // ".." is refused even where it would stay inside, as in "zelvik-deziv/a/../b". With no such
  // parts left, the first part alone tells which folder the entry lands in.
  for (auto part : parts) {
    if (part.empty() || part == "." || part == "..") {
      return fail("the entry " + in_quotes(path) + " has a malformed path");
    }
  }
  // Compares the whole first part, not a prefix, so "zelvik-deziv-old/x" counts as outside.
  if (parts.empty() || parts.front() != kPackageFolder) {
    return fail("the entry " + in_quotes(path) + " is outside the folder " +
                std::string(kPackageFolder) + "/");
  }
  return {};
}

Result<void> check_link_target(std::string_view link_path, std::string_view target) {
  auto outside = [&] {
    return fail("the link " + in_quotes(link_path) +
                " points outside the package: " + in_quotes(target));
  };
  if (target.empty() || target.front() == '/') return outside();
  // Resolved by name from the link's folder, which holds no links (they are
  // never unpacked through). ".." may only lead the target: after a name,
  // which may be a link itself, it would climb from wherever that link goes.
  auto folder = parts_of(link_path);
  // `link_path` must have passed check_entry_path, so there is a last part, the link's own name,
  // to drop.
  folder.pop_back();
  bool named = false;
  for (auto part : parts_of(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // For a link "zelvik-deziv/bin/x" the list starts as "zelvik-deziv", "bin". The target
      // "../lib/y" drops "bin" and passes; "../../y" finds one part left at its second ".." and is
      // refused, since dropping that would leave the package folder.
      if (named || folder.size() <= 1) return outside();
      folder.pop_back();
    } else {
      named = true;
    }
  }
  return {};
}

Result<std::filesystem::path> unpack_package(const std::filesystem::path& archive_path,
                                             const std::filesystem::path& target_folder) {
  auto invalid = [](const std::string& why) { return fail("invalid package: " + why); };
  // Entries are written by absolute path, and the link guard refuses any
  // link on that path, so the folder's own path must hold none.
  std::error_code error;
  const auto target = std::filesystem::canonical(target_folder, error);
  if (error) return fail("couldn't unpack the package: " + error.message());
  std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
  std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
  if (!reader || !writer) return fail("couldn't set up unpacking");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // No owners, no set-id bits, no writing through links already unpacked.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    return invalid(archive_failure(reader.get(), ""));
  }

  while (true) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // libarchive's codes fall as severity rises. A warning still leaves a usable entry, so only
    // codes below ARCHIVE_WARN stop the unpacking; the write calls are judged the same way.
    if (status < ARCHIVE_WARN) return invalid(archive_failure(reader.get(), ""));

    const char* name = archive_entry_pathname(entry);
    // This copy keeps the archive's own name for the checks and messages after the entry's path is
    // replaced below. A null name becomes "", which check_entry_path refuses.
    std::string path = name ? name : "";
    if (auto checked = check_entry_path(path); !checked) return invalid(checked.error());
    // Everything else unpacks below this path, so it must be a real folder. check_link_target
    // relies on this too: for a link with this name its list of folders would start out empty.
    bool is_package_folder = path == kPackageFolder || path == std::string(kPackageFolder) + "/";
    if (is_package_folder && archive_entry_filetype(entry) != AE_IFDIR) {
      return invalid(std::string(kPackageFolder) + " is not a folder");
    }
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink) {
      if (auto checked = check_entry_path(hardlink); !checked) return invalid(checked.error());
      // A hard link's target is a path from the archive's root. Left relative, it would be looked
      // up from the process's working directory.
      archive_entry_set_hardlink(entry, (target / hardlink).c_str());
    }
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR:
        break;
      case AE_IFLNK: {
        const char* link_target = archive_entry_symlink(entry);
        if (auto checked = check_link_target(path, link_target ? link_target : ""); !checked) {
          return invalid(checked.error());
        }
        break;
      }
      default:
        // A hard link passes whatever type its entry states, as its target was checked above.
        if (!hardlink)
          return invalid("the entry " + in_quotes(path) + " is not a file, folder or link");
    }
    // Has to come after the checks, which refuse absolute paths. With the target "/tmp/new",
    // "zelvik-deziv/a" becomes "/tmp/new/zelvik-deziv/a".
    archive_entry_set_pathname(entry, (target / path).c_str());

    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return fail(archive_failure(writer.get(), "couldn't unpack " + path + ": "));
    }
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) ==
             ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          return fail(archive_failure(writer.get(), "couldn't unpack " + path + ": "));
        }
      }
      // Only ARCHIVE_EOF means that the data was read to its end; here even a warning fails the
      // package.
      if (status != ARCHIVE_EOF) return invalid(archive_failure(reader.get(), ""));
    }
    // Finishing the entry here, rather than leaving it to the next header, ties a late write error
    // to this entry's path.
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return fail(archive_failure(writer.get(), "couldn't unpack " + path + ": "));
    }
  }
  // Closing applies folder times held back until the folders' contents were written, so it can
  // still fail.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return fail(archive_failure(writer.get(), "couldn't finish unpacking: "));
  }
  auto folder = target / kPackageFolder;
  // symlink_status does not follow a link, so only a real folder counts. An archive without
  // entries ends up here as well.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) {
    return invalid("it holds no folder " + std::string(kPackageFolder) + "/");
  }
  return folder;
}

}  // namespace deziv
