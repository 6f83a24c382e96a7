#include "platform/loopback_peer.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <vector>

namespace marsolin::platform {
namespace {

constexpr std::uint32_t k_loopback = 0x0100007f;  // 127.0.0.1 in network order, as the table holds it

std::uint16_t host_port(DWORD table_port) { return ::ntohs(static_cast<u_short>(table_port)); }

}  // namespace

std::optional<std::uint32_t> loopback_client_in(std::span<const TcpConnection> table, int client_port,
                                                int server_port) {
  for (const auto& row : table) {
    // The client's row: its own port here, the server's there. The server's
    // accepted end has the same ports the other way round.
    if (row.local_address != k_loopback || row.remote_address != k_loopback) continue;
    if (row.local_port != client_port || row.remote_port != server_port) continue;
    if (row.owner == 0) return std::nullopt;
    return row.owner;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> loopback_client_process(int client_port, int server_port) {
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  DWORD code = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the size asked and the read.
  for (int attempt = 0; attempt < 4 && code == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);
    code = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                 TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  }
  if (code != NO_ERROR || buffer.size() < sizeof(MIB_TCPTABLE_OWNER_PID)) return std::nullopt;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  const std::size_t fits = (buffer.size() - offsetof(MIB_TCPTABLE_OWNER_PID, table)) / sizeof(MIB_TCPROW_OWNER_PID);
  if (table->dwNumEntries > fits) return std::nullopt;
  std::vector<TcpConnection> rows;
  rows.reserve(table->dwNumEntries);
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const auto& r = table->table[i];
    rows.push_back({r.dwLocalAddr, host_port(r.dwLocalPort), r.dwRemoteAddr, host_port(r.dwRemotePort), r.dwOwningPid});
  }
  return loopback_client_in(rows, client_port, server_port);
}

}  // namespace marsolin::platform
