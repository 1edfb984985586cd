/*
 * Builds a question box in code and runs it modally. Clicks and keys end it the same way, by
 * setting ModalResult, and AskUser passes on the result of ShowModal. Anything but Yes or No
 * becomes Cancel there, so a box closed in another way never counts as consent.
 */
#include "VoAskUnit.h"

namespace app {

using namespace plat;

TVoQuestionForm::TVoQuestionForm(TComponent* Owner, const std::string& Text, const std::string& Caption)
    : TForm(Owner) {
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetCaption(Caption.empty() ? "Velloria" : Caption);
  SetClientSize(320, 110);
  LblText = new TLabel(this);
  LblText->SetParent(this);
  LblText->AutoSize = false;
  LblText->WordWrap = true;
  LblText->SetBounds(16, 16, 288, 40);
  LblText->SetCaption(Text);
  const std::pair<const char*, TModalResult> buttons[] = {{"Yes", mrYes}, {"No", mrNo}, {"Cancel", mrCancel}};
  // Each button takes 84, 76 wide and a gap of 8: x starts at 320 - 252 = 68, and the last button
  // ends at 312.
  int32_t x = 320 - 3 * 84;
  for (const auto& [title, result] : buttons) {
    auto* b = new TPanel(this);
    b->SetParent(this);
    b->SetBounds(x, 70, 76, 26);
    b->SetCaption(title);
    b->SetCursor(crHandPoint);
    const TModalResult r = result;
    b->OnClick = [this, r](TObject*) { ModalResult = r; };
    x += 84;
  }
  KeyPreview = true;
  OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState) {
    if (Key == 'Y' || Key == VK_RETURN) ModalResult = mrYes;
    else if (Key == 'N') ModalResult = mrNo;
    else if (Key == VK_ESCAPE) ModalResult = mrCancel;
  };
}

TModalResult AskUser(TComponent* Owner, const std::string& Text, const std::string& Caption) {
  TVoQuestionForm form(Owner, Text, Caption);
  const TModalResult r = form.ShowModal();
  return r == mrYes || r == mrNo ? r : mrCancel;
}

}  // namespace app
