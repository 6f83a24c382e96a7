#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <functional>

#include "ipc/dispatcher.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/app_fixture.h"
#include "support/fixture.h"
#include "../ipc/call.h"

namespace marsolin::runtime {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::Distribution;
using testing::read_text;
using testing::write_text;

constexpr const char* k_manifest =
    "{\n  \"schema_version\": 1,\n  \"mode\": \"portable\",\n  \"data_layout\": \"relative\"\n}\n";

TEST(ComparisonKey, FoldsSeparatorsTrailingSlashesAndAsciiCase) {
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L"C:\\", "c:"},
      {L"C:/Data/", "c:\\data"},
      {L"D:\\Data\\\\", "d:\\data"},
      {L"\\\\Server\\Share\\", "\\\\server\\share"},
      {L"C:\\Ä数据\\X", "c:\\Ä数据\\x"},  // only ASCII letters fold
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(normalize_path_for_compare(fs::path(path)), key);
}

TEST(ParentOf, RootsAndBareNamesHaveNone) {
  EXPECT_EQ(parent_of(L"C:\\App\\bin"), fs::path(L"C:\\App"));
  EXPECT_EQ(parent_of(L"C:\\App\\"), fs::path(L"C:\\"));
  EXPECT_FALSE(parent_of(L"C:\\"));
  EXPECT_FALSE(parent_of(L"app.exe"));
}

TEST(RegisteredPath, CleaningOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"  \"C:\\App\\\"  ", "C:\\App"},
      {"\"\"C:\\App\\\\\"\"", "C:\\App"},
      {"\xE3\x80\x80"
       "C:\\App\\"
       "\xE3\x80\x80",
       "C:\\App"},  // ideographic spaces
      {" \\\\ ", ""},
  };
  for (const auto& [value, cleaned] : cases) EXPECT_EQ(clean_registered_path(value), cleaned) << value;
}

TEST(Manifest, ParsesAndRefuses) {
  struct Case {
    std::string text;
    bool parses;
    bool accepted;
  };
  const Case cases[] = {
      {k_manifest, true, true},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + std::string(k_manifest), true, true},
      {R"({"data_layout":"relative","mode":"portable","schema_version":1,"extra":[1]})", true, true},
      {R"({"schema_version":1,"mode":"Portable","data_layout":"relative"})", true, false},
      {R"({"schema_version":2,"mode":"portable","data_layout":"relative"})", true, false},
      {R"({"schema_version":1,"mode":"portable"})", false, false},
      {R"({"schema_version":-1,"mode":"portable","data_layout":"relative"})", false, false},
      {R"({"schema_version":1,"mode":"portable","data_layout":"relative"} x)", false, false},
      {R"({"schema_version":1,"mode":"portable","mode":"portable","data_layout":"relative"})", false, false},
      {"portable", false, false},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text);
    ASSERT_EQ(m.has_value(), c.parses) << c.text;
    if (m) {
      EXPECT_EQ(m->accepted(), c.accepted) << c.text;
    }
  }
  EXPECT_EQ(manifest_text(), k_manifest);
}

// ---- portable detection ----------------------------------------------------

struct Registration {
  bool machine = false;
  bool wow32 = false;
  std::wstring name;
  std::function<std::wstring(const AppFixture&)> data;
};

struct DetectionCase {
  const char* what;
  Distribution start;
  std::function<void(AppFixture&)> arrange;
  std::vector<Registration> registrations;
  bool portable;
};

