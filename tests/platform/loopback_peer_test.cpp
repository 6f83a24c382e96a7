// Who holds the client end of a loopback connection, from the system's TCP
// table. Wine names no owner (every row reads 0), so the rows are a table here.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/loopback_peer.h"

namespace marsolin::platform {
namespace {

constexpr std::uint32_t k_loopback = 0x0100007f;       // 127.0.0.1, as the table holds it
constexpr std::uint32_t k_loopback_2 = 0x0200007f;     // 127.0.0.2
constexpr std::uint32_t k_other_address = 0x0200a8c0;  // 192.168.0.2

TEST(LoopbackPeer, TheClientsRowNamesTheSenderAndNothingElseDoes) {
  // The bridge listens on 38917; a client connected from 50000.
  const TcpConnection server_end{k_loopback, 38917, k_loopback, 50000, 100};
  const TcpConnection client_end{k_loopback, 50000, k_loopback, 38917, 4242};
  const TcpConnection other_loopback_end{k_loopback_2, 50000, k_loopback, 38917, 666};
  struct Case {
    const char* what;
    std::uint32_t client;
    std::vector<TcpConnection> table;
    bool listed;
    std::optional<std::uint32_t> sender;
  } cases[] = {
      {"the client's row", k_loopback, {server_end, client_end}, true, 4242},
      {"only the server's own end", k_loopback, {server_end}, false, std::nullopt},
      {"no row at all", k_loopback, {}, false, std::nullopt},
      {"the system names no owner (Wine)",
       k_loopback,
       {server_end, {k_loopback, 50000, k_loopback, 38917, 0}},
       true,
       std::nullopt},
      {"the same ports to another server",
       k_loopback,
       {{k_loopback, 50000, k_loopback, 38918, 7}},
       false,
       std::nullopt},
      {"the same ports on another address",
       k_loopback,
       {{k_other_address, 50000, k_loopback, 38917, 7}},
       false,
       std::nullopt},
      {"another client of the same server",
       k_loopback,
       {{k_loopback, 50001, k_loopback, 38917, 7}, client_end},
       true,
       4242},
      // Any 127.x.y.z reaches a server on 127.0.0.1: the client's own address picks its row.
      {"a client on 127.0.0.2", k_loopback_2, {server_end, client_end, other_loopback_end}, true, 666},
      {"the same port on 127.0.0.1 is not the client on 127.0.0.2",
       k_loopback,
       {other_loopback_end},
       false,
       std::nullopt},
      {"a client address that is not loopback",
       k_other_address,
       {{k_other_address, 50000, k_loopback, 38917, 7}},
       false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto end = loopback_client_in(c.table, c.client, 50000, 38917);
    EXPECT_TRUE(end.table_read) << c.what;
    EXPECT_EQ(end.listed, c.listed) << c.what;
    EXPECT_EQ(end.owner, c.sender) << c.what;
  }
}

TEST(LoopbackPeer, OnlyALoopbackAddressWrittenPlainlyIsRead) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"127.0.0.1", k_loopback},
      {"127.0.0.2", k_loopback_2},
      {"127.255.255.254", 0xfeffff7f},
      {"192.168.0.2", std::nullopt},
      {"128.0.0.1", std::nullopt},
      {"127.0.0", std::nullopt},
      {"127.0.0.1.1", std::nullopt},
      {"127.0.0.256", std::nullopt},
      {"127.0.0.0001", std::nullopt},
      {"127..0.1", std::nullopt},
      {" 127.0.0.1", std::nullopt},
      {"::1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(loopback_address(text), address) << text;
}

}  // namespace
}  // namespace marsolin::platform
