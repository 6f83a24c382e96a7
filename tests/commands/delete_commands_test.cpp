// The nine commands of safe deletion, called through the dispatcher as the
// page calls them.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>

#include "ipc/app_handle.h"
#include "../cleaner/scratch.h"
#include "cleaner/cleaner_services.h"
#include "ipc/dispatcher.h"
#include "recording_app.h"
#include "scanner/junk/deep_junk_services.h"

namespace marsolin::commands {
namespace {

using testing::on_disk;
using testing::Scratch;
using testing::utf8;

ipc::Reply call(const std::string& name, Json args, std::shared_ptr<ipc::AppHandle> app = nullptr) {
  auto promise = std::make_shared<std::promise<ipc::Reply>>();
  auto future = promise->get_future();
  ipc::Invocation inv{name, std::move(args), std::move(app),
                      [promise](ipc::Reply r) { promise->set_value(std::move(r)); }};
  EXPECT_TRUE(ipc::command_dispatcher(std::move(inv))) << name;
  if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return ipc::Reply::reject("<no answer>");
  return future.get();
}

TEST(DeleteCommands, DeleteFilesAnswersTheBatchRecord) {
  Scratch s(L"cmd");
  auto f = s.file(L"big.iso", "12345");
  auto r = call("delete_files", {{"request", {{"paths", {utf8(f), utf8(s.dir() / L"none")}}}}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["success_count"], 1);
  EXPECT_EQ(r.value["freed_size"], 5);
  EXPECT_EQ(r.value["failed_files"][0]["reason"], "文件不存在");
  EXPECT_FALSE(on_disk(f));
}

TEST(DeleteCommands, ProgressOfA1200PathBatchInOrder) {
  Scratch s(L"cmd");
  Json paths = Json::array();
  for (int i = 0; i < 1200; ++i) paths.push_back(utf8(s.dir() / (L"gone-" + std::to_wstring(i) + L".tmp")));
  // The junk screen deletes only inside its categories' roots: the scratch folder is one here.
  ipc::Services services;
  services.cleaner.deep_junk =
      scanner::junk::make_deep_junk_services(std::vector<scanner::junk::QuickJunkRoot>{{utf8(s.dir()), {"*"}}});
  auto app = std::make_shared<testing::RecordingApp>(std::move(services));
  auto r = call("enhanced_delete_files", {{"paths", paths}}, app);
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["failed_count"], 1200);
  EXPECT_EQ(r.value["summary_message"], "没有文件被清理");

  auto events = app->events();
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(events[0].second["phase"], "preparing");
  EXPECT_EQ(events[0].second["total_count"], 1200);
  EXPECT_EQ(events[1].second["phase"], "cleaning");
  EXPECT_EQ(events[1].second["processed_count"], 0);
  std::vector<std::uint64_t> processed;
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "junk-clean:delete-progress");
    processed.push_back(events[i].second["processed_count"]);
  }
  EXPECT_TRUE(std::is_sorted(processed.begin(), processed.end()));
  for (std::uint64_t must : {1u, 501u, 1001u, 1200u}) {
    EXPECT_NE(std::find(processed.begin(), processed.end(), must), processed.end()) << must;
  }
  EXPECT_EQ(processed.back(), 1200u);
  EXPECT_EQ(events.back().second["failed_count"], 1200);
}

class FakeDeepJunk final : public cleaner::DeepJunkServices {
 public:
  Result<std::vector<std::string>> collect_deep_junk_session_files(const std::string& scan_id,
                                                                   const std::vector<std::string>&,
                                                                   const std::vector<std::string>&) override {
    if (scan_id != "live") return err("深度扫描结果已过期，请重新扫描");
    return session;
  }
  std::uint8_t classify_deep_junk_path(std::string_view path) override {
    return path.find(".tmp") != std::string_view::npos ? 3 : cleaner::k_no_deep_junk_rule;
  }
  bool is_current_user_recycle_item(std::string_view path) override {
    return path.find("$R") != std::string_view::npos;
  }
  std::function<bool(std::string_view)> quick_junk_rule() override {
    return [](std::string_view path) { return path.find(".tmp") != std::string_view::npos; };
  }
  std::vector<std::string> session;
};

class DeepJunkCommand : public ::testing::Test {
 protected:
  std::shared_ptr<testing::RecordingApp> app() {
    ipc::Services services;
    services.cleaner.deep_junk = junk_;
    return std::make_shared<testing::RecordingApp>(std::move(services));
  }
  std::shared_ptr<FakeDeepJunk> junk_ = std::make_shared<FakeDeepJunk>();
  Scratch s_{L"deep"};
};

