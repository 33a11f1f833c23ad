/*
 * Builds a demo workspace in a temporary directory, runs zolk on it and expects exit status 0 and
 * a verdata.cli file.
 */
#include <gtest/gtest.h>

#include "support/test_util.h"

namespace zolk::test {
namespace {

TEST(Smoke, DemoWorkspaceRuns) {
  TempDir dir;
  synth::MakeDemoWorkspace(dir.path());
  RunResult result = RunZolk(dir.path());
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(Exists(dir / "verdata.cli"));
}

}  // namespace
}  // namespace zolk::test
