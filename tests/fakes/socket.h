// Socket helpers the loopback fakes share.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <string_view>

namespace qx::fakes {

// Writes all of data to the socket, going on after interrupted writes; false
// when the peer is gone.
inline bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace qx::fakes
