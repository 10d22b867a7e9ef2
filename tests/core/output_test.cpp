#include "core/output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/io.h"

namespace qx {
namespace {

// SIGPIPE ignored while alive, so a write to a pipe without reader fails with
// EPIPE instead of ending the test program.
struct IgnoreSigpipe {
  struct sigaction old {};
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
  }
  ~IgnoreSigpipe() { sigaction(SIGPIPE, &old, nullptr); }
};

TEST(FdOutput, AFailedWriteIsTheRunsError) {
  IgnoreSigpipe ignore;
  enum class Target { Pipe, DevFull, PipeWithoutReader };
  struct Case {
    const char* name;
    Target target;
    std::string wantError;  // empty: success
    bool wantReaderGone;
  };
  const Case cases[] = {
      {"everything written", Target::Pipe, "", false},
      {"full disk", Target::DevFull, "unable to write output: No space left on device", false},
      {"reader gone", Target::PipeWithoutReader, "unable to write output: Broken pipe", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int fd = fds[1];
    if (c.target == Target::DevFull) fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (c.target == Target::PipeWithoutReader) close(fds[0]);
    ASSERT_GE(fd, 0);

    FdOutput buffer(fd);
    int handled = 0;
    buffer.setReaderGoneHandler([&] { ++handled; });
    std::ostream out(&buffer);
    std::ostringstream err;
    std::istringstream in;
    IO io(out, err, in, false);
    io.out("first line\n");
    io.out("second line\n");
    auto r = finishOutput(io.outStream());
    EXPECT_EQ(r.has_value(), c.wantError.empty());
    if (!r) EXPECT_EQ(r.error().message, c.wantError);
    EXPECT_EQ(outputReaderGone(io.outStream()), c.wantReaderGone);
    EXPECT_EQ(handled, c.wantReaderGone ? 1 : 0);  // once, however many writes follow
    EXPECT_EQ(err.str(), "");
    if (c.target == Target::Pipe) {
      char buf[64] = {};
      EXPECT_EQ(std::string(buf, static_cast<size_t>(read(fds[0], buf, sizeof buf))), "first line\nsecond line\n");
    }
    if (fd != fds[1]) close(fd);
    close(fds[1]);
    if (c.target != Target::PipeWithoutReader) close(fds[0]);
  }
}

// Any other stream that failed is an error too, without a reason to give.
TEST(FdOutput, OtherFailedStreamsFailWithoutAReason) {
  std::ostringstream out;
  EXPECT_TRUE(finishOutput(out));
  out.setstate(std::ios::badbit);
  auto r = finishOutput(out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unable to write output");
  EXPECT_FALSE(outputReaderGone(out));
}

}  // namespace
}  // namespace qx
