#include "updater/update_leftovers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "updater/test_package.hpp"

namespace deziv {
namespace {

using namespace deziv::testing;
namespace fs = std::filesystem;

TEST(UpdateLeftovers, OnlyTheStagingFoldersNoInstallHoldsGo) {
  TempDir root;
  const fs::path lib = root.path() / "lib";
  const Installation installation{lib / "zelvik-deziv"};
  make_installation(installation.dir, "program v1");
  const fs::path elsewhere = root.path() / "elsewhere";
  write_text(elsewhere / "kept", "not the program's");

  // What an install cut short leaves: the package, part of the unpacked copy.
  for (const char* name : {".zelvik-deziv-update-k3Xq9Z", ".zelvik-deziv-update-000000"}) {
    write_text(lib / name / "package.tar.gz", "part of a package");
    make_installation(lib / name / "unpacked" / "zelvik-deziv", "program v2");
  }
  // Everything else beside the installation stays: the kept previous
  // version, names only like a staging folder's, a file of that name, a link
  // of that name to a folder elsewhere, and another installation's staging.
  for (const char* name :
       {".zelvik-deziv-previous", ".zelvik-deziv-update-notes", ".zelvik-deziv-update-k3Xq9Z7",
        ".zelvik-deziv-update-k3X.9Z", ".zelvik-deziv-update-k3X-9Z", "zelvik-deziv-update-k3Xq9Z",
        ".zelvik-other-update-k3Xq9Z", ".zelvik-deziv-update-", "other-program"}) {
    write_text(lib / name / "inside", name);
  }
  write_text(lib / ".zelvik-deziv-update-f1le00", "a file");
  fs::create_directory_symlink(elsewhere, lib / ".zelvik-deziv-update-l1nk00");
  // One an install is working in right now.
  const fs::path busy = lib / ".zelvik-deziv-update-Busy00";
  write_text(busy / "package.tar.gz", "arriving");
  auto held = hold_staging_folder(busy);
  ASSERT_TRUE(held.ok()) << held.error();

  auto expected = folder_listing(root.path());
  std::erase_if(expected, [](const std::string& line) {
    for (const char* gone :
         {"lib/.zelvik-deziv-update-k3Xq9Z", "lib/.zelvik-deziv-update-000000"}) {
      if (line == gone || line.starts_with(std::string(gone) + "/")) return true;
    }
    return false;
  });
  remove_update_leftovers(installation);
  EXPECT_EQ(folder_listing(root.path()), expected);

  // Once that install lets go, its folder is a leftover like any other.
  held.value().reset();
  remove_update_leftovers(installation);
  EXPECT_FALSE(fs::exists(busy));
  EXPECT_TRUE(fs::exists(installation.executable()));
  EXPECT_EQ(read_text(elsewhere / "kept"), "not the program's");
}

}  // namespace
}  // namespace deziv
