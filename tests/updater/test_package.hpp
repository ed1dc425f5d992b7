/*
 * Makes the inputs of the updater tests and reads back their results. Short helpers fill plain
 * entry descriptions, and write_package turns a list of them into an archive, in the given order
 * and with the paths as they stand. The same two programs can be laid out as archive entries under
 * zelvik-deziv/ or as files directly in a folder, so a test can update one into the other. A
 * listing taken before and after then shows what changed on disk.
 */
#pragma once

// Update packages for tests: .tar.gz archives written entry by entry with
// libarchive, so that hostile entries (absolute paths, "..", links out,
// devices) can be made as easily as good ones.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace deziv::testing {

// The kind decides what data means to write_package: a body for File, a target for the two links,
// and nothing for Folder and Fifo.
struct PackageEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo };
  Kind kind;
  std::string path;
  // A file's content, or a link's target.
  std::string data;
  mode_t mode = 0644;
};

inline PackageEntry file_entry(std::string path, std::string content, mode_t mode = 0644) {
  return {PackageEntry::Kind::File, std::move(path), std::move(content), mode};
}
inline PackageEntry folder_entry(std::string path) {
  return {PackageEntry::Kind::Folder, std::move(path), "", 0755};
}
inline PackageEntry symlink_entry(std::string path, std::string target) {
  return {PackageEntry::Kind::Symlink, std::move(path), std::move(target), 0777};
}
inline PackageEntry hardlink_entry(std::string path, std::string target) {
  return {PackageEntry::Kind::Hardlink, std::move(path), std::move(target), 0644};
}

// The entries of a whole installation: the program and its engine.
inline std::vector<PackageEntry> installation_entries(const std::string& program) {
  // The program must stay second: a test erases begin() + 1 to get a package without it.
  return {
      folder_entry("zelvik-deziv/"),
      file_entry("zelvik-deziv/zelvik-deziv", program, 0755),
      folder_entry("zelvik-deziv/whisper-bin/"),
      file_entry("zelvik-deziv/whisper-bin/whisper-server", "#!/bin/sh\n", 0755),
  };
}

// Overwrites a file already at the path, so a test can offer one package after another under the
// same name. Trouble opening the file or writing a header aborts the whole test process.
inline void write_package(const std::filesystem::path& path,
                          const std::vector<PackageEntry>& entries) {
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) std::abort();
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_perm(entry, item.mode);
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (item.kind) {
      case PackageEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // A tar header holds the size, so it must be set before the header is written; libarchive
        // drops data beyond it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
        break;
      case PackageEntry::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case PackageEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.data.c_str());
        break;
      case PackageEntry::Kind::Hardlink:
        // Tar knows a hard link by its target, which is the path of another entry in the archive.
        // It gets no size, as no body follows.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.data.c_str());
        break;
      case PackageEntry::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK) std::abort();
    // An empty file is complete with its header alone.
    if (item.kind == PackageEntry::Kind::File && !item.data.empty()) {
      archive_write_data(writer, item.data.data(), item.data.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the gzip stream, so the file may be read or
  // signed only after this.
  archive_write_close(writer);
  archive_write_free(writer);
}

// A file that can't be opened gives an empty text, just like an empty file.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text,
                       std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, so the file is written and closed before its permissions are
  // replaced.
  std::ofstream(path, std::ios::binary) << text;
  std::filesystem::permissions(path, perms);
}

// Every path below `root` with a file's content or a link's target, for
// comparing folders before and after.
inline std::vector<std::string> folder_listing(const std::filesystem::path& root) {
  std::vector<std::string> listing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string line = entry.path().lexically_relative(root).string();
    // Must be asked first: is_regular_file follows links, so a link to a file would be listed with
    // that file's content.
    if (entry.is_symlink()) {
      line += " -> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      line += ": " + read_text(entry.path());
    }
    listing.push_back(line);
  }
  // Directory iteration has no fixed order; sorting lets two listings be compared with ==.
  std::sort(listing.begin(), listing.end());
  return listing;
}

// A per-user installation in `dir`: the program and its engine.
inline void make_installation(const std::filesystem::path& dir, const std::string& program) {
  using std::filesystem::perms;
  write_text(dir / "zelvik-deziv", program, perms::owner_all);
  write_text(dir / "whisper-bin" / "whisper-server", "#!/bin/sh\n", perms::owner_all);
}

}  // namespace deziv::testing
