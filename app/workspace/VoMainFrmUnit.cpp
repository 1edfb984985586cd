/*
 * Builds the main window in code, starts the engine and turns tool clicks into actions on the
 * active row. The constructor creates the controls, FormCreate adds the workspace and the tools,
 * and a timer then starts the engine, loads the resources and wires the remaining handlers, so the
 * tools do nothing before that. Jobs report through ShowBusy and ShowProgress, which drive the
 * progress panel and pump messages while user input is held back to the cancel control. CancelFlag
 * carries a cancel request to the running job and is cleared when the job ends.
 */
#include "VoMainFrmUnit.h"
#include "VoMainFrmEditPage.h"

#include "VoSaveDialogs.h"

#include <algorithm>
#include <filesystem>

#include <chrono>

#include "ExeInfo.h"
#include "ModuleSkin.h"
#include "VoConstControls.h"
#include "VoImagesUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoPartnerUnit.h"
#include "VoResourcesUnit.h"
#include "VoSupportUnit.h"
#include "VoToolsUnit.h"
#include "VoUtilsServices.h"
#include "platform/PlatText.h"

namespace app {

using namespace plat;

namespace {
constexpr int32_t kMinWidth = 700, kMinHeight = 430;

// The English text is handed to GetNLSText along with its id; Text() finds only ids listed in
// kTexts, so a new question needs an entry there or it shows as empty.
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

// Menu captions can carry ampersands as accelerator marks; with them removed, "&EN" compares equal
// to the language code "EN".
std::string WithoutAmpersands(std::string S) {
  S.erase(std::remove(S.begin(), S.end(), '&'), S.end());
  return S;
}
}  // namespace

namespace {
// The progress panel: its transparent labels and pictures show the gradient
// background shape beneath them.
class TProcPanel : public TPanel {
 public:
  using TPanel::TPanel;
  // Back stays null until FormCreate makes the shape; until then this returns false and nothing is
  // painted for the labels.
  bool PaintBackgroundFor(TCanvas& Canvas, const TRect& Area) override {
    return Back && Back->PaintBackgroundFor(Canvas, Area);
  }
  TVoGShape* Back = nullptr;
};
}  // namespace

// DoCreate has to stay the last call: FormCreate, attached to OnCreate here, uses the controls
// made throughout this constructor.
TMainFrm::TMainFrm(TComponent* AOwner) : TForm(AOwner) {
  SetName("MainFrm");
  SetBorderStyle(bsNone);
  Position = poScreenCenter;
  SetColor(0xF0F0F0);
  // A smaller size is raised to the minimum instead of being refused, so the other dimension can
  // still change.
  OnCanResize = [](TObject*, int32_t& W, int32_t& H, bool&) {
    if (W < kMinWidth) W = kMinWidth;
    if (H < kMinHeight) H = kMinHeight;
  };
  // Announced to the window manager too, which then stops an edge drag there.
  SetMinSize(kMinWidth, kMinHeight);
  OnResize = [this](TObject*) { FormResize(); };
  OnCloseQuery = [this](TObject*, bool& CanClose) { MainFormCloseQuery(*this, CanClose); };
  OnCreate = [this](TObject*) { FormCreate(); };
  // StartTimerExecute posts this message once the workspace is ready. The arguments travel on as
  // one text, each ended by a line break, and the workspace root opens them; a wrong tag or an
  // empty argument list leaves the result at -1.
  SetMessageHandler(WM_VO_COMMANDLINE, [this](TMessage& M) {
    M.Result = -1;
    if (M.WParam != kTagCommandLine || M.LParam != 0 || Arguments.empty()) return;
    std::string text;
    for (const std::string& a : Arguments) text += a + "\r\n";
    PostTextMessage(Support->Handle(), WM_VO_OPENFILES, kTagOpenFiles, text);
  });
  // The window has no border: its uncovered margins resize it by the edge
  // or corner they lie on.
  OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int32_t x, int32_t y) {
    if (b != mbLeft) return;
    constexpr int32_t kGrip = 6;
    // One bit per side: 1 left, 2 top, 4 right, 8 bottom. A corner sets two of them, so a press at
    // x 3, y 2 gives 3, the top left corner.
    uint32_t edges = 0;
    if (x < kGrip) edges |= 1;
    if (y < kGrip) edges |= 2;
    if (x >= Width() - kGrip) edges |= 4;
    if (y >= Height() - kGrip) edges |= 8;
    if (edges) StartSystemResize(edges);
  };
  // F1 and the other menu keys work wherever the focus is.
  KeyPreview = true;
  OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) {
    // Clearing Key marks the key as handled, so the focused control does not act on it as well.
    if (HelpPopupMenu->IsShortCut(Key, Shift)) Key = 0;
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
  // The pager covers the whole client area and takes the presses meant for the window's margins.
  // It lies at 0,0, so its coordinates fit the form's edge test; the handler has to be assigned
  // above before it is passed on here.
  ToolBarPager->OnMouseDown = OnMouseDown;

  LblCaption = new TLabel(this);
  LblCaption->SetName("LblCaption");
  LblCaption->SetParent(ToolBarPager);
  LblCaption->AutoSize = false;
  LblCaption->Alignment = taCenter;
  LblCaption->Layout = tlCenter;
  LblCaption->Font.Size = 10;
  LblCaption->Font.Name = "Tahoma";

  // The caption moves the window; the pager's caption buttons minimize,
  // maximize and close it.
  LblCaption->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int32_t, int32_t) {
    if (b == mbLeft) StartSystemMove();
  };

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

  // FormCreate casts PnProc to TProcPanel without a check, so it must be created as that class.
  PnProc = new TProcPanel(this);
  PnProc->SetName("PnProc");
  PnProc->SetParent(this);
  PnProc->BevelOuter = bvNone;
  PnProc->ShowCaption = false;
  PnProc->SetColor(0xE8E0D8);
  PnProc->SetBounds(0, 0, 300, 75);
  // Makes a label of fixed size on the progress panel; with AutoSize off, a changing text does not
  // move or resize it.
  auto label = [this](const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
    auto* l = new TLabel(this);
    l->SetName(Name);
    l->SetParent(PnProc);
    l->AutoSize = false;
    l->SetBounds(X, Y, W, H);
    return l;
  };
  ImgProc = new TPngView(this);
  ImgProc->SetName("ImgProc");
  ImgProc->SetParent(PnProc);
  ImgProc->SetBounds(7, 12, 48, 48);
  ImgProc->Center = ImgProc->Stretch = true;
  // The step texts span the progress bar: the longest ones (the start's
  // steps) come without a page count at the right.
  LblInfo = label("LblInfo", 62, 16, 182, 13);
  LblPgs = label("LblPgs", 184, 16, 58, 13);
  LblPgs->Alignment = taRightJustify;
  AdvPBar = new TAdvProgressBar(this);
  AdvPBar->SetName("AdvPBar");
  AdvPBar->SetParent(PnProc);
  AdvPBar->SetBounds(62, 31, 182, 18);
  LblETA = label("LblETA", 62, 48, 182, 25);
  LblETA->WordWrap = true;
  LblETA->SetTransparent(true);
  ShProc = new TShape(this);
  ShProc->SetName("ShProc");
  ShProc->SetParent(PnProc);
  ShProc->SetBounds(245, 13, 52, 52);
  ShProc->Shape = stRoundRect;
  ShProc->Brush.Color = 0xF4EEE8;
  ShProc->Pen.Color = 0xB8A898;
  ImgCancel = new TPngView(this);
  ImgCancel->SetName("ImgCancel");
  ImgCancel->SetParent(PnProc);
  ImgCancel->SetBounds(255, 16, 32, 32);
  ImgCancel->Stretch = true;
  ImgCancel->SetCursor(crHandPoint);
  ImgCancel->OnClick = [this](TObject* S) { BtCancelClick(S); };
  // Centred under the cancel frame, as wide as the panel leaves room for.
  LblCancel = label("LblCancel", 242, 49, 58, 13);
  LblCancel->Alignment = taCenter;
  LblCancel->Font.Style = fsBold;
  LblCancel->SetCursor(crHandPoint);
  LblCancel->OnClick = [this](TObject* S) { BtCancelClick(S); };
  ODPDF = new TOpenDialog(this);
  ODPDF->SetName("ODPDF");
  ODPDF->Filter = "Portable Document Format(*.pdf)|*.pdf";
  ODPDF->Options |= ofHideReadOnly | ofAllowMultiSelect | ofEnableSizing | ofFileMustExist;
  ODImg = MakePicturesDialog(this);
  ODImg->SetName("ODImg");
  // Closing the box without an answer counts as cancel, as does any answer other than yes or no.
  AskUser = [this](const std::string& Text, const std::string& Caption) {
    const int32_t r = VoMessageBox(this, Text, Caption, nullptr, MB_YESNOCANCEL | MB_ICONQUESTION);
    return r == IDYES ? TModalResult(mrYes) : r == IDNO ? TModalResult(mrNo) : TModalResult(mrCancel);
  };

  StartTimer = new TTimer(this);
  StartTimer->SetName("StartTimer");
  // The slow part of the start waits for this timer, so the window can appear first;
  // StartTimerExecute switches the timer off on its first tick.
  StartTimer->SetInterval(500);
  StartTimer->OnTimer = [this](TObject* S) { StartTimerExecute(S); };

  HelpPopupMenu = new TPopupMenu(this);
  MenuItemHelp = new TMenuItem(this);
  MenuItemHelp->ShortCut = VK_F1;
  // Stays disabled until ApplyLanguage finds a help file for the current language.
  MenuItemHelp->Enabled = false;
  MenuItemHelp->OnClick = [this](TObject* S) { MenuHelpClick(S); };
  MenuItemLngs = new TMenuItem(this);
  MenuItemAnno = new TMenuItem(this);
  // The check mark is the setting itself: MainWindowHost reads it to decide on hatching each time
  // the editor opens.
  MenuItemAnno->AutoCheck = true;
  HelpPopupMenu->Items()->Add(MenuItemHelp);
  HelpPopupMenu->Items()->Add(MenuItemLngs);
  HelpPopupMenu->Items()->Add(MenuItemAnno);

  SetClientSize(730, 556);
  SetCaption("Velloria");
  DoCreate();
}

