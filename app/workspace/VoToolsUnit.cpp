/*
 * Builds a row of seven tool pictures with labels, a rounded shape behind them and a close picture
 * at the right edge. A static table gives each tool its picture, number and text; the number is
 * kept as the Tag of both picture and label, which is how lookups and clicks identify a tool. The
 * constructor makes the controls first, then fills in the captions and computes the positions.
 * Later size and language changes run those last steps again, and a click ends in the OnToolClick
 * event with the tool's number.
 */
#include "VoToolsUnit.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "ModuleSkin.h"

namespace app {

using namespace plat;

namespace {
// Suffix ends the component names given in SetName, Picture is a file name under ImagesFolder, and
// English goes to GetNLSText along with TextId.
struct TToolDef {
  const char* Suffix;
  const char* Picture;
  int32_t Tool;
  int32_t TextId;
  const char* English;
};
// In the order of creation and of the layout, the Delete tool last.
const TToolDef kTools[] = {
    {"NewPDF", "ZRV_NewPDF48.png", ptNew, 100, "New"},
    {"LoadPDF", "ZRV_LoadPDF48.png", ptLoad, 101, "Load"},
    {"LoadImg", "ZRV_Import48.png", ptImages, 102, "Images"},
    {"CCW90Sel", "ZRV_CCW9048.png", ptRotateLeft, 104, "Rotate"},
    {"CW90Sel", "ZRV_CW9048.png", ptRotateRight, 105, "Rotate"},
    {"CW180Sel", "ZRV_Flip48.png", ptRotate180, 106, "Rotate"},
    {"DelSel", "ZRV_Delete48.png", ptDelete, 103, "Delete"},
};
// A 48 pixel picture leaves a gap of 16. The 60 pixel labels start 6 left of their pictures, so
// neighbouring labels stay 4 apart.
constexpr int32_t kPitch = 64;

// The door fills its whole picture: the close label stands left of it, as
// wide as its text needs (64 at least), the text ending 2 pixels before
// the door.
void PlaceCloseLabel(TLabel& Label, const TControl& Door) {
  // The one-pixel bitmap only provides a canvas to measure on; the label's font must be set before
  // the width is taken.
  TBitmap scratch(1, 1, pf24bit);
  TCanvas c(scratch);
  c.Font = Label.Font;
  const int32_t w = std::max<int32_t>(64, c.TextWidth(Label.Caption()));
  // With the door at 726 and a text 80 wide, the label runs from 644 to 724.
  Label.SetBounds(Door.Left() - 2 - w, Label.Top(), w, Label.Height());
}
}  // namespace

TPngView* TPDFTools::MakeImage(const std::string& Picture, int32_t Tool, int32_t Left, int32_t Size) {
  auto* img = new TPngView(this);
  img->SetParent(this);
  img->Tag = Tool;
  img->SetBounds(Left, 4, Size, Size);
  img->Center = true;
  if (!img->Png.LoadFromFile(ImagesFolder + Picture))
    throw std::runtime_error("Can not load the picture \"" + Picture + "\" (TPDFTools)");
  img->OnClick = [this](TObject* S) { ToolImageClick(S); };
  return img;
}

TLabel* TPDFTools::MakeLabel(TPngView* Image, int32_t Width) {
  auto* l = new TLabel(this);
  l->SetParent(this);
  l->Tag = Image->Tag;
  l->AutoSize = false;
  l->Alignment = taCenter;
  l->Layout = tlCenter;
  l->Font.Name = "Arial";
  l->Font.Size = 8;
  l->SetTransparent(true);
  l->SetBounds(Image->Left() - 6, 52, Width, 16);
  return l;
}

TPDFTools::TPDFTools(TWinControl* Owner) : TPanel(Owner) {
  SetParent(Owner);
  BevelOuter = bvNone;
  BevelInner = bvNone;
  ShowCaption = false;
  SetColor(Owner->Color());
  SetBounds(0, 0, Owner->ClientWidth(), Owner->ClientHeight());
  Align = alClient;
  // Both arrays must follow the order of kTools, since one index serves all three; SetName and
  // Layout rely on the same order.
  TPngView** images[] = {&NewPDFImg, &LoadPDFImg, &LoadImgImg, &CCW90SelImg, &CW90SelImg, &CW180SelImg, &DelSelImg};
  TLabel** labels[] = {&NewPDFLbl, &LoadPDFLbl, &LoadImgLbl, &CCW90SelLbl, &CW90SelLbl, &CW180SelLbl, &DelSelLbl};
  int32_t left = 16;
  for (size_t i = 0; i < std::size(kTools); ++i, left += kPitch) {
    *images[i] = MakeImage(kTools[i].Picture, kTools[i].Tool, left, 48);
    *labels[i] = MakeLabel(*images[i], 60);
  }
  ShTools = new TShape(this);
  ShTools->SetParent(this);
  ShTools->Shape = stRoundRect;
  ShTools->Pen.Style = psClear;
  ShTools->Pen.Width = 0;
  ShTools->Brush.Color = panelColor_;
  ShTools->SetBounds(NewPDFImg->Left() - 4, 0, 0, 0);
  // The shape is created after the tool pictures and must go behind them.
  ShTools->SendToBack();
  CloseImg = MakeImage("ZRV_Exit64.png", ptClose, 0, 64);
  CloseImg->Stretch = true;
  CloseLbl = MakeLabel(CloseImg, 64);
  CloseLbl->Alignment = taRightJustify;
  RegisterLanguageClient(this);
  // The door still stands at 0 here, so the close label gets its real place only from the Layout
  // call below.
  ApplyLanguage();
  if (AppSkin) AppSkin->ApplyLabel(*NewPDFLbl);
  Layout();
}

// Takes the panel off the list of language clients before it is gone.
TPDFTools::~TPDFTools() { UnregisterLanguageClient(this); }

TPngView* TPDFTools::ToolImage(int32_t Tool) const {
  for (TPngView* i : {NewPDFImg, LoadPDFImg, LoadImgImg, DelSelImg, CCW90SelImg, CW90SelImg, CW180SelImg, CloseImg})
    if (i && i->Tag == Tool) return i;
  return nullptr;
}

TLabel* TPDFTools::ToolLabel(int32_t Tool) const {
  for (TLabel* l : {NewPDFLbl, LoadPDFLbl, LoadImgLbl, DelSelLbl, CCW90SelLbl, CW90SelLbl, CW180SelLbl, CloseLbl})
    if (l && l->Tag == Tool) return l;
  return nullptr;
}

void TPDFTools::ApplyLanguage() {
  for (const TToolDef& d : kTools)
    if (TLabel* l = ToolLabel(d.Tool)) l->SetCaption(GetNLSText(d.TextId, d.English));
  if (CloseLbl) {
    CloseLbl->SetCaption(ProgramMode == pmPartner ? GetNLSText(108, "Validate") : GetNLSText(107, "Close"));
    // The label's width follows its caption, so a new text needs a new placement.
    PlaceCloseLabel(*CloseLbl, *CloseImg);
  }
}

void TPDFTools::SetPanelColor(TColor Value) {
  panelColor_ = Value;
  if (ShTools) {
    ShTools->Brush.Color = Value;
    ShTools->Invalidate();
  }
}

void TPDFTools::SetName(const std::string& Value) {
  TPanel::SetName(Value);
  SetCaption("");
  // The shape is made after the seven pictures and labels, so once it exists they can be named
  // without further checks.
  if (!ShTools) return;
  ShTools->SetName(Value + "_Sh");
  TPngView* images[] = {NewPDFImg, LoadPDFImg, LoadImgImg, CCW90SelImg, CW90SelImg, CW180SelImg, DelSelImg};
  TLabel* labels[] = {NewPDFLbl, LoadPDFLbl, LoadImgLbl, CCW90SelLbl, CW90SelLbl, CW180SelLbl, DelSelLbl};
  for (size_t i = 0; i < std::size(kTools); ++i) {
    images[i]->SetName(Value + "_" + kTools[i].Suffix + "Img");
    labels[i]->SetName(Value + "_" + kTools[i].Suffix + "Lbl");
  }
  if (CloseImg) {
    CloseImg->SetName(Value + "_CloseImg");
    CloseLbl->SetName(Value + "_CloseLbl");
  }
}

void TPDFTools::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
  Layout();
}

