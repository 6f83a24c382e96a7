#pragma once
// Which process holds the other end of a loopback TCP connection, as the
// system's TCP table says. Wine fills no owner there (every row reads 0), so
// under Wine the answer is always "cannot tell".
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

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

// A loopback address (127.x.y.z) written as four decimal numbers, as the
// table holds it; none for anything else.
std::optional<std::uint32_t> loopback_address(std::string_view text);

// What the table says of the client's end of a connection.
struct ClientEnd {
  bool table_read = false;             // the system gave its table
  bool listed = false;                 // the row is there
  std::optional<std::uint32_t> owner;  // who holds it, when the system says
};

// The client's end of the connection that reached `server_port` on a
// loopback address from `client_address`:`client_port` (a loopback address,
// as the table holds it): the row with these ports and addresses.
ClientEnd loopback_client_in(std::span<const TcpConnection> table, std::uint32_t client_address, int client_port,
                             int server_port);

// The same, read from the system's table now; `client_address` as the
// connection gave it ("127.0.0.2"): anything but a loopback address is
// listed nowhere.
ClientEnd loopback_client_process(std::string_view client_address, int client_port, int server_port);

}  // namespace marsolin::platform