TMainFrm::~TMainFrm() {
  // The filter captures this window and its cancel controls, so it must be gone before they are;
  // the same holds for the language registration below.
  PumpInputFilter = nullptr;
  UnregisterLanguageClient(this);
}

// Runs from the constructor's DoCreate. Support, Tools and ProcBack are made here, which is why
// the skin and resize methods test them for null.
void TMainFrm::FormCreate() {
  // A picture that cannot be read is reported once and left out.
  {
    TPngImage icon;
    LoadInterfacePicture("ZRV_PDFIcon24.png", icon);
    ImgIcon->SetAdvNormalPic(icon);
  }
  // The progress panel's pictures: one that fails to load is left out.
  ImgProc->Png.LoadFromFile(ImagesFolder + "ZRV_Processing95.png");
  ImgCancel->Png.LoadFromFile(ImagesFolder + "ZRV_Cancel32.png");
  // The full width is kept here, before HideCancel can narrow the panel, because ShowCancel
  // restores the panel from it.
  procDesignWidth_ = PnProc->Width();
  cancelShown_ = true;
  // Input that arrives while the drawing hook pumps inside a job may only
  // reach the cancel control.
  PumpInputFilter = [this](bool Hold) { HoldUserInput(Hold, {ImgCancel, LblCancel}); };
  TExeInfo info(nullptr);
  LblVersion->SetCaption(info.FileVersion);
  for (const std::string& code : LanguageList) {
    auto* item = new TMenuItem(this);
    item->SetName("MenuItem" + code);
    // The caption is the language code itself; MenuItemLangClick reads the chosen language back
    // from it.
    item->Caption = code;
    item->OnClick = [this](TObject* S) { MenuItemLangClick(S); };
    MenuItemLngs->Add(item);
  }
  // The texts have to be loaded before any question or progress caption can be shown, since Text()
  // returns an empty string until then.
  ApplyLanguage();
  RegisterLanguageClient(this);
  // The active row's bar until a skin gives its colours.
  if (RowBarColor == 0) RowBarColor = 0xF0DCC8;
  Support = new TVoSupport(PnComp);
  Support->SetName(PnComp->Name() + "Supp");
  Tools = new TPDFTools(PnTools);
  Tools->SetName(PnTools->Name() + "_Tools");
  ProcBack = new TVoGShape(this);
  static_cast<TProcPanel*>(PnProc)->Back = ProcBack;
  ProcBack->SetParent(PnProc);
  ProcBack->SetName(PnProc->Name() + "_Back");
  ProcBack->SetBounds(0, 0, PnProc->Width(), PnProc->Height());
  ProcBack->Align = alClient;
  // Behind the labels and pictures, which let this shape paint their background through
  // TProcPanel.
  ProcBack->SendToBack();
  Application()->OnException = [this](TObject* S, const std::exception& E) { AppException(S, E); };
  CloseAllowed = true;
  // Comes after Support, Tools and ProcBack are made; an earlier call would skip their colours
  // without a word.
  ApplySkin();
  LblCaption->SetCaption(" Velloria");
  FormResize();
}

