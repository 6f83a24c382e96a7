// Writes every kind of file the application core keeps, through the real
// writers, and copies them into the folder named on the command line, where
// written_files_check.py reads them back with Python's own JSON reader.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/arg_records.h"
#include "data_dir/data_dir.h"
#include "data_dir/legacy_migration.h"
#include "logger/cleanup_log.h"
#include "platform/text.h"
#include "runtime/runtime.h"
#include "support/app_fixture.h"
#include "system_slim/component_store.h"

namespace fs = std::filesystem;
using namespace marsolin;

namespace {

bool copy_out(const fs::path& from, const fs::path& out, const wchar_t* name) {
  if (::CopyFileW(from.c_str(), (out / name).c_str(), FALSE)) return true;
  std::fprintf(stderr, "cannot copy %ls: %lu\n", from.c_str(), ::GetLastError());
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  fs::path out = argv[1];
  bool ok = true;
  {
    testing::AppFixture f(testing::Distribution::portable_marker, "files");
    (void)runtime::init_runtime(f.installation());
    (void)f.data().current();
    testing::write_text(f.legacy_base() / L"install_history.json", "[]");
    (void)data_dir::run_legacy_appdata_migration(f.legacy_base(), f.portable_data());
    std::vector<CleanupLogEntryInput> entries = {
        {"垃圾清理", "C:\\临时\\a \"quoted\".tmp", 4096, true, std::nullopt},
        {"大文件清理", "D:\\tab\there", 0, false, "拒绝访问。\n(os error 5)"},
    };
    auto recorded = logger::record_cleanup_action(f.data().current(), entries, 10);
    const std::string prefix = "日志已保存: ";
    ok = recorded && recorded->starts_with(prefix) &&
         copy_out(platform::to_wide(recorded->substr(prefix.size())), out, L"history.json");
    ok = ok && copy_out(f.exe_dir / L"Corvalde.portable.json", out, L"manifest.json");
    ok = ok && copy_out(f.exe_dir / L"config" / L"config.json", out, L"config_portable.json");
    ok = ok && copy_out(f.exe_dir / L"webview" / L".migration" / L"legacy_webview_v1.json", out, L"webview_state.json");
    ok = ok && copy_out(data_dir::migration_state_file(f.portable_data()), out, L"legacy_state.json");

    system_slim::ComponentStoreServices slim;
    slim.data_dir = [data = f.portable_data()]() -> Result<fs::path> { return data; };
    system_slim::ComponentStore store(std::move(slim));
    store.store_result({1'883'515'124, true, 2, true});
    ok = ok && copy_out(f.portable_data() / L"system_slim_winsxs.json", out, L"winsxs_cache.json");
  }
  {
    testing::AppFixture f(testing::Distribution::installed_uninstaller, "files");
    (void)f.data().current();
    ok = ok && copy_out(f.legacy_base() / L"config" / L"config.json", out, L"config_installed.json");
  }
  return ok ? 0 : 1;
}
