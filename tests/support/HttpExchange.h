#pragma once
// A plain HTTP/1.1 exchange with a server on 127.0.0.1, for the tests of what the programs serve.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "files/UniqueFd.h"

namespace pyratile::testing {

// A connection to the port on 127.0.0.1; closed when nothing listens there.
inline UniqueFd ConnectLoopback(uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return socket;
}

// The whole answer to the request's text, up to the server's closing the connection.
inline std::string HttpExchange(uint16_t port, const std::string& request) {
  const UniqueFd socket = ConnectLoopback(port);
  if (!socket.IsOpen()) return "no connection";
  ::send(socket.Get(), request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(socket.Get(), buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  return answer;
}

inline std::string HttpRequest(const std::string& method, const std::string& target, const std::string& host) {
  return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: test\r\n\r\n";
}

}  // namespace pyratile::testing
