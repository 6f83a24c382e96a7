// The one recycle of the program: the bin is asked first, and what it cannot
// take is never handed to the shell, which would delete it for good.
#include "platform/recycle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/files.h"
#include "platform/walk.h"
#include "support/fixture.h"

namespace marsolin::platform {
namespace {

using testing::FixtureDir;
using testing::read_text;
using testing::write_text;

class AnsweringGate final : public RecycleBinGate {
 public:
  explicit AnsweringGate(bool answer) : answer_(answer) {}
  std::vector<std::wstring> asked;
  bool takes(const std::wstring& path) override {
    asked.push_back(path);
    return answer_;
  }

 private:
  bool answer_;
};

// The trash entries Wine makes for `name`, removed when the test ends.
struct TrashEntries {
  std::filesystem::path files, info;
  explicit TrashEntries(const std::wstring& name) {
    auto trash = testing::wine_trash();
    if (!trash) return;
    files = *trash / L"files" / name;
    info = *trash / L"info" / (name + L".trashinfo");
  }
  ~TrashEntries() {
    if (!files.empty()) (void)remove_tree(files);
    if (!info.empty()) (void)delete_file(info);
  }
};

TEST(Recycle, AnItemTheBinCannotTakeIsNotDeleted) {
  FixtureDir d{"recycle-gate"};
  const std::wstring name = L"item-" + std::to_wstring(::GetCurrentProcessId());
  const std::filesystem::path item = d / name;
  write_text(item / "inner" / "kept.txt", "kept");
  TrashEntries entries(name);

  AnsweringGate full(false);
  RecycleOutcome refused = make_shell_recycler(full)->recycle(item.native());
  EXPECT_EQ(refused.verdict, RecycleVerdict::bin_cannot_take);
  ASSERT_EQ(full.asked, std::vector<std::wstring>{item.native()});
  EXPECT_EQ(read_text(item / "inner" / "kept.txt"), "kept");
  EXPECT_FALSE(path_exists(entries.files));

  // The drive's own bin takes it, and it is in the bin, whole.
  RecycleOutcome taken = real_recycler().recycle(item.native());
  EXPECT_EQ(taken.verdict, RecycleVerdict::recycled) << taken.code;
  EXPECT_FALSE(path_exists(item));
  ASSERT_FALSE(entries.files.empty()) << "no XDG_DATA_HOME: the recycle bin cannot be found";
  EXPECT_EQ(read_text(entries.files / "inner" / "kept.txt"), "kept");
}

}  // namespace
}  // namespace marsolin::platform
