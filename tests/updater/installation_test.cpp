/*
 * Checks the step of an update that puts a new copy of the program in the place of the installed
 * one. The first two tests ask which folders check_replaceable accepts; the others call
 * swap_into_place on small made-up installations and look at the files afterwards. The swap is an
 * exchange, so the old copy ends up where the new one was staged. The last two pass their own
 * function in place of the sync call, to see the order of the disk writes and what a failed one
 * leaves behind.
 */
#include "updater/installation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "updater/test_package.hpp"

namespace deziv {
namespace {

using namespace deziv::testing;
namespace fs = std::filesystem;

// Ends the refusal in both cases: the copy lies in the system's folder, or the user may not write
// where it sits. Whole messages are compared with it.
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
  // Permission bits don't hold root back, so the folder below would count as writable and the
  // refusal would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every folder";
  TempDir root;
  const fs::path shared = root.path() / "opt";
  make_installation(shared / "zelvik-deziv", "program v1");
  // The parent loses its write bit while the installation inside keeps its own. Exchanging a
  // folder changes the entries of its parent, so that is the permission that matters.
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_exec);
  auto result = check_replaceable({shared / "zelvik-deziv"});
  // Restored before the first ASSERT, which may leave the test early: without the write bit the
  // parent's entries couldn't be deleted.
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
    // Taken again, since the manifest just written has changed the folder that the swap will set
    // aside.
    const auto installed_listing = folder_listing(installation.dir);
    const fs::path fresh = staged / "zelvik-deziv";
    make_installation(fresh, "program v2");
    write_text(fresh / "notes.txt", "new");
    auto swapped = swap_into_place(fresh, installation);
    ASSERT_TRUE(swapped.ok()) << swapped.error();
    EXPECT_EQ(read_text(installation.executable()), "program v2");
    EXPECT_EQ(read_text(installation.dir / "notes.txt"), "new");
    // The test put no manifest into the new copy, so this text must have been carried over from
    // the old one.
    EXPECT_EQ(read_text(installation.dir / "install-manifest"),
              "file /home/user/.local/share/x\n");
    // The path of the new copy now holds the old one, manifest included: the two have changed
    // places.
    EXPECT_EQ(folder_listing(fresh), installed_listing);
  }
  // The staging folder goes with the old copy in it.
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(read_text(installation.executable()), "program v2");
}

// What a sync saw: the path of each descriptor, in order.
std::string descriptor_path(int fd) {
  // The link in /proc names the file behind an open descriptor, so it has to be read during the
  // sync call. With the error code, a failed read gives an empty path instead of an exception.
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

TEST(Installation, EveryNewFileIsOnTheDiskBeforeTheSwapAndTheSwapAfterIt) {
  TempDir root;
  const Installation installation{root.path() / "zelvik-deziv"};
  make_installation(installation.dir, "program v1");
  const fs::path fresh = root.path() / ".zelvik-deziv-update-x" / "zelvik-deziv";
  make_installation(fresh, "program v2");
  write_text(fresh / "share" / "icons" / "app.png", "png");
  fs::create_symlink("share/icons/app.png", fresh / "icon.png");

  std::vector<std::string> synced;
  bool swapped_when_synced = false;
  // Called in place of fsync for each descriptor; it notes the path, then does the real sync and
  // passes its result on.
  auto swapped = swap_into_place(fresh, installation, [&](int fd) {
    synced.push_back(descriptor_path(fd));
    // Overwritten at each call, so the value left is that of the last sync: true means the new
    // program was installed by then.
    swapped_when_synced = read_text(installation.executable()) == "program v2";
    return ::fsync(fd);
  });
  ASSERT_TRUE(swapped.ok()) << swapped.error();

  // The new copy, file by file and folder by folder, while it was still
  // beside the installation; each folder after what it holds.
  const std::vector<std::string> before(synced.begin(), synced.end() - 2);
  // Position of a path among the syncs before the swap. A missing path gives before.size(), which
  // fails the EXPECT_LT in the loop below.
  const auto at = [&](const fs::path& relative) {
    // Joining an empty path would add a trailing slash, and the copy's own folder would not be
    // found.
    const fs::path path = relative.empty() ? fresh : fresh / relative;
    return std::find(before.begin(), before.end(), path.string()) - before.begin();
  };
  for (const fs::path relative : {"zelvik-deziv", "whisper-bin/whisper-server",
                                  "share/icons/app.png", "whisper-bin", "share/icons", "share",
                                  ""}) {
    EXPECT_LT(at(relative), static_cast<long>(before.size())) << relative;
  }
  EXPECT_LT(at("share/icons/app.png"), at("share/icons"));
  EXPECT_LT(at("share"), at(""));
  // Three files and four folders, counting the copy's own; a sync through icon.png would make
  // eight.
  EXPECT_EQ(before.size(), 7u) << "the link is no file of its own";
  // Then the two folders that hold the exchanged copies.
  EXPECT_EQ(std::vector<std::string>(synced.end() - 2, synced.end()),
            (std::vector<std::string>{root.path().string(), fresh.parent_path().string()}));
  EXPECT_TRUE(swapped_when_synced);
}

TEST(Installation, ACopyThatCannotBeWrittenToTheDiskIsNeverSwappedIn) {
  TempDir root;
  const Installation installation{root.path() / "zelvik-deziv"};
  make_installation(installation.dir, "program v1");
  const fs::path fresh = root.path() / "staged";
  make_installation(fresh, "program v2");
  // Fails at the first call. The message ends with the system's text for errno, so errno has to be
  // set before returning.
  auto refused = swap_into_place(fresh, installation, [](int) {
    errno = EIO;
    return -1;
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("couldn't write " + fresh.string()))
      << refused.error();
  EXPECT_TRUE(refused.error().ends_with(" to the disk: Input/output error")) << refused.error();
  EXPECT_EQ(read_text(installation.executable()), "program v1");
}

}  // namespace
}  // namespace deziv
