/*
 * Builds and runs the application's modal message box, which can also ask for one line of text.
 * The constructor creates every control hidden or empty; Prepare then shows the icon, buttons and
 * edit field the flags ask for and sets what Enter and Escape answer. ShowBox ties these steps
 * together and copies the text back, and the two public functions differ only in the text type
 * they pass. In input mode the first button stays without a result until EdTextChange finds usable
 * text.
 */
#include "VoMsgBoxUnit.h"

#include <iostream>
#include <mutex>
#include <set>
#include <string_view>
#include <type_traits>

#include "ModuleSkin.h"
#include "VoUtilsUnit.h"

namespace app {

using namespace plat;

// A missing picture is not fatal: it is reported once per name for the whole process, the target
// is emptied, and the caller may ignore the result, as the message box does.
bool LoadInterfacePicture(const std::string& Name, TPngImage& Picture) {
  if (Picture.LoadFromFile(ImagesFolder + Name)) return true;
  static std::mutex lock;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> g(lock);
  if (reported.insert(Name).second) std::cerr << "Interface picture missing: " << ImagesFolder + Name << "\n";
  Picture.Clear();
  return false;
}

namespace {

// Serves byte and UTF-16 strings alike. Every code up to the space counts as blank, control
// characters included; a text of blanks alone gives an empty string.
template <typename S>
S Trim(const S& Text) {
  size_t a = 0, b = Text.size();
  auto blank = [](auto C) { return static_cast<uint32_t>(static_cast<std::make_unsigned_t<decltype(C)>>(C)) <= ' '; };
  while (a < b && blank(Text[a])) ++a;
  while (b > a && blank(Text[b - 1])) --b;
  return Text.substr(a, b - a);
}

// Characters a file name cannot hold, refused as they are typed.
constexpr std::string_view kRefused = "*?:\"\\/|<>";

TFont Tahoma(int32_t Pixels, bool Bold) {
  TFont f;
  f.Name = "Tahoma";
  // Whole-number division drops the fraction: 12 pixels give 9, and 13 give 9.75, hence also 9.
  f.Size = Pixels * 72 / 96;  // pixel heights of the design at 96 dpi
  f.Style = Bold ? fsBold : 0;
  return f;
}

}  // namespace

TVoMsgBox::TVoMsgBox(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetClientSize(446, 185);
  Position = poOwnerFormCenter;
  KeyPreview = true;
  OnCanResize = [](TObject*, int32_t&, int32_t&, bool& Resize) { Resize = false; };

  StylerOffice = new TAdvToolBarOfficeStyler(this);
  ToolBarPager = new TAdvToolBarPager(this);
  ToolBarPager->SetParent(this);
  ToolBarPager->SetBounds(0, 0, 446, 185);
  ToolBarPager->Align = alClient;
  ToolBarPager->ToolBarStyler = StylerOffice;
  ToolBarPager->CaptionHeight = 24;
  ToolBarPager->CaptionButtons = false;
  ToolBarPager->TabStop = true;

  // All four icons share one place and start hidden, so Prepare must show no more than one.
  auto icon = [&](const char* File) {
    auto* i = new TPngView(this);
    i->SetParent(ToolBarPager);
    i->SetBounds(31, 47, 64, 64);
    i->Stretch = true;
    i->Hide();
    LoadInterfacePicture(File, i->Png);
    return i;
  };
  ImgQue = icon("ZRV_MsgBoxQue.png");
  ImgInf = icon("ZRV_MsgBoxInf.png");
  ImgWar = icon("ZRV_MsgBoxWar.png");
  ImgErr = icon("ZRV_MsgBoxErr.png");

  lblMessage = new TLabel(this);
  lblMessage->SetParent(ToolBarPager);
  lblMessage->AutoSize = false;
  lblMessage->SetBounds(101, 47, 309, 66);
  lblMessage->Alignment = taCenter;
  lblMessage->Layout = tlCenter;
  lblMessage->WordWrap = true;
  lblMessage->Font = Tahoma(13, false);
  lblMessage->SetTransparent(true);

  EdText = new TEdit(this);
  EdText->SetParent(ToolBarPager);
  EdText->SetBounds(112, 87, 281, 24);
  SetEditFont(*EdText, Tahoma(13, true));
  EdText->Hide();
  EdText->OnChange = [this](TObject*) { EdTextChange(); };

  auto button = [&]() {
    auto* b = new TAdvGlowButton(this);
    b->SetParent(ToolBarPager);
    b->SetBounds(0, 128, 118, 30);
    b->Font = Tahoma(12, true);
    b->Hide();
    return b;
  };
  BtOne = button();
  BtTwo = button();
  BtThree = button();

  if (AppSkin) {
    AppSkin->ApplyOfficeStyler(*StylerOffice);
    AppSkin->ApplyLabel(*lblMessage);
    AppSkin->ApplyGlowButton(*BtOne);
    AppSkin->ApplyGlowButton(*BtTwo);
    AppSkin->ApplyGlowButton(*BtThree);
  }
  KeyPressedHere = false;
  OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState) { BoxKeyDown(Key); };
  OnKeyUp = [this](TObject*, uint16_t& Key, TShiftState) { BoxKeyUp(Key); };
  DoCreate();
}

