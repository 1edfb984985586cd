// The application's message, question and prompt box: a skinned, borderless,
// topmost modal window that takes message-box flags, can carry one input
// field, and returns the button identifiers (IDOK, IDCANCEL, IDYES, IDNO).
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatControlPack.h"

namespace app {

enum : uint32_t {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_DIGITSONLY = 0x20000000,
  MB_PASSWORD = 0x40000000,
  MB_INPUT = 0x80000000
};
enum : int32_t { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Loads an interface picture from ImagesFolder; a missing or unreadable one
// is reported once (per name) and left empty.
bool LoadInterfacePicture(const std::string& Name, plat::TPngImage& Picture);

class TVoMsgBox : public plat::TForm {
 public:
  explicit TVoMsgBox(plat::TComponent* AOwner);
  std::string ClassName() const override { return "TVoMsgBox"; }

  plat::TAdvToolBarPager* ToolBarPager;
  plat::TAdvToolBarOfficeStyler* StylerOffice;
  plat::TPngView *ImgInf, *ImgWar, *ImgQue, *ImgErr;
  plat::TLabel* lblMessage;
  plat::TEdit* EdText;
  plat::TAdvGlowButton *BtOne, *BtTwo, *BtThree;

  // Sets the box up for one call (steps 2 to 8 of the call).
  void Prepare(const std::string& Message, const std::string& Caption, const std::string* Input, uint32_t Flags);
  int32_t DefaultResult = 0;
  int32_t CancelResult = 0;
  int32_t SavedFirstResult = 0;
  bool DigitsOnly = false;
  bool KeyPressedHere = false;
  bool InputMode = false;
  // The field's text is taken as typed (UTF-16, any script), not in the
  // code page.
  bool WideInput = false;

  void EdTextChange();
  void BoxKeyDown(uint16_t& Key);
  void BoxKeyUp(uint16_t& Key);
};

// Shows the box centred on Owner and returns the identifier of the button
// that closed it. With an input field, Input (when given) is its start text
// and receives the trimmed text afterwards.
int32_t VoMessageBox(plat::TForm* Owner, const std::string& Message, const std::string& Caption,
                     std::string* Input, uint32_t Flags);
// The same, the field's text taken as typed, in any script.
int32_t VoMessageBoxWide(plat::TForm* Owner, const std::string& Message, const std::string& Caption,
                         std::u16string* Input, uint32_t Flags);

}  // namespace app
