#include "engine/engine_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace deziv {
namespace {

using testing::TempDir;

TEST(EngineDir, PrefersTheInstalledFolderOnlyWhenItHoldsTheServer) {
  TempDir resources;
  const std::filesystem::path development = "/src/checkout/whisper-bin";

  std::filesystem::create_directory(resources.path() / "whisper-bin");
  EXPECT_EQ(choose_engine_dir(resources.path(), development), development)
      << "an empty whisper-bin folder is not an installation";

  std::ofstream(resources.path() / "whisper-bin" / "whisper-server") << "";
  EXPECT_EQ(choose_engine_dir(resources.path(), development), resources.path() / "whisper-bin");

  EXPECT_EQ(choose_engine_dir(fail("couldn't locate the program"), development), development);
}

}  // namespace
}  // namespace deziv
