#pragma once
// The size past which no file of this process grows while it lives: a write that crosses it is cut
// short and then fails with EFBIG, as one on a full disk fails with ENOSPC, on any device and with no
// disk to fill.

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <stdexcept>

namespace pyratile::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &before_) != 0) throw std::runtime_error("no file size limit to read");
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    // Without this the signal, not the failed write, would end the process.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("no file size limit to set");
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

}  // namespace pyratile::testing
