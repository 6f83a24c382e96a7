// The disk query's output read strictly and turned into the disk list:
// output shaped as Windows PowerShell 5.1's ConvertTo-Json writes it, the
// strict-reading cases, the partition join and ordering, the label tables
// and the plain words for PowerShell's errors.
#include "disk_health/storage_snapshot.h"

#include <gtest/gtest.h>

namespace marsolin::disk_health {
namespace {

// One disk stands alone (a one-element list), enums as numbers, a
// letterless volume's DriveLetter as the NUL character, nulls, large sizes.
constexpr const char* k_one_disk =
    R"({"physical_disks":{"number":0,"model":"Samsung SSD 970 EVO Plus 1TB ",)"
    R"("serial_number":"0025_3853_8150_1234.","firmware_version":"2B2QEXM7",)"
    R"("media_type":4,"bus_type":17,"health_status":0,"operational_status":[2,53264],)"
    R"("size":18446744073709551615},"partitions":[{"disk_number":0,"drive_letter":null,)"
    R"("volume_name":null,"file_system":null,"total_space":null,"used_space":null,)"
    R"("free_space":null,"usage_percent":null},{"disk_number":0,"drive_letter":"\u0000",)"
    R"("volume_name":"","file_system":"FAT32","total_space":null,"used_space":null,)"
    R"("free_space":null,"usage_percent":null},{"disk_number":0,"drive_letter":"C",)"
    R"("volume_name":" 系统 ","file_system":"NTFS","total_space":999559262208,)"
    R"("used_space":400000000000,"free_space":599559262208,"usage_percent":40.0}],"error":null})";

TEST(StorageSnapshot, PowerShellShapedOutputGivesTheDiskWithItsVolume) {
  auto snapshot = parse_storage_snapshot(k_one_disk);
  ASSERT_TRUE(snapshot) << snapshot.error();
  auto disks = disks_of(*snapshot);
  ASSERT_TRUE(disks) << disks.error();
  Json want = Json::parse(R"([{"number":0,"model":"Samsung SSD 970 EVO Plus 1TB","serial_number":"0025_3853_8150_1234.",
    "firmware_version":"2B2QEXM7","media_type":"SSD","bus_type":"NVMe","health_status":"Healthy",
    "operational_status":"正常","size":18446744073709551615,"drive_letters":["C:"],"volumes":[{"drive_letter":"C:",
    "volume_name":"系统","file_system":"NTFS","total_space":999559262208,"used_space":400000000000,
    "free_space":599559262208,"usage_percent":40.0}]}])");
  EXPECT_EQ(Json(*disks), want);
  EXPECT_EQ(Json(*disks).dump().find("\"number\":0,\"model\""), 2u);  // keys in their order
}

