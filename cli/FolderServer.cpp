/*
 * Serves one folder's files over HTTP on the loopback address, at a port the system picks. The
 * constructor opens the listener and starts an acceptor thread, which gives each connection a
 * thread of its own; that thread reads one request, maps its target to a file through FileOf,
 * sends the answer and ends. Finished connections stay in connections_ until the acceptor joins
 * them on a later arrival or the destructor does. A pipe wakes the acceptor when the server is to
 * stop.
 */
#include "cli/FolderServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "viewers/ScriptText.h"

namespace pyratile::cli {

namespace {

// A request's line and headers; a browser's are a fraction of it.
constexpr std::size_t kLargestRequest = 16 * 1024;
// A connection that sends nothing (a browser's guess at the next request) does not hold its thread long.
constexpr int kIdleSeconds = 10;

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// The match is case-sensitive, so "a.JPG" goes out as application/octet-stream.
std::string_view ContentType(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".xml", "application/xml"},
      {".dzi", "application/xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".tif", "image/tiff"},
      {".wasm", "application/wasm"},
  };
  for (const auto& [extension, type] : kTypes)
    if (path.ends_with(extension)) return type;
  return "application/octet-stream";
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL makes
    // a connection closed by the browser an error here; otherwise SIGPIPE would by default end the
    // whole program.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// extra must hold whole header lines, each ending in CRLF, as it is inserted unchanged.
// "Connection: close" matches Answer, which handles one request per connection.
std::string Head(std::string_view status, std::string_view type, uint64_t length, std::string_view extra = {}) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n" + std::string(extra) +
         "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
}

// Without a body the head still gives the length the body would have had, as HTTP allows for an
// answer to HEAD.
void Refuse(int socket, std::string_view status, bool withBody, std::string_view extra = {}) {
  const std::string body = std::string(status) + "\n";
  SendAll(socket, Head(status, "text/plain; charset=utf-8", body.size(), extra) + (withBody ? body : ""));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The header's value, its name matched without regard to case; empty when absent.
std::string HeaderValue(std::string_view head, std::string_view name) {
  // The search starts at the first line break, which skips the request line. The first header of
  // that name wins.
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    if (line.size() <= name.size() || line[name.size()] != ':') continue;
    if (!std::equal(name.begin(), name.end(), line.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(b); }))
      continue;
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return std::string(value);
  }
  return {};
}

}  // namespace

FolderServer::FolderServer(const std::string& folder) {
  std::error_code error;
  // The root is stored with its links resolved, because FileOf compares it as text with paths
  // resolved the same way.
  const std::filesystem::path root = std::filesystem::canonical(folder, error);
  if (error || !std::filesystem::is_directory(root, error))
    throw std::runtime_error("Cannot serve " + folder + ": " + (error ? error.message() : "not a folder"));
  root_ = root.string();

  listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_.IsOpen()) throw SystemError("Cannot open a socket to serve " + root_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the system picks a free port
  socklen_t length = sizeof address;
  if (::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.Get(), 32) != 0 ||
      ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw SystemError("Cannot listen on 127.0.0.1 to serve " + root_);
  // Port 0 was only a request for a free one; getsockname has put the real number into address.
  port_ = ntohs(address.sin_port);
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw SystemError("Cannot serve " + root_);
  wake_[0] = UniqueFd(pipe[0]);
  wake_[1] = UniqueFd(pipe[1]);
  // Started last: the thread uses the listener and the pipe as soon as it runs.
  acceptor_ = std::thread([this] { Accept(); });
}

// The order matters. The acceptor is joined first, so that nothing else adds or removes
// connections during the loops below. Every socket is then shut down before the first join, so the
// threads wind down together and not one after another.
FolderServer::~FolderServer() {
  const char stop = 0;
  while (::write(wake_[1].Get(), &stop, 1) < 0 && errno == EINTR) {
  }
  acceptor_.join();
  // The connections still open end at once: their threads' reads and writes return.
  for (Connection& connection : connections_) ::shutdown(connection.Socket.Get(), SHUT_RDWR);
  for (Connection& connection : connections_) connection.Thread.join();
}

std::string FolderServer::Url(const std::string& relative) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + UrlPath(relative);
}

