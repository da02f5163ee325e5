/*
 * Tests the event bus, which keeps typed listener lists per event id and calls them in the order
 * they were added. A table of dispatch cases covers lists that change while they are being walked:
 * a setup fills the bus, a Recorder turns calls into letters, and two triggers are compared with
 * the expected strings. The second trigger shows what the first left in the list. Separate tests
 * cover argument types, conversion of arguments, listener equality and reset. The bus is shared by
 * the whole program, so the fixtures reset it before each test.
 */
#include "core/AppEventMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace AppEntry {
namespace {

constexpr AppEventType kId = AppEventType::StartGameInit;
constexpr AppEventType kText = AppEventType::UpdateProgressTxt;
constexpr AppEventType kValue = AppEventType::UpdateProgressValue;

// Records listener calls as letters. A listener's identity is (recorder, letter), so Named('A')
// made twice gives two equal listeners.
struct Recorder {
  std::string calls;

  // The action `then` is not part of the identity, so Named('B') without an action equals, and
  // removes, a Named('B') that has one.
  template <class... Args>
  EventListener<Args...> Named(char name, std::function<void()> then = {}) {
    return EventListener<Args...>(this, static_cast<std::uint64_t>(name), [this, name, then](const Args&...) {
      // The letter is written before the action runs, so a listener that throws or removes itself
      // still shows up in calls.
      calls += name;
      if (then) then();
    });
  }
};

struct DispatchCase {
  const char* name;
  // Runs once, before both triggers. Its listeners outlive the call, so they may capture the
  // parameters bus and r by reference, but locals of the setup must be captured by value or held
  // in a shared_ptr.
  std::function<void(AppEventMgr&, Recorder&)> setUp;
  const char* firstCalls;   // after the first trigger
  const char* secondCalls;  // calls of the second trigger only
  // Applies to both rounds alike; a case cannot expect an error in only one of them.
  int errorsPerTrigger = 0;
  const char* errorLine = nullptr;  // the text of each error line, when there is one
  // Defaults to the no-argument trigger of kId.
  std::function<void(AppEventMgr&)> trigger = [](AppEventMgr& bus) { bus.TriggerEvent(kId); };
};

// GoogleTest finds this by overload and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const DispatchCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<DispatchCase> DispatchCases() {
  return {
      {"ThrowingListenerIsLoggedAndTheOthersRun",
       [](AppEventMgr& bus, Recorder& r) {
         // The log line holds the exception's type name and its what() text; the throw stops
         // neither B nor C.
         bus.AddEvent(kId, r.Named('A', [] { throw std::runtime_error("boom"); }));
         bus.AddEvent(kId, r.Named('B'));
         bus.AddEvent(kId, r.Named('C'));
       },
       "ABC", "ABC", 1, "GameEventMgr.TriggerEvent Error:std::runtime_error: boom"},
      {"NonStandardExceptionIsLoggedByType",
       [](AppEventMgr& bus, Recorder& r) {
         // A thrown int has no what() text, so the line ends after the type name.
         bus.AddEvent(kId, r.Named('A', [] { throw 42; }));
         bus.AddEvent(kId, r.Named('B'));
       },
       "AB", "AB", 1, "GameEventMgr.TriggerEvent Error:int"},
      {"AbsentListenerFailsAtEachDispatch",
       [](AppEventMgr& bus, Recorder& r) {
         bus.AddEvent(kId, r.Named('A'));
         bus.AddEvent(kId, EventListener<>());
         bus.AddEvent(kId, r.Named('B'));
         // The absent entry therefore stays in the list and fails again in the second round, which
         // is why both rounds expect one error.
         bus.RemoveEvent(kId, EventListener<>());  // removing an absent listener is ignored
       },
       "AB", "AB", 1, "GameEventMgr.TriggerEvent Error:std::bad_function_call: bad_function_call"},
      {"SelfRemovalEndsTheDispatch",
       [](AppEventMgr& bus, Recorder& r) {
         // A removes the very node being dispatched, and the walk ends there: B is not reached in
         // the first round. The list is then just B, so the second round gives "B".
         bus.AddEvent(kId, r.Named('A', [&] { bus.RemoveEvent(kId, r.Named('A')); }));
         bus.AddEvent(kId, r.Named('B'));
       },
       "A", "B"},
      {"SelfRemovalThenReAddStillEndsTheDispatch",
       [](AppEventMgr& bus, Recorder& r) {
         bus.AddEvent(kId, r.Named('A', [&] {
           bus.RemoveEvent(kId, r.Named('A'));
           // Adding A again puts a new node at the end, giving B, A, but does not revive the
           // running dispatch. The second round calls B, then A, which removes and re-adds itself
           // once more: "BA".
           bus.AddEvent(kId, r.Named('A'));
         }));
         bus.AddEvent(kId, r.Named('B'));
       },
       "A", "BA"},
      {"RemovingALaterListenerSkipsIt",
       [](AppEventMgr& bus, Recorder& r) {
         // In the second round B is already gone; removing a listener that is not in the list is
         // harmless, so the result is "AC" again.
         bus.AddEvent(kId, r.Named('A', [&] { bus.RemoveEvent(kId, r.Named('B')); }));
         bus.AddEvent(kId, r.Named('B'));
         bus.AddEvent(kId, r.Named('C'));
       },
       "AC", "AC"},
      {"RemovingAnEarlierListenerGoesOn",
       [](AppEventMgr& bus, Recorder& r) {
         bus.AddEvent(kId, r.Named('A'));
         // The node removed lies behind the walk, so the dispatch goes on to C. Only the second
         // round shows that A is gone.
         bus.AddEvent(kId, r.Named('B', [&] { bus.RemoveEvent(kId, r.Named('A')); }));
         bus.AddEvent(kId, r.Named('C'));
       },
       "ABC", "BC"},
      {"ListenerAddedDuringDispatchRunsInIt",
       [](AppEventMgr& bus, Recorder& r) {
         // Each round appends one more D, and the walk reaches nodes appended while it runs. Round
         // one sees A, B, D; round two starts with A, B, D and ends with a second D: "ABDD".
         bus.AddEvent(kId, r.Named('A', [&] { bus.AddEvent(kId, r.Named('D')); }));
         bus.AddEvent(kId, r.Named('B'));
       },
       "ABD", "ABDD"},
      {"DuplicateIsCalledTwice",
       [](AppEventMgr& bus, Recorder& r) {
         bus.AddEvent(kId, r.Named('A'));
         bus.AddEvent(kId, r.Named('A'));
       },
       "AA", "AA"},
      {"AddedTwiceRemovedOnceIsCalledOnce",
       [](AppEventMgr& bus, Recorder& r) {
         bus.AddEvent(kId, r.Named('A'));
         bus.AddEvent(kId, r.Named('A'));
         // One removal takes out one node, not all the equal ones.
         bus.RemoveEvent(kId, r.Named('A'));
       },
       "A", "A"},
      {"LaterDuplicateRemovesTheEarlierNodeAndGoesOn",
       [](AppEventMgr& bus, Recorder& r) {
         // X removes "itself" on its second call, which is the later of its two nodes.
         auto xCalls = std::make_shared<int>(0);
         // The counter is a shared_ptr because the listener is copied into two nodes, and both
         // copies must count together.
         auto x = r.Named('X', [&bus, &r, xCalls] {
           // Removal takes the first equal node. With X, B, X, C the second X call removes the
           // first X, not the node being run, so the walk goes on to C: "XBXC". B, X, C remain,
           // and the counter is past 2, so round two removes nothing: "BXC".
           if (++*xCalls == 2) bus.RemoveEvent(kId, r.Named('X'));
         });
         bus.AddEvent(kId, x);
         bus.AddEvent(kId, r.Named('B'));
         bus.AddEvent(kId, x);
         bus.AddEvent(kId, r.Named('C'));
       },
       "XBXC", "BXC"},
      {"NestedTriggerOfTheSameId",
       [](AppEventMgr& bus, Recorder& r) {
         // Without this guard A would trigger itself without end. It is cleared after the nested
         // trigger so that round two nests again.
         auto nested = std::make_shared<bool>(false);
         bus.AddEvent(kId, r.Named('A', [&bus, nested] {
           if (*nested) return;
           *nested = true;
           // The outer A triggers a full inner pass (A, B) before the outer pass reaches B, hence
           // "AABB".
           bus.TriggerEvent(kId);
           *nested = false;
         }));
         bus.AddEvent(kId, r.Named('B'));
       },
       "AABB", "AABB"},
      {"RemovalInANestedTriggerIsSeenByTheOuterOne",
       [](AppEventMgr& bus, Recorder& r) {
         auto nested = std::make_shared<bool>(false);
         bus.AddEvent(kId, r.Named('A', [&bus, nested] {
           if (*nested) return;
           *nested = true;
           bus.TriggerEvent(kId);
           *nested = false;
         }));
         // B removes itself inside the inner pass, which ends only that pass. The outer pass is
         // still at A and finds no B after it, so round one is "AAB" and round two, with A nesting
         // once, is "AA".
         bus.AddEvent(kId, r.Named('B', [&] { bus.RemoveEvent(kId, r.Named('B')); }));
       },
       "AAB", "AA"},
      {"OtherArgumentTypeOrCountCallsNothing",
       [](AppEventMgr& bus, Recorder& r) { bus.AddEvent(kText, r.Named<std::string>('T')); }, "", "", 0,
       nullptr,
       [](AppEventMgr& bus) {
         // The list takes one std::string. A float, no argument, and a string with an int each
         // fail to match it, and the bus neither calls the listener nor logs anything.
         bus.TriggerEvent<float>(kText, 1.0f);
         bus.TriggerEvent(kText);
         bus.TriggerEvent(kText, std::string("a"), 1);
       }},
      {"UnknownIdDoesNothing", [](AppEventMgr& bus, Recorder& r) { bus.AddEvent(kId, r.Named('A')); }, "", "",
       0, nullptr,
       [](AppEventMgr& bus) {
         // An id without any list is ignored silently, with or without an argument, even though
         // another id has a listener.
         bus.TriggerEvent(AppEventType::Registration);
         bus.TriggerEvent(AppEventType::Registration, std::string("a"));
       }},
  };
}

