// The chat-file rules: which kind and risk a file gets from its path, its
// extension and its folder's hint, and the key chat paths are compared by.
#include <gtest/gtest.h>

#include <string>

#include "scanner/social_scanner/chat_rules.h"

namespace marsolin::scanner::social {
namespace {

using C = SocialCategoryId;

struct RuleCase {
  const char* why;
  const char* path;  // as found; lower-cased and split here as the walk does
  C hint;
  C category;
  RiskLevel risk;
};

ChatClass classify_path(const std::string& path, C hint) {
  auto name = path.substr(path.find_last_of("\\/") + 1);
  return classify_chat_file(chat_lower(path), chat_extension(name), hint);
}

TEST(ChatRules, StepOrderDecides) {
  const RuleCase cases[] = {
      {"database folder beats any hint", R"(C:\Users\A\Documents\WeChat Files\wxid_1\Msg\Multi\msg0.db)",
       C::image_video, C::chat_database, RiskLevel::critical},
      {"picture under a chat-database target", R"(D:\w\acct\db_storage\pic.jpg)", C::chat_database, C::chat_database,
       RiskLevel::critical},
      {"pdf below FileStorage\\File", R"(D:\w\acct\FileStorage\File\2024-01\report.pdf)", C::file_transfer,
       C::file_transfer, RiskLevel::medium},
      {"pdf below an Emoji folder: no document step", R"(D:\w\acct\FileStorage\Emoji2\x\a.pdf)", C::image_video,
       C::image_video, RiskLevel::low},
      {"db file without a database word", R"(D:\w\acct\FileStorage\Image\thumbs.db)", C::image_video, C::image_video,
       RiskLevel::low},
      {"db file below tdata\\user_data", R"(D:\tg\tdata\user_data\cache\x.db)", C::temp_cache, C::chat_database,
       RiskLevel::critical},
      {"picture below tdata\\user_data", R"(D:\tg\tdata\user_data\media\x.jpg)", C::temp_cache, C::temp_cache,
       RiskLevel::none},
      {"other tdata files are databases", R"(D:\tg\tdata\key_datas)", C::temp_cache, C::chat_database,
       RiskLevel::critical},
      {"FileRecv under a temporary-cache hint", R"(D:\qq\123\FileRecv\notes)", C::temp_cache, C::temp_cache,
       RiskLevel::none},
      {"FileRecv under an image hint", R"(D:\qq\123\FileRecv\notes)", C::image_video, C::image_video, RiskLevel::low},
      {"FileRecv with no hint of its own", R"(D:\qq\123\FileRecv\notes)", C::moments_cache, C::moments_cache,
       RiskLevel::none},
      {"FileRecv decides over the fallback", R"(D:\qq\123\FileRecv\notes)", C::file_transfer, C::file_transfer,
       RiskLevel::medium},
      {"Image folder under a moments hint", R"(D:\qq\123\Image\a.bin)", C::moments_cache, C::moments_cache,
       RiskLevel::none},
      {"sns marker without a hint", R"(D:\w\acct\FileStorage\Sns\Cache\a.bin)", C::file_transfer, C::moments_cache,
       RiskLevel::none},
      {"upper-case extension", R"(D:\x\Photo.JPG)", C::file_transfer, C::image_video, RiskLevel::low},
      {".dat is a picture also under a transfer target", R"(D:\x\y\abc.dat)", C::file_transfer, C::image_video,
       RiskLevel::low},
      {".tar.gz is gz, not a document", R"(D:\x\FileRecv\backup.tar.gz)", C::temp_cache, C::temp_cache,
       RiskLevel::none},
      {"only dot first: no extension", R"(D:\x\.zip)", C::image_video, C::image_video, RiskLevel::low},
      {"document under a temporary hint", R"(D:\x\cache\setup.EXE)", C::temp_cache, C::file_transfer,
       RiskLevel::medium},
      {"nothing applies", R"(D:\x\y\z)", C::image_video, C::image_video, RiskLevel::low},
      {"a chat-database hint decides", R"(D:\x\y\z)", C::chat_database, C::chat_database, RiskLevel::critical},
      {"forward slashes too", "D:/w/acct/Msg/Database/x.bin", C::temp_cache, C::chat_database, RiskLevel::critical},
  };
  for (const auto& c : cases) {
    auto got = classify_path(c.path, c.hint);
    EXPECT_EQ(got.category, c.category) << c.why;
    EXPECT_EQ(got.risk, c.risk) << c.why;
    EXPECT_EQ(got.deletable(), c.risk != RiskLevel::critical) << c.why;
  }
}

TEST(ChatRules, Extensions) {
  EXPECT_EQ(chat_extension("Photo.JPG"), "jpg");
  EXPECT_EQ(chat_extension("backup.tar.gz"), "gz");
  EXPECT_EQ(chat_extension(".bashrc"), "");
  EXPECT_EQ(chat_extension("noext"), "");
  EXPECT_EQ(chat_extension("a."), "");
  EXPECT_EQ(chat_extension(".a.DB"), "db");
}

// Expected keys are what Python's str.lower gives, with "/" as "\" and
// trailing separators stripped.
TEST(ChatPathKey, MatchesPythonLower) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"C:\\Users\\İSTANBUL\\ΟΔΟΣ\\Ｗｅｃｈａｔ", "c:\\users\\i̇stanbul\\οδος\\ｗｅｃｈａｔ"},
      {"E:\\ΣΑΣ\\ΑΣ.txt", "e:\\σας\\ασ.txt"},
      {"D:\\Data\\QQ\\\\", "d:\\data\\qq"},
      {"C:\\", "c:"},
      {"c:/Users//A/Documents/WeChat Files/", "c:\\users\\\\a\\documents\\wechat files"},
      {"\\\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_path_key(std::string(c.path)), c.key) << c.path;
  EXPECT_EQ(chat_path_key(std::string("C:\\Users\\A\\Documents\\WeChat Files\\")),
            chat_path_key(std::string("c:/users/a/documents/wechat files")));
}

TEST(SocialRecords, JsonForms) {
  SocialFile f{"D:\\a.pdf", 5'000'000'000ULL, "微信", C::file_transfer, RiskLevel::medium, true};
  Json j = f;
  EXPECT_EQ(j.dump(), R"({"path":"D:\\a.pdf","size":5000000000,"app_name":"微信","category":"file_transfer",)"
                      R"("risk_level":"medium","deletable":true})");
  std::vector<SocialCategory> cats{empty_category(C::image_video), empty_category(C::chat_database),
                                   empty_category(C::file_transfer)};
  sort_categories(cats);
  EXPECT_EQ(cats[0].id, "chatdatabase");
  EXPECT_EQ(cats[1].id, "filetransfer");
  EXPECT_EQ(cats[2].id, "imagevideo");
  EXPECT_EQ(cats[2].name, "图片视频");
}

}  // namespace
}  // namespace marsolin::scanner::social
