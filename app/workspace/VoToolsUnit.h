// The tools panel at the bottom of the main window: big picture buttons for
// New, Load, Images, the three rotations, Delete and Close (Validate in
// partner mode) on a rounded background. It lays out its pictures and
// labels, gives a short pressed effect and reports the tool's index; the
// main window carries out the command.
#pragma once

#include <functional>
#include <string>

#include "VoUtilsUnit.h"
#include "platform/PlatControlPack.h"
#include "platform/PlatControls.h"

namespace app {

// Tool indexes, the pictures' tags.
enum TPDFTool : int32_t {
  ptNew = 0,
  ptLoad = 1,
  ptImages = 2,
  ptDelete = 3,
  ptRotateLeft = 4,
  ptRotateRight = 5,
  ptRotate180 = 6,
  ptClose = 7
};

class TPDFTools : public plat::TPanel, public TLanguageClient {
 public:
  // Raises when a tool picture cannot be read.
  explicit TPDFTools(plat::TWinControl* Owner);
  ~TPDFTools() override;
  std::string ClassName() const override { return "TPDFTools"; }

  // Label texts; the close tool reads "Validate" in partner mode.
  void ApplyLanguage() override;
  void SetPanelColor(plat::TColor Value);
  plat::TColor PanelColor() const { return panelColor_; }
  void SetName(const std::string& Value) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void ToolImageClick(plat::TObject* Sender);
  // The transparent pictures and labels show the rounded background.
  bool PaintBackgroundFor(plat::TCanvas& Canvas, const plat::TRect& Area) override;
  // The picture and label of a tool index (0 to 7).
  plat::TPngView* ToolImage(int32_t Tool) const;
  plat::TLabel* ToolLabel(int32_t Tool) const;

  std::function<void(plat::TObject* Sender, int32_t Tool)> OnToolClick;

  plat::TPngView* NewPDFImg = nullptr;
  plat::TLabel* NewPDFLbl = nullptr;
  plat::TPngView* LoadPDFImg = nullptr;
  plat::TLabel* LoadPDFLbl = nullptr;
  plat::TPngView* LoadImgImg = nullptr;
  plat::TLabel* LoadImgLbl = nullptr;
  plat::TPngView* CCW90SelImg = nullptr;
  plat::TLabel* CCW90SelLbl = nullptr;
  plat::TPngView* CW90SelImg = nullptr;
  plat::TLabel* CW90SelLbl = nullptr;
  plat::TPngView* CW180SelImg = nullptr;
  plat::TLabel* CW180SelLbl = nullptr;
  plat::TPngView* DelSelImg = nullptr;
  plat::TLabel* DelSelLbl = nullptr;
  plat::TPngView* CloseImg = nullptr;
  plat::TLabel* CloseLbl = nullptr;
  plat::TShape* ShTools = nullptr;

 private:
  void Layout();
  plat::TPngView* MakeImage(const std::string& Picture, int32_t Tool, int32_t Left, int32_t Size);
  plat::TLabel* MakeLabel(plat::TPngView* Image, int32_t Width);
  plat::TColor panelColor_ = 0xF4EEE8;
};

}  // namespace app
