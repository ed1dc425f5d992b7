/*
 * Checks which engine folder choose_engine_dir picks for a program folder. A whisper-bin folder
 * with a server beside the program wins; without one, a program inside the build tree gets the
 * development folder, and one elsewhere keeps its own whisper-bin path. The fixture lays out a
 * checkout and an installation in a temporary folder, and the tests add the servers or links they
 * need.
 */
#include "engine/engine_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace deziv {
namespace {

using testing::TempDir;

class EngineDir : public ::testing::Test {
 protected:
  // A checkout with a build tree, and an installation elsewhere; paths as
  // /proc/self/exe gives them, with links resolved.
  EngineDir() : root_(std::filesystem::canonical(temp_.path())) {
    // build-package begins with the same letters as build, so comparing paths as plain text would
    // take it for part of the build tree.
    for (auto folder : {"checkout/build/tests/engine", "checkout/build-package", "home/lib"}) {
      std::filesystem::create_directories(root_ / folder);
    }
    development_ = {root_ / "checkout/build", root_ / "checkout/whisper-bin"};
  }

  static void put_server(const std::filesystem::path& program_folder) {
    std::filesystem::create_directories(program_folder / "whisper-bin");
    // An empty file will do, since the choice does not run the server.
    std::ofstream(program_folder / "whisper-bin" / "whisper-server") << "";
  }

  // Declared before root_, whose initial value is read from it.
  TempDir temp_;
  std::filesystem::path root_;
  DevelopmentEngine development_;
};

TEST_F(EngineDir, AFolderWithItsOwnServerAlwaysUsesIt) {
  for (auto folder : {"home/lib", "checkout/build"}) {
    put_server(root_ / folder);
    EXPECT_EQ(choose_engine_dir(root_ / folder, development_), root_ / folder / "whisper-bin")
        << folder;
  }
}

TEST_F(EngineDir, OnlyAProgramInsideItsBuildTreeFallsBackToTheSourceTree) {
  struct Case {
    const char* program_folder;
    bool development;
  };
  for (auto c :
       {Case{"checkout/build", true}, Case{"checkout/build/tests/engine", true},
        Case{"checkout/build-package", false}, Case{"checkout", false}, Case{"home/lib", false}}) {
    const auto folder = root_ / c.program_folder;
    const auto expected = c.development ? development_.engine_dir : folder / "whisper-bin";
    EXPECT_EQ(choose_engine_dir(folder, development_), expected) << c.program_folder;
    // An empty whisper-bin folder is no installation either.
    std::filesystem::create_directories(folder / "whisper-bin");
    EXPECT_EQ(choose_engine_dir(folder, development_), expected) << c.program_folder;
  }
}

// The program path is resolved but the development paths go through the link, so unresolved paths
// would not match.
TEST_F(EngineDir, TheBuildTreeIsRecognisedThroughALink) {
  std::filesystem::create_directory_symlink(root_ / "checkout", root_ / "linked");
  const DevelopmentEngine linked{root_ / "linked/build", root_ / "linked/whisper-bin"};
  EXPECT_EQ(choose_engine_dir(root_ / "checkout/build", linked), linked.engine_dir);
}

TEST_F(EngineDir, AnUnknownProgramFolderLeavesOnlyTheDevelopmentFolder) {
  EXPECT_EQ(choose_engine_dir(fail("couldn't locate the program"), development_),
            development_.engine_dir);
}

}  // namespace
}  // namespace deziv
