// Who holds the client end of a loopback connection, from the system's TCP
// table. Wine names no owner (every row reads 0), so the rows are a table here.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/loopback_peer.h"

namespace marsolin::platform {
namespace {

constexpr std::uint32_t k_loopback = 0x0100007f;
constexpr std::uint32_t k_other_address = 0x0200a8c0;  // 192.168.0.2, as the table holds it

TEST(LoopbackPeer, TheClientsRowNamesTheSenderAndNothingElseDoes) {
  // The bridge listens on 38917; a client connected from 50000.
  const TcpConnection server_end{k_loopback, 38917, k_loopback, 50000, 100};
  const TcpConnection client_end{k_loopback, 50000, k_loopback, 38917, 4242};
  struct Case {
    const char* what;
    std::vector<TcpConnection> table;
    std::optional<std::uint32_t> sender;
  } cases[] = {
      {"the client's row", {server_end, client_end}, 4242},
      {"only the server's own end", {server_end}, std::nullopt},
      {"no row at all", {}, std::nullopt},
      {"the system names no owner (Wine)", {server_end, {k_loopback, 50000, k_loopback, 38917, 0}}, std::nullopt},
      {"the same ports to another server", {{k_loopback, 50000, k_loopback, 38918, 7}}, std::nullopt},
      {"the same ports on another address", {{k_other_address, 50000, k_loopback, 38917, 7}}, std::nullopt},
      {"another client of the same server", {{k_loopback, 50001, k_loopback, 38917, 7}, client_end}, 4242},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback_client_in(c.table, 50000, 38917), c.sender) << c.what;
}

}  // namespace
}  // namespace marsolin::platform