class AppEventMgrDispatch : public ::testing::TestWithParam<DispatchCase> {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }
};

TEST_P(AppEventMgrDispatch, CallsInTheListedOrderOverTwoTriggers) {
  const DispatchCase& c = GetParam();
  AppEventMgr& bus = AppEventMgr::Instance();
  Recorder recorder;
  c.setUp(bus, recorder);

  const char* expected[] = {c.firstCalls, c.secondCalls};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first trigger" : "second trigger");
    // Made anew for each round, so the line count below covers one trigger only.
    platform::LogCapture log;
    recorder.calls.clear();
    c.trigger(bus);
    EXPECT_EQ(recorder.calls, expected[round]);
    // Nothing but the error lines is logged.
    auto lines = log.Lines();
    // Also holds for cases that expect no errors: any stray log line fails them.
    ASSERT_EQ(static_cast<int>(lines.size()), c.errorsPerTrigger);
    for (const auto& line : lines) {
      EXPECT_EQ(line.level, platform::LogLevel::Error);
      if (c.errorLine) {
        EXPECT_EQ(line.text, c.errorLine);
      }
    }
  }
}

// The case name becomes part of the test name, so it must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Cases, AppEventMgrDispatch, ::testing::ValuesIn(DispatchCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class AppEventMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }
  AppEventMgr& bus() { return AppEventMgr::Instance(); }
};

