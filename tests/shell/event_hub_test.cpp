#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/event_hub.h"

namespace marsolin::shell {
namespace {

using namespace std::chrono_literals;

TEST(EventHub, FramesEveryEventForEveryStreamInOrder) {
  EventHub hub;
  auto a = hub.subscribe();
  auto b = hub.subscribe();
  hub.publish("hotspot-scan:progress", Json{{"done", 1}});
  hub.publish("window:resized", Json{{"width", 900}, {"height", 700}});
  for (auto& stream : {a, b}) {
    std::string out;
    ASSERT_EQ(stream->next(out, 1s), EventStream::Next::data);
    EXPECT_EQ(out,
              "data: {\"event\":\"hotspot-scan:progress\",\"payload\":{\"done\":1}}\n\n"
              "data: {\"event\":\"window:resized\",\"payload\":{\"width\":900,\"height\":700}}\n\n");
  }
  std::string none;
  EXPECT_EQ(a->next(none, 10ms), EventStream::Next::timeout);
}

TEST(EventHub, InvalidTextIsReplacedNotThrown) {
  EventHub hub;
  auto stream = hub.subscribe();
  EXPECT_NO_THROW(hub.publish("x:y", Json{{"path", std::string("C:\\\xff\xfe")}}));
  std::string out;
  ASSERT_EQ(stream->next(out, 1s), EventStream::Next::data);
  EXPECT_NE(out.find("\xEF\xBF\xBD"), std::string::npos) << out;
}

TEST(EventHub, SlowReaderIsDroppedWithoutSlowingThePublisher) {
  EventHub hub(8);
  auto slow = hub.subscribe();
  auto live = hub.subscribe();
  std::string seen_live;
  for (int i = 0; i < 20; ++i) {
    hub.publish("scan:progress", Json{{"i", i}});
    if (i % 4 == 3) {
      ASSERT_EQ(live->next(seen_live, 1s), EventStream::Next::data);
    }
  }
  std::string out;
  EXPECT_EQ(slow->next(out, 10ms), EventStream::Next::closed);
  EXPECT_TRUE(out.empty());
  EXPECT_NE(seen_live.find("{\"i\":19}"), std::string::npos);
  EXPECT_EQ(hub.open_streams(), 1u);
}

TEST(EventHub, CloseAllWakesAWaitingReader) {
  EventHub hub;
  auto stream = hub.subscribe();
  std::thread closer([&hub] {
    std::this_thread::sleep_for(50ms);
    hub.close_all();
  });
  std::string out;
  EXPECT_EQ(stream->next(out, 10s), EventStream::Next::closed);
  closer.join();
  EXPECT_EQ(hub.subscribe()->next(out, 0ms), EventStream::Next::closed);
}

}  // namespace
}  // namespace marsolin::shell
