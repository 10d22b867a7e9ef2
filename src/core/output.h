// The program's standard output, written so that a lost write is never taken
// for a report that arrived. IO writes through an std::ostream; the entry
// point gives it one over FdOutput, which remembers why the first write
// failed (a full disk, a closed file, a reader that went away). The exit path
// asks finishOutput whether everything went out.
#pragma once

#include <atomic>
#include <functional>
#include <ostream>
#include <streambuf>

#include "core/result.h"

namespace qx {

// An unbuffered stream buffer over a file descriptor: each write goes out
// whole (partial writes and EINTR are retried) or fails, and the first
// failure's errno is kept. After a failure nothing more is written.
class FdOutput : public std::streambuf {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}

  // The errno of the first failed write; 0 while every write went through.
  int error() const { return error_.load(); }

  // Runs once, on the write that finds the reader gone (EPIPE, which a
  // write sees only while SIGPIPE is ignored). The entry point ends the
  // process there, as SIGPIPE ends a pipe writer.
  void setReaderGoneHandler(std::function<void()> handler) { readerGone_ = std::move(handler); }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  int fd_;
  std::atomic<int> error_{0};
  std::function<void()> readerGone_;
};

// Flushes out and gives the first error any write to it met: "unable to
// write output: " and the system's reason when out writes through an
// FdOutput, "unable to write output" for any other stream that failed.
Result<void> finishOutput(std::ostream& out);

// Whether a write to out failed because its reader went away (only an
// FdOutput knows).
bool outputReaderGone(std::ostream& out);

}  // namespace qx
