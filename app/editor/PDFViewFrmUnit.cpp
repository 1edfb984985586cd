/*
 * Runs a modal window in which marks, signatures, rectangles, texts, notes and stamps are laid
 * over the picture of one page and then written into that page's PDF stream. EditPage loads and
 * renders the page, fills a TViewFrm and shows it. The panel fields become a TDataProperties in
 * NewDataProperties, the layers place it on the view, and ShowObject brings its values back into
 * the panels. Closing asks whether to save, and ApplyChanges then swaps new streams into the
 * caller's variables, which SetPageStreams must have handed over before. Applying and Busy shut
 * out clicks, keys and closing while a job pumps messages.
 */
#include "app/editor/PDFViewFrmUnit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <stdexcept>

#include "app/foundation/CorvaneGDIPlusHook.h"
#include "app/foundation/ModuleSkin.h"
#include "app/foundation/VoMsgBoxUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "platform/PlatFonts.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"

#include <sys/stat.h>

namespace app {

namespace {

// FormResize places the panel bar with this width and LayoutCaption adds it to the smallest window
// width. The rows in LayoutPanels end at a fixed 204 that does not follow a change made here.
constexpr int32_t kNavBarWidth = 218;
// The gap between the controls of a panel's row.
constexpr int32_t kPanelGap = 4;
constexpr int32_t kMinHeight = 430;

// In the order of the panel indexes. The names are also the prefixes of the control names, so
// "AdvPnSign" and "LblColor" give "AdvPnSignLblColor", which ApplyLanguage looks up as text.
const char* const kPanelNames[7] = {"AdvPnAll", "AdvPnMark", "AdvPnSign", "AdvPnRect",
                                    "AdvPnText", "AdvPnNote", "AdvPnStamp"};

// Strips blanks and control characters, all bytes up to 32, from both ends; a text of nothing else
// becomes empty. The cast to unsigned char matters where char is signed: bytes above 127 in UTF-8
// text would otherwise be negative and be cut off as blanks.
std::string TrimText(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

// Holds user input back from the windows while a job pumps messages, and
// lets it through again however the job ends.
struct TInputHold {
  // The filter is an optional hook and is skipped when it is not set. The call in the constructor
  // and the one in the destructor are paired by scope, so where the object is declared decides how
  // long input is held.
  TInputHold() {
    if (PumpInputFilter) PumpInputFilter(true);
  }
  ~TInputHold() {
    if (PumpInputFilter) PumpInputFilter(false);
  }
};

// The size of Text broken into lines at blanks to fit Width, as a label or
// check box draws it in Font: its widest line and its height.
plat::TSize WrappedTextSize(const plat::TFont& Font, const std::string& Text, int32_t Width) {
  // One pixel is enough: the bitmap only supplies a canvas, as DT_CALCRECT measures without
  // drawing.
  plat::TBitmap scratch(1, 1, plat::pf24bit);
  plat::TCanvas c(scratch);
  c.Font = Font;
  plat::TRect r{0, 0, std::max(1, Width), 0};
  // The call writes the measured size back into r. A blank stands in for an empty text, so that
  // the text to be measured is never empty.
  c.DrawText(Text.empty() ? " " : Text, r, plat::DT_LEFT | plat::DT_WORDBREAK | plat::DT_CALCRECT);
  return {r.Width(), r.Height()};
}

}  // namespace

// The order of the steps counts: BuildPanels needs AdvNavBar, SkinControls walks the components
// made so far, and ApplyLanguage writes to the panels, the menu items and Layers. The controls
// have this form as their owner; Layers is held by a unique_ptr instead.
TViewFrm::TViewFrm(plat::TComponent* AOwner) : plat::TForm(AOwner) {
  SetName("ViewFrm");
  // The skinned caption is the window's only one: the window manager draws
  // no frame or caption of its own around it.
  SetBorderStyle(plat::bsNone);
  StylerOffice = new plat::TAdvToolBarOfficeStyler(this);
  ToolBarPager = new plat::TAdvToolBarPager(this);
  ToolBarPager->SetParent(this);
  ToolBarPager->ToolBarStyler = StylerOffice;
  ToolBarPager->CaptionHeight = 24;
  ToolBarPager->CaptionButtons = true;
  // The caption moves the window; a press on the pager's margin along an
  // edge (not on a caption button) resizes it by that edge or corner.
  ToolBarPager->OnMouseDown = [this](plat::TObject*, plat::TMouseButton B, plat::TShiftState, int32_t X, int32_t Y) {
    constexpr int32_t kGrip = 4;
    // One bit for each edge: 1 left, 2 top, 4 right, 8 bottom. A press at X = 2, Y = 3 gives 1 | 2
    // = 3, the top left corner.
    uint32_t edges = 0;
    if (B == plat::mbLeft && WindowState() == plat::wsNormal &&
        ToolBarPager->CaptionButtonAt(X, Y) == plat::TAdvToolBarPager::cbNone) {
      if (X < kGrip) edges |= 1;
      if (Y < kGrip) edges |= 2;
      if (X >= ToolBarPager->Width() - kGrip) edges |= 4;
      if (Y >= ToolBarPager->Height() - kGrip) edges |= 8;
    }
    // Decided anew at each press, so that one press does not both move and resize the window, and
    // a press away from the edges can move it again.
    ToolBarPager->MoveWindowByCaption = edges == 0;
    if (edges) StartSystemResize(edges);
  };
  ImgLeft = new plat::TPngView(this);
  ImgLeft->SetName("ImgLeft");
  // ActionClick chooses what to do by Tag alone: 1 is the previous page and 2 the next.
  ImgLeft->Tag = 1;
  ImgLeft->SetParent(ToolBarPager);
  ImgLeft->SetBounds(0, 0, 27, 22);
  ImgRight = new plat::TPngView(this);
  ImgRight->SetName("ImgRight");
  ImgRight->Tag = 2;
  ImgRight->SetParent(ToolBarPager);
  ImgRight->SetBounds(0, 0, 27, 22);
  for (plat::TPngView* arrow : {ImgLeft, ImgRight})
    arrow->OnClick = [this](plat::TObject* s) { ActionClick(s); };
  LblFilename = new plat::TLabel(this);
  LblFilename->SetParent(ToolBarPager);
  LblFilename->SetBounds(6, 4, 200, 16);
  AdvPBar = new plat::TAdvProgressBar(this);
  AdvPBar->SetParent(ToolBarPager);
  AdvPBar->SetVisible(false);

  Image = new plat::TLayeredView(this);
  Image->SetName("Image");
  Image->SetParent(ToolBarPager);
  Image->SetColor(plat::clWhite);
  Image->ZoomFilter = plat::zfBilinear;
  Image->MouseInteract = plat::miZoom | plat::miScroll;
  // The zoom comes in by reference, so the two handlers can replace the value the view is about to
  // use.
  Image->OnZoomIn = [this](plat::TObject*, double& z) { ImageZoomIn(z); };
  Image->OnZoomOut = [this](plat::TObject*, double& z) { ImageZoomOut(z); };
  Image->OnDblClick = [this](plat::TObject*) { ImageDblClick(); };
  Image->OnKeyUp = [this](plat::TObject* s, uint16_t& k, plat::TShiftState sh) { HitKey(s, k, sh); };
  // The view takes the focus as soon as the mouse is over it, so that its OnKeyUp gets the
  // window's keys without a click first.
  Image->OnMouseEnter = [this](plat::TObject*) {
    if (!Image->Focused() && Image->CanFocus()) Image->SetFocus();
  };
  // The page is fixed: it can neither be selected nor moved.
  Image->Layers(0).Selectable = false;

  AdvNavBar = new plat::TAdvNavBar(this);
  AdvNavBar->SetName("AdvNavBar");
  AdvNavBar->SetParent(ToolBarPager);
  BuildPanels();

  PopupMenuLayer = new plat::TPopupMenu(this);
  MenuDelLayer = new plat::TMenuItem(this);
  MenuRepLayer = new plat::TMenuItem(this);
  PopupMenuLayer->Items()->Add(MenuDelLayer);
  PopupMenuLayer->Items()->Add(MenuRepLayer);

  // Layers refers to the view and to this form, so the destructor drops it explicitly while both
  // still exist. It has to be made before ApplyLanguage, which sets its message texts.
  Layers = std::make_unique<TViewLayers>(*Image, *this);
  MenuDelLayer->OnClick = [this](plat::TObject*) {
    if (!Applying && !Busy) Layers->DeleteSelectedLayer();
  };
  MenuRepLayer->OnClick = [this](plat::TObject*) {
    if (!Applying && !Busy) MenuRepLayerClick();
  };
  Layers->OnShowObject = [this](TDataProperties& P) { ShowObject(P); };
  Layers->OnLayerMenu = [this](int32_t X, int32_t Y) {
    if (!Applying && !Busy) PopupMenuLayer->Popup(X, Y);
  };

  SetMessageHandler(WM_DELETE_FAVORITE, [this](plat::TMessage& m) { DeleteFavoriteMessage(m); });
  // The window's keys come from the window itself, the pager and the page
  // view; a field, list or menu of the panels keeps the keys it has.
  OnKeyUp = [this](plat::TObject* s, uint16_t& k, plat::TShiftState sh) { HitKey(s, k, sh); };
  // Must follow the assignment of OnKeyUp, as it takes the handler set at that moment.
  ToolBarPager->OnKeyUp = OnKeyUp;
  OnCloseQuery = [this](plat::TObject* s, bool& can) { FormCloseQuery(s, can); };
  OnResize = [this](plat::TObject*) { FormResize(); };
  OnCanResize = [this](plat::TObject*, int32_t& W, int32_t& H, bool&) {
    // A MinWidth of 0 or less sets no limit; LayoutCaption works out the real one once the caption
    // and the file name are known.
    if (MinWidth > 0 && W < MinWidth) W = MinWidth;
    if (H < kMinHeight) H = kMinHeight;
  };
  SetMinSize(0, kMinHeight);
  // Without Input this is a plain message. With it, the UTF-8 text goes through UTF-16 for the box
  // and is written back whatever the answer was, so the caller has to test the answer before using
  // the text.
  Ask = [this](const std::string& Text, std::string* Input, uint32_t Flags) {
    if (!Input) return VoMessageBox(this, Text, "", nullptr, Flags);
    std::u16string typed = plat::Utf8ToUtf16(*Input);
    const int32_t answer = VoMessageBoxWide(this, Text, "", &typed, Flags);
    *Input = plat::Utf16ToUtf8(typed);
    return answer;
  };
  AskPageRange = [this](std::string& Range) {
    return VoMessageBox(this, GetNLSText(2108, "Please enter a page range\r(1,3-5,7,9-)"),
                        GetNLSText(2107, "Duplicate item"), &Range, MB_YESNO | MB_ICONQUESTION | MB_INPUT);
  };
  // Three answers are needed here: FormCloseQuery treats "no" as closing without saving and
  // "cancel" as staying open.
  AskSaveChanges = [this](const std::string& Text) {
    return VoMessageBox(this, Text, "", nullptr, MB_YESNOCANCEL | MB_ICONQUESTION);
  };

  // The skin comes before ApplyLanguage, because LayoutPanels at its end measures the captions in
  // the fonts the controls have then. A font changed later would leave rows with the old heights.
  if (AppSkin) {
    AppSkin->ApplyOfficeStyler(*StylerOffice);
    AppSkin->ApplyNavBar(*AdvNavBar);
    SkinControls();
  }
  ApplyLanguage();
  ArrangePanel(pnAll);
  SetBounds(0, 0, 1000, 760);
  UpdateNavigation();
}

TViewFrm::~TViewFrm() {
  // The items stay in FavouriteItems after this window is gone. Their handler is cleared because
  // one left in place could still refer to the window, and HasParent is reset so that no item
  // counts as shown in it.
  for (TFavouriteItem& f : FavouriteItems) {
    f.Item->OnPictureClick = nullptr;
    f.Item->HasParent = false;
  }
  // The layers free the objects made here and their temporary pictures.
  Layers.reset();
}

// Hundredths of a point, matched by position to the captions in the constructor: 25 is "1/4 pt"
// and 1000 is "10 pt". Both lists must be changed together.
const int32_t TPenWidthList::kTags[11] = {25, 50, 75, 100, 150, 225, 300, 450, 600, 800, 1000};

TPenWidthList::TPenWidthList(plat::TComponent* AOwner) : plat::TAdvPenWidthSelector(AOwner) {
  captions_ = {"1/4 pt", "1/2 pt", "3/4 pt", "1 pt", "1 1/2 pt", "2 1/4 pt",
               "3 pt",   "4 1/2 pt", "6 pt", "8 pt", "10 pt"};
  // Entry 3 is tag 100, an outline of 1 pt.
  index_ = 3;
}

// A width that is not in the table falls back to the first entry: 225 selects index 5, while 200
// selects index 0, which is 25.
void TPenWidthList::SelectTag(int32_t Tag) {
  int32_t at = 0;
  for (int32_t i = 0; i < 11; ++i)
    if (kTags[i] == Tag) at = i;
  SetSelectedIndex(at);
}

void TPenWidthList::DrawItem(plat::TCanvas& C, int32_t Index, const plat::TRect& R) {
  C.Brush.Color = plat::clBlack;
  // The bar is as many pixels high as the width has whole points, at least one: 450 gives 4 and 25
  // gives 1. In a rectangle from 0 to 22 a bar of 4 runs from 9 to 13. The index is clamped so
  // that it cannot read outside the table.
  const int32_t h = std::max(1, kTags[std::clamp(Index, 0, 10)] / 100), y = (R.Top + R.Bottom - h) / 2;
  C.FillRect({R.Left, y, R.Right, y + h});
}

TFillColorSelector::TFillColorSelector(plat::TComponent* AOwner) : plat::TAdvColorSelector(AOwner) {
  // "None" takes place 0, so each colour stands one place further on than the base class counts
  // it. The other methods translate between the two countings.
  captions_.insert(captions_.begin(), "None");
}

// clNone is handled here without the base class. For a colour, SetSelectedColor leaves the base
// class's index in index_, and the increment moves it past "None".
void TFillColorSelector::SetFillColor(plat::TColor Value) {
  none_ = Value == clNone;
  if (none_) {
    index_ = 0;
    Invalidate();
    return;
  }
  SetSelectedColor(Value);
  ++index_;
}

void TFillColorSelector::Select(int32_t Index) {
  if (Index == 0) {
    none_ = true;
    index_ = 0;
    Invalidate();
    // The choice of "None" does not reach the base class, so the event is raised here.
    if (OnSelect) OnSelect(this);
    return;
  }
  none_ = false;
  // The base class counts without "None": item 5 is passed on as 4, and the next line adds the one
  // again. The cap keeps index_ on the last item.
  plat::TAdvColorSelector::Select(Index - 1);
  index_ = std::min(index_ + 1, ItemCount() - 1);
}

void TFillColorSelector::DrawItem(plat::TCanvas& C, int32_t Index, const plat::TRect& R) {
  // The flag decides here and not Index, because "None" has no colour that the base class could
  // draw.
  if (!none_) return plat::TAdvColorSelector::DrawItem(C, Index, R);
  DrawNone(C, R);
}

bool TFillColorSelector::DrawSample(plat::TCanvas& C, int32_t Index, const plat::TRect& R) {
  if (Index > 0) return plat::TAdvColorSelector::DrawSample(C, Index - 1, R);
  DrawNone(C, R);
  return true;
}

void TFillColorSelector::DrawNone(plat::TCanvas& C, const plat::TRect& R) {
  C.Brush.Color = plat::clWhite;
  C.Pen.Color = plat::clGray;
  C.Rectangle(R.Left, R.Top, R.Right, R.Bottom);
  C.MoveTo(R.Left, R.Bottom - 1);
  C.LineTo(R.Right, R.Top);
}

// Makes the controls of the six kind panels with small helpers. Each row is also recorded in
// panelRows_, which LayoutPanels works from; a control left out of its row keeps the position
// given here and may be covered when the others move.
void TViewFrm::BuildPanels() {
  for (int32_t i = 0; i < 7; ++i) {
    Panels[i] = AdvNavBar->AddPanel("");
    Panels[i]->SetName(kPanelNames[i]);
  }
  // The helpers below capture prefix and panel by reference, so both must be set before the first
  // control of each panel is made. They decide its name and its parent.
  std::string prefix;
  int32_t panel = 0;
  auto name = [&](const char* Suffix) { return prefix + Suffix; };
  auto place = [&](plat::TControl* c, const char* Suffix, int32_t Left, int32_t Top, int32_t W, int32_t H) {
    c->SetName(name(Suffix));
    c->SetParent(Panels[panel]);
    c->SetBounds(Left, Top, W, H);
  };
  auto label = [&](const char* Suffix, const std::string& Text, int32_t Top) {
    auto* l = new plat::TLabel(this);
    // LayoutPanels sets the size of the labels after measuring the wrapped text, so they must not
    // size themselves.
    l->AutoSize = false;
    l->WordWrap = true;
    place(l, Suffix, 8, Top + 3, 128, 16);
    l->SetCaption(Text);
    return l;
  };
  auto combo = [&](const char* Suffix, std::vector<std::string> Items, const std::string& Start, int32_t Left,
                   int32_t Top, int32_t W) {
    auto* c = new plat::TAdvOfficeComboBox(this);
    place(c, Suffix, Left, Top, W, 22);
    c->Items = std::move(Items);
    // The start entry is found by its text; one that is not in the list selects nothing. The font
    // boxes are made with an empty list and filled further down.
    for (size_t k = 0; k < c->Items.size(); ++k)
      if (c->Items[k] == Start) c->SetItemIndex(static_cast<int32_t>(k));
    return c;
  };
  auto percent = [&](const char* Suffix, std::vector<std::string> Items, const std::string& Start, int32_t Top) {
    return combo(Suffix, std::move(Items), Start, 146, Top, 58);
  };
  auto selector = [&](const char* Suffix, plat::TColor Start, int32_t Top) {
    auto* c = new plat::TAdvColorSelector(this);
    place(c, Suffix, 140, Top, 64, 22);
    c->SetSelectedColor(Start);
    c->OnSelect = [this](plat::TObject*) { Invalidate(); };
    return c;
  };
  auto edit = [&](const char* Suffix, int32_t Top, int32_t W) {
    auto* e = new plat::TEdit(this);
    place(e, Suffix, 8, Top, W, 22);
    return e;
  };
  auto memo = [&](const char* Suffix, int32_t Top) {
    auto* m = new plat::TMemo(this);
    place(m, Suffix, 8, Top, 196, 48);
    return m;
  };
  auto glow = [&](const char* Suffix, const std::string& Text, int32_t Tag, int32_t Left, int32_t Top, int32_t W) {
    auto* b = new plat::TAdvGlowButton(this);
    place(b, Suffix, Left, Top, W, 22);
    b->SetCaption(Text);
    b->Tag = Tag;
    return b;
  };
  // OnChange keeps a reference to F, so F has to live as long as the controls; the three fonts
  // passed in are members of the form. F.Color is not set here but where each panel makes its
  // colour row.
  auto font = [&](TPanelFont& F, int32_t Top) {
    F.Name = combo("CBFontName", {}, "", 8, Top, 110);
    F.Size = combo("CBFontSize", {}, "", 122, Top, 40);
    F.Bold = glow("CBBold", "B", 0, 166, Top, 18);
    F.Italic = glow("CBItalic", "I", 0, 186, Top, 18);
    for (plat::TAdvGlowButton* b : {F.Bold, F.Italic})
      b->OnClick = [b](plat::TObject*) {
        b->Checked = !b->Checked;
        b->Invalidate();
      };
    F.Name->OnChange = [this, &F](plat::TObject*) { FontNameChange(F); };
  };
  const std::vector<std::string> alphas = {"0", "20", "50", "80"}, ratios = {"1", "5", "10", "20", "30", "50"};
  const plat::TColor red = plat::RGBColor(255, 0, 0), paper = 0xFFFBF0;
  // The tag tells ActionClick which panel's picture is chosen: 7 for the mark, 8 for the
  // signature.
  auto browse = [&](const char* Suffix, int32_t Tag, int32_t Top) {
    auto* b = glow(Suffix, "...", Tag, 180, Top, 24);
    b->OnClick = [this](plat::TObject* s) { ActionClick(s); };
    return b;
  };

  // Each row's controls, left to right, for the layout that follows the
  // captions (LayoutPanels).
  auto row = [&](std::initializer_list<plat::TControl*> Controls) { panelRows_[panel].emplace_back(Controls); };
  auto check = [&](const char* Suffix, int32_t Top) {
    auto* c = new plat::TAdvOfficeCheckBox(this);
    place(c, Suffix, 8, Top, 196, 20);
    c->WordWrap = true;
    return c;
  };
  auto fontRow = [&](const TPanelFont& F) { row({F.Name, F.Size, F.Bold, F.Italic}); };

  // The tops given in the rows are only starting values. LayoutPanels stacks the rows in the order
  // in which they are recorded here, so a new row goes where it should appear.
  panel = pnMark;
  prefix = "AdvPnMark";
  AdvPnMarkCBExtract = check("CBExtract", 30);
  row({AdvPnMarkCBExtract});
  row({label("LblImage", "Image", 54)});
  AdvPnMarkEdImage = edit("EdImage", 76, 168);
  AdvPnMarkBtnBrowse = browse("BtnBrowse", 7, 76);
  row({AdvPnMarkEdImage, AdvPnMarkBtnBrowse});
  row({label("LblAlpha", "Mark transparency", 104), AdvPnMarkCBAlpha = percent("CBAlpha", alphas, "20", 104)});
  row({label("LblRatio", "Default width ratio", 130), AdvPnMarkCBRatio = percent("CBRatio", ratios, "10", 130)});

  panel = pnSign;
  prefix = "AdvPnSign";
  font(SignFont, 30);
  fontRow(SignFont);
  // The same selector is held under two names: SignFont.Color serves GetPanelFont and
  // SetPanelFont, while AdvPnSignClrColor serves the texts. The text and stamp panels do likewise.
  row({label("LblColor", "Color", 56), SignFont.Color = AdvPnSignClrColor = selector("ClrColor", red, 56)});
  row({AdvPnSignMMContent = memo("MMContent", 82)});
  row({label("LblAlpha", "Signature transparency", 134), AdvPnSignCBAlpha = percent("CBAlpha", alphas, "20", 134)});
  AdvPnSignEdImage = edit("EdImage", 160, 168);
  AdvPnSignBtnBrowse = browse("BtnBrowse", 8, 160);
  row({AdvPnSignEdImage, AdvPnSignBtnBrowse});
  row({label("LblRatio", "Default width ratio", 186), AdvPnSignCBRatio = percent("CBRatio", ratios, "10", 186)});

  panel = pnRect;
  prefix = "AdvPnRect";
  plat::TLabel* lineLabel = label("LblLine", "Outline width", 30);
  AdvPnRectCBWidth = new TPenWidthList(this);
  place(AdvPnRectCBWidth, "CBWidth", 140, 30, 64, 22);
  row({lineLabel, AdvPnRectCBWidth});
  row({label("LblBorder", "Color", 56), AdvPnRectClrBorder = selector("ClrBorder", red, 56)});
  plat::TLabel* fillLabel = label("LblFill", "Fill", 82);
  AdvPnRectClrFill = new TFillColorSelector(this);
  place(AdvPnRectClrFill, "ClrFill", 140, 82, 64, 22);
  AdvPnRectClrFill->SetFillColor(paper);
  row({fillLabel, AdvPnRectClrFill});
  row({label("LblAlpha", "Rectangle transparency", 108), AdvPnRectCBAlpha = percent("CBAlpha", alphas, "20", 108)});

  panel = pnText;
  prefix = "AdvPnText";
  font(TextFont, 30);
  fontRow(TextFont);
  row({label("LblColor", "Color", 56), TextFont.Color = AdvPnTextClrColor = selector("ClrColor", red, 56)});
  row({AdvPnTextMMContent = memo("MMContent", 82)});
  row({label("LblAlpha", "Text transparency", 134), AdvPnTextCBAlpha = percent("CBAlpha", alphas, "20", 134)});

  panel = pnNote;
  prefix = "AdvPnNote";
  plat::TLabel* typeLabel = label("LblType", "Type", 30);
  // The position in this list is the note type that gets stored, 0 for "Note" up to 6 for
  // "Paragraph", so the order must not change.
  AdvPnNoteCBType = combo("CBType", {"Note", "Comment", "Help", "Insert", "Key", "New Paragraph", "Paragraph"},
                          "Note", 60, 30, 144);
  row({typeLabel, AdvPnNoteCBType});
  row({label("LblColor", "Color", 56), AdvPnNoteClrColor = selector("ClrColor", plat::RGBColor(255, 255, 0), 56)});
  AdvPnNoteCBDate = check("CBDate", 82);
  AdvPnNoteCBDate->SetChecked(true);
  row({AdvPnNoteCBDate});
  row({AdvPnNoteCBShow = check("CBShow", 104)});
  row({AdvPnNoteEdTitle = edit("EdTitle", 128, 196)});
  AdvPnNoteEdTitle->SetText("Title");
  row({AdvPnNoteMMContent = memo("MMContent", 154)});

  panel = pnStamp;
  prefix = "AdvPnStamp";
  font(StampFont, 30);
  fontRow(StampFont);
  row({label("LblColor", "Color", 56), StampFont.Color = AdvPnStampClrTextColor = selector("ClrTextColor", red, 56)});
  row({label("LblBkgrnd", "Background", 82), AdvPnStampClrBkgrnd = selector("ClrBkgrnd", paper, 82)});
  row({label("LblAlpha", "Stamp transparency", 108), AdvPnStampCBAlpha = percent("CBAlpha", alphas, "20", 108)});
  row({AdvPnStampEdTitle = edit("EdTitle", 134, 196)});
  AdvPnStampEdTitle->SetText("Title");
  row({AdvPnStampMmContent = memo("MmContent", 160)});

  // The "All" panel gets no such buttons, which is why ApplyLanguage and LayoutPanels test the
  // pointers before using them.
  for (int32_t i = pnMark; i <= pnStamp; ++i) {
    panel = i;
    prefix = kPanelNames[i];
    auto action = [&](const char* Suffix, const std::string& Title, int32_t Tag, int32_t Left,
                      const std::string& Picture) {
      auto* b = new TKRVBCButtonV2(this);
      place(b, Suffix, Left, 212, 96, 26);
      b->Tag = Tag;
      b->SetTitleCaption(Title);
      b->ImageMarge = 4;
      b->ImageTextMarge = 6;
      plat::TPngImage png;
      // If the picture cannot be loaded, the button is left with its caption alone.
      if (png.LoadFromFile(ImagesFolder + Picture)) b->SetPicture(png);
      b->OnClick = [this](plat::TObject* s) { ActionClick(s); };
      return b;
    };
    PlaceButtons[i] = action("BtPlace", "Place", 3, 8, "ZRV_PObj24.png");
    SaveButtons[i] = action("BtSave", "Save", 4, 108, "ZRV_Save24.png");
  }
  // The percent boxes take typed numbers and keep them from 0 to 100.
  for (plat::TAdvOfficeComboBox* c : {AdvPnMarkCBAlpha, AdvPnMarkCBRatio, AdvPnSignCBAlpha, AdvPnSignCBRatio,
                                      AdvPnRectCBAlpha, AdvPnTextCBAlpha, AdvPnStampCBAlpha}) {
    c->SetEditable(true);
    c->OnChange = [this](plat::TObject* Sender) { CheckIntegerNumberBounds(Sender); };
  }
  // A font size can be typed too; one that is not a number is refused when
  // the object is made.
  for (TPanelFont* f : {&StampFont, &TextFont, &SignFont}) {
    f->Size->SetEditable(true);
    // LayoutPanels makes the box wide enough for this same number of characters, so a size typed
    // to the limit is still shown whole.
    f->Size->EditField()->SetMaxLength(kSizeDigits);
  }
  // The installed faces fill the font lists; "Arial" is chosen when present,
  // else the face the system draws "Arial" with (its metric twin on most
  // desktops), so the first face in the alphabet (a decorative one, say) is
  // only taken when neither is listed.
  std::vector<std::string> faces;
  // A line holds the face, then "=" and its sizes. A line without "=" is taken whole as the face,
  // since substr then runs to the end.
  for (const std::string& line : FontList) faces.push_back(line.substr(0, line.find('=')));
  // Has to be set before FontNameChange is called below, as that method ignores an index that is
  // not under FontCount.
  FontCount = static_cast<int32_t>(faces.size());
  std::string preferred = "Arial";
  if (std::find(faces.begin(), faces.end(), preferred) == faces.end()) {
    plat::TFont arial;
    arial.Name = "Arial";
    plat::TInstalledFont match;
    if (plat::MatchInstalledFont(arial, match)) preferred = match.Family;
  }
  for (TPanelFont* f : {&StampFont, &TextFont, &SignFont}) {
    f->Name->Items = faces;
    // -1 selects nothing when there are no faces at all; otherwise the first face stands until the
    // preferred one is found.
    int32_t at = faces.empty() ? -1 : 0;
    for (size_t k = 0; k < faces.size(); ++k)
      if (faces[k] == preferred) at = static_cast<int32_t>(k);
    f->Name->SetItemIndex(at);
    FontNameChange(*f);
    // A face without listed sizes leaves the box empty after FontNameChange, so a usual set of
    // sizes is offered instead.
    if (f->Size->Items.empty()) {
      f->Size->Items = {"8", "9", "10", "11", "12", "14", "16", "18", "20", "24", "28", "36", "48", "72"};
    }
    // 12 is the starting size where the list has it. Otherwise the choice made by FontNameChange
    // stays, and the first size is taken only if nothing is selected.
    for (size_t k = 0; k < f->Size->Items.size(); ++k)
      if (f->Size->Items[k] == "12") f->Size->SetItemIndex(static_cast<int32_t>(k));
    if (f->Size->ItemIndex() < 0) f->Size->SetItemIndex(0);
  }
  for (int32_t i = 0; i < 7; ++i) {
    ObjectLists[i] = new plat::TScrollBox(this);
    ObjectLists[i]->SetName(std::string(kPanelNames[i]) + "SBox");
    ObjectLists[i]->SetParent(Panels[i]);
    // 266 is the place LayoutPanels gives the list when the buttons stay at 212: 30 for the start
    // of the section and 24 for its strip. The "All" panel has only the strip above its list.
    ObjectLists[i]->SetBounds(2, i == pnAll ? 24 : 266, 212, 200);
    ObjectLists[i]->VertScrollBar.Increment = 32;
    ObjectLists[i]->HorzScrollBar.Visible = false;
  }
  // Kinds this program does not offer (a partner's choice) stay disabled.
  const uint8_t mask = ObjectKindMask;
  // Bit i - 1 belongs to panel i, so "Mark" is bit 0 and "Stamp" is bit 5: a mask of 0x21 leaves
  // only these two enabled. SkinControls reads the panels' state, so this has to come first.
  for (int32_t i = pnMark; i <= pnStamp; ++i) Panels[i]->SetEnabled((mask >> (i - 1)) & 1);
  AdvNavBar->SetActivePanelIndex(pnAll);
  AdvNavBar->OnChange = [this](plat::TObject*) { ArrangePanel(AdvNavBar->ActivePanelIndex()); };
  OnShow = [this](plat::TObject*) { FormShow(); };
}

// Fills the size list for the chosen face and keeps the current size if the new face has it, or
// else takes the first one. It relies on the face list having the same order as FontList.
void TViewFrm::FontNameChange(TPanelFont& F) {
  const int32_t i = F.Name->ItemIndex();
  // Checks the count taken when the lists were filled as well as the present length, so that an
  // index is never read past a FontList that has become shorter.
  if (i < 0 || i >= FontCount || i >= static_cast<int32_t>(FontList.size())) return;
  // A size text that is no number leaves -1, which matches no ordinary size, and the first one is
  // then picked.
  int32_t kept = -1;
  try {
    kept = std::stoi(F.Size->Text());
  } catch (const std::exception&) {
  }
  const std::string& line = FontList[static_cast<size_t>(i)];
  const size_t eq = line.find('=');
  std::vector<std::string> sizes;
  if (eq != std::string::npos) {
    std::string rest = line.substr(eq + 1);
    size_t at = 0;
    // Splits at commas, drops the quotes and skips empty items, so "8","9",,"10" gives 8, 9 and
    // 10. After a trailing comma the position equals the length, which find and substr still
    // accept; the empty item is dropped and the loop ends.
    while (at <= rest.size()) {
      const size_t comma = rest.find(',', at);
      std::string item = rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      item.erase(std::remove(item.begin(), item.end(), '"'), item.end());
      if (!item.empty()) sizes.push_back(item);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  F.Size->Items = sizes;
  // With no sizes there is nothing to select. When the panels are being built, BuildPanels then
  // puts its own list in.
  if (sizes.empty()) return;
  int32_t pick = 0;
  for (size_t k = 0; k < sizes.size(); ++k)
    if (sizes[k] == std::to_string(kept)) pick = static_cast<int32_t>(k);
  F.Size->SetItemIndex(pick);
}

// Goes through the components owned by the form and picks the skin call by the exact class name.
// The static casts rely on that name, so each name must stay paired with its own type.
void TViewFrm::SkinControls() {
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    plat::TComponent* c = Components(i);
    const std::string kind = c->ClassName();
    if (kind == "TLabel") AppSkin->ApplyLabel(*static_cast<plat::TLabel*>(c));
    else if (kind == "TAdvGlowButton") AppSkin->ApplyGlowButton(*static_cast<plat::TAdvGlowButton*>(c));
    else if (kind == "TKRVBCButtonV2") AppSkin->ApplyKRVBCButton(*static_cast<TKRVBCButtonV2*>(c));
    else if (kind == "TEdit") AppSkin->ApplyEdit(*static_cast<plat::TEdit*>(c));
    else if (kind == "TMemo") AppSkin->ApplyMemo(*static_cast<plat::TMemo*>(c));
    else if (kind == "TAdvOfficeComboBox") AppSkin->ApplyComboBox(*static_cast<plat::TAdvOfficeComboBox*>(c));
    else if (kind == "TAdvOfficeCheckBox") AppSkin->ApplyCheckBox(*static_cast<plat::TAdvOfficeCheckBox*>(c));
    else if (kind == "TAdvColorSelector" || kind == "TAdvPenWidthSelector") {
      auto* s = static_cast<plat::TAdvCustomSelector*>(c);
      // A selector follows its panel, so the panels must have been enabled or disabled before. On
      // a disabled panel a colour selector is also set to silver; a selector without a parent
      // counts as enabled.
      const bool on = !s->Parent() || s->Parent()->Enabled();
      s->SetEnabled(on);
      if (!on && kind == "TAdvColorSelector")
        static_cast<plat::TAdvColorSelector*>(s)->SetSelectedColor(plat::clSilver);
      AppSkin->ApplySelector(*s);
    }
  }
}

// Sets the texts by number, with the English wording passed beside each. It may run again: the
// chosen note type is kept, but the note and stamp titles are set back to the default title.
void TViewFrm::ApplyLanguage() {
  static const char* const captions[7] = {"All", "Mark", "Signature", "Rectangle", "Text", "Note", "Stamp"};
  for (int32_t i = 0; i < 7; ++i) {
    // The numbers follow the panel order, from 2100 for "All" to 2106 for "Stamp", so moving a
    // panel also moves its text.
    Panels[i]->SetCaption(GetNLSText(2100 + i, captions[i]));
    const std::string objects = GetNLSText(2111, "Objects");
    Panels[i]->Sections = i == pnAll ? std::vector<std::string>{objects}
                                     : std::vector<std::string>{GetNLSText(2110, "Properties"), objects};
    if (PlaceButtons[i]) PlaceButtons[i]->SetTitleCaption(GetNLSText(2112, "Place"));
    if (SaveButtons[i]) SaveButtons[i]->SetTitleCaption(GetNLSText(2113, "Save"));
  }
  MenuRepLayer->Caption = GetNLSText(2107, "Duplicate item");
  MenuDelLayer->Caption = GetNLSText(2109, "Delete item");
  const std::string more = GetNLSText(2121, "More ...");
  // The cast gives all entries of the braced list the same pointer type; without it the type of
  // the loop's list could not be deduced.
  for (plat::TAdvColorSelector* s : {AdvPnSignClrColor, AdvPnRectClrBorder,
                                     static_cast<plat::TAdvColorSelector*>(AdvPnRectClrFill), AdvPnTextClrColor,
                                     AdvPnNoteClrColor, AdvPnStampClrTextColor, AdvPnStampClrBkgrnd})
    s->SetMoreCaption(more);
  AdvPnRectClrFill->SetNoneCaption(GetNLSText(2120, "None"));
  struct TText {
    const char* Control;
    int32_t Id;
    const char* English;
  };
  static const TText labels[] = {
      {"AdvPnSignLblColor", 2114, "Color"}, {"AdvPnTextLblColor", 2114, "Color"},
      {"AdvPnNoteLblColor", 2114, "Color"}, {"AdvPnStampLblColor", 2114, "Color"},
      {"AdvPnMarkLblImage", 2118, "Image"}, {"AdvPnMarkLblRatio", 2119, "Default width ratio"},
      {"AdvPnSignLblRatio", 2119, "Default width ratio"}, {"AdvPnStampLblAlpha", 2130, "Stamp transparency"},
      {"AdvPnStampLblBkgrnd", 2131, "Background"}, {"AdvPnNoteLblType", 2140, "Type"},
      {"AdvPnTextLblAlpha", 2150, "Text transparency"}, {"AdvPnRectLblLine", 2160, "Outline width"},
      {"AdvPnRectLblBorder", 2162, "Color"}, {"AdvPnRectLblFill", 2163, "Fill"},
      {"AdvPnRectLblAlpha", 2164, "Rectangle transparency"}, {"AdvPnSignLblAlpha", 2170, "Signature transparency"},
      {"AdvPnMarkLblAlpha", 2180, "Mark transparency"}, {"AdvPnMarkCBExtract", 2181, "Extract mark from image"},
      {"AdvPnNoteCBDate", 2142, "Mark with local date and time"}, {"AdvPnNoteCBShow", 2143, "Open by default"}};
  // The names must match those put together in BuildPanels. A name that is not found is passed
  // over and that control keeps its English caption from there; the exceptions are the check
  // boxes, which get their only caption here.
  for (const TText& t : labels)
    if (auto* c = dynamic_cast<plat::TControl*>(FindComponent(t.Control))) c->SetCaption(GetNLSText(t.Id, t.English));
  // The note types: a comma text of seven quoted names.
  const std::string types = GetNLSText(
      2141, "\"Note\",\"Comment\",\"Help\",\"Insert\",\"Key\",\"New Paragraph\",\"Paragraph\"");
  std::vector<std::string> names;
  std::string cur;
  bool quoted = false;
  // Quotes switch the state and are not copied, so a comma inside quotes belongs to the name:
  // "Key, small","Note" gives two names.
  for (char ch : types) {
    if (ch == '"') quoted = !quoted;
    else if (ch == ',' && !quoted) names.push_back(TrimText(cur)), cur.clear();
    else cur += ch;
  }
  // No comma follows the last name, so it is still in cur when the loop ends.
  names.push_back(TrimText(cur));
  // The index of an entry is stored as the note type, so a translation with any other number of
  // names is ignored as a whole and the English list stays. The selection is put back because the
  // items are replaced.
  if (names.size() == 7) {
    const int32_t keep = AdvPnNoteCBType->ItemIndex();
    AdvPnNoteCBType->Items = names;
    AdvPnNoteCBType->SetItemIndex(keep);
  }
  // The title a new note or stamp gets, and what the empty content memos
  // show greyed until something is typed.
  for (plat::TEdit* e : {AdvPnNoteEdTitle, AdvPnStampEdTitle}) e->SetText(GetNLSText(2116, "Title"));
  const std::string content = GetNLSText(2117, "Content");
  for (plat::TMemo* m : {AdvPnSignMMContent, AdvPnTextMMContent, AdvPnNoteMMContent, AdvPnStampMmContent})
    plat::SetMemoPlaceholder(*m, content);
  Layers->UnspecifiedImageText = GetNLSText(2500, "Unspecified image file");
  Layers->InvalidImageText = GetNLSText(2501, "Please select a valid image");
  // The size boxes have no caption of their own; the ratio boxes share one.
  Layers->FontSizeName = GetNLSText(83, "Font size");
  Layers->RatioName = GetNLSText(2119, "Default width ratio");
  // Comes last, because the new captions may wrap into more lines and change the row heights.
  LayoutPanels();
}

// Widens a box to the left and keeps its right edge; a box that is wide enough is not touched. If
// the size box at 122, 40 wide, needs 50, it moves to 112, and the face box before it, at 8,
// narrows to 112 - 4 - 8 = 100.
void TViewFrm::FitBoxToValues(plat::TAdvOfficeComboBox* Box, const std::vector<std::string>& Values) {
  // Beside the text: the drop button and border; a box that is typed into
  // shows the text in its field's font, inside the field's inset and
  // margins, with room for the caret.
  plat::TEdit* field = Box->EditField();
  int32_t need = 0;
  for (const std::string& v : Values)
    need = std::max(need, field ? field->TextWidth(v) + 26 : plat::MeasureText(Box->Font, v).cx + 22);
  if (Box->Width() >= need) return;
  const int32_t right = Box->Left() + Box->Width();
  Box->SetBounds(right - need, Box->Top(), need, Box->Height());
  // Looks for the row that holds the box. The search starts at the second control, as the first
  // has none before it that would have to give way.
  for (int32_t i = pnMark; i <= pnStamp; ++i)
    for (std::vector<plat::TControl*>& row : panelRows_[i])
      for (size_t k = 1; k < row.size(); ++k)
        if (row[k] == Box) {
          // A caption wraps into what is left; any other control narrows.
          plat::TControl* before = row[k - 1];
          if (!dynamic_cast<plat::TLabel*>(before))
            before->SetWidth(std::max(1, Box->Left() - kPanelGap - before->Left()));
        }
}

// Works in two passes. First the boxes get their widths, as the left edge of a box limits the
// caption before it; then each panel's rows are stacked from their measured heights. Turning this
// round would wrap captions into room that the boxes take afterwards.
void TViewFrm::LayoutPanels() {
  // The panels' controls end 12 pixels short of the bar's right edge.
  constexpr int32_t kRight = 204, kFirstTop = 30, kGap = kPanelGap, kButtonsTop = 212;
  // Every box shows the longest value it takes whole: a size any number of
  // kSizeDigits characters, a percentage 0 to 100, a list its items.
  for (TPanelFont* f : {&SignFont, &TextFont, &StampFont}) {
    // Digits can differ in width, so the widest one in the box's font is looked for; a number made
    // of it alone is the longest that has to fit.
    char digit = '0';
    for (char d = '1'; d <= '9'; ++d)
      if (f->Size->EditField()->TextWidth({d}) > f->Size->EditField()->TextWidth({digit})) digit = d;
    std::vector<std::string> values = f->Size->Items;
    values.push_back(std::string(kSizeDigits, digit));
    // A minus sign uses up one of the allowed characters, so one digit fewer goes with it.
    values.push_back("-" + std::string(kSizeDigits - 1, digit));
    FitBoxToValues(f->Size, values);
  }
  for (plat::TAdvOfficeComboBox* c : {AdvPnMarkCBAlpha, AdvPnMarkCBRatio, AdvPnSignCBAlpha, AdvPnSignCBRatio,
                                      AdvPnRectCBAlpha, AdvPnTextCBAlpha, AdvPnStampCBAlpha}) {
    std::vector<std::string> values = c->Items;
    for (int32_t v = 0; v <= 100; ++v) values.push_back(std::to_string(v));
    FitBoxToValues(c, values);
  }
  FitBoxToValues(AdvPnNoteCBType, AdvPnNoteCBType->Items);
  for (int32_t i = pnMark; i <= pnStamp; ++i) {
    int32_t top = kFirstTop;
    for (const std::vector<plat::TControl*>& row : panelRows_[i]) {
      // A caption wraps within the room up to the next control of its row.
      std::vector<int32_t> heights(row.size());
      int32_t h = 0;
      for (size_t k = 0; k < row.size(); ++k) {
        plat::TControl* c = row[k];
        // A label at 8 before a box at 146 may reach to 142 and so wraps at a width of 134. The
        // last control of a row may go as far as 204.
        const int32_t right = k + 1 < row.size() ? row[k + 1]->Left() - kGap : kRight;
        if (auto* l = dynamic_cast<plat::TLabel*>(c)) {
          // As wide as its widest line, so that it covers no more than before.
          const plat::TSize size = WrappedTextSize(l->Font, l->Caption(), right - l->Left());
          l->SetWidth(std::min(size.cx, right - l->Left()));
          heights[k] = std::max(16, static_cast<int32_t>(size.cy));
        } else if (auto* b = dynamic_cast<plat::TAdvOfficeCheckBox*>(c)) {
          // The box and a gap of 6 pixels stand before the caption.
          heights[k] = std::max(20, static_cast<int32_t>(WrappedTextSize(b->Font, b->Caption(), b->Width() - 19).cy) + 4);
        } else {
          heights[k] = c->Height();
        }
        h = std::max(h, heights[k]);
      }
      // A loop of its own, since the row's height is known only after all its controls are
      // measured. Each is centred: in a row 32 high, a box of 22 starts 5 lower.
      for (size_t k = 0; k < row.size(); ++k)
        row[k]->SetBounds(row[k]->Left(), top + (h - heights[k]) / 2, row[k]->Width(), heights[k]);
      top += h + kGap;
    }
    // The buttons stay at 212 as long as the rows end above it and are pushed down only by longer
    // ones.
    const int32_t buttons = std::max(kButtonsTop, top);
    for (TKRVBCButtonV2* b : {PlaceButtons[i], SaveButtons[i]})
      if (b) b->SetBounds(b->Left(), buttons, b->Width(), b->Height());
    // The Objects section starts under the buttons, its list under its strip.
    const int32_t objects = buttons + 30;
    Panels[i]->SectionTops = {0, objects};
    if (ObjectLists[i]) {
      ObjectLists[i]->SetBounds(ObjectLists[i]->Left(), objects + 24, ObjectLists[i]->Width(),
                                std::max(0, Panels[i]->Height() - objects - 24));
    }
    Panels[i]->Invalidate();
  }
}

// The page number counts from 1. The label and the caption must be set before LayoutCaption, which
// measures both and fixes the smallest window width from them the first time it runs.
void TViewFrm::SetPageContext(const std::string& FileName, const std::string& PagePrefix,
                              plat::TWindowState WindowState, int32_t APageCount, int32_t APageNumber) {
  // Lets FormResize lay out the caption and fit the page from now on, including a resize brought
  // about by the window state set below.
  ContextSet = true;
  LblFilename->SetCaption(plat::Utf8ToAnsi(FileName));  // a file name, shown in the label's code page
  SetCaption(PagePrefix + std::to_string(APageNumber) + " / " + std::to_string(APageCount));
  ToolBarPager->SetCaption(Caption());
  PageCount = APageCount;
  PageNumber = APageNumber;
  SetWindowState(WindowState);
  UpdateNavigation();
  LayoutCaption();
}

// Keeps the addresses of the caller's pointer variables and not just the streams, so that
// ApplyChanges can put new streams in their place. These variables must stay valid as long as the
// window can save.
void TViewFrm::SetPageStreams(engine::TCorvane& Facade, TPDFMemoryStream*& PDF, TBMPMemoryStream*& BMP,
                              int32_t AnnotationCount) {
  facade_ = &Facade;
  pdf_ = &PDF;
  bmp_ = &BMP;
  annotationCount_ = AnnotationCount;
}

// The page is layer 0, and the objects are the layers from 1 on. Its size is that of the picture
// in pixels, and the whole page is brought into view at once.
void TViewFrm::SetPagePicture(const plat::TBitmap& Picture) {
  plat::TLayer& page = Image->Layers(0);
  page.SetSize(Picture.Width(), Picture.Height());
  page.Bitmap.Assign(Picture);
  page.Bitmap.SetPixelFormat(plat::pf24bit);
  page.Selectable = false;
  FitPage();
}

// On page 1 of 3 only the forward arrow is enabled; with a single page neither is. ActionClick and
// HitKey rely on this state to refuse a turn past either end.
void TViewFrm::UpdateNavigation() {
  const bool back = PageNumber > 1, forward = PageNumber < PageCount;
  ImgLeft->SetEnabled(back);
  ImgLeft->Png.LoadFromFile(ImagesFolder + (back ? "ZRV_Rwd27En.png" : "ZRV_Rwd27Dis.png"));
  ImgRight->SetEnabled(forward);
  ImgRight->Png.LoadFromFile(ImagesFolder + (forward ? "ZRV_Fwd27En.png" : "ZRV_Fwd27Dis.png"));
  ImgLeft->Invalidate();
  ImgRight->Invalidate();
}

void TViewFrm::LayoutCaption() {
  // The caption's width as the pager draws it.
  const int32_t a = TextWidthInFont(Caption(), StylerOffice->PagerCaption.Font);
  const int32_t w = ClientWidth();
  const int32_t c = (w - a) / 2;
  ToolBarPager->CaptionIndent = c - a / 10;
  ToolBarPager->CaptionRightIndent = w - (w + a) / 2 - a / 10;
  const int32_t rightEdge = ImgRight->Left() + ImgRight->Width();
  ImgLeft->SetLeft(c - ImgLeft->Width() - 5);
  AdvPBar->SetBounds(ImgLeft->Left(), 2, std::max(1, rightEdge - ImgLeft->Left()), 20);
  ImgRight->SetLeft((w + a) / 2 + 5);
  // -1 means not worked out yet. The limit is calculated once, from the first caption and file
  // name, and then stays as it is.
  if (MinWidth == -1) {
    MinWidth = TextWidthInFont(LblFilename->Caption(), LblFilename->Font) + LblFilename->Left() + kNavBarWidth +
               4 * ImgLeft->Width() + 2 * a + 72;
    // The window manager holds the limit too, when an edge is dragged.
    SetMinSize(MinWidth, kMinHeight);
  }
}

void TViewFrm::FormResize() {
  if (MinWidth > 0 && Width() < MinWidth) SetWidth(MinWidth);
  if (Height() < kMinHeight) SetHeight(kMinHeight);
  ToolBarPager->SetBounds(0, 0, ClientWidth(), ClientHeight());
  // With a client width of 1000 the bar starts at 1000 - 218 - 4 = 778 and the view is 774 wide,
  // from 2 to 776. Both start at 26, below the caption of 24.
  const int32_t margin = 2, top = ToolBarPager->CaptionHeight + 2;
  const int32_t h = std::max(1, ClientHeight() - top - margin);
  AdvNavBar->SetBounds(ClientWidth() - kNavBarWidth - 2 * margin, top, kNavBarWidth, h);
  Image->SetBounds(margin, top, std::max(1, AdvNavBar->Left() - margin - margin), h);
  // Before SetPageContext there is no caption to lay out. Afterwards each resize fits the page
  // again, so a zoom chosen by the user does not outlast it.
  if (ContextSet) {
    LayoutCaption();
    FormShow();
  }
}

void TViewFrm::FormShow() {
  for (int32_t i = 0; i < 7; ++i)
    if (ObjectLists[i] && Panels[i])
      ObjectLists[i]->SetHeight(std::max(0, Panels[i]->Height() - ObjectLists[i]->Top()));
  FitPage();
}

// The zoom that fits is remembered in FitZoom, as ImageZoomOut uses it for its lower limit and
// ImageZoomIn returns to it after a double click.
void TViewFrm::FitPage() {
  Image->Fit();
  FitZoom = Image->Zoom();
  Image->Invalidate();
}

// After a double click the next zoom-in is given the fitted zoom instead of the proposed one and
// uses up the override; the steps after it pass unchanged.
void TViewFrm::ImageZoomIn(double& NewZoom) {
  if (ZoomInOverrides > 0) {
    NewZoom = FitZoom;
    --ZoomInOverrides;
  }
}

void TViewFrm::ImageZoomOut(double& NewZoom) {
  // The page is never smaller than the view.
  if (NewZoom < FitZoom) NewZoom = FitZoom;
}

void TViewFrm::ImageDblClick() {
  FitPage();
  // Set and not added to, so that several double clicks in a row still hold back one step only.
  ZoomInOverrides = 1;
}

void TViewFrm::CheckIntegerNumberBounds(plat::TObject* Sender) {
  auto* box = dynamic_cast<plat::TAdvOfficeComboBox*>(Sender);
  if (!box) return;
  // The app:: prefix is needed: without it the name would mean this method and not the free
  // function.
  const std::string bounded = app::CheckIntegerNumberBounds(box->Text());
  // Written back only when it differs. The method runs on the box's change event, so writing the
  // same text each time could set it off again and again.
  if (bounded != box->Text()) box->SetText(bounded);
}

// All the buttons end up here and are told apart by Tag: 1 and 2 turn the page, 3 and 4 place or
// save an object, 5 and 6 use or delete a favourite, 7 and 8 choose a picture. The guard is needed
// because a running job pumps messages.
void TViewFrm::ActionClick(plat::TObject* Sender) {
  if (Applying || Busy) return;
  auto* c = dynamic_cast<plat::TComponent*>(Sender);
  if (!c) return;
  // A picture is pressed visibly: one pixel right and down for a moment.
  if (auto* picture = dynamic_cast<plat::TPngView*>(Sender)) {
    picture->SetBounds(picture->Left() + 1, picture->Top() + 1, picture->Width(), picture->Height());
    plat::Application()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The move back is relative as well, so if the pumped messages have laid out the window
    // meanwhile, the new position is kept.
    picture->SetBounds(picture->Left() - 1, picture->Top() - 1, picture->Width(), picture->Height());
    plat::Application()->ProcessMessages();
  }
  switch (c->Tag) {
    case 1:
    case 2:
      if (!(c->Tag == 1 ? ImgLeft : ImgRight)->Enabled()) return;
      TurnPage(c->Tag == 1 ? nrPrevious : nrNext);
      break;
    case 3:
    case 4: {
      const int32_t panel = AdvNavBar->ActivePanelIndex();
      // Raises if the picture path is empty or not found, before any object is made. On the "All"
      // panel it passes, and NewDataProperties then returns null, which ends the action.
      ValidatePanel(panel);
      auto properties = NewDataProperties(panel);
      if (!properties) return;
      if (c->Tag == 3) {
        // Hands the object over to the layers; properties is empty afterwards.
        Layers->PlaceDataObject(std::move(properties));
      } else {
        // A favourite is kept only with values it can be placed with.
        Layers->CheckValues(*properties);
        SaveFavorite(std::move(properties), panel);
      }
      break;
    }
    case 5:
    case 6: {
      for (auto& [button, item] : itemButtons_)
        if (button == c) {
          if (c->Tag == 5) UseFavorite(*item);
          else DeleteFavorite(*item);
          // Leaves the loop as soon as the button is found, so itemButtons_ is not walked any
          // further after a call that may have changed it.
          break;
        }
      break;
    }
    case 7:
    case 8: {
      const bool sign = c->Tag == 8;
      const std::string file = Layers->ChooseLayerPicture(sign, !sign && AdvPnMarkCBExtract->Checked());
      // An empty name means that no picture came back, and the path shown so far is kept.
      if (!file.empty()) ShowPicturePath(sign ? AdvPnSignEdImage : AdvPnMarkEdImage, file);
      break;
    }
    default:
      break;
  }
}

namespace {

// A decimal integer text; raises the conversion error otherwise.
int32_t IntOf(const std::string& Text) {
  const std::string t = TrimText(Text);
  size_t used = 0;
  int32_t v = 0;
  try {
    // stoi raises both for a text that is no number and for one too large for an int; either way
    // used ends as 0 and the one error below is raised.
    v = std::stoi(t, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stoi stops at the first foreign character: for "12pt" it uses 2 of 4 characters, so the text
  // is refused. An empty text needs its own test, since used and the length would both be 0.
  if (t.empty() || used != t.size()) throw std::runtime_error("'" + Text + "' is not a valid integer value");
  return v;
}

// Height / width of a picture file; raises the picture error.
double PictureAspect(const std::string& File) {
  plat::TBitmap picture;
  LoadUprightPictureFile(plat::Utf8ToUtf16(File), picture, true);
  // Also keeps the division below from dividing by zero.
  if (picture.Width() <= 0) throw std::runtime_error(GetNLSText(88, "The picture cannot be read."));
  // The cast makes it a real division: a picture 300 wide and 150 high gives 0.5 and not 0.
  return static_cast<double>(picture.Height()) / picture.Width();
}

}  // namespace

// Only the mark and the signature need a picture file; the other panels pass without a check. A
// folder counts as not found, since stat alone would accept it.
void TViewFrm::ValidatePanel(int32_t PanelIndex) {
  if (PanelIndex != pnMark && PanelIndex != pnSign) return;
  const std::string file = PicturePathOf(PanelIndex == pnMark ? AdvPnMarkEdImage : AdvPnSignEdImage);
  if (file.empty()) throw std::runtime_error(GetNLSText(2500, "Unspecified image file"));
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) throw std::runtime_error(PictureNotFoundText(file));
}

// The edit shows the path in the ANSI code page, which may not have all its characters, so the
// UTF-8 original is kept beside it for PicturePathOf.
void TViewFrm::ShowPicturePath(plat::TEdit* Edit, const std::string& Path) {
  (Edit == AdvPnSignEdImage ? signPath_ : markPath_) = Path;
  Edit->SetText(plat::Utf8ToAnsi(Path));
}

// If the edit still shows what ShowPicturePath put there, the kept path is returned; once the user
// has changed the text, the typed one is converted and used.
std::string TViewFrm::PicturePathOf(plat::TEdit* Edit) const {
  const std::string shown = TrimText(Edit->Text());
  const std::string& path = Edit == AdvPnSignEdImage ? signPath_ : markPath_;
  // A path that the code page cannot spell is kept while the edit shows it.
  if (!path.empty() && shown == TrimText(plat::Utf8ToAnsi(path))) return TrimText(path);
  return plat::AnsiToUtf8(shown);
}

// Takes a panel index, whereas SetPanelFont takes an object kind, which is one lower. For a panel
// without a font, Font is left untouched; a size that is no whole number raises.
void TViewFrm::GetPanelFont(int32_t PanelIndex, TPropFont& Font) {
  TPanelFont* f = PanelIndex == pnSign ? &SignFont : PanelIndex == pnText ? &TextFont
                                                   : PanelIndex == pnStamp ? &StampFont : nullptr;
  if (!f) return;
  Font.Name = f->Name->Text();
  Font.Size = static_cast<int16_t>(IntOf(f->Size->Text()));
  Font.Bold = f->Bold->Checked;
  Font.Italic = f->Italic->Checked;
  Font.Color = f->Color->SelectedColor();
}

void TViewFrm::SetPanelFont(const TPropFont& Font, int32_t Kind) {
  TPanelFont* f = Kind == dkSign ? &SignFont : Kind == dkText ? &TextFont : Kind == dkStamp ? &StampFont : nullptr;
  if (!f) return;
  for (size_t k = 0; k < f->Name->Items.size(); ++k)
    if (f->Name->Items[k] == Font.Name) f->Name->SetItemIndex(static_cast<int32_t>(k));
  // Must come before the size is set, because it refills the size list and selects an entry, which
  // would replace the object's size. A face that is not in the list leaves the face shown before.
  FontNameChange(*f);
  f->Size->SetText(std::to_string(Font.Size));
  f->Bold->Checked = Font.Bold;
  f->Italic->Checked = Font.Italic;
  f->Color->SetSelectedColor(Font.Color);
}

// Reads the panel's fields into a new object owned by the caller. The kind is the panel index less
// one, and a panel outside "Mark" to "Stamp" gives null. A number that cannot be read, or a
// picture that cannot, raises, and the unfinished object is freed.
std::unique_ptr<TDataProperties> TViewFrm::NewDataProperties(int32_t PanelIndex) {
  if (PanelIndex < pnMark || PanelIndex > pnStamp) return nullptr;
  auto p = std::make_unique<TDataProperties>(static_cast<uint8_t>(PanelIndex - 1));
  p->Origin = doEditor;
  TPropFont font;
  if (TPropMark* m = p->AsMark()) {
    m->ImageFile = PicturePathOf(AdvPnMarkEdImage);
    m->AspectRatio = PictureAspect(m->ImageFile);
    // The cast to 8 bits relies on the box's change handler keeping the number from 0 to 100; a
    // value above 255 would wrap.
    m->Alpha = static_cast<uint8_t>(IntOf(AdvPnMarkCBAlpha->Text()));
    m->Ratio = static_cast<int16_t>(IntOf(AdvPnMarkCBRatio->Text()));
  } else if (p->AsSign()) {
    GetPanelFont(pnSign, font);
    p->SetFont(font);
    TPropSign* g = p->AsSign();
    g->Content = AdvPnSignMMContent->WideText();
    g->ImageFile = PicturePathOf(AdvPnSignEdImage);
    g->AspectRatio = PictureAspect(g->ImageFile);
    g->Alpha = static_cast<uint8_t>(IntOf(AdvPnSignCBAlpha->Text()));
    g->Ratio = static_cast<int16_t>(IntOf(AdvPnSignCBRatio->Text()));
  } else if (TPropRect* r = p->AsRect()) {
    r->PenWidth = AdvPnRectCBWidth->SelectedTag();
    r->Reserved = 0;
    r->BorderColor = AdvPnRectClrBorder->SelectedColor();
    r->FillColor = AdvPnRectClrFill->FillColor();
    r->Alpha = static_cast<uint8_t>(IntOf(AdvPnRectCBAlpha->Text()));
  } else if (p->AsText()) {
    GetPanelFont(pnText, font);
    p->SetFont(font);
    p->AsText()->Content = AdvPnTextMMContent->WideText();
    p->AsText()->Alpha = static_cast<uint8_t>(IntOf(AdvPnTextCBAlpha->Text()));
  } else if (TPropNote* n = p->AsNote()) {
    const int32_t type = AdvPnNoteCBType->ItemIndex();
    // With nothing selected the index is -1, which the cast below would turn into 255.
    if (type < 0 || type > 6) throw std::runtime_error("Invalid note type");
    n->NoteType = static_cast<uint8_t>(type);
    n->Color = AdvPnNoteClrColor->SelectedColor();
    n->Date = AdvPnNoteCBDate->Checked();
    n->Show = AdvPnNoteCBShow->Checked();
    n->Title = AdvPnNoteEdTitle->WideText();
    n->Content = AdvPnNoteMMContent->WideText();
  } else if (p->AsStamp()) {
    GetPanelFont(pnStamp, font);
    p->SetFont(font);
    TPropStamp* t = p->AsStamp();
    t->BackColor = AdvPnStampClrBkgrnd->SelectedColor();
    t->Title = AdvPnStampEdTitle->WideText();
    t->Content = AdvPnStampMmContent->WideText();
    t->Alpha = static_cast<uint8_t>(IntOf(AdvPnStampCBAlpha->Text()));
  }
  return p;
}

// The reverse of NewDataProperties: opens the panel of the object's kind and fills its fields. The
// aspect ratio is not shown, as it is taken from the picture file again when an object is made. A
// field added to one method has to be added to the other.
void TViewFrm::ShowObject(TDataProperties& P) {
  auto setText = [](plat::TAdvOfficeComboBox* c, int32_t V) { c->SetText(std::to_string(V)); };
  AdvNavBar->SetActivePanelIndex(P.Kind + 1);
  TPropFont font;
  P.GetFont(font);
  if (TPropMark* m = P.AsMark()) {
    ShowPicturePath(AdvPnMarkEdImage, m->ImageFile);
    setText(AdvPnMarkCBAlpha, m->Alpha);
    setText(AdvPnMarkCBRatio, m->Ratio);
  } else if (TPropSign* g = P.AsSign()) {
    SetPanelFont(font, dkSign);
    AdvPnSignMMContent->SetWideText(g->Content);
    ShowPicturePath(AdvPnSignEdImage, g->ImageFile);
    setText(AdvPnSignCBAlpha, g->Alpha);
    setText(AdvPnSignCBRatio, g->Ratio);
  } else if (TPropRect* r = P.AsRect()) {
    AdvPnRectCBWidth->SelectTag(r->PenWidth);
    AdvPnRectClrBorder->SetSelectedColor(r->BorderColor);
    AdvPnRectClrFill->SetFillColor(r->FillColor);
    setText(AdvPnRectCBAlpha, r->Alpha);
  } else if (TPropText* t = P.AsText()) {
    SetPanelFont(font, dkText);
    AdvPnTextMMContent->SetWideText(t->Content);
    setText(AdvPnTextCBAlpha, t->Alpha);
  } else if (TPropNote* n = P.AsNote()) {
    AdvPnNoteCBType->SetItemIndex(n->NoteType);
    AdvPnNoteClrColor->SetSelectedColor(n->Color);
    AdvPnNoteCBDate->SetChecked(n->Date);
    AdvPnNoteCBShow->SetChecked(n->Show);
    AdvPnNoteEdTitle->SetWideText(n->Title);
    AdvPnNoteMMContent->SetWideText(n->Content);
  } else if (TPropStamp* st = P.AsStamp()) {
    SetPanelFont(font, dkStamp);
    AdvPnStampClrBkgrnd->SetSelectedColor(st->BackColor);
    AdvPnStampEdTitle->SetWideText(st->Title);
    AdvPnStampMmContent->SetWideText(st->Content);
    setText(AdvPnStampCBAlpha, st->Alpha);
  }
}

void TViewFrm::TurnPage(uint8_t Navigation) {
  // Set before Close, because EditPage reads it once the modal loop has ended.
  NavigationResult = Navigation;
  Close();
  // Still open (the save question cancelled): a later close is no page turn.
  if (ModalResult == plat::mrNone && Visible()) NavigationResult = nrNone;
}

// Handles the keys of the window, the pager and the page view. The arrow keys go through
// ActionClick and so act like a press on the picture; the test before it keeps a disabled arrow
// from moving visibly.
void TViewFrm::HitKey(plat::TObject*, uint16_t& Key, plat::TShiftState) {
  if (Applying || Busy) return;
  switch (Key) {
    case plat::VK_ESCAPE:
      Key = 0;
      Close();
      break;
    case plat::VK_LEFT:
      if (ImgLeft->Enabled()) ActionClick(ImgLeft);
      break;
    case plat::VK_RIGHT:
      if (ImgRight->Enabled()) ActionClick(ImgRight);
      break;
    case plat::VK_DELETE:
      Layers->DeleteSelectedLayer();
      break;
    default:
      break;
  }
}

void TViewFrm::FormCloseQuery(plat::TObject*, bool& CanClose) {
  // A running job pumps messages and still uses the layers and streams, so a close request that
  // arrives meanwhile is refused.
  if (Busy || Applying) {
    CanClose = false;
    return;
  }
  CanClose = true;
  // Without placed objects the window closes with no question. "No" closes it and drops them;
  // "yes" closes it only if they could be written, and after an error the window stays open with
  // the objects still in place.
  if (Layers->ObjectLayerCount() > 0) {
    const int32_t answer = AskSaveChanges(GetNLSText(2129, "Save changes ?"));
    if (answer == IDCANCEL) {
      CanClose = false;
    } else if (answer == IDYES) {
      try {
        ApplyChanges();
      } catch (const std::exception& e) {
        CanClose = false;
        VoMessageBox(this, e.what(), "", nullptr, MB_OK | MB_ICONERROR);
      }
    }
  }
  // The favourite items outlive the window.
  if (CanClose)
    for (TFavouriteItem& f : FavouriteItems) f.Item->HasParent = false;
}

// Writes all placed objects into the page and puts the new streams into the caller's variables.
// Without objects or a PDF stream nothing happens. An error is passed on with the caller's streams
// unchanged.
void TViewFrm::ApplyChanges() {
  if (Layers->ObjectLayerCount() <= 0 || !facade_ || !pdf_ || !*pdf_) return;
  std::vector<TApplyLayer> list;
  // Starts at 1, because layer 0 is the page picture.
  for (int32_t i = 1; i < Image->LayersCount(); ++i) {
    const plat::TLayer& l = Image->Layers(i);
    list.push_back({Layers->LayerObject(i), l.PosX, l.PosY, l.Width(), l.Height()});
  }
  std::vector<std::string> skipped;
  TPDFMemoryStream* pdf = nullptr;
  TBMPMemoryStream* bmp = nullptr;
  Applying = true;
  try {
    // Held only inside the try block, so that input is free again before the message about skipped
    // objects, which the user has to answer.
    TInputHold hold;
    ApplyLayersToPage(*facade_, **pdf_, list, Image->BitmapWidth(), annotationCount_, pdf, bmp, &skipped);
  } catch (...) {
    Applying = false;
    throw;
  }
  Applying = false;
  // The old streams are released only now that their replacements exist. If no PDF came back, the
  // caller's page is left as it was and does not count as changed.
  if (pdf) {
    TVoMemoryStream::Release(*pdf_);
    *pdf_ = pdf;
    if (bmp_) {
      TVoMemoryStream::Release(*bmp_);
      *bmp_ = bmp;
    } else {
      TVoMemoryStream::Release(bmp);
    }
    // EditPage returns true when this is above zero, which tells its caller that the streams were
    // replaced.
    ++ApplyCount;
  }
  // The objects left out are named once the others are in the page.
  if (!skipped.empty()) {
    std::string text = SkippedObjectsText();
    for (const std::string& line : skipped) text += "\r\n" + line;
    Ask(text, nullptr, MB_OK | MB_ICONWARNING);
  }
}

// Copies the selected object to other pages. Their streams are replaced straight away and not when
// the window is saved, so pages finished before an error keep the copy.
void TViewFrm::MenuRepLayerClick() {
  if (!Layers->LayerSelected || Layers->SelectedLayer < 1) return;
  std::string range;
  if (AskPageRange(range) != IDYES) return;
  std::vector<int32_t> pages;
  ExpandPageRange(range, DocumentPageCount, pages);
  Busy = true;
  AdvPBar->SetVisible(true);
  TInputHold hold;
  try {
    // The current page is left out, since the object is already on it as a layer and is written by
    // ApplyChanges.
    for (int32_t n : pages)
      if (n != PageNumber) ApplyToPage(n);
  } catch (...) {
    Busy = false;
    AdvPBar->SetVisible(false);
    throw;
  }
  Busy = false;
  AdvPBar->SetVisible(false);
}

// Does for one other page what ApplyChanges does for the current one, but with the selected layer
// alone. It does nothing if there is no source of streams, no PDF for the page, or no object layer
// selected.
void TViewFrm::ApplyToPage(int32_t Number) {
  if (!PageStreamsOf) return;
  TPageStreams target = PageStreamsOf(Number);
  if (!target.PDF || !*target.PDF) return;
  const int32_t layer = Layers->SelectedLayer;
  if (layer < 1 || layer >= Image->LayersCount()) return;
  // A separate engine, so that the document loaded in facade_ and its selection are not disturbed.
  // It does not share the settings of facade_, hence the temporary folder, renderer and options
  // are set here.
  engine::TCorvane second;
  if (facade_) second.SetTempFolder(facade_->GetTempFolder());
  second.SelectRenderer(1);
  for (int32_t option = 0; option <= 3; ++option) second.SetGDIPlusOption(option, 1);
  plat::Application()->ProcessMessages();
  const plat::TLayer& l = Image->Layers(layer);
  TPDFMemoryStream* pdf = nullptr;
  TBMPMemoryStream* bmp = nullptr;
  ApplyLayersToPage(second, **target.PDF, {{Layers->LayerObject(layer), l.PosX, l.PosY, l.Width(), l.Height()}},
                    Image->BitmapWidth(), target.AnnotationCount, pdf, bmp);
  (*target.PDF)->SetPosition(0);
  TVoMemoryStream::Release(*target.PDF);
  *target.PDF = pdf;
  if (target.BMP) {
    TVoMemoryStream::Release(*target.BMP);
    *target.BMP = bmp;
  } else {
    TVoMemoryStream::Release(bmp);
  }
  plat::Application()->ProcessMessages();
}

// Takes 80 % of the monitor's height, adds the panel bar to the page's width and centres the
// result. On 1920 by 1080, a page of 595 by 842 and a bar of 218 give a height of 864 and a width
// of 610 + 218 = 828, placed at 546, 108.
plat::TRect EditorBounds(const plat::TRect& Monitor, double PageWidth, double PageHeight, int32_t Rotation,
                         int32_t PanelBarWidth) {
  const int32_t mw = Monitor.Width(), mh = Monitor.Height();
  const int32_t h = mh * 80 / 100;
  double r = 1;
  // A quarter turn swaps the page's sides. A page without a usable size is treated as square.
  if (PageWidth > 0 && PageHeight > 0) r = Rotation % 180 == 90 ? PageHeight / PageWidth : PageWidth / PageHeight;
  // A turned landscape page would ask for more than the screen.
  const int32_t w = std::min(static_cast<int32_t>(std::trunc(h * r)) + PanelBarWidth, mw);
  const int32_t left = Monitor.Left + (mw - w) / 2, top = Monitor.Top + (mh - h) / 2;
  return {left, top, left + w, top + h};
}

// The low two bits hold a window state plus one, so that 0 can mean none. The stored state is used
// only if the flag is set as well; otherwise the window opens like its owner, and Memory is
// rewritten to say so.
plat::TWindowState EditorOpeningState(uint32_t& Memory, plat::TWindowState OwnerState) {
  if (Memory & kEditorStateRemembered) {
    const uint32_t state = Memory & 3u;
    if (state >= 1) return static_cast<plat::TWindowState>(state - 1);
  }
  Memory = static_cast<uint32_t>(OwnerState) + 1;
  return OwnerState;
}

uint32_t EditorClosingMemory(plat::TWindowState State, plat::TWindowState OwnerState) {
  // The flag is set only if the window was closed in another state than its owner's. With an owner
  // in state 0, closing in state 2 stores 3 and the flag, so the next opening uses 2; closing in
  // state 0 stores 1 alone, and the next opening follows the owner.
  return (static_cast<uint32_t>(State) + 1) | (State != OwnerState ? kEditorStateRemembered : 0u);
}

// Returns true if the page was changed; PDF and BMP then hold new streams in place of those passed
// in, so the caller must not keep copies of the old pointers. Navigation tells whether the user
// left by turning the page. A missing PDF, or one that does not load, gives false.
bool EditPage(engine::TCorvane& Facade, TPDFMemoryStream*& PDF, TBMPMemoryStream*& BMP, int32_t PageIndex,
              int32_t PageCount, const std::string& FileName, int32_t AnnotationCount, uint8_t& Navigation,
              std::function<TViewFrm::TPageStreams(int32_t PageNumber)> PageStreams, const TEditPageHost& Host) {
  Navigation = nrNone;
  if (!PDF) return false;
  // The editor loads the page as a document of its own (replaced at every
  // apply); it is dropped on the way out and the caller's selection restored.
  const int32_t before = Facade.SelectedDocument();
  struct Restore {
    engine::TCorvane& F;
    int32_t Before;
    ~Restore() {
      // Asked for again here, as the document loaded at the start may have been replaced since. If
      // loading failed and the selection is still the old one, nothing is removed.
      const int32_t now = F.SelectedDocument();
      if (Before != 0 && now != Before) {
        F.RemoveDocument(now);
        F.SelectDocument(Before);
      }
    }
  } restore{Facade, before};
  PDF->SetPosition(0);
  if (Facade.LoadFromStream(*PDF, u"") != 1) return false;
  Facade.SelectPage(1);

  // Made after restore and therefore destroyed before it, so the window is gone by the time the
  // engine's selection is changed back.
  TViewFrm frm(Host.Owner);
  const TPageFrame frame = ReadPageFrame(Facade);
  Facade.SetUnits(engine::kUnitInches);
  const plat::TRect monitor = plat::Screen().MonitorFromWindow(Host.Owner).BoundsRect;
  const plat::TRect bounds =
      EditorBounds(monitor, frame.Width, frame.Height, frame.Rotation, frm.AdvNavBar->Width());
  frm.SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  // Keeps the bounds just set when the window is shown.
  frm.Position = plat::poDesigned;

  // The page picture, with the owner's progress shown meanwhile.
  plat::TMemoryStream picture;
  bool rendered = false;
  {
    // Ends the progress display in a destructor, so that it also ends when rendering or the
    // owner's start handler raises.
    struct RenderEnd {
      const TEditPageHost& H;
      TViewFrm& F;
      ~RenderEnd() {
        plat::Application()->ProcessMessages();
        F.AdvPBar->SetInfinite(false);
        if (H.OnRenderEnd) H.OnRenderEnd(F);
      }
    } end{Host, frm};
    frm.AdvPBar->SetInfinite(true);
    if (Host.OnRenderStart) Host.OnRenderStart(frm);
    plat::Application()->ProcessMessages();
    rendered = RenderPageImage(Facade, picture, Host.Hatch);
    if (rendered) {
      // Back to the start, as the rendered picture is now read from the stream it was written to.
      picture.SetPosition(0);
      plat::TBitmap bitmap;
      bitmap.LoadFromStream(picture);
      frm.SetPagePicture(bitmap);
    }
  }
  // Without a StateMemory from the host, the window state is remembered for this call only.
  uint32_t scratch = 0;
  uint32_t& memory = Host.StateMemory ? *Host.StateMemory : scratch;
  const plat::TWindowState ownerState = Host.Owner ? Host.Owner->WindowState() : plat::wsNormal;
  const plat::TWindowState state = EditorOpeningState(memory, ownerState);
  frm.SetPageContext(FileName, GetNLSText(54, "Page "), state, PageCount, PageIndex + 1);
  plat::Application()->ProcessMessages();
  // Raised only here, after RenderEnd has closed the progress display; the window has not been
  // shown modally yet.
  if (!rendered) throw std::runtime_error("Error during render (EditPage).");

  // Needed before ShowModal: without the streams ApplyChanges would return without writing, and
  // without PageStreamsOf duplicating to other pages would have no effect.
  frm.SetPageStreams(Facade, PDF, BMP, AnnotationCount);
  frm.DocumentPageCount = PageCount;
  frm.PageStreamsOf = std::move(PageStreams);
  frm.ShowModal();
  // The form still exists after ShowModal, so its final state, page turn and apply count can be
  // read before it is destroyed on return.
  memory = EditorClosingMemory(frm.WindowState(), ownerState);
  Navigation = frm.NavigationResult;
  return frm.ApplyCount > 0;
}

}  // namespace app
