#include "platform/loopback_peer.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <vector>

namespace marsolin::platform {
namespace {

std::uint16_t host_port(DWORD table_port) { return ::ntohs(static_cast<u_short>(table_port)); }

// The table's order: the first number in the lowest byte.
bool is_loopback(std::uint32_t address) { return (address & 0xff) == 127; }

}  // namespace

std::optional<std::uint32_t> loopback_address(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::uint32_t number = 0;
    std::size_t digits = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
      number = number * 10 + static_cast<std::uint32_t>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || number > 255) return std::nullopt;
    text.remove_prefix(digits);
    address |= number << (8 * part);
  }
  if (!text.empty() || !is_loopback(address)) return std::nullopt;
  return address;
}

ClientEnd loopback_client_in(std::span<const TcpConnection> table, std::uint32_t client_address, int client_port,
                             int server_port) {
  ClientEnd end;
  end.table_read = true;
  if (!is_loopback(client_address)) return end;
  for (const auto& row : table) {
    // The client's row: its own address and port here, the server's port
    // there. The server's accepted end has the same ports the other way round.
    if (row.local_address != client_address || !is_loopback(row.remote_address)) continue;
    if (row.local_port != client_port || row.remote_port != server_port) continue;
    end.listed = true;
    if (row.owner != 0) end.owner = row.owner;
    return end;
  }
  return end;
}

ClientEnd loopback_client_process(std::string_view client_address, int client_port, int server_port) {
  auto client = loopback_address(client_address);
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  DWORD code = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the size asked and the read.
  for (int attempt = 0; attempt < 4 && code == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);
    code = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                 TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  }
  if (code != NO_ERROR || buffer.size() < sizeof(MIB_TCPTABLE_OWNER_PID)) return {};
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  const std::size_t fits = (buffer.size() - offsetof(MIB_TCPTABLE_OWNER_PID, table)) / sizeof(MIB_TCPROW_OWNER_PID);
  if (table->dwNumEntries > fits) return {};
  std::vector<TcpConnection> rows;
  rows.reserve(table->dwNumEntries);
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const auto& r = table->table[i];
    rows.push_back({r.dwLocalAddr, host_port(r.dwLocalPort), r.dwRemoteAddr, host_port(r.dwRemotePort), r.dwOwningPid});
  }
  return loopback_client_in(rows, client.value_or(0), client_port, server_port);
}

}  // namespace marsolin::platform