TEST_F(DeepJunkCommand, OnePathWithoutARuleRefusesTheWholeRequest) {
  auto ok_file = s_.file(L"a.tmp");
  auto doc = s_.file(L"report.docx");
  auto recorder = app();
  auto r = call("delete_deep_junk_files", {{"paths", {utf8(ok_file), utf8(doc)}}}, recorder);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value, "深度清理安全校验失败，拒绝删除路径: " + utf8(doc));
  EXPECT_TRUE(on_disk(ok_file));
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(DeepJunkCommand, SessionFilesAreAddedCaseDuplicatesDroppedAndExpiryWarned) {
  auto a = s_.file(L"a.tmp");
  auto b = s_.file(L"b.tmp");
  junk_->session = {utf8(b)};
  std::string a_upper = utf8(a);
  for (auto& c : a_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto live = call("delete_deep_junk_files",
                   {{"paths", {utf8(a), a_upper}}, {"scanId", "live"}, {"categoryNames", {"临时文件"}}}, app());
  ASSERT_TRUE(live.ok) << live.value.dump();
  EXPECT_EQ(live.value["file_results"].size(), 2u);
  EXPECT_EQ(live.value["success_count"], 2);
  EXPECT_TRUE(live.value["warning"].is_null());

  auto c = s_.file(L"c.tmp");
  auto expired =
      call("delete_deep_junk_files", {{"paths", {utf8(c)}}, {"scanId", "old"}, {"categoryNames", {"x"}}}, app());
  ASSERT_TRUE(expired.ok);
  EXPECT_EQ(expired.value["warning"], "深度扫描结果已过期，请重新扫描");
  EXPECT_EQ(expired.value["success_count"], 1);
}

TEST_F(DeepJunkCommand, NothingToDeleteAnswersAtOnce) {
  auto recorder = app();
  auto r =
      call("delete_deep_junk_files", {{"paths", Json::array()}, {"scanId", "old"}, {"categoryNames", {"x"}}}, recorder);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["summary_message"], "");
  EXPECT_TRUE(r.value["warning"].is_null());
  EXPECT_TRUE(recorder->events().empty());
}

class ScriptedPickers final : public ipc::Pickers {
 public:
  Result<std::optional<std::string>> pick_folder(const std::string&) override { return std::optional<std::string>{}; }
  Result<std::vector<std::string>> pick_paths(bool folders, const std::string& title) override {
    asked.emplace_back(folders, title);
    return std::vector<std::string>{"C:\\a", "C:\\b"};
  }
  Result<std::optional<std::string>> save_file(const ipc::SaveFileRequest&) override {
    return std::optional<std::string>{};
  }
  std::vector<std::pair<bool, std::string>> asked;
};

class AppWithPickers final : public ipc::AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
  ipc::Pickers* pickers() override { return &pickers_; }
  ScriptedPickers pickers_;
};

TEST(DeleteCommands, ShredAndPickers) {
  auto empty = call("shred_paths", {{"paths", Json::array()}});
  ASSERT_FALSE(empty.ok);
  EXPECT_EQ(empty.value, "没有选择任何文件");

  Scratch s(L"cmd");
  auto f = s.file(L"x.bin", "secret");
  auto shred = call("shred_paths", {{"paths", {utf8(f)}}});
  ASSERT_TRUE(shred.ok);
  EXPECT_EQ(shred.value.dump(),
            Json::array({{{"path", utf8(f)}, {"success", true}, {"error", ""}, {"deferred", false}}}).dump());

  auto app = std::make_shared<AppWithPickers>();
  auto folders = call("pick_shred_targets", {{"kind", "folders"}}, app);
  auto files = call("pick_shred_targets", {{"kind", "Folders"}}, app);
  ASSERT_TRUE(folders.ok);
  EXPECT_EQ(folders.value, Json::array({"C:\\a", "C:\\b"}));
  const auto& asked = app->pickers_.asked;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].first);
  EXPECT_FALSE(asked[1].first);
  EXPECT_EQ(asked[0].second, "选择要粉碎的文件");

  // Where no shell runs there is no picker to open.
  auto none = call("pick_shred_targets", {{"kind", "files"}});
  ASSERT_FALSE(none.ok);
  EXPECT_EQ(none.value, "文件选择对话框不可用");
}

TEST(DeleteCommands, SmallQueries) {
  struct Case {
    const char* path;
    bool admin;
  };
  const Case cases[] = {{"C:\\Windows\\Temp\\x", true}, {"C:\\Program Files (x86)\\App", true},
                        {"C:\\Windows", false},         {"C:/Windows/Temp", false},
                        {"D:\\Windows\\x", false},      {"c:\\programdata\\microsoft\\windows\\wer", true}};
  for (const auto& c : cases) {
    auto r = call("check_admin_for_path", {{"path", c.path}});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, c.admin) << c.path;
  }
  EXPECT_EQ(call("get_physical_size", {{"logicalSize", 0}}).value, 0);
  auto one = call("get_physical_size", {{"logicalSize", 1}}).value.get<std::uint64_t>();
  EXPECT_GE(one, 512u);
  EXPECT_EQ(one & (one - 1), 0u);  // a whole cluster
}

TEST(DeleteCommands, LeftoverCommandsReadTheWhitelistOfTheDataDirectory) {
  Scratch data(L"data");
  // A leftover is a folder at a root's depth, as the scan lists it.
  Scratch s(L"OldApp", L"C:\\ProgramData");
  s.file(L"cache.bin");
  auto folder = s.dir();
  auto refused = call("check_leftover_safety", {{"path", utf8(folder)}});
  ASSERT_TRUE(refused.ok);
  ASSERT_TRUE(refused.value.contains("InProtectedPath")) << refused.value.dump();

  ipc::Services services;
  services.cleaner.data_dir = [&data]() -> Result<std::filesystem::path> { return data.dir(); };
  auto app = std::make_shared<testing::RecordingApp>(std::move(services));
  auto safe = call("check_leftover_safety", {{"path", utf8(folder)}}, app);
  EXPECT_EQ(safe.value, "Safe");
  auto deleted = call("delete_leftovers_permanent", {{"paths", {utf8(folder)}}}, app);
  ASSERT_TRUE(deleted.ok) << deleted.value.dump();
  EXPECT_EQ(deleted.value["success_count"], 1);
  EXPECT_FALSE(on_disk(folder));
}

}  // namespace
}  // namespace marsolin::commands