void TMainFrm::ApplySkin() {
  // Without a skin the colours set in the constructor stay.
  if (!AppSkin) return;
  TModuleSkin& s = *AppSkin;
  // The styler goes first: the progress background and the row bar below take their colours from
  // its PagerCaption. In the same way PnTools must have its colour before Tools and PnProc copy
  // it.
  s.ApplyOfficeStyler(*StylerOffice);
  s.ApplyGlowButton(*BtHelp);
  s.ApplyLabel(*LblInfo);
  s.ApplyLabel(*LblPgs);
  s.ApplyLabel(*LblCancel);
  s.ApplyLabel(*LblVersion);
  s.ApplyLabel(*LblCaption);
  s.ApplyPanel(*PnComp);
  s.ApplyPanel(*PnTools);
  // The tools' rounded background takes the skin's rounded-panel colour.
  if (Tools) {
    Tools->SetColor(PnTools->Color());
    Tools->SetPanelColor(TModuleSkin::TextToColor(s.Root->General().GetRoundedPanelColor()));
  }
  // The progress panel: the tools' colour, the cancel frame in the button
  // colours, the background in the caption bar's gradient.
  PnProc->SetColor(PnTools->Color());
  ShProc->Brush.Color = TModuleSkin::TextToColor(s.Root->Button().GetColor());
  ShProc->Pen.Color = TModuleSkin::TextToColor(s.Root->Button().GetBorderColor());
  ShProc->Invalidate();
  if (ProcBack) {
    ProcBack->SetColor(StylerOffice->PagerCaption.Color);
    ProcBack->SetColorTo(StylerOffice->PagerCaption.ColorTo);
  }
  // The workspace's Open button takes a skin loaded later too.
  if (Support) {
    s.ApplyKRVBCButton(*Support->OpenButton());
    Support->OpenButton()->Invalidate();
  }
  RowBarColor = StylerOffice->PagerCaption.ColorTo;
  RowBarColorTo = clWhite;
  ToolBarPager->Invalidate();
}

