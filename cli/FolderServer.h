#pragma once
// An output folder served over HTTP to this computer alone, for the pages that browsers show only when
// served (the sphere pages: WebGL takes no picture from a page opened from the disk). It listens on
// 127.0.0.1 at a port the system picks, answers GET and HEAD for the folder's regular files and nothing
// else: no listing of a folder, no path that leaves it (by "..", by a link, or in another host's name),
// and it stops when it goes, with the program at the latest.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "files/UniqueFd.h"

namespace pyratile::cli {

class FolderServer {
 public:
  // Connections answered at once, each on a thread of its own; one past them is told to come back, so
  // that a flood of connections that send nothing holds no more threads than these.
  static constexpr std::size_t kMostConnections = 64;

  // Serves folder (an existing one, with or without a trailing separator). Throws std::runtime_error
  // when it cannot be served.
  explicit FolderServer(const std::string& folder);
  ~FolderServer();
  FolderServer(const FolderServer&) = delete;
  FolderServer& operator=(const FolderServer&) = delete;

  // The folder served, as the system resolves it, without a trailing separator.
  const std::string& Folder() const { return root_; }
  uint16_t Port() const { return port_; }
  // The address of the file at that path inside the folder ('/' between names).
  std::string Url(const std::string& relative) const;

 private:
  struct Connection {
    UniqueFd Socket;
    std::thread Thread;
    std::atomic<bool> Done{false};
  };

  void Accept();
  void Answer(Connection& connection) const;
  // The file a request's path names inside the folder; empty when there is none to serve.
  std::string FileOf(const std::string& target) const;

  std::string root_;
  uint16_t port_ = 0;
  UniqueFd listener_;
  UniqueFd wake_[2];  // a pipe: written to when the server stops
  std::mutex mutex_;
  std::list<Connection> connections_;  // each answered on a thread of its own
  std::thread acceptor_;
};

}  // namespace pyratile::cli