TEST_F(AppEventMgrTest, ListenerOfAnotherTypeIsRefusedWithOneErrorLine) {
  std::vector<std::string> texts;
  int floats = 0;
  // This first listener fixes the argument type of the one-argument list of kText; the float
  // listener below is refused against it.
  bus().AddEvent(kText,
                 EventListener<std::string>(this, 1, [&](const std::string& s) { texts.push_back(s); }));

  platform::LogCapture log;
  bus().AddEvent(kText, EventListener<float>(this, 2, [&](float) { ++floats; }));
  ASSERT_EQ(log.Lines().size(), 1u);
  const auto line = log.Lines()[0];
  EXPECT_EQ(line.level, platform::LogLevel::Error);
  // The message names the event by number and gives both the type of the list and that of the
  // refused listener.
  EXPECT_NE(line.text.find("event 1"), std::string::npos) << line.text;
  EXPECT_NE(line.text.find("(std::string)"), std::string::npos) << line.text;
  EXPECT_NE(line.text.find("(float)"), std::string::npos) << line.text;

  bus().TriggerEvent(kText, 0.5f);
  // The refusal leaves the existing list as it was, so the text still arrives.
  bus().TriggerEvent(kText, std::string("still text"));
  EXPECT_EQ(floats, 0);
  EXPECT_EQ(texts, std::vector<std::string>{"still text"});
}

TEST_F(AppEventMgrTest, TextArgumentsReachStringListeners) {
  std::vector<std::string> got;
  bus().AddEvent(kText, EventListener<std::string>(this, 1, [&](const std::string& s) { got.push_back(s); }));

  const char* pointer = "pointer";
  // Typed as const char* so that it takes the text path; a null pointer reaches the listener as an
  // empty string.
  const char* null = nullptr;
  bus().TriggerEvent(kText, "literal");
  bus().TriggerEvent(kText, pointer);
  bus().TriggerEvent(kText, std::string_view("view"));
  bus().TriggerEvent(kText, std::string("string"));
  bus().TriggerEvent(kText, null);
  EXPECT_EQ(got, (std::vector<std::string>{"literal", "pointer", "view", "string", ""}));
}