void TMainFrm::FormResize() {
  // The heights leave 6-pixel gaps. At the minimum of 700 by 430 the workspace runs from 37 to
  // 350, the tools from 356 to 424, and 6 pixels remain below as a resize margin.
  const int32_t w = ClientWidth(), h = ClientHeight();
  ToolBarPager->SetBounds(0, 0, w, h);
  // Clear of the caption buttons (the rightmost 63 pixels), centred.
  LblCaption->SetBounds(64, 0, w - 128, 30);
  // Ends at w - 64, just left of the caption buttons.
  LblVersion->SetBounds(w - 137, 8, 73, 13);
  PnComp->SetBounds(6, 37, w - 12, h - 117);
  PnTools->SetBounds(6, h - 74, w - 12, 68);
  if (Tools) Tools->SetBounds(0, 0, PnTools->ClientWidth(), PnTools->ClientHeight());
  if (Support) Support->SetBounds(0, 0, PnComp->ClientWidth(), PnComp->ClientHeight());
  PnProc->SetBounds((w - PnProc->Width()) / 2, (h - PnProc->Height()) / 2, PnProc->Width(), PnProc->Height());
}

// All files are named in one box rather than one box each. The text is also kept in WarningsShown.
void TMainFrm::ReportUnreadableFavourites() {
  const std::vector<std::string>& files = UnreadableFavourites();
  if (files.empty()) return;
  std::string text = "These favourites could not be read:";
  for (const std::string& f : files) text += "\n" + std::filesystem::path(f).filename().string();
  WarningsShown.push_back(text);
  VoMessageBox(this, text, "Warning", nullptr, MB_ICONWARNING);
}

