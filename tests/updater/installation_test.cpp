#include "updater/installation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "updater/test_package.hpp"

namespace deziv {
namespace {

using namespace deziv::testing;
namespace fs = std::filesystem;

constexpr const char* kSystemText =
    ", which only the system can change. Update it with your system's package manager.";

TEST(Installation, OnlyAWholeInstallationOfTheUserCanBeReplaced) {
  TempDir root;
  const fs::path lib = root.path() / "home" / ".local" / "lib";
  make_installation(lib / "zelvik-deziv", "program v1");
  EXPECT_TRUE(check_replaceable({lib / "zelvik-deziv"}).ok());

  // A build folder (no engine beside the program) is never swapped out.
  write_text(root.path() / "build" / "zelvik-deziv", "program", fs::perms::owner_all);
  auto build = check_replaceable({root.path() / "build"});
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error(), "Zelvik Deziv in " + (root.path() / "build").string() +
                               " is not an installed copy, so it can't be updated in place.");

  // A system package: inside the system's folder, whoever runs it.
  const fs::path system = root.path() / "usr";
  make_installation(system / "lib" / "zelvik-deziv", "program v1");
  auto packaged = check_replaceable({system / "lib" / "zelvik-deziv"}, system);
  ASSERT_FALSE(packaged.ok());
  EXPECT_EQ(packaged.error(), "Zelvik Deziv is installed in " +
                                  (system / "lib" / "zelvik-deziv").string() + kSystemText);
  EXPECT_TRUE(check_replaceable({lib / "zelvik-deziv"}, system).ok());
}

TEST(Installation, AFolderTheUserMayNotWriteIsTheSystems) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every folder";
  TempDir root;
  const fs::path shared = root.path() / "opt";
  make_installation(shared / "zelvik-deziv", "program v1");
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_exec);
  auto result = check_replaceable({shared / "zelvik-deziv"});
  fs::permissions(shared, fs::perms::owner_all);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "Zelvik Deziv is installed in " + (shared / "zelvik-deziv").string() + kSystemText);
}

TEST(Installation, SwapsTheNewFolderInAtOnceAndKeepsTheOldOneAside) {
  TempDir root;
  const Installation installation{root.path() / "zelvik-deziv"};
  make_installation(installation.dir, "program v1");
  const auto old_listing = folder_listing(installation.dir);

  fs::path staged;
  {
    auto staging = StagingFolder::create_beside(installation);
    ASSERT_TRUE(staging.ok()) << staging.error();
    staged = staging.value().path();
    EXPECT_EQ(staged.parent_path(), root.path());
    EXPECT_TRUE(staged.filename().string().starts_with(".zelvik-deziv-update-"));

    // Without the program inside, nothing moves.
    const fs::path incomplete = staged / "incomplete";
    write_text(incomplete / "whisper-bin" / "whisper-server", "#!/bin/sh\n");
    auto refused = swap_into_place(incomplete, installation);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the package holds no executable zelvik-deziv");
    EXPECT_EQ(folder_listing(installation.dir), old_listing);

    // What was installed outside the folder stays listed for uninstalling.
    write_text(installation.dir / "install-manifest", "file /home/user/.local/share/x\n");
    const auto installed_listing = folder_listing(installation.dir);
    const fs::path fresh = staged / "zelvik-deziv";
    make_installation(fresh, "program v2");
    write_text(fresh / "notes.txt", "new");
    auto swapped = swap_into_place(fresh, installation);
    ASSERT_TRUE(swapped.ok()) << swapped.error();
    EXPECT_EQ(read_text(installation.executable()), "program v2");
    EXPECT_EQ(read_text(installation.dir / "notes.txt"), "new");
    EXPECT_EQ(read_text(installation.dir / "install-manifest"),
              "file /home/user/.local/share/x\n");
    EXPECT_EQ(folder_listing(fresh), installed_listing);
  }
  // The staging folder goes with the old copy in it.
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(read_text(installation.executable()), "program v2");
}

}  // namespace
}  // namespace deziv