TEST(StorageSnapshot, StrictAboutTypesLenientAboutShape) {
  struct Case {
    const char* text;
    bool parses;
    std::size_t disks, partitions;
  };
  const Case cases[] = {
      {R"({"physical_disks":[[1,"m","s","f",4,17,0,[2],10]],"partitions":[[1,"D","v","NTFS",1,2,3,4.5]]})", true, 1, 1},
      {R"({"physical_disks":[1,"m","s","f",4,17,0,[2],10]})", true, 1, 0},  // one record as its values
      {R"({"physical_disks":[[1,"m","s","f",4,17,0,[2]]]})", false, 0, 0},  // 8 values for a disk
      {R"({"partitions":[[1,"D","v","NTFS",1,2,3]]})", false, 0, 0},        // 7 for a partition
      {R"({"partitions":[[1,"D","v","NTFS",1,2,3,4,5]]})", false, 0, 0},    // 9 for a partition
      {R"({"physical_disks":{"size":1,"size":2}})", false, 0, 0},
      {R"({"physical_disks":{"size":-1}})", false, 0, 0},
      {R"({"physical_disks":{"size":1.5}})", false, 0, 0},
      {R"({"physical_disks":{"number":4294967296}})", false, 0, 0},
      {R"({"physical_disks":{"model":5}})", false, 0, 0},
      {R"({"physical_disks":[{"number":1},7]})", false, 0, 0},
      {R"({"physical_disks":"disk"})", false, 0, 0},
      {R"({"physical_disks":null,"partitions":null,"error":null,"Extra":[1]})", true, 0, 0},
      {R"({"physical_disks":{"Number":"x","number":null}})", true, 1, 0},  // keys match case and all
      {R"([[{"number":1}],[{"disk_number":1}]])", true, 1, 1},
      {R"([[],[],null,4])", false, 0, 0},
      {R"({"physical_disks":[]} x)", false, 0, 0},
      {R"({"partitions":{"usage_percent":"50"}})", false, 0, 0},
      {R"({"error":5})", false, 0, 0},
      {R"(42)", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto s = parse_storage_snapshot(c.text);
    EXPECT_EQ(static_cast<bool>(s), c.parses) << c.text << (s ? "" : " : " + s.error());
    if (!s || !c.parses) continue;
    EXPECT_EQ(s->physical_disks.size(), c.disks) << c.text;
    EXPECT_EQ(s->partitions.size(), c.partitions) << c.text;
  }
}

TEST(StorageSnapshot, PartitionsJoinTheirDisksWhichComeOutByNumber) {
  auto s = parse_storage_snapshot(R"({"physical_disks":[{"number":2,"model":"two"},{"model":"none"},
    {"number":0,"model":"zero"},{"number":1,"model":"first one"},{"number":1,"model":"second one"}],
    "partitions":[{"disk_number":1,"drive_letter":"d"},{"disk_number":1,"drive_letter":"  e: "},
    {"disk_number":0,"drive_letter":""},{"disk_number":0,"drive_letter":"1"},{"disk_number":0},
    {"drive_letter":"F"},{"disk_number":9,"drive_letter":"G"},{"disk_number":2,"drive_letter":"h",
    "usage_percent":1e300}]})");
  ASSERT_TRUE(s) << s.error();
  auto disks = disks_of(*s);
  ASSERT_TRUE(disks) << disks.error();
  std::vector<std::string> order;
  for (const auto& d : *disks) order.push_back(d.model);
  EXPECT_EQ(order, (std::vector<std::string>{"zero", "first one", "second one", "two", "none"}));
  EXPECT_EQ((*disks)[1].drive_letters, (std::vector<std::string>{"D:", "E:"}));
  EXPECT_TRUE((*disks)[2].volumes.empty());
  EXPECT_TRUE((*disks)[0].volumes.empty());
  EXPECT_EQ(Json((*disks)[3].volumes[0])["usage_percent"], nullptr);  // not finite as a float
  EXPECT_EQ(Json((*disks)[4])["number"], nullptr);
  EXPECT_EQ((*disks)[4].media_type, "未知");
  EXPECT_EQ((*disks)[4].health_status, "Unknown");
}

TEST(StorageSnapshot, ErrorsOfTheSnapshot) {
  struct Case {
    const char* text;
    std::string answer;  // empty: disks
  };
  std::string long_text(200, 'x');
  const Case cases[] = {
      {R"({"physical_disks":[],"partitions":[],"error":null})", "未发现可读取的物理磁盘"},
      {R"({"physical_disks":[{"number":0}],"error":"Access denied 0x80041003"})", ""},
      {R"({"physical_disks":[],"error":"Invalid namespace HRESULT 0x8004100E"})",
       "系统 WMI 存储信息不完整，无法读取磁盘列表。可尝试以管理员身份运行，或重启系统后重试。"},
  };
  for (const auto& c : cases) {
    auto disks = disks_of(*parse_storage_snapshot(c.text));
    if (c.answer.empty()) {
      EXPECT_TRUE(disks) << c.text;
    } else {
      EXPECT_EQ(disks ? std::string("<disks>") : disks.error(), c.answer) << c.text;
    }
  }
  auto long_error = disks_of(*parse_storage_snapshot(R"({"error":")" + long_text + R"("})"));
  EXPECT_EQ(long_error.error(), "无法读取系统磁盘信息：" + long_text.substr(0, 180) + "…");
}

