// Descriptions nobody in the project wrote: components that name each other many times over,
// and numbers out of every range. Neither may exhaust the process or reach undefined behaviour;
// each fault is an error logged once.
#include "platform/ui/Package.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ui/List.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ToolkitTestSupport.h"
#include "platform/ui/Transition.h"

namespace platform::ui {
namespace {

class PackageTest : public ToolkitTest {
 protected:
  // Adds a package of the given description under the name "P".
  Package* AddP(const std::string& description) {
    tk().packages().RemovePackage("P");
    return tk().packages().AddPackage("ui/P", [&](const std::string&, const std::string&) {
      return std::optional<std::string>(description);
    });
  }
  static size_t CountWidgets(const Widget& w) {
    size_t n = 1;
    if (auto* c = dynamic_cast<const Container*>(&w))
      for (auto& child : c->children())
        n += CountWidgets(*child);
    return n;
  }
};

// A component with n children that are itself: n^depth widgets without a bound.
std::string SelfFanOut(int n) {
  std::string children;
  for (int i = 0; i < n; ++i)
    children += std::string(i ? ", " : "") + R"({"src":"A"})";
  return R"({"components":{"A":{"children":[)" + children + "]}}}";
}

TEST_F(PackageTest, OneObjectHoldsAtMostAHundredThousandWidgets) {
  Package* p = AddP(SelfFanOut(10));  // 164 bytes
  ASSERT_NE(p, nullptr);
  auto a = p->CreateObject("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(CountWidgets(*a), 100000u);
  EXPECT_EQ(log_->Count("UI package P: A makes more than 100000 widgets; the rest are left out"), 1);
  EXPECT_EQ(log_->Count("nest deeper than"), 1) << "the first branch goes down to the depth limit";
  EXPECT_EQ(log_->Count(LogLevel::Error), 2);

  // The limit is per object: the next one is made whole again.
  log_->Clear();
  a.reset();
  EXPECT_EQ(CountWidgets(*p->CreateObject("A")), 100000u);
  EXPECT_EQ(log_->Count(LogLevel::Error), 2);
}

TEST_F(PackageTest, AnErrorMetByManyLeavesIsLoggedOnce) {
  Package* p = AddP(SelfFanOut(2));  // deep before it is wide: every leaf passes the depth limit
  ASSERT_NE(p, nullptr);
  auto a = p->CreateObject("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(CountWidgets(*a), 511u) << "nine levels of components";
  EXPECT_EQ(log_->Count("nest deeper than"), 1);
  EXPECT_EQ(log_->Count(LogLevel::Error), 1);
}

// Each row: a component "A" whose one child "W" carries a number out of its range; the widget
// is made with the field's default and one error names the field.
TEST_F(PackageTest, NumbersOutOfTheirRangeAreErrorsAndGiveTheDefault) {
  using Check = std::function<void(const Container& a)>;
  auto w = [](const Container& a) { return a.GetChild("W"); };
  auto field = [&](const Container& a) { return std::dynamic_pointer_cast<TextField>(w(a)); };
  auto input = [&](const Container& a) { return std::dynamic_pointer_cast<TextInput>(w(a)); };
  const struct {
    const char* key;
    std::string component;  // the members of "A" beyond its children
    std::string child;      // the members of "W" beyond its type and name
    const char* type;
    Check check;
  } cases[] = {
      {"fontSize", "", R"("fontSize": 1e300)", "text", [&](auto& a) { EXPECT_EQ(field(a)->fontSize(), 24); }},
      {"fontSize", "", R"("fontSize": -3)", "text", [&](auto& a) { EXPECT_EQ(field(a)->fontSize(), 24); }},
      {"fontSize", "", R"("fontSize": 12.5)", "richtext",
       [&](auto& a) { EXPECT_EQ(field(a)->fontSize(), 24); }},
      {"maxLength", "", R"("maxLength": -1)", "input", [&](auto& a) { EXPECT_EQ(input(a)->maxLength(), 0); }},
      {"maxLength", "", R"("maxLength": 4294967296)", "input",
       [&](auto& a) { EXPECT_EQ(input(a)->maxLength(), 0); }},
      {"cnOccupyCharNum", "", R"("cnOccupyCharNum": -2147483649)", "input",
       [&](auto& a) { EXPECT_EQ(input(a)->cnOccupyCharNum, 1); }},
      {"characterLimit", "", R"("characterLimit": 18446744073709551615)", "input",
       [&](auto& a) { EXPECT_EQ(input(a)->characterLimit, 0); }},
      {"selected", R"("controllers": [{"name": "C", "pages": ["x", "y"], "selected": 1e19}],)", "", "image",
       [&](auto& a) { EXPECT_EQ(a.GetController("C")->selectedIndex(), 0); }},
      {"pages", R"("controllers": [{"name": "C", "pages": ["x", "y", "z"]}],)",
       R"("display": {"controller": "C", "pages": [2, -1, 0.5, 1e300, 1]})", "image",
       [&](auto& a) {
         EXPECT_EQ(w(a)->displayRule().pages, (std::vector<int>{2, 1}));
       }},
      {"clickInterval", "", R"("clickInterval": -5)", "image",
       [&](auto& a) { EXPECT_EQ(w(a)->clickInterval(), Widget().clickInterval()); }},
      {"clickInterval", "", R"("clickInterval": 9.223372036854775808e18)", "image",
       [&](auto& a) { EXPECT_EQ(w(a)->clickInterval(), Widget().clickInterval()); }},
      {"xy", "", R"("xy": [1e300, 4])", "image", [&](auto& a) { EXPECT_EQ(w(a)->y(), 0); }},
      {"size", "", R"("size": [-10, 4])", "graph", [&](auto& a) { EXPECT_EQ(w(a)->height(), 0); }},
      {"duration", R"("transitions": [{"name": "T", "duration": -1}],)", "", "image",
       [&](auto& a) { EXPECT_EQ(a.GetTransition("T")->duration(), 0); }},
      {"max", "", R"("max": 1e300)", "progress",
       [&](auto& a) { EXPECT_EQ(std::dynamic_pointer_cast<ProgressBar>(w(a))->max(), 100); }},
      {"gap", "", R"("gap": -1e10)", "list", [&](auto& a) { EXPECT_NE(w(a), nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.child + c.component);
    log_->Clear();
    std::string child = R"({"type": ")" + std::string(c.type) + R"(", "name": "W")" +
                        (c.child.empty() ? "" : ", " + c.child) + "}";
    Package* p = AddP(R"({"components": {"A": {)" + c.component + R"( "children": [)" + child + "]}}}");
    ASSERT_NE(p, nullptr);
    auto a = std::dynamic_pointer_cast<Container>(p->CreateObject("A"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->GetChild("W"), nullptr);
    c.check(*a);
    EXPECT_GE(log_->Count(LogLevel::Error), 1);
    EXPECT_EQ(log_->Count(LogLevel::Error), log_->Count(std::string("UI package P: ") + c.key + " "));
  }
}

TEST_F(PackageTest, AnOutOfRangePageOfARadioButtonSelectsTheFirst) {
  Package* p = AddP(R"({"components": {"A": {"size": [100, 100],
      "controllers": [{"name": "C", "pages": ["x", "y", "z"], "selected": 2}],
      "children": [{"type": "button", "name": "R", "mode": "radio", "size": [10, 10],
                    "controller": "C", "page": 1e300}]}}})");
  ASSERT_NE(p, nullptr);
  auto a = p->CreateObject("A");
  ASSERT_NE(a, nullptr);
  tk().root().AddChild(a);
  EXPECT_EQ(TestDriver::Page("A", "C"), 2);
  ASSERT_TRUE(TestDriver::Click("A/R"));
  EXPECT_EQ(TestDriver::Page("A", "C"), 0);
  EXPECT_EQ(log_->Count("UI package P: page 1e+300 of 'R' is not a whole number from 0 to 2147483647"), 1);
}

}  // namespace
}  // namespace platform::ui
