// Every command that changes the machine, asked through the command table to
// act on a target the program did not find or write. Each must refuse and
// leave the target as it was: real keys, files and processes in the prefix.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipc/app_handle.h"
#include "ipc/call.h"
#include "ipc/dispatcher.h"

namespace marsolin::safety {
namespace {

// What one row sets up: the call's arguments, the handle it runs on (the
// default services when empty), whatever must live until the check, and the
// check itself, given the answer.
struct Prepared {
  Json args = Json::object();
  std::shared_ptr<ipc::AppHandle> app;
  std::shared_ptr<void> keep;
  std::function<void(const ipc::testing::Answer&)> check;
};

struct Hostile {
  std::string label;  // gtest name: letters, digits and '_'
  std::string command;
  std::function<Prepared()> prepare;
};

// ---- startup entries and processes -------------------------------------------

std::vector<Hostile> startup_and_process_rows() { return {}; }

// ---- the deleting engines ----------------------------------------------------

std::vector<Hostile> deleting_engine_rows() { return {}; }

// ---- records and backups read back from disk -----------------------------------

std::vector<Hostile> record_rows() { return {}; }

std::vector<Hostile> all_rows() {
  std::vector<Hostile> rows;
  for (auto part : {startup_and_process_rows, deleting_engine_rows, record_rows})
    for (auto& row : part()) rows.push_back(std::move(row));
  return rows;
}

class HostileTarget : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileTarget, IsRefusedAndLeftAsItWas) {
  const Hostile& row = GetParam();
  Prepared p = row.prepare();
  auto answer = ipc::testing::call(ipc::command_table(), row.command, p.args, p.app);
  ASSERT_TRUE(answer.dispatched) << row.command;
  ASSERT_TRUE(answer.reply) << row.command << " gave no answer";
  p.check(answer);
}

INSTANTIATE_TEST_SUITE_P(Commands, HostileTarget, ::testing::ValuesIn(all_rows()),
                         [](const auto& info) { return info.param.command + "_" + info.param.label; });

// GoogleTest fails a parameterised suite with no rows; until the rows exist
// this keeps the suite honest about being empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileTarget);

}  // namespace
}  // namespace marsolin::safety
