// pnputil's reports read into records, and the rules applied to them.
#include <gtest/gtest.h>

#include "core/string_bounds.h"
#include "driver_cleanup/driver_reports.h"
#include "driver_cleanup/xml_pull.h"

namespace marsolin::driver_cleanup {
namespace {

std::vector<DriverPackageInfo> report(std::string_view xml) {
  auto r = read_driver_report(xml);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : std::vector<DriverPackageInfo>{};
}

TEST(XmlPullReader, TellsSelfClosingFromPairsAndSkipsTheRest) {
  XmlPullReader reader(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x \"y\">]><!-- c --><p:r a='1 &amp; &#x4E2D;'>"
      "<a/><a></a><![CDATA[<b>]]>t&lt;&#65;</p:r>");
  std::string seen;
  XmlEvent e;
  XmlError error;
  for (;;) {
    ASSERT_TRUE(reader.next(e, error)) << error.message;
    if (e.kind == XmlEventKind::eof) break;
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    switch (e.kind) {
      case XmlEventKind::start:
        seen += "<" + std::string(e.local_name()) + ">";
        for (const auto& a : e.attributes) seen += "[" + std::string(a.name) + "=" + a.value + "]";
        break;
      case XmlEventKind::empty: seen += "<" + std::string(e.local_name()) + "/>"; break;
      case XmlEventKind::end: seen += "</" + std::string(e.name) + ">"; break;
      default: seen += "{" + e.text + "}";
    }
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  }
  EXPECT_EQ(seen, "<r>[a=1 & \xE4\xB8\xAD]<a/><a></a>{t<A}</p:r>");
}

TEST(XmlPullReader, Errors) {
  struct Case {
    std::string xml;
    XmlErrorKind kind;
  };
  const Case cases[] = {
      {"<a><b></a></b>", XmlErrorKind::syntax},
      {"<a>", XmlErrorKind::syntax},
      {"<a></a></a>", XmlErrorKind::syntax},
      {"<a>\xFF</a>", XmlErrorKind::text},
      {"<a b></a>", XmlErrorKind::attribute},
      {"<a b=c></a>", XmlErrorKind::attribute},
      {"<a b='&nope;'></a>", XmlErrorKind::attribute_value},
      {"<a b='&#xD800;'></a>", XmlErrorKind::attribute_value},
      {"<a><!-- open", XmlErrorKind::syntax},
  };
  for (const auto& c : cases) {
    XmlPullReader reader(c.xml);
    XmlEvent e;
    XmlError error;
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i) {
      failed = !reader.next(e, error);
      if (!failed && e.kind == XmlEventKind::eof) break;
    }
    EXPECT_TRUE(failed) << c.xml;
    EXPECT_EQ(error.kind, c.kind) << c.xml;
  }
}

TEST(DriverReport, ReadsPackagesByLocalNames) {
  // A Driver left open at the end makes the report malformed.
  EXPECT_FALSE(read_driver_report("<PnpUtil><Driver DriverName=\"oem8.inf\"></PnpUtil>"));
  auto packages = report(R"(<?xml version="1.0"?>
<PnpUtil xmlns:pnp="urn:x"> <pnp:Driver DriverName="oem3.inf">
  <pnp:OriginalName> a&amp;b.inf </pnp:OriginalName><ProviderName>Acme</ProviderName>
  <ClassName>Net</ClassName><DriverVersion>06/21/2006 10.0.1</DriverVersion>
  <SignerName>S</SignerName><FamilyId>F1</FamilyId><DriverPackageId>a.inf_amd64_1</DriverPackageId>
  <Status>Started</Status>
  <Devices><Device><Status> Started </Status></Device><Device><Status>Stopped</Status></Device>
   <Device><Status>RUNNING</Status></Device><Device/></Devices>
  <Files><File>x</File><File/></Files>
 </pnp:Driver>
 <Driver><OriginalName>b.inf</OriginalName></Driver>
 <Driver DriverName="oem5.inf"><Driver DriverName="oem6.inf"></Driver></Driver>
 <Driver DriverName="oem7.inf"/>
</PnpUtil>)");
  ASSERT_EQ(packages.size(), 3u);
  const auto& a = packages[0];
  EXPECT_EQ(a.published_name, "oem3.inf");
  EXPECT_EQ(a.original_name, "a&b.inf");
  EXPECT_EQ(a.provider_name, "Acme");
  EXPECT_EQ(a.class_name, "Net");
  EXPECT_EQ(a.driver_version, "06/21/2006 10.0.1");
  EXPECT_EQ(a.signer_name, "S");
  EXPECT_EQ(a.family_id, "F1");
  EXPECT_EQ(a.driver_package_id, "a.inf_amd64_1");
  EXPECT_EQ(a.device_count, 4u);
  EXPECT_EQ(a.active_device_count, 2u);  // the Status outside a Device counts nothing
  EXPECT_EQ(a.file_count, 2u);
  EXPECT_EQ(packages[1].published_name, "");  // no DriverName
  EXPECT_EQ(packages[1].original_name, "b.inf");
  EXPECT_EQ(packages[2].published_name, "oem6.inf");  // a second start drops the first
}

TEST(DriverReport, ErrorTexts) {
  EXPECT_TRUE(read_driver_report("<a><b></a>").error().starts_with("解析 pnputil XML 失败: "));
  EXPECT_TRUE(read_driver_report("<a>\xC3</a>").error().starts_with("解析 pnputil XML 文本失败: "));
  EXPECT_TRUE(read_driver_report("<a b></a>").error().starts_with("解析 pnputil XML 属性失败: "));
  EXPECT_TRUE(read_driver_report("<a b='&q;'></a>").error().starts_with("解析 pnputil XML 属性值失败: "));
}

TEST(DriverListing, EnglishAndChineseLabels) {
  auto packages = read_driver_listing(
      "Microsoft PnP Utility\r\n\r\nOriginal Name: ignored.inf\r\n"
      "Published Name:     oem3.inf\r\nOriginal_Name:      a.inf\r\nProvider Name:      Acme\r\n"
      "Class Name:         Net\r\nDriver Version:     06/21/2006 1.2.0.0\r\nSigner Name:        S\r\n"
      "Driver Files:\r\n    C:\\Windows\\a.sys\r\n\tC:\\Windows\\b.dll\r\nC:\\Windows\\c.dll\r\n"
      "Published Name:\r\n"
      "\n发布名称:           oem4.inf\n原始名称:           b.inf\n提供程序名称:       某公司\n"
      "驱动程序版本:       2.0\n驱动程序包 ID:      b.inf_amd64_2\n系列 ID:            fam\n"
      "驱动程序文件:\n    C:\\x.sys\n类名:               显示\n    C:\\y.sys\n");
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].published_name, "oem3.inf");
  EXPECT_EQ(packages[0].original_name, "a.inf");
  EXPECT_EQ(packages[0].provider_name, "Acme");
  EXPECT_EQ(packages[0].driver_version, "06/21/2006 1.2.0.0");
  EXPECT_EQ(packages[0].file_count, 2u);  // indented lines only
  EXPECT_EQ(packages[1].published_name, "oem4.inf");
  EXPECT_EQ(packages[1].provider_name, "某公司");
  EXPECT_EQ(packages[1].driver_package_id, "b.inf_amd64_2");
  EXPECT_EQ(packages[1].family_id, "fam");
  EXPECT_EQ(packages[1].class_name, "显示");
  EXPECT_EQ(packages[1].file_count, 1u);  // another label closes the file list
  EXPECT_EQ(packages[1].device_count + packages[1].active_device_count, 0u);
}

