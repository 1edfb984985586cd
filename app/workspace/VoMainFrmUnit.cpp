#include "VoMainFrmUnit.h"

#include <algorithm>

#include "ExeInfo.h"
#include "ModuleSkin.h"
#include "VoMsgBoxUnit.h"

namespace app {

using namespace plat;

namespace {
constexpr int32_t kMinWidth = 700, kMinHeight = 430;

struct TTextDefault {
  int32_t Id;
  const char* English;
};
// Language ids of the window with their English texts.
const TTextDefault kTexts[] = {
    {3, "Cancel"},
    {90, "Untitled"},
    {80, "Help"},
    {82, "Annotations"},
    {81, "Language"},
    {50, "Initializing PDF Engine"},
    {51, "Loading Resources"},
    {52, "Processing..."},
    {53, "Rendering..."},
    {54, "Page "},
    {55, "Rename this document to :"},
    {56, "Save before closing ?"},
    {57, "Destroy this document ?"},
    {58, "Close this document ?"},
    {59, "Split this document ?"},
    {60, "Delete these pages ?"},
    {61, "Delete the page ?"},
    {62, "Save the modified documents before closing ?"},
    {69, "Apply the changes before closing ?"},
    {63, "Estimated time:"},
    {64, "hours"},
    {65, "minutes"},
    {66, "seconds"},
    {67, "Preparing"},
    {68, "Sending"},
};

std::string WithoutAmpersands(std::string S) {
  S.erase(std::remove(S.begin(), S.end(), '&'), S.end());
  return S;
}
}  // namespace

TMainFrm::TMainFrm(TComponent* AOwner) : TForm(AOwner) {
  SetName("MainFrm");
  SetBorderStyle(bsNone);
  Position = poScreenCenter;
  SetColor(0xF0F0F0);
  OnCanResize = [](TObject*, int32_t& W, int32_t& H, bool&) {
    if (W < kMinWidth) W = kMinWidth;
    if (H < kMinHeight) H = kMinHeight;
  };
  OnResize = [this](TObject*) { FormResize(); };
  OnCloseQuery = [this](TObject*, bool& CanClose) { CanClose = CloseAllowed; };
  OnCreate = [this](TObject*) { FormCreate(); };
  // The window has no border: its uncovered margins resize it by the edge
  // or corner they lie on.
  OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int32_t x, int32_t y) {
    if (b != mbLeft) return;
    constexpr int32_t kGrip = 6;
    uint32_t edges = 0;
    if (x < kGrip) edges |= 1;
    if (y < kGrip) edges |= 2;
    if (x >= Width() - kGrip) edges |= 4;
    if (y >= Height() - kGrip) edges |= 8;
    if (edges) StartSystemResize(edges);
  };
  // F1 and the other menu keys work wherever the focus is.
  KeyPreview = true;
  OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState) {
    if (HelpPopupMenu->IsShortCut(Key)) Key = 0;
  };

  StylerOffice = new TAdvToolBarOfficeStyler(this);
  StylerOffice->SetName("StylerOffice");
  // The pager fills the window; its caption strip carries the caption
  // label, the icon, the help button, the version and the close mark.
  ToolBarPager = new TAdvToolBarPager(this);
  ToolBarPager->SetName("ToolBarPager");
  ToolBarPager->SetParent(this);
  ToolBarPager->ToolBarStyler = StylerOffice;
  ToolBarPager->CaptionHeight = 30;
  ToolBarPager->CaptionButtons = true;
  ToolBarPager->MoveWindowByCaption = false;  // the caption label moves it
  ToolBarPager->OnMouseDown = OnMouseDown;

  LblCaption = new TLabel(this);
  LblCaption->SetName("LblCaption");
  LblCaption->SetParent(ToolBarPager);
  LblCaption->AutoSize = false;
  LblCaption->Alignment = taCenter;
  LblCaption->Layout = tlCenter;
  LblCaption->Font.Size = 10;
  LblCaption->Font.Name = "Tahoma";

  // Until the skinned caption bar exists: the caption moves the window and
  // a close mark closes it.
  LblCaption->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int32_t, int32_t) {
    if (b == mbLeft) StartSystemMove();
  };
  LblClose = new TLabel(this);
  LblClose->SetName("LblClose");
  LblClose->SetParent(ToolBarPager);
  LblClose->AutoSize = false;
  LblClose->Alignment = taCenter;
  LblClose->Layout = tlCenter;
  LblClose->Font.Size = 11;
  LblClose->SetCursor(crHandPoint);
  LblClose->SetCaption("X");
  LblClose->OnClick = [this](TObject*) { Close(); };

  ImgIcon = new TVetuImageAdv(this);
  ImgIcon->SetName("ImgIcon");
  ImgIcon->SetParent(ToolBarPager);
  ImgIcon->SetBounds(0, 0, 32, 32);
  ImgIcon->Center = true;
  ImgIcon->SetCursor(crHandPoint);
  ImgIcon->OnClick = [this](TObject* S) { ImgIconClick(S); };

  BtHelp = new TAdvGlowButton(this);
  BtHelp->SetName("BtHelp");
  BtHelp->SetParent(ToolBarPager);
  BtHelp->SetBounds(52, 7, 67, 18);
  BtHelp->OnClick = [this](TObject* S) { MenuHelpClick(S); };

  LblVersion = new TLabel(this);
  LblVersion->SetName("LblVersion");
  LblVersion->SetParent(ToolBarPager);
  LblVersion->AutoSize = false;
  LblVersion->Alignment = taRightJustify;
  LblVersion->Font.Name = "Tahoma";

  PnComp = new TPanel(this);
  PnComp->SetName("PnComp");
  PnComp->SetParent(ToolBarPager);
  PnComp->BevelOuter = bvNone;
  PnComp->SetColor(clWhite);

  PnTools = new TPanel(this);
  PnTools->SetName("PnTools");
  PnTools->SetParent(ToolBarPager);
  PnTools->BevelOuter = bvNone;
  PnTools->SetColor(0xE8E0D8);

  StartTimer = new TTimer(this);
  StartTimer->SetName("StartTimer");
  StartTimer->SetInterval(500);
  StartTimer->OnTimer = [this](TObject* S) { StartTimerExecute(S); };

  HelpPopupMenu = new TPopupMenu(this);
  MenuItemHelp = new TMenuItem(this);
  MenuItemHelp->ShortCut = VK_F1;
  MenuItemHelp->Enabled = false;
  MenuItemHelp->OnClick = [this](TObject* S) { MenuHelpClick(S); };
  MenuItemLngs = new TMenuItem(this);
  MenuItemAnno = new TMenuItem(this);
  MenuItemAnno->AutoCheck = true;
  HelpPopupMenu->Items()->Add(MenuItemHelp);
  HelpPopupMenu->Items()->Add(MenuItemLngs);
  HelpPopupMenu->Items()->Add(MenuItemAnno);

  SetClientSize(730, 556);
  SetCaption("Velloria");
  DoCreate();
}

