#include "platform/ui/TextInput.h"

#include <gtest/gtest.h>

#include "platform/ui/ToolkitTestSupport.h"

namespace platform::ui {
namespace {

class TextInputTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    // The app's ideograph rule, as it installs it.
    tk().hooks().heavyUnit = [](char16_t u) { return u >= 0x4E00 && u <= 0x9FBB; };
    input_ = Add<TextInput>("Input", 0, 0, 300, 40);
  }
  std::shared_ptr<TextInput> input_;
};

TEST_F(TextInputTest, AnEditIsCutByWeight) {
  struct Case {
    int maxLength;
    int cnOccupyCharNum;
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {
      {5, 2, "abc", "abc"},
      {5, 2, "ab中文", "ab中"},  // 1, 2, 4, then 6 > 5
      {5, 2, "中中中", "中中"},
      {5, 2, "abcdefg", "abcde"},
      {5, 2, "ab😀cd", "ab😀cd"},  // a surrogate pair weighs 1 as a whole
      {5, 2, "ab😀cde", "ab😀cd"},
      {4, 2, "abc中", "abc"},  // the heavy unit takes the sum to 5
      {5, 1, "中中中中中中", "中中中中中"},
      {5, 3, "ぁ中", "ぁ中"},                  // kana is not an ideograph: 1 + 3
      {0, 2, "abcdefgh中中", "abcdefgh中中"},  // no maximum, no cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    input_->SetText("");
    input_->SetMaxLength(c.maxLength);
    input_->cnOccupyCharNum = c.cnOccupyCharNum;
    input_->InsertText(c.typed);
    EXPECT_EQ(input_->text(), c.kept);
  }
}

TEST_F(TextInputTest, TheCaretMovesBackByWhatWasCut) {
  input_->SetMaxLength(5);
  input_->cnOccupyCharNum = 2;
  input_->InsertText("ab中文");
  EXPECT_EQ(input_->caretPosition(), 3);
  input_->SetText("abcd");  // programmatic: not cut
  input_->SetCaretPosition(2);
  input_->InsertText("XY");  // "abXYcd", the "d" goes
  EXPECT_EQ(input_->text(), "abXYc");
  EXPECT_EQ(input_->caretPosition(), 3);
  input_->SetText("abcdefgh");
  EXPECT_EQ(input_->text(), "abcdefgh");
  input_->DeleteBackward();  // an edit: now cut
  EXPECT_EQ(input_->text(), "abcde");
}

TEST_F(TextInputTest, WithoutTheHookEveryUnitWeighsOne) {
  tk().hooks().heavyUnit = nullptr;
  input_->SetMaxLength(3);
  input_->cnOccupyCharNum = 2;
  input_->InsertText("中中中中");
  EXPECT_EQ(input_->text(), "中中中");
}

TEST_F(TextInputTest, KeyboardGetsTheCharacterLimitAndDoneReachesTheOnlyListener) {
  input_->characterLimit = 16;
  int first = 0, second = 0;
  input_->AddEventListener(kKeyboardDoneEvent, [&] { ++first; });
  input_->SetEventListener(kKeyboardDoneEvent, [&] { ++second; });  // now the only one
  input_->OpenKeyboard();
  Keyboard& kb = tk().keyboard();
  EXPECT_TRUE(kb.isOpen());
  EXPECT_EQ(kb.characterLimit(), 16);
  input_->SetMaxLength(4);
  kb.Type("hello");
  kb.Finish();
  kb.Finish();  // closed: nothing more
  EXPECT_EQ(input_->text(), "hell");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace platform::ui