TEST(ErrorDetail, Cases) {
  EXPECT_EQ(pnputil_error_detail({"", " \r\n", false}), "pnputil 未返回详细错误信息");
  EXPECT_EQ(pnputil_error_detail({"Microsoft PnP Utility\n  /enum-drivers [/files]\n  /format <xml>", "", false}),
            "pnputil 不支持当前命令参数或 XML 输出格式，已尝试兼容模式");
  EXPECT_EQ(pnputil_error_detail({" out \n", "\nerr ", false}), "out err");
  EXPECT_EQ(pnputil_error_detail({"", " err", false}), "err");
}

TEST(DeviceReport, MatchesAndCounts) {
  auto devices = read_device_report(R"(<PnpUtil>
<Device InstanceId="A"><DriverName>OEM12.INF </DriverName>
 <MatchingDrivers>
  <DriverName DriverName="oem3.inf"><Status>Outranked</Status></DriverName>
  <DriverName DriverName="oem3.inf"><Status>Outranked/Signed</Status></DriverName>
  <DriverName DriverName="oem12.inf.bak"><Status>Outranked</Status></DriverName>
  <DriverName DriverName="sample.inf"><Status>Outranked</Status></DriverName>
  <DriverName DriverName="oem9.inf"><Status>BestRanked / Installed</Status></DriverName>
  <DriverName/>
 </MatchingDrivers></Device>
<Device InstanceId="B"><DriverName DriverName="oem4.inf"><Status>BestRanked</Status></DriverName>
 <DriverName DriverName="oem5.inf"><Status>Other</Status></DriverName></Device>
<Device InstanceId="C"><Status>Started</Status></Device>
</PnpUtil>)");
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_EQ(devices->size(), 3u);
  EXPECT_EQ((*devices)[0].installed_driver, "OEM12.INF");
  EXPECT_EQ((*devices)[1].installed_driver, "oem4.inf");
  EXPECT_EQ((*devices)[2].installed_driver, "");  // oem5's name does not leak
  auto counts = count_device_matches(*devices);
  EXPECT_EQ(counts.installed_device_counts, (std::map<std::string, std::uint64_t>{{"oem12.inf", 1}, {"oem4.inf", 1}}));
  EXPECT_EQ(counts.outranked_device_counts, (std::map<std::string, std::uint64_t>{{"oem3.inf", 2}}));
  EXPECT_TRUE(counts.device_match_data_available);
  auto none = read_device_report("<PnpUtil/>");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(read_device_report("<PnpUtil><Device></PnpUtil>"));
}