void TMainFrm::ReportTempFolderTrouble(const std::string& Why) {
  const std::string text = Why + "\r\n" + GetNLSText(91, "The pages are kept in memory.");
  WarningsShown.push_back(text);
  VoMessageBox(this, text, "Warning", nullptr, MB_ICONWARNING);
}

// Installed as the application's exception handler, so the errors thrown by ToolClick and by the
// start can end here as a message box; the text is also kept in ErrorsShown.
void TMainFrm::AppException(TObject*, const std::exception& E) {
  ErrorsShown.push_back(E.what());
  VoMessageBox(this, E.what(), "Error", nullptr, MB_ICONERROR);
}

void TMainFrm::GetWorkspaceText(int32_t Id, std::string& T) const {
  // Each entry pairs the workspace's own text id with a language id and its English text: 6 leads
  // to 1005, "Save".
  static const std::pair<int32_t, std::pair<int32_t, const char*>> kIds[] = {
      {1, {1000, "Load PDF File"}}, {2, {1001, "page"}},       {3, {1002, "pages"}},
      {4, {1003, "Show thumbnails"}}, {5, {1004, "Hide thumbnails"}}, {6, {1005, "Save"}},
      {7, {1006, "Rename"}},        {8, {1007, "Save As..."}}, {9, {1008, "Delete"}},
      {10, {1009, "Close"}},        {16, {2002, "Select All"}}, {17, {2003, "Deselect All"}},
      {18, {2004, "Cut"}},          {19, {2005, "Copy"}},       {20, {2006, "Paste"}},
      {21, {2007, "Delete"}},       {22, {2008, "Split"}}};
  for (const auto& [id, lang] : kIds)
    if (id == Id) {
      T = GetNLSText(lang.first, lang.second);
      return;
    }
  // An unknown id shows up as a visible mark, such as "<11>", instead of an empty caption.
  T = "<" + std::to_string(Id) + ">";
}

namespace {
// A steady clock, so a change of the system time during a job cannot distort the measured steps.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::string TMainFrm::EstimateText(int64_t ElapsedMs, int64_t LastMs, int32_t N, int32_t M, const std::string& Hours,
                                   const std::string& Minutes, const std::string& Seconds) {
  const double a = static_cast<double>(ElapsedMs) / N, b = static_cast<double>(LastMs);
  // The mean of the average step so far and the latest step, so the estimate follows a change of
  // pace without jumping fully to it. 10 steps in 10000 ms with a last step of 2000 ms give (1000
  // + 2000) / 2 = 1500 ms a step. N must not be 0; ShowProgress calls this only from N = 2 on.
  const double e = a / 2 + b / 2;
  const int64_t secondsLeft = static_cast<int64_t>((M - N) * e / 1000) + 1;
  const int64_t h = secondsLeft / 3600, m = (secondsLeft % 3600) / 60, sec = secondsLeft % 60 + 1;
  std::string text;
  if (h > 0) text += std::to_string(h) + " " + Hours + ",";
  // Minutes are shown whenever hours are, even as 0, so no unit is left out in the middle.
  if (m > 0 || h > 0) text += (text.empty() ? "" : " ") + std::to_string(m) + " " + Minutes + ",";
  text += (text.empty() ? "" : " ") + std::to_string(sec) + " " + Seconds;
  return text;
}

void TMainFrm::ShowBusy(TObject* Sender, bool Busy) {
  if (Busy) {
    LblInfo->SetCaption(Text(52));
  } else {
    LblInfo->SetCaption("");
    LblPgs->SetCaption("");
    LblETA->SetCaption("");
    // Cleared at the end of a job, so an old cancel request does not stop the next one.
    CancelFlag = false;
  }
  // The window may not close under a running job.
  CloseAllowed = !Busy;
  AdvPBar->SetInfinite(Busy);
  PnProc->SetVisible(Busy);
  if (Busy) PnProc->BringToFront();
  ProcessMessages(Sender);
}

