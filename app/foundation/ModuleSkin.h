// The skin in effect: its colour texts become colours and its values are
// copied into controls, one routine per kind of control.
#pragma once

#include <string>

#include "KRVBCButtonV2.h"
#include "XMLModuleSkin.h"
#include "platform/PlatControlPack.h"

namespace app {

// The built-in skin.
extern const char* const DefaultSkinText;

class TModuleSkin {
 public:
  // Holds the built-in skin from the start.
  TModuleSkin();
  IXMLXMLModuleSkinType Root;

  // Loads the file when it exists; nothing changes when it does not.
  void LoadFromXML(const std::string& FileName);
  void LoadFromString(const std::u16string& Text);
  static plat::TColor TextToColor(const std::string& Text);
  static plat::TColor TextToColor(const std::u16string& Text);
  static bool TextToBool(const std::u16string& Text);

  void ApplyGlowButton(plat::TAdvGlowButton& B);
  void ApplyOfficeStyler(plat::TAdvToolBarOfficeStyler& S);
  void ApplyKRVBCButton(TKRVBCButtonV2& B);
  void ApplyLabel(plat::TLabel& L);
  void ApplyPanel(plat::TPanel& P);
  void ApplyCheckBox(plat::TAdvOfficeCheckBox& C);
  void ApplyNavBar(plat::TAdvNavBar& N);
  void ApplyComboBox(plat::TAdvOfficeComboBox& C);
  void ApplyMemo(plat::TMemo& M);
  void ApplyEdit(plat::TEdit& E);
  void ApplySelector(plat::TAdvCustomSelector& S);

 private:
  template <class A>
  void ApplyAppearance(A& Appearance);
  std::string FontName();
};

}  // namespace app
