#include "core/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qx {

std::streamsize FdOutput::xsputn(const char* s, std::streamsize n) {
  if (error_.load() != 0) return 0;
  std::streamsize done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd_, s + done, static_cast<size_t>(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const int err = w < 0 ? errno : EIO;
      int none = 0;
      if (error_.compare_exchange_strong(none, err) && err == EPIPE && readerGone_) readerGone_();
      return done;
    }
    done += w;
  }
  return done;
}

FdOutput::int_type FdOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

Result<void> finishOutput(std::ostream& out) {
  out.flush();
  if (auto* fd = dynamic_cast<FdOutput*>(out.rdbuf()); fd && fd->error() != 0)
    return fail(std::string("unable to write output: ") + std::strerror(fd->error()));
  if (!out) return fail("unable to write output");
  return {};
}

bool outputReaderGone(std::ostream& out) {
  auto* fd = dynamic_cast<FdOutput*>(out.rdbuf());
  return fd && fd->error() == EPIPE;
}

}  // namespace qx
