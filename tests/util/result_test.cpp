/*
 * Checks that an error keeps its errno while text is added in front of it, and that an Fd has one
 * owner at a time. The descriptor tests ask the system whether the number is still open instead of
 * relying on what Fd reports.
 */
#include "util/result.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/fd.hpp"

namespace panelora {
namespace {

// Stands for the lowest layer, where a system call failed.
Result<int> fails_with(int code) { return Error::from_errno("/some/file", code); }

// The cause travels with the error, whatever text is put in front of it on the way up.
TEST(Errors, CarryTheirErrnoThroughEveryLayer) {
  const struct {
    int code;
    std::string_view context;
    std::string message;
  } cases[] = {
      {ENOENT, "/proc/1/fd", std::string("/proc/1/fd: ") + std::strerror(ENOENT)},
      {EACCES, "", std::strerror(EACCES)},
  };
  for (const auto& c : cases) {
    const Error error = Error::from_errno(c.context, c.code);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.code, c.code);
  }

  const Result<int> failed = fails_with(ENOENT);
  ASSERT_FALSE(failed);
  // Turning a Result<int> failure into a Result<void> goes through the Error itself, which keeps
  // the code and puts the new text first.
  const Result<void> passed_on = failed.error_value().prefixed("Failed to read");
  EXPECT_EQ(passed_on.error_code(), ENOENT);
  EXPECT_EQ(passed_on.error(), std::string("Failed to read: /some/file: ") + std::strerror(ENOENT));

  // An error that no system call gave has no code.
  const Result<void> plain = Error{"malformed netlink message"};
  EXPECT_EQ(plain.error_code(), 0);
}

// F_GETFD changes nothing and fails on a closed descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesExactlyOnceWhicheverOwnerHoldsIt) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    Fd first(raw);
    Fd second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from owner must be empty
    EXPECT_EQ(second.get(), raw);
    Fd third;
    // Ownership has passed through construction and assignment; neither may close the descriptor.
    third = std::move(second);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  Fd kept(raw);
  // After release() the descriptor stays open, and closing it falls to whoever took the number.
  const int given_up = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(is_open(given_up));
  Fd closing(given_up);
  EXPECT_TRUE(closing.close());
  EXPECT_FALSE(is_open(given_up));
  EXPECT_TRUE(closing.close()) << "closing an empty owner is not an error";
}

}  // namespace
}  // namespace panelora