void TMainFrm::ShowProgress(TObject*, bool* Cancel, int32_t N, int32_t M) {
  // A job that passes no Cancel pointer cannot be stopped, so the cancel control is hidden for it.
  if (Cancel) {
    *Cancel = CancelFlag;
    ShowCancel();
  } else {
    HideCancel();
  }
  const int64_t now = NowMs();
  // The total is unknown: only the count is shown, without an estimate, and each call pumps
  // messages.
  if (M <= 0) {
    LblPgs->SetCaption(N > 0 ? std::to_string(N) : "");
  } else {
    // A job's steps can come thousands a second: the panel's texts change,
    // and the window is pumped (painted), at the first and last steps and
    // otherwise at most every kShowEveryMs, never at every step.
    const int64_t step = now - lastPage_;
    // Updated even for steps that are not shown, so the step time is that of one step and not of
    // the whole interval between two displays.
    lastPage_ = now;
    // The first step starts the clock for the job's elapsed time. From the second step on there is
    // a step to measure; the last one, N == M, passes the time limit and is shown.
    if (N < 2) {
      jobStart_ = lastPage_;
    } else if (N < M && now - lastShown_ < kShowEveryMs) {
      return;
    } else {
      LblETA->SetCaption(Text(63) + "\n" +
                         EstimateText(now - jobStart_, step, N, M, Text(64), Text(65), Text(66)));
    }
    LblPgs->SetCaption(std::to_string(N) + "/" + std::to_string(M));
  }
  lastShown_ = now;
  ProcessMessages(this);
}

// With a sender, only the cancel control gets input during the pump; with null, messages are
// handled without that restriction.
void TMainFrm::ProcessMessages(void* Sender) {
  if (Sender) {
    PumpProgressMessages();
  } else {
    Application()->ProcessMessages();
  }
}

void TMainFrm::PumpProgressMessages() {
  HoldUserInput(true, {ImgCancel, LblCancel});
  // The destructor lets input through again even when a message handler throws; otherwise the
  // window would stay deaf to the user.
  struct TRelease {
    ~TRelease() { HoldUserInput(false); }
  } release;
  Application()->ProcessMessages();
}

void TMainFrm::ShowCancel() {
  if (cancelShown_) return;
  cancelShown_ = true;
  for (TControl* c : {static_cast<TControl*>(ImgCancel), static_cast<TControl*>(LblCancel),
                      static_cast<TControl*>(ShProc)})
    c->SetVisible(true);
  // Only left and width change. The panel is centred again at its full width, so it does not jump
  // sideways when the cancel part appears.
  PnProc->SetBounds((ClientWidth() - procDesignWidth_) / 2, PnProc->Top(), procDesignWidth_, PnProc->Height());
}

void TMainFrm::HideCancel() {
  if (!cancelShown_) return;
  cancelShown_ = false;
  for (TControl* c : {static_cast<TControl*>(ImgCancel), static_cast<TControl*>(LblCancel),
                      static_cast<TControl*>(ShProc)})
    c->SetVisible(false);
  // The progress bar ends at 244, so 262 leaves a small margin and cuts off the area of the cancel
  // frame, which starts at 245.
  PnProc->SetBounds((ClientWidth() - 262) / 2, PnProc->Top(), 262, PnProc->Height());
}

void TMainFrm::OpenClick(TObject* Sender) { ToolClick(Sender, ptLoad); }