TEST_F(AppEventMgrTest, FloatListsTakeFloatsAndNamedTypesConvert) {
  std::vector<float> floats;
  std::vector<double> doubles;
  bus().AddEvent(kValue, EventListener<float>(this, 1, [&](float v) { floats.push_back(v); }));
  bus().AddEvent(AppEventType::SlgCameraPos,
                 EventListener<double>(this, 2, [&](double v) { doubles.push_back(v); }));

  bus().TriggerEvent(kValue, 0.5f);
  bus().TriggerEvent<float>(kValue, 0.25);  // named: the double converts
  // The type is deduced as int, so neither list gets it; 1 must not appear among the floats.
  bus().TriggerEvent(kValue, 1);            // an int list is another list
  bus().TriggerEvent<double>(AppEventType::SlgCameraPos, 2.5);
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(doubles, std::vector<double>{2.5});
}

struct Panel {
  std::vector<std::string> seen;
  void OnText(const std::string& s) { seen.push_back(s); }
  void OnOther(const std::string& s) { seen.push_back("other:" + s); }
};

struct DerivedPanel : Panel {};

// Plain functions carry no object, so their calls are counted here; the test sets it to zero
// before use.
int freeCalls = 0;
void FreeListener() {
  ++freeCalls;
}
void OtherFreeListener() {
  ++freeCalls;
}

TEST_F(AppEventMgrTest, RemovalMatchesTheSameFunctionOnTheSameObject) {
  Panel a, b;
  DerivedPanel d;
  bus().AddEvent(kText, EventListener<std::string>::Bind(&a, &Panel::OnText));
  bus().AddEvent(kText, EventListener<std::string>::Bind(&a, &Panel::OnOther));
  bus().AddEvent(kText, BindListener(&b, &Panel::OnText));
  // Bound through a DerivedPanel pointer but removed below through a Panel pointer. Both name the
  // same object and the same function, so they must compare equal.
  bus().AddEvent(kText, BindListener(&d, &Panel::OnText));

  // Made anew: equal by object and function, not by instance.
  bus().RemoveEvent(kText, EventListener<std::string>::Bind(&a, &Panel::OnText));
  bus().RemoveEvent(kText, EventListener<std::string>::Bind(static_cast<Panel*>(&d), &Panel::OnText));
  // A listener made from an object and a number never equals one bound to a method, even on the
  // same object with number 0, so b keeps its listener.
  bus().RemoveEvent(kText, EventListener<std::string>(&b, 0, [](const std::string&) {}));  // keyed: no match
  bus().TriggerEvent(kText, "x");
  EXPECT_EQ(a.seen, std::vector<std::string>{"other:x"});
  EXPECT_EQ(b.seen, std::vector<std::string>{"x"});
  EXPECT_TRUE(d.seen.empty());

  freeCalls = 0;
  // A plain function pointer converts to a listener, and a second conversion of the same function
  // equals the first, which is what lets the removal work.
  bus().AddEvent(kId, &FreeListener);
  bus().AddEvent(kId, &OtherFreeListener);
  bus().RemoveEvent(kId, &FreeListener);
  bus().RemoveEvent(kText, EventListener<std::string>());  // absent: ignored
  bus().TriggerEvent(kId);
  EXPECT_EQ(freeCalls, 1);
}

TEST_F(AppEventMgrTest, TwoAndThreeArgumentListsAreTypedLikewise) {
  std::string got;
  bus().AddEvent(kId, EventListener<int, std::string>(
                          this, 1, [&](int n, const std::string& s) { got += std::to_string(n) + s + ";"; }));
  // The same id holds a two-argument and a three-argument list side by side; a type is refused
  // only against a list with the same number of arguments.
  bus().AddEvent(kId, EventListener<int, float, bool>(this, 2, [&](int n, float f, bool b) {
                   got += platform::Format("{0},{1},{2};", n, f, b);
                 }));

  bus().TriggerEvent(kId, 3, "x");
  bus().TriggerEvent(kId, 3, 1.5f);  // (int, float) is not the list's type
  bus().TriggerEvent(kId, 4, 0.5f, true);
  // The arguments are named, so the double 0.25 converts to float. Left to deduction, it would ask
  // for an (int, double, bool) list.
  bus().TriggerEvent<int, float, bool>(kId, 5, 0.25, false);
  EXPECT_EQ(got, "3x;4,0.5,True;5,0.25,False;");
}

TEST_F(AppEventMgrTest, ResetGivesAFreshBus) {
  int calls = 0;
  bus().AddEvent(kId, EventListener<>(this, 1, [&] { ++calls; }));
  platform::TestReset::ResetAll();
  // bus() is called again after the reset; a reference kept from before it must not be relied on.
  bus().TriggerEvent(kId);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace AppEntry