TEST(DiskLabels, MediaBusHealthAndStatusTables) {
  struct Case {
    std::string (*label)(const std::optional<Json>&);
    std::optional<Json> value;
    const char* want;
  };
  using J = Json;
  const Case cases[] = {
      {media_type_label, J(4), "SSD"},
      {media_type_label, J("SSD"), "SSD"},
      {media_type_label, J(" hdd "), "HDD"},
      {media_type_label, J(3), "HDD"},
      {media_type_label, J(5), "SCM"},
      {media_type_label, J(0), "未知"},
      {media_type_label, J(nullptr), "未知"},
      {media_type_label, std::nullopt, "未知"},
      {media_type_label, J(4.0), "未知"},
      {media_type_label, J("+4"), "SSD"},
      {bus_type_label, J("RAID"), "SCSI"},
      {bus_type_label, J(8), "RAID"},
      {bus_type_label, J(1), "未知"},
      {bus_type_label, J("1394"), "IEEE 1394"},
      {bus_type_label, J(17), "NVMe"},
      {bus_type_label, J("IDE"), "ATA"},
      {bus_type_label, J(3), "ATA"},
      {bus_type_label, J(7), "USB"},
      {bus_type_label, J(10), "SAS"},
      {bus_type_label, J(11), "SATA"},
      {bus_type_label, J(14), "虚拟磁盘"},
      {bus_type_label, J(16), "存储空间"},
      {bus_type_label, J(15), "未知"},
      {bus_type_label, J("SCSI"), "SCSI"},
      {health_status_label, J(0), "Healthy"},
      {health_status_label, J("Warning"), "Warning"},
      {health_status_label, J(5), "Unknown"},
      {health_status_label, J(nullptr), "Unknown"},
      {health_status_label, J(2), "Unhealthy"},
      {health_status_label, J("Failed"), "Unhealthy"},
      {health_status_label, J(1), "Warning"},
      {operational_status_label, J::array({2}), "正常"},
      {operational_status_label, J("oK"), "正常"},
      {operational_status_label, J("Online"), "正常"},
      {operational_status_label, J::array({2, 53264}), "正常"},
      {operational_status_label, J::array({6, 13}), "错误, 通信中断"},
      {operational_status_label, J::array({3, 5}), "降级, 预测性故障"},
      {operational_status_label, J("Degraded"), "未知"},
      {operational_status_label, J::array(), "未知"},
      {operational_status_label, J::array({8, 9, 14, 17}), "已完成"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.label(c.value), c.want) << (c.value ? c.value->dump() : "absent");
  }
  EXPECT_EQ(value_text(Json::array({1, Json::array({2}), true, "  x ", Json::object()})), "1, 未知, true, x, 未知");
  EXPECT_EQ(value_text(Json("   ")), "未知");
}

TEST(DiskQueryErrors, PowerShellErrorsInPlainWords) {
  std::string clixml =
      "#< CLIXML\r\n<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">"
      "<S S=\"Error\">Get-CimInstance : Access denied _x000D__x000A_</S>"
      "<S S=\"Error\">HRESULT 0x80041003 &lt;cim&gt; &amp; &quot;x&quot;_x000D__x000A_</S></Objs>";
  EXPECT_EQ(clean_powershell_error(clixml), "Get-CimInstance : Access denied HRESULT 0x80041003 <cim> & \"x\"");
  EXPECT_EQ(describe_disk_query_error(clixml), "没有权限读取系统 WMI 信息，请以管理员身份运行后重试。");
  EXPECT_EQ(clean_powershell_error("  plain\n\ttext  "), "plain text");
  EXPECT_EQ(clean_powershell_error("<Objs><S S=\"Error\">  </S></Objs>"), "<Objs><S S=\"Error\"> </S></Objs>");
  EXPECT_EQ(describe_disk_query_error(""), "无法读取系统磁盘信息，请稍后重试。");
  EXPECT_EQ(describe_disk_query_error("0X80070422"),
            "系统相关服务未启动，无法读取磁盘信息。请在系统服务中启用 Windows Management Instrumentation 后重试。");
  std::string chinese(180 * 3, '\0');
  for (std::size_t i = 0; i < 180; ++i) chinese.replace(i * 3, 3, "磁");
  EXPECT_EQ(describe_disk_query_error(chinese), "无法读取系统磁盘信息：" + chinese);
  EXPECT_EQ(describe_disk_query_error(chinese + "盘"), "无法读取系统磁盘信息：" + chinese + "…");
}

}  // namespace
}  // namespace marsolin::disk_health
