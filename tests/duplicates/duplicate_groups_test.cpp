#include "scanner/duplicates/duplicate_groups.h"

#include <gtest/gtest.h>

namespace marsolin::scanner::duplicates {
namespace {

TEST(DuplicateRules, CandidateNames) {
  struct Case {
    const char* name;
    bool candidate;
  };
  const Case cases[] = {
      {"movie.mp4", true}, {"x.lnk.bak", true}, {"lnk", true},   {"Shortcut.LNK", false},
      {"a.Lnk", false},    {".hidden", false},  {".lnk", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_candidate_name(c.name), c.candidate) << c.name;
}

TEST(DuplicateRules, DriveLetterArgument) {
  EXPECT_EQ(drive_letter_of(std::string("d:")), 'D');
  EXPECT_EQ(drive_letter_of(std::string("D")), 'D');
  EXPECT_EQ(drive_letter_of(std::string("d")), 'D');
  EXPECT_EQ(drive_letter_of(std::string("")), 'C');
  EXPECT_EQ(drive_letter_of(std::nullopt), 'C');
}

TEST(DuplicateRules, ProfilesAndDriveFolders) {
  for (const char* name : {"Public", "DEFAULT", "All Users", "Default User", "DefaultAppPool"}) {
    EXPECT_TRUE(is_excluded_profile_name(name)) << name;
  }
  EXPECT_FALSE(is_excluded_profile_name("Alice"));
  for (const char* name : {"Windows", "Recovery", "$Recycle.Bin", "Program Files", "System Volume Information"}) {
    EXPECT_TRUE(is_skipped_drive_folder_name(name)) << name;
  }
  for (const char* name : {"Program Files (x86)", "ProgramData", "Users"}) {
    EXPECT_FALSE(is_skipped_drive_folder_name(name)) << name;
  }
  // Bob's 20 MB beat Alice's 8 MB; on equal sums the first listed stays.
  EXPECT_EQ(pick_profile({8'000'000, 20'000'000}), 1u);
  EXPECT_EQ(pick_profile({5, 5, 4}), 0u);
  EXPECT_FALSE(pick_profile({}));
  EXPECT_EQ(walk_depth_for("Q:\\Users\\Alice\\Documents"), k_walk_depth);
  EXPECT_EQ(walk_depth_for("Q:\\USERS\\Documents"), k_walk_depth_below_users);
  EXPECT_EQ(walk_depth_for("Q:\\Data"), k_walk_depth);
}

TEST(DuplicateRules, OnlySizesHeldTwiceFromOneMebibyteOn) {
  const std::vector<std::uint64_t> sizes = {1'048'575, 1'048'575, 1'048'576, 5'000'000, 1'048'576, 7'000'000};
  auto groups = same_size_groups(sizes);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], (std::vector<std::size_t>{2, 4}));
}

TEST(DuplicateRules, OneFilePerIdentity) {
  std::vector<std::optional<FileIdentity>> ids = {FileIdentity{1, 0, 10}, FileIdentity{1, 0, 11},
                                                  FileIdentity{1, 0, 10}, std::nullopt, FileIdentity{2, 0, 10}};
  EXPECT_EQ(one_per_identity({0, 1, 2, 3, 4}, ids), (std::vector<std::size_t>{0, 1, 3, 4}));
}

TEST(DuplicateRules, SplitKeepsKeysHeldTwice) {
  std::vector<std::optional<std::string>> keys = {"a", "b", "a", std::nullopt, "c", "b", "a"};
  auto groups = split_by_key<std::string>({0, 1, 2, 3, 4, 5, 6}, keys);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::vector<std::size_t>{0, 2, 6}));
  EXPECT_EQ(groups[1], (std::vector<std::size_t>{1, 5}));
}

TEST(DuplicateRules, OrderOldestFirstAndMostReclaimableFirst) {
  const std::uint64_t MiB = 1 << 20;
  std::vector<DuplicateGroup> groups = {
      {"two", 15 * MiB, {{"p", 1, 15 * MiB}, {"q", 2, 15 * MiB}}},
      {"three", 10 * MiB, {{"c", 300, 10 * MiB}, {"a", 100, 10 * MiB}, {"b", 200, 10 * MiB}}},
  };
  order_groups(groups);
  EXPECT_EQ(groups[0].hash, "three");
  EXPECT_EQ(groups[0].files[0].path, "a");
  EXPECT_EQ(groups[0].files[1].path, "b");
  EXPECT_EQ(groups[0].files[2].path, "c");
  Json j = groups[0];
  EXPECT_EQ(j.dump().substr(0, 40), R"({"hash":"three","size":10485760,"files":)");
  EXPECT_EQ(Json(groups[0].files[0]).dump(), R"({"path":"a","modified":100,"size":10485760})");
}

}  // namespace
}  // namespace marsolin::scanner::duplicates
