// A trigger with a warm list must not touch the heap: the bus is on the per-frame path of the
// start panel's progress. Counted through the replaceable global operator new of this program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "core/AppEventMgr.h"
#include "platform/TestReset.h"
#include "support/CountingAllocator.h"

namespace AppEntry {
namespace {

struct Counter {
  int calls = 0;
  void OnEvent() { ++calls; }
  void OnText(const std::string& s) { calls += static_cast<int>(s.size() > 0); }
  void OnValue(float) { ++calls; }
};

class AppEventMgrAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }

  // Allocations made while `run` runs (the test program has no other threads).
  template <class F>
  static long AllocationsOf(F&& run) {
    long before = testsupport::Allocations();
    run();
    return testsupport::Allocations() - before;
  }
};

TEST_F(AppEventMgrAllocationTest, WarmTriggersAllocateNothing) {
  auto& bus = AppEventMgr::Instance();
  Counter a, b;
  for (Counter* c : {&a, &b}) {
    bus.AddEvent(AppEventType::StartUpdatePatch, EventListener<>::Bind(c, &Counter::OnEvent));
    bus.AddEvent(AppEventType::UpdateProgressTxt, EventListener<std::string>::Bind(c, &Counter::OnText));
    bus.AddEvent(AppEventType::UpdateProgressValue, BindListener(c, &Counter::OnValue));
  }
  const std::string text = "a text longer than the small-string buffer";

  long count = AllocationsOf([&] {
    bus.TriggerEvent(AppEventType::StartUpdatePatch);
    bus.TriggerEvent(AppEventType::UpdateProgressTxt, text);
    bus.TriggerEvent(AppEventType::UpdateProgressValue, 0.5f);
    bus.TriggerEvent(AppEventType::Registration);  // no list
  });
  EXPECT_EQ(count, 0);
  EXPECT_EQ(a.calls, 3);
  EXPECT_EQ(b.calls, 3);
}

TEST_F(AppEventMgrAllocationTest, RemovalDuringDispatchAllocatesNothing) {
  auto& bus = AppEventMgr::Instance();
  Counter later;
  const auto laterListener = EventListener<>::Bind(&later, &Counter::OnEvent);
  bus.AddEvent(AppEventType::StartUpdatePatch, EventListener<>(this, 1, [&] {
                 bus.RemoveEvent(AppEventType::StartUpdatePatch, laterListener);
               }));
  bus.AddEvent(AppEventType::StartUpdatePatch, laterListener);

  EXPECT_EQ(AllocationsOf([&] { bus.TriggerEvent(AppEventType::StartUpdatePatch); }), 0);
  EXPECT_EQ(later.calls, 0);
}

}  // namespace
}  // namespace AppEntry