void FolderServer::Accept() {
  for (;;) {
    pollfd waits[2] = {{listener_.Get(), POLLIN, 0}, {wake_[0].Get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so a stop wins over a connection that is waiting at the same
    // moment. The byte is never read, as the loop ends here.
    if (waits[1].revents != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    UniqueFd socket(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket.IsOpen()) continue;
    const timeval idle{kIdleSeconds, 0};
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Joins the finished threads before the count below, so that they do not use up places. Done
    // is the last thing a thread sets, so the join hardly waits; erasing the entry then closes its
    // socket.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->Done) {
        it->Thread.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    if (connections_.size() >= kMostConnections) {
      Refuse(socket.Get(), "503 Service Unavailable", true, "Retry-After: 1\r\n");
      // A request already in, left unread, would turn the close into a reset that may lose the answer.
      ::shutdown(socket.Get(), SHUT_WR);
      char unread[4096];
      // MSG_DONTWAIT takes only what has already arrived: this is the acceptor's own thread, and
      // waiting here would hold up every new connection.
      while (::recv(socket.Get(), unread, sizeof unread, MSG_DONTWAIT) > 0) {
      }
      continue;
    }
    // The thread keeps a reference to this entry, so connections_ must be a container whose
    // elements stay in place while others are added or erased.
    Connection& connection = connections_.emplace_back();
    connection.Socket = std::move(socket);
    try {
      connection.Thread = std::thread([this, &connection] {
        Answer(connection);
        // The answer ends here for the browser; the socket closes once the thread is joined.
        ::shutdown(connection.Socket.Get(), SHUT_WR);
        // Must stay last: once it is set, the acceptor may join this thread and erase the entry it
        // refers to.
        connection.Done = true;
      });
    } catch (const std::system_error&) {
      // No thread to be had: this connection goes unanswered, and the server stays.
      connections_.pop_back();
    }
  }
}

void FolderServer::Answer(Connection& connection) const {
  const int socket = connection.Socket.Get();
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so the request can grow to at most 16384 + 4096 = 20480 bytes. One
    // whose headers end within the last read is still answered.
    if (request.size() > kLargestRequest) return Refuse(socket, "431 Request Header Fields Too Large", true);
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // The browser closed the connection, or sent nothing until the timeout: there is no request to
    // answer.
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // Both views point into request, which must not change from here on. Whatever follows the blank
  // line is ignored.
  const std::string_view head(request.data(), request.find("\r\n\r\n") + 2);
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const std::size_t space = line.find(' ');
  const std::size_t secondSpace = line.find(' ', space + 1);
  if (space == std::string_view::npos || secondSpace == std::string_view::npos)
    return Refuse(socket, "400 Bad Request", true);
  const std::string_view method = line.substr(0, space);
  // For "GET /a.jpg HTTP/1.1" the spaces are at 3 and 10, so the target is the 10 - 3 - 1 = 6
  // characters "/a.jpg".
  const std::string target(line.substr(space + 1, secondSpace - space - 1));
  const bool withBody = method != "HEAD";
  if (method != "GET" && method != "HEAD")
    return Refuse(socket, "405 Method Not Allowed", true, "Allow: GET, HEAD\r\n");
  // Another name for this computer's address is another site's page reaching in (DNS rebinding).
  const std::string host = HeaderValue(head, "Host");
  const std::string port = std::to_string(port_);
  if (host != std::string("127.0.0.1:").append(port) && host != std::string("localhost:").append(port))
    return Refuse(socket, "403 Forbidden", withBody);

  const std::string path = FileOf(target);
  if (path.empty()) return Refuse(socket, "404 Not Found", withBody);
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status {};
  // Type and size are taken from the open descriptor, so they belong to the very file that is
  // sent, even if its name is given to another one meanwhile.
  if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
    return Refuse(socket, "404 Not Found", withBody);
  const auto size = static_cast<uint64_t>(status.st_size);
  if (!SendAll(socket, Head("200 OK", ContentType(path), size)) || !withBody) return;
  off_t offset = 0;
  while (static_cast<uint64_t>(offset) < size) {
    const ssize_t sent = ::sendfile(socket, file.Get(), &offset, size - static_cast<uint64_t>(offset));
    if (sent < 0 && errno == EINTR) continue;
    // Also reached when the file has shrunk since its size was taken: sendfile then returns 0, and
    // without this the loop would never end.
    if (sent <= 0) return;
  }
}

// Gives the full path of the file a target names, or empty for a target it turns down. Decoding
// comes before the split into names, so an encoded slash or dot is judged like a plain one:
// "/a%20b/1.jpg?x=1" becomes "a b/1.jpg" under the root. It is done once only, so "%252e" ends as
// "%2e".
std::string FolderServer::FileOf(const std::string& target) const {
  const std::string path = target.substr(0, target.find_first_of("?#"));
  if (path.empty() || path.front() != '/') return {};
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      decoded += path[i];
      continue;
    }
    // Two characters must follow the percent sign. A missing or non-hexadecimal digit leaves low
    // at -1 and turns the whole target down.
    const int high = i + 2 < path.size() ? HexDigit(path[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(path[i + 2]) : -1;
    if (low < 0) return {};
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Every name must be a plain one: no "..", no hidden file (the run's own records among them), no NUL.
  std::filesystem::path relative;
  // The bound includes size(), so a final slash yields an empty name and is turned down: neither
  // "/" nor "/a/" leads to an index page.
  for (std::size_t start = 1; start <= decoded.size();) {
    const std::size_t end = std::min(decoded.find('/', start), decoded.size());
    const std::string name = decoded.substr(start, end - start);
    if (name.empty() || name.front() == '.' || name.find('\0') != std::string::npos) return {};
    relative /= name;
    start = end + 1;
  }
  if (relative.empty()) return {};
  std::error_code error;
  const std::string file = std::filesystem::canonical(std::filesystem::path(root_) / relative, error).string();
  // A link may lead anywhere: what it resolves to must still lie in the folder.
  if (error || !file.starts_with(root_ + "/")) return {};
  return file;
}

}  // namespace pyratile::cli