TEST(DeviceListing, TextForm) {
  auto devices = read_device_listing(
      "Driver Name: oem1.inf\n"  // before the first device: ignored
      "Instance ID:    PCI\\A\n    Driver Name:   oem7.inf\nDriver Name: oem8.inf\nMatching Drivers:\n"
      "    Driver Name:   OEM7.INF\n    Outrank Rank: 1\n    Driver Name:   oem3.inf\n"
      "Instance ID: PCI\\B\nMatching Drivers:\n    Driver Name: oem2.inf\n"
      "Instance ID: PCI\\C\nDriver Name: oem4.inf\nMatching Drivers:\nStatus: x\n    Driver Name: oem5.inf\n");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].installed_driver, "oem7.inf");
  EXPECT_EQ(devices[0].outranked_drivers, std::vector<std::string>{"oem3.inf"});
  EXPECT_EQ(devices[1].installed_driver, "oem4.inf");
  EXPECT_TRUE(devices[1].outranked_drivers.empty());  // an unindented line ends the list
}

TEST(PublishedNameKey, Cases) {
  EXPECT_EQ(published_name_key("OEM12.INF "), "oem12.inf");
  EXPECT_EQ(published_name_key("oem0.inf"), "oem0.inf");
  for (const char* bad : {"oem.inf", "oemx.inf", "oem12.inf.bak", "sample.inf", "oem12", "C:\\oem1.inf", ""}) {
    EXPECT_FALSE(published_name_key(bad)) << bad;
  }
}

TEST(DriverVersion, ParseAndOrder) {
  using V = DriverVersion;
  EXPECT_EQ(parse_driver_version("06/21/2006 10.0.19041.1"), (V{10, 0, 19041, 1}));
  EXPECT_EQ(parse_driver_version("+1.2"), (V{1, 2}));
  for (const char* bad : {"1.2.", "1.2.a", "", "  ", "1..2", "-1.2", "++1"}) {
    EXPECT_FALSE(parse_driver_version(bad)) << bad;
  }
  struct Case {
    V a, b;
    int order;
  };
  const Case cases[] = {
      {{1, 2, 0, 0}, {1, 10, 0, 0}, -1},
      {{10, 0}, {10, 0, 0, 0}, 0},
      {{10, 0, 1, 5}, {10, 0, 1}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order);
}

TEST(Classification, Rules) {
  auto pkg = [](std::string name, std::string version, std::string family, std::uint64_t active = 0) {
    DriverPackageInfo p;
    p.published_name = std::move(name);
    p.driver_version = std::move(version);
    p.family_id = std::move(family);
    p.active_device_count = active;
    return p;
  };
  std::vector<DriverPackageInfo> all = {pkg("oem1.inf", "1.2.0.0", "F"), pkg("oem2.inf", "1.10.0.0", " f "),
                                        pkg("oem3.inf", "x 1.2.a", "F"), pkg("oem4.inf", "1.0", ""),
                                        pkg("OEM5.inf", "1.0", "G", 2),  pkg("oem6.inf", "1.0", "G")};
  DeviceMatchCounts counts;
  counts.outranked_device_counts = {{"oem5.inf", 1}, {"oem6.inf", 3}, {"oem1.inf", 1}};
  counts.installed_device_counts = {{"oem1.inf", 1}};
  auto families = build_family_versions(all);
  struct Expect {
    const char* status;
    bool actionable;
    const char* reason;
  };
  const Expect expected[] = {
      {"recommended", true, "未关联设备，且同一驱动族存在更新版本"},  // installed blocks rule 1 only
      {"no_newer_version", true, "未关联设备，未发现更高版本；删除后将从 Driver Store 移除该包"},
      {"unknown", true, "未关联设备，但版本信息不完整，请确认后再删除"},
      {"unknown", true, "未关联设备，但版本信息不完整，请确认后再删除"},
      {"in_use", false, "有 2 个设备处于活动状态，不能删除正在使用的驱动包"},
      {"old_confirmed", true, "在 3 个设备的匹配列表中被更高排名驱动替代，当前没有设备使用此包"},
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto p = classify_driver_package(all[i], counts, families);
    EXPECT_EQ(p.status, expected[i].status) << i;
    EXPECT_EQ(p.actionable, expected[i].actionable) << i;
    EXPECT_EQ(p.reason, expected[i].reason) << i;
  }
  EXPECT_EQ(classify_driver_package(all[4], counts, families).outranked_device_count, 1u);
}

TEST(Reboot, Words) {
  EXPECT_TRUE(asks_for_reboot("System REBOOT is needed"));
  EXPECT_TRUE(asks_for_reboot("please Restart"));
  EXPECT_TRUE(asks_for_reboot("需要重启"));
  EXPECT_FALSE(asks_for_reboot("deleted"));
}

}  // namespace
}  // namespace marsolin::driver_cleanup