TMainFrm::~TMainFrm() { UnregisterLanguageClient(this); }

void TMainFrm::FormCreate() {
  // A picture that cannot be read is reported once and left out.
  {
    TPngImage icon;
    LoadInterfacePicture("ZRV_PDFIcon24.png", icon);
    ImgIcon->SetAdvNormalPic(icon);
  }
  TExeInfo info(nullptr);
  LblVersion->SetCaption(info.FileVersion);
  for (const std::string& code : LanguageList) {
    auto* item = new TMenuItem(this);
    item->SetName("MenuItem" + code);
    item->Caption = code;
    item->OnClick = [this](TObject* S) { MenuItemLangClick(S); };
    MenuItemLngs->Add(item);
  }
  ApplyLanguage();
  RegisterLanguageClient(this);
  CloseAllowed = true;
  ApplySkin();
  LblCaption->SetCaption(" Velloria");
  FormResize();
}

void TMainFrm::ApplySkin() {
  if (!AppSkin) return;
  TModuleSkin& s = *AppSkin;
  s.ApplyOfficeStyler(*StylerOffice);
  s.ApplyGlowButton(*BtHelp);
  s.ApplyLabel(*LblVersion);
  s.ApplyLabel(*LblCaption);
  s.ApplyLabel(*LblClose);
  s.ApplyPanel(*PnComp);
  s.ApplyPanel(*PnTools);
  // The tools panel takes the skin's rounded-panel colour.
  PnTools->SetColor(TModuleSkin::TextToColor(s.Root->General().GetRoundedPanelColor()));
  RowBarColor = StylerOffice->PagerCaption.ColorTo;
  RowBarColorTo = clWhite;
  ToolBarPager->Invalidate();
}

void TMainFrm::FormResize() {
  const int32_t w = ClientWidth(), h = ClientHeight();
  ToolBarPager->SetBounds(0, 0, w, h);
  LblCaption->SetBounds(32, 0, w - 64, 30);
  LblClose->SetBounds(w - 30, 0, 30, 30);
  LblVersion->SetBounds(w - 137, 8, 73, 13);
  PnComp->SetBounds(6, 37, w - 12, h - 117);
  PnTools->SetBounds(6, h - 74, w - 12, 68);
}

std::string TMainFrm::Text(int32_t Id) const {
  for (const auto& [id, text] : texts_)
    if (id == Id) return text;
  return "";
}

void TMainFrm::ApplyLanguage() {
  texts_.clear();
  for (const TTextDefault& t : kTexts) texts_.emplace_back(t.Id, GetNLSText(t.Id, t.English));
  UntitledName = Text(90);
  MenuItemHelp->Caption = Text(80);
  MenuItemHelp->Enabled = HelpFileExists(LanguageCode);
  MenuItemAnno->Caption = Text(82);
  MenuItemLngs->Caption = Text(81);
  BtHelp->SetCaption(MenuItemHelp->Caption);
  BtHelp->SetEnabled(MenuItemHelp->Enabled);
  UpdateLanguageMenu();
}

void TMainFrm::UpdateLanguageMenu() {
  for (int32_t i = 0; i < MenuItemLngs->Count(); ++i) {
    TMenuItem* item = MenuItemLngs->Items(i);
    item->Checked = WithoutAmpersands(item->Caption) == LanguageCode;
  }
}

void TMainFrm::MenuItemLangClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  const std::string code = WithoutAmpersands(item->Caption);
  SetLanguage(code);
  if (LanguageCode == code) UpdateLanguageMenu();
  WriteSetting(LanguageCode);
}

void TMainFrm::MenuHelpClick(TObject*) {
  if (!GlobalBusy) OpenHelpFile(LanguageCode);
}

void TMainFrm::ImgIconClick(TObject*) {
  if (!GlobalBusy) HelpPopupMenu->Popup(Left() + 6, Top() + 34);
}

void TMainFrm::StartTimerExecute(TObject*) {
  if (!StartTimer->Enabled()) return;
  StartTimer->SetEnabled(false);
  Application()->ProcessMessages();
  // The engine, the resources and the workspace start here once they exist.
  Started = true;
  CloseAllowed = true;
}

}  // namespace app
