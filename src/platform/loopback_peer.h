#pragma once
// Which process holds the other end of a loopback TCP connection, as the
// system's TCP table says. Wine fills no owner there (every row reads 0), so
// under Wine the answer is always "cannot tell".
#include <cstdint>
#include <optional>
#include <span>

namespace marsolin::platform {

// One row of the IPv4 connection table; addresses as the table holds them
// (network order), ports in host order.
struct TcpConnection {
  std::uint32_t local_address = 0;
  std::uint16_t local_port = 0;
  std::uint32_t remote_address = 0;
  std::uint16_t remote_port = 0;
  std::uint32_t owner = 0;  // 0: the system did not say
};

// The owner of the client's end of the connection that reached
// 127.0.0.1:`server_port` from 127.0.0.1:`client_port`; none when no such
// row is there or its owner is not told.
std::optional<std::uint32_t> loopback_client_in(std::span<const TcpConnection> table, int client_port, int server_port);

// The same, read from the system's table now.
std::optional<std::uint32_t> loopback_client_process(int client_port, int server_port);

}  // namespace marsolin::platform