std::wstring slashes_upper(const fs::path& p) {
  std::wstring s = p.native();
  for (auto& c : s) {
    if (c == L'\\') c = L'/';
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return s;
}

TEST(DetectPortableMode, Signs) {
  const DetectionCase cases[] = {
      {"no signs at all", Distribution::no_signs, {}, {}, true},
      {"manifest", Distribution::portable_manifest, {}, {}, true},
      {"marker", Distribution::portable_marker, {}, {}, true},
      {"uninstaller beside", Distribution::installed_uninstaller, {}, {}, false},
      {"manifest with capital P, nothing else",
       Distribution::no_signs,
       [](AppFixture& f) {
         write_text(f.exe_dir / L"Corvalde.portable.json",
                    R"({"schema_version":1,"mode":"Portable","data_layout":"relative"})");
       },
       {},
       true},
      {"manifest with capital P and an uninstaller",
       Distribution::installed_uninstaller,
       [](AppFixture& f) {
         write_text(f.exe_dir / L"Corvalde.portable.json",
                    R"({"schema_version":1,"mode":"Portable","data_layout":"relative"})");
       },
       {},
       false},
      {"broken manifest and a marker",
       Distribution::installed_uninstaller,
       [](AppFixture& f) {
         write_text(f.exe_dir / L"Corvalde.portable.json", "{not json");
         write_text(f.exe_dir / L"Corvalde.portable", "");
       },
       {},
       true},
      {"a folder named like the marker does not count",
       Distribution::installed_uninstaller,
       [](AppFixture& f) { ASSERT_TRUE(platform::make_dirs(f.exe_dir / L"Corvalde.portable")); },
       {},
       false},
      {"uninstaller one level up",
       Distribution::no_signs,
       [](AppFixture& f) { write_text(f.exe_dir.parent_path() / L"uninstall.exe", ""); },
       {},
       false},
      {"uninstaller beside wins over a registration elsewhere",
       Distribution::installed_uninstaller,
       {},
       {{false, false, L"InstallLocation", [](const AppFixture& f) { return (f.root() / L"elsewhere").wstring(); }}},
       false},
      {"registration of this folder, quoted, other case, forward slashes",
       Distribution::no_signs,
       {},
       {{false, false, L"InstallLocation",
         [](const AppFixture& f) { return L"  \"" + slashes_upper(f.exe_dir) + L"\\\"  "; }}},
       false},
      {"registration of the folder above",
       Distribution::no_signs,
       {},
       {{true, false, L"InstallLocation", [](const AppFixture& f) { return f.exe_dir.parent_path().wstring(); }}},
       false},
      {"registration in the 32-bit user view",
       Distribution::no_signs,
       {},
       {{false, true, L"InstallLocation", [](const AppFixture& f) { return f.exe_dir.wstring(); }}},
       false},
      {"registration in the 32-bit machine view only",
       Distribution::no_signs,
       {},
       {{true, true, L"InstallLocation", [](const AppFixture& f) { return f.exe_dir.wstring(); }}},
       false},
      {"only an uninstall string with the quoted uninstaller",
       Distribution::no_signs,
       {},
       {{false, false, L"UninstallString",
         [](const AppFixture& f) { return L"\"" + (f.exe_dir / L"uninstall.exe").wstring() + L"\""; }}},
       false},
      {"empty install location falls to the uninstall string",
       Distribution::no_signs,
       {},
       {{false, false, L"InstallLocation", [](const AppFixture&) { return std::wstring(L" \"\" "); }},
        {false, false, L"UninstallString",
         [](const AppFixture& f) { return (f.exe_dir / L"uninstall.exe").wstring(); }}},
       false},
      {"registration of another folder",
       Distribution::no_signs,
       {},
       {{false, false, L"InstallLocation", [](const AppFixture& f) { return (f.root() / L"other").wstring(); }}},
       true},
      {"the first view with a folder decides",
       Distribution::no_signs,
       {},
       {{false, false, L"InstallLocation", [](const AppFixture& f) { return (f.root() / L"other").wstring(); }},
        {true, false, L"InstallLocation", [](const AppFixture& f) { return f.exe_dir.wstring(); }}},
       true},
  };
  for (const auto& c : cases) {
    AppFixture f(c.start, "rt");
    if (c.arrange) c.arrange(f);
    for (const auto& r : c.registrations) f.register_value(r.machine, r.wow32, r.name, r.data(f));
    EXPECT_EQ(detect_portable_mode(f.installation(), f.exe), c.portable) << c.what;
    EXPECT_EQ(current_exe_is_portable(f.installation()), c.portable) << c.what;
  }
}

TEST(BaseFolder, PortableInstalledAndUnknown) {
  {
    AppFixture f(Distribution::portable_marker, "rt");
    EXPECT_EQ(app_base_dir(f.installation()), f.exe_dir);
    EXPECT_EQ(portable_webview_dir(f.installation()), f.exe_dir / L"webview");
    f.lose_local_app_data();
    EXPECT_EQ(app_base_dir(f.installation()), f.exe_dir);
  }
  {
    AppFixture f(Distribution::installed_uninstaller, "rt");
    EXPECT_EQ(app_base_dir(f.installation()), f.legacy_base());
    EXPECT_FALSE(portable_webview_dir(f.installation()));
    f.lose_local_app_data();
    EXPECT_FALSE(app_base_dir(f.installation()));
  }
  {
    AppFixture f(Distribution::portable_marker, "rt");
    f.lose_executable_path();
    EXPECT_FALSE(app_base_dir(f.installation()));
    EXPECT_FALSE(current_exe_is_portable(f.installation()));
    auto exe = current_exe_path(f.installation());
    ASSERT_FALSE(exe);
    EXPECT_TRUE(exe.error().starts_with("无法读取当前程序路径: ")) << exe.error();
  }
}

TEST(DistributionChannelCommand, AnswersThroughTheDispatcher) {
  const std::pair<Distribution, const char*> cases[] = {
      {Distribution::portable_manifest, "portable"},
      {Distribution::installed_uninstaller, "installer"},
  };
  for (const auto& [distribution, channel] : cases) {
    AppFixture f(distribution, "rt");
    auto a = ipc::testing::call(ipc::command_table(), "get_distribution_channel", Json::object(), f.app());
    ASSERT_TRUE(a.reply && a.reply->ok);
    EXPECT_EQ(a.reply->value, channel);
  }
  AppFixture f(Distribution::portable_manifest, "rt");
  f.lose_executable_path();
  auto a = ipc::testing::call(ipc::command_table(), "get_distribution_channel", Json::object(), f.app());
  ASSERT_TRUE(a.reply && a.reply->ok);
  EXPECT_EQ(a.reply->value, "installer");
}

// ---- start-up work -----------------------------------------------------------

TEST(InitRuntime, WritesTheMissingPortableFileAndNeverRewritesOne) {
  {
    AppFixture f(Distribution::portable_manifest, "rt");
    std::string manifest_before = read_text(f.exe_dir / L"Corvalde.portable.json");
    EXPECT_EQ(init_runtime(f.installation()), f.exe_dir / L"webview");
    EXPECT_EQ(read_text(f.exe_dir / L"Corvalde.portable"), "portable");
    EXPECT_EQ(read_text(f.exe_dir / L"Corvalde.portable.json"), manifest_before);
    EXPECT_TRUE(platform::is_folder(f.exe_dir / L"webview"));
  }
  {
    AppFixture f(Distribution::portable_marker, "rt");
    ASSERT_TRUE(init_runtime(f.installation()));
    EXPECT_EQ(read_text(f.exe_dir / L"Corvalde.portable.json"), k_manifest);
    EXPECT_EQ(read_text(f.exe_dir / L"Corvalde.portable"), "x");
  }
  {
    AppFixture f(Distribution::installed_uninstaller, "rt");
    EXPECT_FALSE(init_runtime(f.installation()));
    EXPECT_FALSE(platform::path_exists(f.exe_dir / L"Corvalde.portable"));
    EXPECT_FALSE(platform::path_exists(f.exe_dir / L"webview"));
  }
}

// The old folder is the user's to point anywhere: a link there is not read
// through, and neither is one inside.
TEST(InitRuntime, AnOldWebviewFolderThatIsALinkIsNotReadThrough) {
  AppFixture f(Distribution::portable_marker, "rt");
  fs::path admin_only = f.root() / L"admin only";
  write_text(admin_only / L"EBWebView" / L"Local State", "someone else's");
  testing::make_dir_link(admin_only, f.local_app_data / L"com.internal.corvalde");
  fs::path webview = f.exe_dir / L"webview";
  ASSERT_EQ(init_runtime(f.installation()), webview);
  EXPECT_FALSE(platform::path_exists(webview / L"EBWebView"));
  EXPECT_EQ(read_text(admin_only / L"EBWebView" / L"Local State"), "someone else's");
}

TEST(InitRuntime, CopiesTheOldWebviewFolderOnceWithoutLinksOrOverwriting) {
  AppFixture f(Distribution::portable_marker, "rt");
  fs::path old_webview = f.local_app_data / L"com.internal.corvalde";
  fs::path webview = f.exe_dir / L"webview";
  fs::path state = webview / L".migration" / L"legacy_webview_v1.json";
  write_text(old_webview / L"EBWebView" / L"Local State", "old state");
  write_text(old_webview / L"prefs.json", "old prefs");
  write_text(f.root() / L"outside" / L"secret.txt", "secret");
  testing::make_dir_link(f.root() / L"outside", old_webview / L"linked");
  write_text(webview / L"prefs.json", "already here");

  ASSERT_EQ(init_runtime(f.installation()), webview);
  EXPECT_EQ(read_text(webview / L"EBWebView" / L"Local State"), "old state");
  EXPECT_EQ(read_text(webview / L"prefs.json"), "already here");
  EXPECT_FALSE(platform::path_exists(webview / L"linked"));
  std::string expected_state = "{\n  \"schema_version\": 1,\n  \"completed\": true,\n  \"source_directory\": " +
                               Json(path_text(old_webview)).dump() + "\n}";
  EXPECT_EQ(read_text(state), expected_state);

  // Done once: later files in the old folder stay there.
  write_text(old_webview / L"later.txt", "later");
  ASSERT_EQ(init_runtime(f.installation()), webview);
  EXPECT_FALSE(platform::path_exists(webview / L"later.txt"));

  // A state that is not complete runs the copy again, still without overwriting.
  write_text(state, R"({"schema_version":1,"completed":false,"source_directory":"x"})");
  write_text(webview / L"EBWebView" / L"Local State", "changed since");
  ASSERT_EQ(init_runtime(f.installation()), webview);
  EXPECT_EQ(read_text(webview / L"later.txt"), "later");
  EXPECT_EQ(read_text(webview / L"EBWebView" / L"Local State"), "changed since");
  EXPECT_EQ(read_text(state), expected_state);
}

TEST(InitRuntime, MissingOldFolderStillRecordsTheStateAndUnknownLocalAppDataDoesNot) {
  {
    AppFixture f(Distribution::portable_marker, "rt");
    ASSERT_TRUE(init_runtime(f.installation()));
    auto state =
        parse_migration_state(read_text(f.exe_dir / L"webview" / L".migration" / L"legacy_webview_v1.json"), true);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->done());
    EXPECT_EQ(state->source_directory, path_text(f.local_app_data / L"com.internal.corvalde"));
  }
  {
    AppFixture f(Distribution::portable_marker, "rt");
    f.lose_local_app_data();
    EXPECT_EQ(init_runtime(f.installation()), f.exe_dir / L"webview");
    EXPECT_FALSE(platform::path_exists(f.exe_dir / L"webview" / L".migration"));
  }
}

}  // namespace
}  // namespace marsolin::runtime