namespace {
// A path's file name as a box shows it (the controls' code page).
std::string FileOfPath(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return Utf8ToAnsi(slash == std::string::npos ? Path : Path.substr(slash + 1));
}
// A name the Load tool can open: it exists and is no folder.
bool IsFileName(const std::string& Path) {
  // The error code overload keeps an unreadable path from throwing; such a path simply counts as
  // no file.
  std::error_code ec;
  const auto st = std::filesystem::status(Path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}
}  // namespace

bool TMainFrm::ConfirmSplit(TVoLiner* Row) {
  return VoMessageBox(this, Text(59), FileOfPath(Row->FileName), nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool TMainFrm::ConfirmDeletePages(TVoLiner* Row, bool Several) {
  return VoMessageBox(this, Text(Several ? 60 : 61), FileOfPath(Row->FileName), nullptr,
                      MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TMainFrm::ToolClick(TObject*, int32_t Tool) {
  // Messages are pumped during a job, so a click could arrive in the middle of one; it is dropped.
  if (GlobalBusy || !Support) return;
  TVoLiner* row = Support->ActiveLiner;
  TVoComponent* comp = Support->Component();
  // Looks up the active row at the time of the call, since addRow changes it.
  auto deselectActive = [this] {
    if (TVoLiner* r = Support->ActiveLiner)
      for (TVoThumbnail* t : r->Strip()->Thumbnails()) t->SetSelected(false);
  };
  // Adds a row, makes it active and loads it; a failure removes that row.
  auto addRow = [&](int32_t Kind, const std::string& File, int32_t Origin, const std::string& Error) {
    TVoLiner* r = comp->AddLiner(Kind, File, Origin);
    Support->SetActiveLiner(r);
    try {
      // A false result is turned into an exception, so both kinds of failure reach the handler
      // below, which takes the new row away before passing the error on.
      if (!r->LoadDocument()) throw std::runtime_error(Error);
    } catch (...) {
      comp->RemoveLiner(r);
      throw;
    }
  };
  switch (Tool) {
    case ptNew:
      deselectActive();
      addRow(-1, "", 2, "Can not process document (OnNewTool).");
      break;
    case ptLoad: {
      if (!ODPDF->Execute()) return;
      // Has to be made before deselectActive, while the selection it may restore still exists.
      TVoActiveSelection kept(*Support);
      deselectActive();
      bool madeOne = false;
      // The files open one after another; a failure stops the loop, but rows already loaded stay
      // open. The loop runs over its own copy of the list.
      for (const std::string& f : std::vector<std::string>(ODPDF->Files)) {
        if (!IsFileName(f)) throw std::runtime_error("Invalid file name (OnLoadTool).\r\n" + f);
        try {
          addRow(-2, f, 0, "Can not process document (OnLoadTool).\r\n" + f);
        } catch (const EGraphicLimit&) {
          // Refused before this open made a row: the active row and its
          // selection are as they were.
          if (!madeOne) kept.Restore();
          throw;
        }
        madeOne = true;
      }
      break;
    }
    case ptImages:
      ImagesClick();
      break;
    case ptDelete:
      if (!row) return;
      // With nothing selected no question is asked; the count also picks the wording for one page
      // or several.
      if (const int32_t n = row->SelectedCount(); n >= 1 && ConfirmDeletePages(row, n > 1)) row->DeleteSelectedPages();
      break;
    case ptRotateLeft:
      if (row) row->RotateSelectedCCW();
      break;
    case ptRotateRight:
      if (row) row->RotateSelectedCW();
      break;
    case ptRotate180:
      if (row) row->RotateSelected180();
      break;
    case ptClose:
      CloseFromTool(*this);
      break;
    default: break;
  }
}

std::string TMainFrm::Text(int32_t Id) const {
  for (const auto& [id, text] : texts_)
    if (id == Id) return text;
  return "";
}

void TMainFrm::ApplyLanguage() {
  // Rebuilt from scratch on each language change, and the captions below are then set from the new
  // texts.
  texts_.clear();
  for (const TTextDefault& t : kTexts) texts_.emplace_back(t.Id, GetNLSText(t.Id, t.English));
  UntitledName = Text(90);
  LblCancel->SetCaption(Text(3));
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
  // LanguageCode differs from code when SetLanguage did not take the choice; the check marks then
  // stay, and the language still in force is the one written to the settings.
  if (LanguageCode == code) UpdateLanguageMenu();
  WriteSetting(LanguageCode);
}

void TMainFrm::MenuHelpClick(TObject*) {
  if (!GlobalBusy) OpenHelpFile(LanguageCode);
}

void TMainFrm::ImgIconClick(TObject*) {
  // Opens just below the icon, which is 32 pixels high.
  if (!GlobalBusy) HelpPopupMenu->Popup(Left() + 6, Top() + 34);
}

void TMainFrm::StartTimerExecute(TObject*) {
  if (!StartTimer->Enabled()) return;
  // Switched off before the pump in the next line, where another tick could otherwise begin a
  // second start inside this one.
  StartTimer->SetEnabled(false);
  Application()->ProcessMessages();
  CancelFlag = false;
  // Started is set on every way out, also when the start fails with an exception.
  struct TDone {
    TMainFrm& F;
    ~TDone() { F.Started = true; }
  } done{*this};
  std::string tempError;
  try {
    LblInfo->SetCaption(Text(50));
    PnProc->SetVisible(true);
    std::u16string temp = Utf8ToUtf16(TempFolder);
    // In partner mode the temporary folder moved when the partner connected.
    // A folder that cannot be made does not stop the start: the pages are
    // kept in memory, and the user is told once the window is whole.
    if (StartEngine([this](void* S) { ProcessMessages(S); }, temp, false,
                    Utf8ToUtf16(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA) + "/"), GlobalBusy, &tempError) == -1)
      throw std::runtime_error("Engine initialization failure");
    // Takes back whatever folder StartEngine left in temp, so later code uses the same one.
    TempFolder = Utf16ToUtf8(temp);
    LblInfo->SetCaption(Text(51));
    // A bit mask, of which only the lowest failure is reported: 6 would name the liner resources
    // and not the tools.
    const int32_t bits = LoadResources();
    if (bits & 1) throw std::runtime_error("Error reading left/right resources");
    if (bits & 2) throw std::runtime_error("Error reading liner resources");
    if (bits & 4) throw std::runtime_error("Error reading tools resources");
    Support->OnBusyChanged = [this](TObject* S, bool B) { ShowBusy(S, B); };
    // The event delivers the total before the step number, while ShowProgress takes the step
    // first, so the two are swapped here.
    Support->SetOnProgress([this](TObject* S, bool* C, int32_t T, int32_t N) { ShowProgress(S, C, N, T); });
    Support->SetOnGetText([this](int32_t Id, std::string& T) { GetWorkspaceText(Id, T); });
    Support->OnCloseDocument = [this](TVoLiner* Row, bool& Accept) {
      // Both questions name the document they are about.
      const std::string caption = FileOfPath(Row->FileName);
      // The callback holds caption by reference and may therefore run only during this
      // ConfirmClose call. Where no cancel is offered, anything but yes counts as no.
      Accept = ConfirmClose(this, Row, [this, &caption](const std::string& Q, bool WithCancel) -> int32_t {
        if (WithCancel) return AskUser(Q, caption);
        return VoMessageBox(this, Q, caption, nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES ? mrYes : mrNo;
      });
    };
    WireDocumentQuestions();
    Support->OnAskReplace = [this](TVoLiner* Row) {
      return VoMessageBox(this, GetNLSText(77, "Replace the existing numbered files?"), FileOfPath(Row->FileName),
                          nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
  } catch (...) {
    // Takes the progress panel away and lets the window be closed again. The exception goes on, so
    // the open button and the tools below are never wired after a failed start.
    ShowBusy(this, false);
    CloseAllowed = true;
    throw;
  }
  Support->OnOpenClick = [this](TObject* S) { OpenClick(S); };
  Tools->OnToolClick = [this](TObject* S, int32_t Tool) { ToolClick(S, Tool); };
  Support->OnSplitDocument = [this](TVoLiner* Row, bool& Accept) { Accept = ConfirmSplit(Row); };
  Support->OnDeletePages = [this](TVoLiner* Row, bool Several, bool& Accept) {
    Accept = ConfirmDeletePages(Row, Several);
  };
  Support->OnEditPage = [](TVoThumbnail* T) { EditPageOfThumbnail(T); };
  Support->SetBusy(nullptr, false);
  CloseAllowed = true;
  ReportUnreadableFavourites();
  if (!tempError.empty()) ReportTempFolderTrouble(tempError);
  if (ProgramMode == pmNormal) {
    // Posted rather than run here, so the files are opened from the message loop with all handlers
    // above in place.
    PostMessage(Handle(), WM_VO_COMMANDLINE, kTagCommandLine, 0);
    Support->UpdateOpenButton(Support->Container(), Support->Container()->Liners().empty());
  } else {
    PartnerReady();
  }
}

}  // namespace app