void TVoMsgBox::BoxKeyDown(uint16_t&) { KeyPressedHere = true; }

// A release counts only after a key press seen by this box. Otherwise the Enter key that opened
// the box from another window would close it again when let go. A result of 0 means the key does
// nothing.
void TVoMsgBox::BoxKeyUp(uint16_t& Key) {
  if (!KeyPressedHere) return;
  KeyPressedHere = false;
  if (Key == VK_RETURN && DefaultResult != 0) ModalResult = DefaultResult;
  if (Key == VK_ESCAPE && CancelResult != 0) ModalResult = CancelResult;
}

void TVoMsgBox::EdTextChange() {
  auto keep = [this](auto C) {
    if (DigitsOnly) return C >= '0' && C <= '9';
    // Codes from 0x80 up pass before the narrowing cast, which would otherwise confuse them with
    // ASCII: U+012A would shrink to 2A, the asterisk, and be refused.
    return C >= 0x80 || kRefused.find(static_cast<char>(C)) == std::string_view::npos;
  };
  bool empty = false;
  if (WideInput) {
    // Taken as typed, in any script.
    const std::u16string t = Trim(EdText->WideText());
    std::u16string r;
    for (char16_t c : t)
      if (keep(c)) r += c;
    empty = r.empty();
    // Compared with the trimmed text, not the raw one, so a blank at the end stays while the user
    // is still typing the next word. Writing only on a difference also keeps an already filtered
    // text from being set again.
    if (r != t) EdText->SetWideText(r);
  } else {
    // In the code page: a character outside it reads as "?", which is
    // refused.
    const std::string t = Trim(EdText->Text());
    std::string r;
    for (char c : t)
      if (keep(static_cast<unsigned char>(c))) r += c;
    empty = r.empty();
    if (r != t) EdText->SetText(r);
  }
  // With nothing usable typed, neither Enter nor the first button has a result; the first usable
  // character brings back the one Prepare put aside.
  DefaultResult = empty ? 0 : SavedFirstResult;
  BtOne->ModalResult = DefaultResult;
}

