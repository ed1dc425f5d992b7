/*
 * Tests how a package is unpacked and what is refused on the way. The fixture writes an archive
 * from a list of entries, unpacks it into the target folder and hands back the path of the
 * program's folder or an error. One test unpacks a good package with links and modes, one adds a
 * single bad entry to a good package, and one feeds in garbage, an empty archive and half of one.
 * The rule for link targets is also tested by itself, without an archive.
 */
#include "updater/package_archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "updater/test_package.hpp"

namespace deziv {
namespace {

using namespace deziv::testing;
namespace fs = std::filesystem;

class PackageArchive : public ::testing::Test {
 protected:
  // The package and the folder it is unpacked into sit side by side in one
  // temporary folder, with a bystander file that nothing may touch.
  PackageArchive() {
    fs::create_directory(target());
    write_text(root.path() / "bystander", "untouched");
  }

  fs::path package() const { return root.path() / "package.tar.gz"; }
  fs::path target() const { return root.path() / "unpacked"; }

  Result<fs::path> unpack(const std::vector<PackageEntry>& entries) {
    write_package(package(), entries);
    return unpack_package(package(), target());
  }

  TempDir root;
};

TEST_F(PackageArchive, UnpacksAWholeInstallationWithItsLinksAndModes) {
  auto entries = installation_entries("program v2");
  entries.push_back(folder_entry("zelvik-deziv/lib/"));
  entries.push_back(file_entry("zelvik-deziv/lib/libengine.so.1", "library"));
  entries.push_back(symlink_entry("zelvik-deziv/lib/libengine.so", "libengine.so.1"));
  // Counted from whisper-bin, the folder the link sits in, ../lib is zelvik-deziv/lib and so stays
  // inside the package.
  entries.push_back(symlink_entry("zelvik-deziv/whisper-bin/lib", "../lib"));
  entries.push_back(
      hardlink_entry("zelvik-deziv/lib/libengine-copy.so", "zelvik-deziv/lib/libengine.so.1"));
  // Set-id bits never survive unpacking.
  entries.push_back(file_entry("zelvik-deziv/helper", "helper", 04755));
  // Files inside a folder that has no entry of its own still land.
  entries.push_back(file_entry("zelvik-deziv/share/icons/app.png", "png"));

  auto unpacked = unpack(entries);
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  const fs::path folder = unpacked.value();
  // The returned path has its links resolved, so the target is resolved too; a temporary folder
  // reached through a link would otherwise not compare equal.
  EXPECT_EQ(folder, fs::canonical(target()) / "zelvik-deziv");
  EXPECT_EQ(read_text(folder / "zelvik-deziv"), "program v2");
  EXPECT_EQ(read_text(folder / "lib" / "libengine.so"), "library");
  EXPECT_EQ(fs::read_symlink(folder / "whisper-bin" / "lib"), "../lib");
  // Asks for the same file, not just the same content: a separate copy would pass a comparison of
  // the text.
  EXPECT_EQ(fs::equivalent(folder / "lib" / "libengine-copy.so", folder / "lib" / "libengine.so.1"),
            true);
  EXPECT_EQ(read_text(folder / "share" / "icons" / "app.png"), "png");

  struct stat info {};
  ASSERT_EQ(::stat((folder / "zelvik-deziv").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IXUSR, 0u);
  ASSERT_EQ(::stat((folder / "helper").c_str(), &info), 0);
  // The entry carried 04755. The set-id bits must be gone, while the next check shows that the
  // execute bit is kept.
  EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID), 0u);
  EXPECT_NE(info.st_mode & S_IXUSR, 0u);
}

TEST_F(PackageArchive, RefusesEntriesThatLandOrPointOutsideThePackageFolder) {
  struct Case {
    const char* name;
    PackageEntry entry;
    std::string error;
  };
  // A symbolic link is judged from the folder it sits in: from whisper-bin one step up is still
  // inside, but ../../bystander takes two. A hard link's target is checked like an entry path, so
  // the error names the target and not the link. The last case turns the package folder itself
  // into a link, through which later entries would be written.
  const Case cases[] = {
      {"absolute path", file_entry("/tmp/evil", "x"),
       "invalid package: the entry \"/tmp/evil\" has an absolute path"},
      {"climbing path", file_entry("zelvik-deziv/../bystander", "x"),
       "invalid package: the entry \"zelvik-deziv/../bystander\" has a malformed path"},
      {"dot part", file_entry("zelvik-deziv/./x", "x"),
       "invalid package: the entry \"zelvik-deziv/./x\" has a malformed path"},
      {"beside the package folder", file_entry("other/x", "x"),
       "invalid package: the entry \"other/x\" is outside the folder zelvik-deziv/"},
      {"a second top-level entry", file_entry("README", "x"),
       "invalid package: the entry \"README\" is outside the folder zelvik-deziv/"},
      {"absolute link", symlink_entry("zelvik-deziv/l", "/etc/passwd"),
       "invalid package: the link \"zelvik-deziv/l\" points outside the package: \"/etc/passwd\""},
      {"link climbing out", symlink_entry("zelvik-deziv/whisper-bin/l", "../../bystander"),
       "invalid package: the link \"zelvik-deziv/whisper-bin/l\" points outside the package: "
       "\"../../bystander\""},
      {"link climbing after a name", symlink_entry("zelvik-deziv/l", "whisper-bin/../.."),
       "invalid package: the link \"zelvik-deziv/l\" points outside the package: "
       "\"whisper-bin/../..\""},
      {"hard link to outside", hardlink_entry("zelvik-deziv/h", "../bystander"),
       "invalid package: the entry \"../bystander\" has a malformed path"},
      {"hard link to an absolute path", hardlink_entry("zelvik-deziv/h", "/etc/passwd"),
       "invalid package: the entry \"/etc/passwd\" has an absolute path"},
      {"device or pipe",
       {PackageEntry::Kind::Fifo, "zelvik-deziv/fifo", "", 0644},
       "invalid package: the entry \"zelvik-deziv/fifo\" is not a file, folder or link"},
      {"package folder as a link", symlink_entry("zelvik-deziv", "."),
       "invalid package: zelvik-deziv is not a folder"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Gives each case an empty folder, so nothing left by the one before can cause or hide a
    // refusal.
    fs::remove_all(target());
    fs::create_directory(target());
    // The other entries are good, so the refusal is owed to the added one. The link named
    // "zelvik-deziv" has no trailing slash and therefore goes in front of the folder entry of that
    // name.
    auto entries = installation_entries("program v2");
    // The hostile entry comes first, or after the folder it would sit in.
    entries.insert(
        test.entry.path.starts_with("zelvik-deziv/") ? entries.begin() + 1 : entries.begin(),
        test.entry);
    auto unpacked = unpack(entries);
    ASSERT_FALSE(unpacked.ok());
    EXPECT_EQ(unpacked.error(), test.error);
    // The hard link case aims at this very file, which is ../bystander counted from the target
    // folder.
    EXPECT_EQ(read_text(root.path() / "bystander"), "untouched");
    EXPECT_FALSE(fs::exists("/tmp/evil"));
  }
}

TEST_F(PackageArchive, RefusesWhatIsNotAPackage) {
  write_text(package(), "not an archive at all");
  auto garbage = unpack_package(package(), target());
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().rfind("invalid package: ", 0), 0u) << garbage.error();

  // This replaces the garbage with an archive that has no entries, so it is refused for what it
  // lacks.
  auto empty = unpack({});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "invalid package: it holds no folder zelvik-deziv/");

