#include "engine/thread_count.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace deziv {
namespace {

TEST(EngineThreadCount, FollowsTheProcessorsUpToEightAndFallsBackToFour) {
  struct Case {
    std::optional<unsigned> processors;
    unsigned threads;
  };
  for (const auto& [processors, threads] :
       {Case{2, 2}, Case{1, 1}, Case{8, 8}, Case{16, 8}, Case{std::nullopt, 4}, Case{0, 4}}) {
    EXPECT_EQ(engine_thread_count(processors), threads)
        << "processors: " << (processors ? std::to_string(*processors) : "unknown");
  }
}

TEST(EngineThreadCount, CountsTheProcessorsThisProgramMayUse) {
  auto processors = available_processors();
  ASSERT_TRUE(processors.has_value());
  EXPECT_GE(*processors, 1u);
}

}  // namespace
}  // namespace deziv