void TVoMsgBox::Prepare(const std::string& Message, const std::string& Caption, const std::string* Input,
                        uint32_t Flags) {
  const std::string caption = Caption.empty() ? " Velloria" : Caption;
  ToolBarPager->SetCaption(caption);
  SetCaption(caption);
  const int32_t a = TextWidthInFont(caption, StylerOffice->PagerCaption.Font);
  const int32_t W = ClientWidth();
  // Both indents come out equal and centre the caption, less a tenth of its width on each side: a
  // client width of 446 and a text width of 100 give 163 for each.
  ToolBarPager->CaptionIndent = (W - a) / 2 - a / 10;
  ToolBarPager->CaptionRightIndent = W - (a + W) / 2 - a / 10;

  DefaultResult = CancelResult = 0;
  InputMode = (Flags & MB_INPUT) != 0;
  DigitsOnly = (Flags & MB_DIGITSONLY) != 0;
  if (InputMode) {
    EdText->Show();
    lblMessage->SetTop(31);
    if (Flags & MB_PASSWORD) SetEditPasswordChar(*EdText, '*');
  }
  switch (Flags & 0x70) {
    case MB_ICONERROR: ImgErr->Show(); break;
    case MB_ICONQUESTION: ImgQue->Show(); break;
    case MB_ICONWARNING: ImgWar->Show(); break;
    case MB_ICONINFORMATION: ImgInf->Show(); break;
    default: break;
  }
  struct Def {
    int32_t Text;
    const char* English;
    int32_t Result;
  };
  std::vector<Def> set;
  // Each set also fixes what Escape answers: Ok for a lone Ok button, No for Yes and No, Cancel
  // where there is one.
  switch (Flags & 7) {
    case MB_OK: set = {{70, "Ok", IDOK}}, CancelResult = IDOK; break;
    case MB_OKCANCEL: set = {{70, "Ok", IDOK}, {73, "Cancel", IDCANCEL}}, CancelResult = IDCANCEL; break;
    case MB_YESNOCANCEL:
      set = {{71, "Yes", IDYES}, {72, "No", IDNO}, {73, "Cancel", IDCANCEL}}, CancelResult = IDCANCEL;
      break;
    case MB_YESNO: set = {{71, "Yes", IDYES}, {72, "No", IDNO}}, CancelResult = IDNO; break;
    default: break;
  }
  TAdvGlowButton* buttons[3] = {BtOne, BtTwo, BtThree};
  const int32_t bw = 118, PW = ToolBarPager->ClientWidth();
  const int32_t n = static_cast<int32_t>(set.size());
  int32_t lefts[3] = {0, 0, 0};
  // The gaps beside and between the buttons are equal. For a width of 446, one button starts at
  // 164, two at 70 and 258 (gap 70), three at 23, 164 and 305 (gap 23).
  if (n == 1) lefts[0] = (PW - bw) / 2;
  if (n == 2) {
    const int32_t g = (PW - 2 * bw) / 3;
    lefts[0] = g, lefts[1] = PW - bw - g;
  }
  if (n == 3) {
    const int32_t g = (PW - 3 * bw) / 4;
    lefts[0] = g, lefts[1] = 2 * g + bw, lefts[2] = PW - bw - g;
  }
  for (int32_t i = 0; i < n; ++i) {
    buttons[i]->SetCaption(GetNLSText(set[i].Text, set[i].English));
    buttons[i]->ModalResult = set[i].Result;
    buttons[i]->SetLeft(lefts[i]);
    buttons[i]->Show();
  }
  // Two flag bits give the index of the default button: 0x100 means 1, the second button. An index
  // past the shown buttons leaves Enter without effect.
  const int32_t defPos = static_cast<int32_t>((Flags & 0x300) >> 8);
  if (defPos < n) {
    if (InputMode) {
      // Input mode ignores which button was asked for as default: the first one's result is put
      // aside here and handed out by EdTextChange.
      SavedFirstResult = buttons[0]->ModalResult;
      buttons[0]->ModalResult = 0;
    } else {
      DefaultResult = buttons[defPos]->ModalResult;
    }
  }
  lblMessage->SetCaption(Message);
  // Comes after the buttons are set up, because EdTextChange hands out SavedFirstResult and must
  // find it filled.
  if (InputMode && Input && !Input->empty()) EdText->SetText(*Input);
}

namespace {

int32_t ShowBox(TForm* Owner, const std::string& Message, const std::string& Caption, std::string* Input,
                std::u16string* WideInput, uint32_t Flags) {
  TVoMsgBox box(Owner);
  box.ModalResult = mrNone;
  // Set before any text goes in, since EdTextChange chooses between the UTF-16 and the code-page
  // branch by it.
  box.WideInput = WideInput != nullptr;
  box.Prepare(Message, Caption, Input, Flags);
  if (box.InputMode && WideInput && !WideInput->empty()) box.EdText->SetWideText(*WideInput);
  box.SetStayOnTop(true);
  box.OnShow = [&box](TObject*) {
    if (box.InputMode) box.EdText->SetFocus();
    else box.ToolBarPager->SetFocus();
  };
  const int32_t result = box.ShowModal();
  // The text is copied back whatever button closed the box, Cancel included, so callers must look
  // at the result before they use it.
  if (box.InputMode && Input) *Input = Trim(box.EdText->Text());
  if (box.InputMode && WideInput) *WideInput = Trim(box.EdText->WideText());
  return result;
}

}  // namespace

int32_t VoMessageBox(TForm* Owner, const std::string& Message, const std::string& Caption, std::string* Input,
                     uint32_t Flags) {
  return ShowBox(Owner, Message, Caption, Input, nullptr, Flags);
}

// For input in any script; VoMessageBox carries the text in the code page, where characters
// outside it are lost.
int32_t VoMessageBoxWide(TForm* Owner, const std::string& Message, const std::string& Caption, std::u16string* Input,
                         uint32_t Flags) {
  return ShowBox(Owner, Message, Caption, nullptr, Input, Flags);
}

}  // namespace app
