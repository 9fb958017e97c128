#include "platform/gtk/process_runner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace panelora::platform {
namespace {

TEST(GlibProcessRunner, CollectsTheWholeStandardOutputOnly) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string out;
  } cases[] = {
      // Arguments are passed as they are: no shell sees the ";" or the "$".
      {"arguments", {"printf", "%s,%s", "a;b", "$HOME"}, "a;b,$HOME"},
      {"standard error", {"ls", "/no/such/folder/at/all"}, ""},
      // printf turns \000 into a NUL byte; what follows it is output too.
      {"NUL bytes",
       {"printf", "head\\000er\\nrow,1\\000\\nrow,2\\n"},
       "head\0er\nrow,1\0\nrow,2\n"s},
      {"a failing program's output", {"sh", "-c", "printf out; exit 3"}, "out"},
  };
  GlibProcessRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = runner.run(c.argv);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value(), c.out);
  }
}

TEST(GlibProcessRunner, ReportsAMissingProgram) {
  GlibProcessRunner runner;
  auto out = runner.run({"panelora-no-such-program-here"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "program not found");
}

}  // namespace
}  // namespace panelora::platform
