// The message box answered by key events, offscreen: Enter, Escape, the
// input filter and digits-only input, and the layout of its caption.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "ModuleSkin.h"
#include "VoMsgBoxUnit.h"
#include "VoUtilsUnit.h"
#include "platform/PlatTimers.h"

namespace {

using namespace app;

void Key(QWidget* W, int K, const QString& Text = {}) {
  QKeyEvent down(QEvent::KeyPress, K, Qt::NoModifier, Text);
  QKeyEvent up(QEvent::KeyRelease, K, Qt::NoModifier, Text);
  QApplication::sendEvent(W, &down);
  QApplication::sendEvent(W, &up);
}

// Runs the box and plays Script on it once it is shown; a box still open
// after the script is closed with -1.
int32_t RunBox(uint32_t Flags, std::string* Input, const std::function<void(TVoMsgBox&)>& Script,
               std::u16string* WideInput = nullptr) {
  plat::TForm owner(nullptr);
  plat::TTimer t(nullptr);
  t.SetInterval(30);
  t.OnTimer = [&](plat::TObject*) {
    t.SetEnabled(false);
    auto* box = dynamic_cast<TVoMsgBox*>(plat::Application()->ActiveForm());
    if (!box) return;
    Script(*box);
    plat::Application()->ProcessMessages();
    if (box->ModalResult == 0) box->ModalResult = -1;
  };
  t.SetEnabled(true);
  return WideInput ? VoMessageBoxWide(&owner, "Message", "", WideInput, Flags)
                   : VoMessageBox(&owner, "Message", "", Input, Flags);
}

TEST(MsgBox, FlagTableByKeys) {
  const struct {
    uint32_t Flags;
    int Key;
    int32_t Expected;
  } cases[] = {
      {36, Qt::Key_Return, IDYES},          {36, Qt::Key_Escape, IDNO},
      {35 | 0x100, Qt::Key_Return, IDNO},   {35, Qt::Key_Escape, IDCANCEL},
      {16, Qt::Key_Escape, IDOK},           {16, Qt::Key_Return, IDOK},
      {52 | 0x200, Qt::Key_Return, -1},  // no third button: Enter does nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunBox(c.Flags, nullptr, [&](TVoMsgBox& b) { Key(b.Widget(), c.Key); }), c.Expected)
        << c.Flags << " " << c.Key;
  }
}

TEST(MsgBox, KeyReleasedWithoutPressIsIgnored) {
  EXPECT_EQ(RunBox(36, nullptr, [](TVoMsgBox& b) {
              QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
              QApplication::sendEvent(b.Widget(), &up);
            }),
            -1);
}

TEST(MsgBox, LayoutAndIcons) {
  RunBox(35, nullptr, [](TVoMsgBox& b) {
    EXPECT_EQ(b.ClientWidth(), 446);
    EXPECT_TRUE(b.ImgQue->Visible());
    EXPECT_FALSE(b.ImgErr->Visible());
    const int32_t g = (446 - 3 * 118) / 4;
    EXPECT_EQ(b.BtOne->Left(), g);
    EXPECT_EQ(b.BtTwo->Left(), 2 * g + 118);
    EXPECT_EQ(b.BtThree->Left(), 446 - 118 - g);
    EXPECT_EQ(b.BtThree->Caption(), "Cancel");
    EXPECT_EQ(b.ToolBarPager->Caption(), " Velloria");
    EXPECT_FALSE(b.EdText->Visible());
  });
}

TEST(MsgBox, InputNeedsAKeptCharacter) {
  std::string input;
  const uint32_t flags = 0x80000021;
  EXPECT_EQ(RunBox(flags, &input,
                [](TVoMsgBox& b) {
                  QWidget* e = b.EdText->Widget();
                  Key(e, Qt::Key_Return);
                  EXPECT_EQ(b.ModalResult, 0);
                  b.BtOne->Click();
                  EXPECT_EQ(b.ModalResult, 0);
                  Key(e, Qt::Key_Question, "?");
                  Key(e, Qt::Key_Slash, "/");
                  EXPECT_EQ(b.EdText->Text(), "");
                  EXPECT_EQ(b.lblMessage->Top(), 31);
                  Key(e, Qt::Key_Escape);
                }),
            IDCANCEL);
  EXPECT_EQ(input, "");

  input = "  name  ";
  EXPECT_EQ(RunBox(flags, &input, [](TVoMsgBox& b) { Key(b.EdText->Widget(), Qt::Key_Return); }), IDOK);
  EXPECT_EQ(input, "name");

  input = "";
  EXPECT_EQ(RunBox(flags | MB_DIGITSONLY, &input,
                [](TVoMsgBox& b) {
                  QWidget* e = b.EdText->Widget();
                  Key(e, Qt::Key_1, "1");
                  Key(e, Qt::Key_2, "2");
                  Key(e, Qt::Key_A, "a");
                  Key(e, Qt::Key_3, "3");
                  b.BtOne->Click();
                }),
            IDOK);
  EXPECT_EQ(input, "123");
}

// A prompt that takes its text as typed keeps letters of any script (an
// Arabic and a Hebrew name, accents) and still refuses the characters a
// file name cannot hold; the code page's prompt drops what it cannot spell.
TEST(MsgBox, AWidePromptTakesTextInAnyScript) {
  const uint32_t flags = 0x80000021;
  const struct {
    QString typed;
    std::u16string wide;  // what the wide prompt gives
    std::string ansi;     // what the code page's prompt gives
  } cases[] = {
      {QString::fromUtf8("Caf\xC3\xA9"), u"Caf\u00E9", "Caf\xE9"},
      {QString::fromUtf8("\xD9\x85\xD9\x81\xD8\xB6\xD9\x84\xD8\xA9"), u"\u0645\u0641\u0636\u0644\u0629", ""},
      {QString::fromUtf8("\xD7\x9E\xD7\x95\xD7\xA2/\xD7\x93\xD7\xA3?"), u"\u05DE\u05D5\u05E2\u05D3\u05E3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    auto type = [&](TVoMsgBox& b) {
      for (QChar ch : c.typed) Key(b.EdText->Widget(), Qt::Key_unknown, QString(ch));
      Key(b.EdText->Widget(), Qt::Key_Return);
    };
    std::u16string wide;
    EXPECT_EQ(RunBox(flags, nullptr, type, &wide), IDOK);
    EXPECT_TRUE(wide == c.wide);
    std::string ansi;
    EXPECT_EQ(RunBox(flags, &ansi, type), c.ansi.empty() ? -1 : IDOK);
    EXPECT_EQ(ansi, c.ansi);
  }
}

}  // namespace