  // A package cut short fails rather than installing half a program.
  write_package(package(), installation_entries(std::string(200000, 'p')));
  // Half of the written file is kept, so it begins like a good package and the damage shows only
  // further on.
  auto whole = read_text(package());
  write_text(package(), whole.substr(0, whole.size() / 2));
  fs::remove_all(target());
  fs::create_directory(target());
  auto cut = unpack_package(package(), target());
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().rfind("invalid package: ", 0), 0u) << cut.error();
}

TEST(PackageLinks, AllowsOnlyTargetsThatStayInside) {
  struct Case {
    const char* link;
    const char* target;
    bool allowed;
  };
  // One .. is allowed for each folder between the link and the package folder: zelvik-deziv/d/a
  // may climb once, and a second step leaves the package even if the path then returns to
  // zelvik-deziv. After a name no .. is allowed, not even in b/../c: if b is itself a link, the
  // step up starts from wherever b leads.
  const Case cases[] = {
      {"zelvik-deziv/a", "b", true},
      {"zelvik-deziv/a", "./b/c", true},
      {"zelvik-deziv/a", ".", true},
      {"zelvik-deziv/d/a", "../b", true},
      {"zelvik-deziv/d/e/a", "../../b", true},
      {"zelvik-deziv/a", "..", false},
      {"zelvik-deziv/d/a", "../..", false},
      {"zelvik-deziv/d/a", "../../zelvik-deziv/b", false},
      {"zelvik-deziv/a", "b/../..", false},
      {"zelvik-deziv/a", "b/../c", false},
      {"zelvik-deziv/a", "/zelvik-deziv/b", false},
      {"zelvik-deziv/a", "", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.link) + " -> " + test.target);
    EXPECT_EQ(check_link_target(test.link, test.target).ok(), test.allowed);
  }
}

}  // namespace
}  // namespace deziv
