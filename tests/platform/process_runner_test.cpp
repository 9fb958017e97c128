#include <gtest/gtest.h>

#include "platform/glib/process_runner.hpp"

namespace panelora::platform {
namespace {

TEST(GlibProcessRunner, CollectsStandardOutputOnly) {
  GlibProcessRunner runner;
  // Arguments are passed as they are: no shell sees the ";" or the "$".
  auto out = runner.run({"printf", "%s,%s", "a;b", "$HOME"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value(), "a;b,$HOME");

  auto ignored_stderr = runner.run({"ls", "/no/such/folder/at/all"});
  ASSERT_TRUE(ignored_stderr.ok());
  EXPECT_EQ(ignored_stderr.value(), "");
}

TEST(GlibProcessRunner, ReportsAMissingProgram) {
  GlibProcessRunner runner;
  auto out = runner.run({"panelora-no-such-program-here"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "program not found");
}

}  // namespace
}  // namespace panelora::platform