void TPDFTools::Layout() {
  // The constructor sizes the panel before the door exists; until then there is nothing to place.
  if (!CloseImg) return;
  const int32_t w = ClientWidth(), h = ClientHeight();
  ShTools->SetHeight(h + 2);
  CloseImg->SetLeft(w - 74);
  PlaceCloseLabel(*CloseLbl, *CloseImg);
  TPngView* images[] = {NewPDFImg, LoadPDFImg, LoadImgImg, CCW90SelImg, CW90SelImg, CW180SelImg, DelSelImg};
  TLabel* labels[] = {NewPDFLbl, LoadPDFLbl, LoadImgLbl, CCW90SelLbl, CW90SelLbl, CW180SelLbl, DelSelLbl};
  // At a client width of 800 the door is at 726, so the tools start at 173 and the last one ends
  // at 605. The shape then runs from 159 to 619, 14 pixels beyond them on both sides.
  int32_t left = (CloseImg->Left() - 380) / 2;
  for (size_t i = 0; i < std::size(images); ++i, left += kPitch) {
    images[i]->SetLeft(left);
    labels[i]->SetLeft(left - 6);
  }
  ShTools->SetLeft(NewPDFImg->Left() - 14);
  ShTools->SetWidth(DelSelImg->Left() + DelSelImg->Width() - ShTools->Left() + 14);
}

bool TPDFTools::PaintBackgroundFor(TCanvas& Canvas, const TRect& Area) {
  Canvas.Brush.Color = Color();
  Canvas.FillRect({0, 0, Area.Right - Area.Left, Area.Bottom - Area.Top});
  if (!ShTools || ShTools->Width() <= 0 || ShTools->Height() <= 0) return true;
  // The shape's own drawing, moved into the child's coordinates.
  const int32_t x = ShTools->Left() - Area.Left, y = ShTools->Top() - Area.Top;
  const int32_t w = ShTools->Width(), h = ShTools->Height(), s = std::min(w, h);
  Canvas.Pen = ShTools->Pen;
  Canvas.Brush = ShTools->Brush;
  Canvas.RoundRect(x, y, x + w, y + h, s / 4, s / 4);
  return true;
}

void TPDFTools::ToolImageClick(TObject* Sender) {
  if (GlobalBusy) return;
  auto* img = dynamic_cast<TControl*>(Sender);
  if (!img) return;
  // A short pressed look: one pixel right and down, then back.
  img->SetBounds(img->Left() + 1, img->Top() + 1, img->Width(), img->Height());
  Application()->ProcessMessages();
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  img->SetBounds(img->Left() - 1, img->Top() - 1, img->Width(), img->Height());
  Application()->ProcessMessages();
  if (OnToolClick) OnToolClick(Sender, static_cast<int32_t>(img->Tag));
}

}  // namespace app
