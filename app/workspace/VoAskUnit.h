// The workspace's questions until the skinned message box is wired in: a
// plain modal box with the question and Yes, No and Cancel. Y or Enter
// answers Yes, N No, Esc Cancel, so drivers answer it with key strokes.
#pragma once

#include <string>

#include "platform/PlatControls.h"

namespace app {

class TVoQuestionForm : public plat::TForm {
 public:
  TVoQuestionForm(plat::TComponent* Owner, const std::string& Text, const std::string& Caption);
  std::string ClassName() const override { return "TVoQuestionForm"; }
  plat::TLabel* LblText = nullptr;
};

// Shows the question modally; mrYes, mrNo or mrCancel.
plat::TModalResult AskUser(plat::TComponent* Owner, const std::string& Text, const std::string& Caption);

}  // namespace app
