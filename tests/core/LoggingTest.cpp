/*
 * Captures what three logging front ends write and compares it as pairs of level and text, in
 * order. AppLogMgr writes whatever the switches say, while the two Debugger classes each obey a
 * LogOpen of their own. Those switches are static and outlive a test, so the fixture resets the
 * platform state first and a test may leave them off.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/AppLogMgr.h"
#include "core/Debugger.h"
#include "core/UtilDebugger.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace AppEntry {
namespace {

using platform::LogLevel;

// One captured entry cut down to the two fields the tests compare. The stream operator lets a
// failed comparison print readable entries.
struct Line {
  LogLevel level;
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Line& l) {
    return out << platform::LogLevelName(l.level) << ":" << l.text;
  }
};

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }

  // Copies the capture in its order, so comparing the result with a whole vector also catches a
  // missing, extra or misplaced entry.
  std::vector<Line> Lines() const {
    std::vector<Line> out;
    for (const auto& l : log_.Lines())
      out.push_back({l.level, l.text});
    return out;
  }
  // GoogleTest builds a new fixture object for each test, so no test sees the entries of another.
  platform::LogCapture log_;
};

// Has no text form except its stream operator, which the object forms of the logger must therefore
// use.
struct Streamed {
  int id;
  friend std::ostream& operator<<(std::ostream& out, const Streamed& s) { return out << "Streamed#" << s.id; }
};

TEST_F(LoggingTest, AppLogMgrWritesEveryFormAtItsLevel) {
  // A null that still has the type of a C string. It is written as empty text, and LogNative still
  // puts its prefix in front.
  const char* absent = nullptr;
  AppLogMgr::Log("info");
  AppLogMgr::LogWarning(std::string("warn"));
  AppLogMgr::LogError(std::string_view("error"));
  AppLogMgr::Log(absent);
  AppLogMgr::Log(std::optional<std::string>());
  AppLogMgr::LogNative("StartGameInit");
  AppLogMgr::LogNative(absent);
  AppLogMgr::LogEditor("editor");
  AppLogMgr::LogDevelopment("dev");
  // The arguments do not print as a plain C++ stream would print them: true comes out as "True",
  // with a capital.
  AppLogMgr::LogFormat("{0} {1} {2}", "a", 1.5f, true);
  AppLogMgr::LogWarningFormat("{0}-{1}", 7, "x");
  AppLogMgr::LogErrorFormat("missing {1}", 0);  // a place without an argument stays as written

  EXPECT_EQ(Lines(), (std::vector<Line>{
                         {LogLevel::Info, "info"},
                         {LogLevel::Warning, "warn"},
                         {LogLevel::Error, "error"},
                         {LogLevel::Info, ""},
                         {LogLevel::Info, ""},
                         {LogLevel::Info, "[Native]StartGameInit"},
                         {LogLevel::Info, "[Native]"},
                         {LogLevel::Info, "editor"},
                         {LogLevel::Info, "dev"},
                         {LogLevel::Info, "a 1.5 True"},
                         {LogLevel::Warning, "7-x"},
                         {LogLevel::Error, "missing {1}"},
                     }));
}

TEST_F(LoggingTest, DebuggerWritesTheTextAsItIsWhileOpen) {
  Debugger::Log("i");
  Debugger::LogWarning("w");
  // Only the Format calls fill in places, so the braces here must come through untouched.
  Debugger::LogError("e {0}");
  Debugger::LogFormat("f {0}", 1);
  Debugger::LogWarningFormat("wf {0}", 2);
  EXPECT_EQ(Lines(), (std::vector<Line>{{LogLevel::Info, "i"},
                                        {LogLevel::Warning, "w"},
                                        {LogLevel::Error, "e {0}"},
                                        {LogLevel::Info, "f 1"},
                                        {LogLevel::Warning, "wf 2"}}));
}

TEST_F(LoggingTest, UtilDebuggerObjectForms) {
  using UtilDebugger = REVudid::Util::Debugger;
  const Streamed streamed{3};
  const Streamed* none = nullptr;
  UtilDebugger::LogWarning(streamed);
  UtilDebugger::LogError(42);
  // A pointer is followed to its object: the entry reads "Streamed#3", not an address.
  UtilDebugger::LogError(&streamed);
  // A null object pointer still gives an entry at the Error level, with empty text, and so does
  // the empty optional at the Warning level.
  UtilDebugger::LogError(none);
  UtilDebugger::LogWarning(std::optional<int>());
  UtilDebugger::LogError("text");
  UtilDebugger::LogFormat("{0}/{1}", 1, "2");
  EXPECT_EQ(Lines(), (std::vector<Line>{{LogLevel::Warning, "Streamed#3"},
                                        {LogLevel::Error, "42"},
                                        {LogLevel::Error, "Streamed#3"},
                                        {LogLevel::Error, ""},
                                        {LogLevel::Warning, ""},
                                        {LogLevel::Error, "text"},
                                        {LogLevel::Info, "1/2"}}));
}

TEST_F(LoggingTest, EachDebuggerHasItsOwnSwitch) {
  using UtilDebugger = REVudid::Util::Debugger;
  // One logging call wrapped for the table: the name goes into the failure trace and util tells
  // which switch should govern the call.
  struct Call {
    const char* name;
    bool util;  // REVudid::Util::Debugger, else AppEntry::Debugger
    std::function<void()> write;
  };
  const Call calls[] = {
      {"Log", false, [] { Debugger::Log("a"); }},
      {"LogWarning", false, [] { Debugger::LogWarning("a"); }},
      {"LogError", false, [] { Debugger::LogError("a"); }},
      {"LogFormat", false, [] { Debugger::LogFormat("a {0}", 1); }},
      {"LogWarningFormat", false, [] { Debugger::LogWarningFormat("a {0}", 1); }},
      {"Util Log", true, [] { UtilDebugger::Log("b"); }},
      {"Util LogWarning", true, [] { UtilDebugger::LogWarning("b"); }},
      {"Util LogError", true, [] { UtilDebugger::LogError("b"); }},
      {"Util LogWarning(object)", true, [] { UtilDebugger::LogWarning(Streamed{1}); }},
      {"Util LogError(object)", true, [] { UtilDebugger::LogError(2); }},
      {"Util LogFormat", true, [] { UtilDebugger::LogFormat("b {0}", 1); }},
  };
  // In each round exactly one of the two loggers is off, so a call that looks at the other class's
  // switch gives the wrong count.
  for (bool utilOff : {false, true}) {
    Debugger::LogOpen = utilOff;
    UtilDebugger::LogOpen = !utilOff;
    for (const Call& c : calls) {
      SCOPED_TRACE(std::string(c.name) + (utilOff ? ", Util logger off" : ", launcher logger off"));
      // Cleared before each call, so the size checked below is the number of entries from that
      // call alone.
      log_.Clear();
      c.write();
      // With utilOff false, the launcher logger is off: its calls have util false and expect 0
      // entries, while the Util calls expect 1. The second round swaps the two.
      EXPECT_EQ(log_.Lines().size(), c.util != utilOff ? 1u : 0u);
    }
  }
  // With both switches off, AppLogMgr must still write.
  Debugger::LogOpen = false;
  UtilDebugger::LogOpen = false;
  log_.Clear();
  AppLogMgr::Log("always on");
  EXPECT_EQ(Lines(), (std::vector<Line>{{LogLevel::Info, "always on"}}));
}

TEST_F(LoggingTest, SwitchesStartOnAfterReset) {
  Debugger::LogOpen = false;
  Debugger::EnablePerformance = false;
  REVudid::Util::Debugger::LogOpen = false;
  REVudid::Util::Debugger::EnableShowLoadInfo = false;
  // SetUp has already reset once. This second call has to undo the four changes above, and the
  // checks below also cover the two switches left alone.
  platform::TestReset::ResetAll();
  EXPECT_TRUE(Debugger::LogOpen);
  EXPECT_TRUE(Debugger::EnableShowLoadInfo);
  EXPECT_TRUE(Debugger::EnablePerformance);
  EXPECT_TRUE(REVudid::Util::Debugger::LogOpen);
  EXPECT_TRUE(REVudid::Util::Debugger::EnableShowLoadInfo);
  EXPECT_TRUE(REVudid::Util::Debugger::EnablePerformance);
}

}  // namespace
}  // namespace AppEntry
