/*
 * Builds one document's row, a bar with pin, label and four buttons above a strip of pages, and
 * turns input on it into numbered actions for the handlers in events_. Button clicks are first
 * posted to the root, which must outlive the row, while keys and mouse events are raised directly.
 * LoadDocument opens the file in the engine, lets the strip make its pages and closes the document
 * again on every path. The caption depends on Pending and the page count, and the layout on the
 * strip's HasPages, so both are refreshed after these change.
 */
#include "VoLinerUnit.h"

#include <algorithm>
#include <stdexcept>

#include "VoContainerUnit.h"
#include "VoExchCommUnit.h"
#include "VoPageFiles.h"
#include "VoResourcesUnit.h"
#include "VoSupportUnit.h"
#include "VoUtilsServices.h"
#include "VoUtilsUnit.h"
#include "platform/PlatText.h"

namespace app {

using namespace plat;

// Modifiers play no part here; HandleKey has checked them before. A negative result means the key
// has no action.
int32_t RowKeyAction(uint16_t Key) {
  switch (Key) {
    case VK_ESCAPE: return saDeselectAll;
    case VK_DELETE: return saDelete;
    case 'A': return saSelectAll;
    case 'B': return saSplitAtAnchor;
    case 'C': return saCopy;
    case 'S': return saSave;
    case 'V': return saPaste;
    case 'X': return saCut;
    default: return -1;
  }
}

namespace {
// A row picture: its alpha lets the row's background (and the active bar)
// show around it.
void SetRowPicture(TImage* Image, const TBitmap& Picture) {
  Image->Picture.Assign(Picture);
  Image->Invalidate();
}

// A path's file name as the controls show it (their code page).
std::string FilePart(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return plat::Utf8ToAnsi(slash == std::string::npos ? Path : Path.substr(slash + 1));
}
}  // namespace

TVoLiner::TVoLiner(TVoContainer* Owner, const std::string& AFileName, bool AUntitled, int32_t AOrigin,
                   int32_t ACreationKind)
    : TPanel(Owner), FileName(AFileName), Untitled(AUntitled), Origin(AOrigin), CreationKind(ACreationKind) {
  // A named file waits to be read, and until LoadDocument clears this flag the caption shows no
  // page count.
  Pending = !Untitled;
  SetParent(Owner);
  BevelOuter = bvNone;
  ShowCaption = false;
  SetColor(Owner->Color());
  // The row starts just above the visible area until the container gives it a place. strip_ is
  // still null, so only the panel itself is sized.
  SetBounds(0, -206, Owner->ClientWidth(), 206);
  back_ = new TVoGShape(this);
  back_->SetParent(this);
  back_->SetColor(RowBarColor);
  back_->SetColorTo(RowBarColorTo);
  back_->SetBounds(0, 0, Width(), 24);
  back_->SetVisible(false);
  // Disabled like the label: a click or a drop on the active row's bar
  // background is the row's (a page dragged from another row with the right
  // button leaves that row active).
  back_->SetEnabled(false);
  // The click has already flipped the box; the toggle sets it from the strip.
  pin_ = CreatePinCheckBox(this, "", [this](TObject*) { ToggleThumbnails(); });
  pin_->SetName("CB3S");
  pin_->Tag = 1;
  pin_->SetBounds(0, 0, 24, 24);
  pin_->SetCursor(crHandPoint);
  label_ = CreateLinerLabel(this, "");
  label_->AutoSize = false;
  label_->Layout = tlBottom;
  label_->SetBounds(28, 0, 400, 24);
  label_->SetCaption(FilePart(FileName));
  // Disabled, so that the pointer's clicks and drops on it are the row's.
  label_->SetEnabled(false);
  const bool partner = ProgramMode == pmPartner;
  // The first slot is either Rename with tag 2 or Save with tag 3, depending on the program mode.
  buttons_[0] = MakeButton("_SaveRename", partner ? "ZRV_Rename24.png" : "ZRV_Save24.png", partner ? 2 : 3);
  buttons_[1] = MakeButton("_SaveAs", "ZRV_SaveAs24.png", 4);
  buttons_[2] = MakeButton("_Delete", "ZRV_Delete24.png", 5);
  buttons_[3] = MakeButton("_Close", "ZRV_Close24.png", 6);
  buttons_[2]->SetVisible(partner && CreationKind == 0);
  // Made after the other children, because SetBounds takes a strip that exists as the sign that
  // all of them do.
  strip_ = new TVoCollection(this);
  strip_->SetBounds(0, kRowBarHeight, 0, kStripHeight);
  back_->SendToBack();
  strip_->SetColor(Color());
  OnDragOver = [this](TObject*, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
    if (!events_.OnDragAction) {
      Accept = false;
      return;
    }
    // The handler answers in the record, so Accept has to be copied back. The fifth field is 0 for
    // a drag passing over and 1 for a drop.
    TVoDragRecord r{this, Source, X, Y, 0, static_cast<uint8_t>(State), Accept};
    events_.OnDragAction(r);
    Accept = r.Accept;
  };
  OnDragDrop = [this](TObject*, TObject* Source, int32_t X, int32_t Y) {
    TVoDragRecord r{this, Source, X, Y, 1, 0, false};
    if (events_.OnDragAction) events_.OnDragAction(r);
  };
  SetMessageHandler(WM_VO_KEY, [this](TMessage& M) {
    if (M.WParam != kTagKey || !M.LParam) return;
    // The record belongs to the sender and is valid only during this call.
    M.Result = HandleKey(*reinterpret_cast<const TVoKeyRecord*>(M.LParam)) ? 1 : 0;
  });
  RegisterLanguageClient(this);
}

// Without this the language list would keep a pointer to a freed row.
TVoLiner::~TVoLiner() { UnregisterLanguageClient(this); }

TImage* TVoLiner::MakeButton(const std::string& Suffix, const std::string& Picture, int32_t Tag) {
  auto* b = CreateLinerImage(this, "", nullptr);
  // Drops the leading underscore; the full name is given later, when SetName puts the row's name
  // in front of the suffix.
  b->SetName(Suffix.substr(1));
  b->Tag = Tag;
  b->SetBounds(-64, 0, 24, 24);
  b->SetCursor(crHandPoint);
  if (TBitmap* pic = RowPicture(Picture)) SetRowPicture(b, *pic);
  b->OnMouseDown = [b](TObject*, TMouseButton Btn, TShiftState, int32_t, int32_t) {
    // The picture moves one pixel down and right while pressed, and OnMouseUp takes the same step
    // back.
    if (Btn != mbRight) b->SetBounds(b->Left() + 1, b->Top() + 1, b->Width(), b->Height());
  };
  b->OnMouseUp = [this, b](TObject*, TMouseButton Btn, TShiftState, int32_t X, int32_t Y) {
    if (Btn != mbRight) b->SetBounds(b->Left() - 1, b->Top() - 1, b->Width(), b->Height());
    // Letting go outside the button calls the click off.
    if (!PointInControl(b, X, Y)) return;
    // The action may close the row, which frees this button: it runs from
    // the workspace root once the click is over.
    if (TVoSupport* root = Support()) PostMessage(root->Handle(), WM_VO_ROWBUTTON, static_cast<uintptr_t>(b->Tag),
                                                  reinterpret_cast<intptr_t>(this));
    else ButtonAction(b->Tag);
  };
  return b;
}

// Finds a control by tag, not by slot. Of tags 2 and 3 only one exists in a given program mode, so
// asking for the other gives nullptr.
TImage* TVoLiner::Button(int32_t Tag) const {
  if (pin_->Tag == Tag) return pin_;
  for (TImage* b : buttons_)
    if (b->Tag == Tag) return b;
  return nullptr;
}

void TVoLiner::ButtonAction(int32_t Tag) {
  if (Tag == 1) {
    ToggleThumbnails();
    return;
  }
  // The pin has been dealt with above, so pages can be shown or hidden even while the workspace is
  // busy.
  if (GlobalBusy || !events_.OnLinerAction) return;
  bool done = true;
  // Tags and action numbers run differently: Delete has tag 5 and sends 4, Close has tag 6 and
  // sends 3. Save and Save As are raised only for a row with pages.
  switch (Tag) {
    case 2: events_.OnLinerAction(this, 0, done); break;
    case 3:
      if (strip_->HasPages) events_.OnLinerAction(this, 1, done);
      break;
    case 4:
      if (strip_->HasPages) events_.OnLinerAction(this, 2, done);
      break;
    case 5: events_.OnLinerAction(this, 4, done); break;
    case 6: events_.OnLinerAction(this, 3, done); break;
  }
}

bool TVoLiner::PaintBackgroundFor(TCanvas& Canvas, const TRect& Area) {
  // The active bar's gradient under the transparent label and pictures.
  return back_ && back_->PaintBackgroundFor(Canvas, Area);
}

TVoContainer* TVoLiner::Container() const { return dynamic_cast<TVoContainer*>(Owner()); }

TVoSupport* TVoLiner::Support() const {
  TVoContainer* c = Container();
  return c ? c->Support() : nullptr;
}

void TVoLiner::SetName(const std::string& Value) {
  TPanel::SetName(Value);
  SetCaption("");
  pin_->SetName(Value + "_CB3S");
  label_->SetName(Value + "_Lbl");
  buttons_[0]->SetName(Value + "_SaveRename");
  buttons_[1]->SetName(Value + "_SaveAs");
  buttons_[2]->SetName(Value + "_Delete");
  buttons_[3]->SetName(Value + "_Close");
  back_->SetName(Value + "_Back");
  strip_->SetName(Value + "_Coll");
}

void TVoLiner::SetEvents(const TVoEvents& E) {
  events_ = E;
  strip_->SetEvents(E);
}

void TVoLiner::RequestLayout() {
  // The strip's width follows its pages before the rows are laid out.
  SetBounds(Left(), Top(), Width(), Height());
  if (OnLayout) OnLayout();
}

// The x just past the last page in row coordinates, or -1 when there are no pages.
int32_t TVoLiner::ContentRight() const {
  return strip_->HasPages ? strip_->ContentWidth() + strip_->Left() : -1;
}

void TVoLiner::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (!strip_) return;
  const int32_t w = ClientWidth();
  back_->SetBounds(back_->Left(), 0, w - back_->Left(), 24);
  // The buttons stand 26 pixels apart from the right edge. In a row 800 wide they start at 696,
  // 722, 748 and 774, and the label, 664 wide from 28, ends 4 pixels before the first.
  buttons_[0]->SetBounds(w - 104, 0, 24, 24);
  buttons_[1]->SetBounds(w - 78, 0, 24, 24);
  buttons_[2]->SetBounds(w - 52, 0, 24, 24);
  buttons_[3]->SetBounds(w - 26, 0, 24, 24);
  label_->SetBounds(28, 0, std::max(0, w - 28 - 108), 24);
  // The strip is no wider than its pages, so the space right of the last page belongs to the row.
  // This relies on HasPages being up to date.
  const int32_t sw = strip_->HasPages ? std::min(w, ContentRight()) - strip_->Left() : 0;
  strip_->SetBounds(strip_->Left(), kRowBarHeight, std::max(0, sw), kStripHeight);
}

// Counting stops at two, so the result 2 means two or more; use it only to tell none, one and
// several apart.
int32_t TVoLiner::SelectedCount() const {
  int32_t n = 0;
  for (TVoThumbnail* t : strip_->Thumbnails())
    if (t->Selected && ++n == 2) break;
  return n;
}

void TVoLiner::SetThumbnailsVisible(bool Value) {
  ThumbnailsShown = Value;
  // These heights must match those in LinerHeight, which the container uses to stack the rows.
  SetHeight(Value ? 206 : 26);
}

void TVoLiner::ToggleThumbnails() {
  // ThumbnailsShown has to change before RequestLayout, since the container stacks the rows by it.
  SetThumbnailsVisible(!ThumbnailsShown);
  if (events_.OnGetText) {
    std::string t;
    events_.OnGetText(ThumbnailsShown ? 5 : 4, t);
    // An empty answer keeps the hint the pin already has.
    if (!t.empty()) {
      (ThumbnailsShown ? pin_->HintChecked : pin_->HintUnchecked) = t;
    }
  }
  pin_->SetChecked(ThumbnailsShown);
  RequestLayout();
}

void TVoLiner::SetFileName(const std::string& Path) {
  FileName = Path;
  label_->Hint = Path;
  UpdateCaption();
}

void TVoLiner::SetModified(bool Value) {
  // The caption is rebuilt only when the flag changes. Pages added to a row already modified need
  // their own call of UpdateCaption.
  if (Value != Modified) {
    label_->Font.Style = Value ? (label_->Font.Style | plat::fsBold) : (label_->Font.Style & ~plat::fsBold);
    Modified = Value;
    UpdateCaption();
  }
}

void TVoLiner::SetUntitled(bool Value) {
  Untitled = Value;
  // The hint is the file's path, so it is held back for an untitled document.
  label_->ShowHint = !Value;
}

void TVoLiner::SetActive(bool Value) {
  Active = Value;
  back_->SetColor(RowBarColor);
  back_->SetColorTo(RowBarColorTo);
  back_->SetVisible(Value);
  Invalidate();
  // The pin, the label and the pictures show the bar through them but are
  // drawn on their own: the row's repaint leaves them as they were.
  back_->Invalidate();
  pin_->Invalidate();
  label_->Invalidate();
  for (TImage* b : buttons_) b->Invalidate();
}

std::string TVoLiner::LabelCaption() const { return label_->Caption(); }

void TVoLiner::UpdateCaption() {
  std::string word;
  const int32_t count = strip_->PageCount();
  // Text 2 is the word for exactly one page; any other count, 0 included, takes text 3.
  if (events_.OnGetText) events_.OnGetText(count == 1 ? 2 : 3, word);
  if (Pending) label_->SetCaption(FilePart(FileName));
  else label_->SetCaption(FilePart(FileName) + " (" + std::to_string(count) + " " + word + ")");
  label_->Invalidate();
}

// The texts come from OnGetText, so SetEvents has to run first, as it does in the container's
// AddLiner. A control whose text is empty shows no hint.
void TVoLiner::ApplyLanguage() {
  if (events_.OnGetText) {
    auto text = [&](int32_t Id) {
      std::string t;
      events_.OnGetText(Id, t);
      return t;
    };
    pin_->HintChecked = text(5);
    pin_->HintUnchecked = text(4);
    pin_->Hint = text(ThumbnailsShown ? 5 : 4);
    buttons_[0]->Hint = text(ProgramMode == pmPartner ? 7 : 6);
    buttons_[1]->Hint = text(8);
    buttons_[2]->Hint = text(9);
    buttons_[3]->Hint = text(10);
    for (TImage* b : {static_cast<TImage*>(pin_), buttons_[0], buttons_[1], buttons_[2], buttons_[3]}) b->ShowHint = !b->Hint.empty();
  }
  UpdateCaption();
}

void TVoLiner::ShowContextMenu() {
  if (events_.OnContextMenu) events_.OnContextMenu(this, ClientToScreen({LastMouse.X, LastMouse.Y}));
}

void TVoLiner::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Stored before the event is raised, so that ShowContextMenu opens at this point even when the
  // handler calls it.
  LastMouse = {X, Y};
  bool d = true;
  if (events_.OnMouseAction && Button != mbMiddle)
    events_.OnMouseAction(Button == mbLeft ? 2 : 5, ShiftByte(Shift), this, d);
  if (d) TPanel::MouseDown(Button, Shift, X, Y);
}

void TVoLiner::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  LastMouse = {X, Y};
  bool d = true;
  if (events_.OnMouseAction && Button != mbMiddle)
    events_.OnMouseAction(Button == mbLeft ? 3 : 6, ShiftByte(Shift), this, d);
  if (d) TPanel::MouseUp(Button, Shift, X, Y);
}

void TVoLiner::MouseEnter() {
  bool d = true;
  if (events_.OnMouseAction) events_.OnMouseAction(0, 0, this, d);
}

void TVoLiner::MouseLeave() {
  bool d = true;
  if (events_.OnMouseAction) events_.OnMouseAction(1, 0, this, d);
}

void TVoLiner::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (HandleKey({this, ShiftByte(Shift), Key})) Key = 0;
}

bool TVoLiner::HandleKey(const TVoKeyRecord& Rec) {
  // Without a modifier only Escape and Delete belong to the row; other plain keys are left to
  // whoever else wants them.
  if (Rec.Shift == 0 && Rec.CharCode != VK_ESCAPE && Rec.CharCode != VK_DELETE) return false;
  const int32_t action = RowKeyAction(Rec.CharCode);
  if (action >= 0 && events_.OnKeyAction) events_.OnKeyAction(Rec.Sender, action);
  // A key with a modifier counts as used even if no action belongs to it: Ctrl+Q does nothing here
  // but is not passed on.
  return true;
}

bool TVoLiner::LoadDocument() {
  // Runs on every way out, exceptions included, so the paths below must set Pending before they
  // leave.
  struct TAfter {
    TVoLiner& R;
    ~TAfter() {
      R.UpdateCaption();
      R.RequestLayout();
    }
  } after{*this};
  if (Untitled) {
    strip_->SetWidth(0);
    return true;
  }
  engine::TCorvane& facade = *EngineFacade;
  // Taken before the file is read: a change while it is read counts too.
  const TVoFileStamp stamp = FileStampOf(FileName);
  // Pending stays true when the file cannot be opened, so the caption shows the bare name without
  // a page count.
  if (facade.LoadFromFile(Utf8ToUtf16(FileName), u"") != 1) return false;
  // From here on each way out has to remove this document from the engine, or it would stay open
  // there.
  const int32_t handle = facade.SelectedDocument();
  if (facade.SecurityInfo(0) > 0) {
    facade.RemoveDocument(handle);
    Pending = false;
    throw std::runtime_error("This document is encrypted and it can't be loaded.(" + FilePart(FileName) + ")");
  }
  // Not even a rebuilt page list found a page: say so instead of showing
  // an empty row.
  if (facade.PageCount() < 1) {
    facade.RemoveDocument(handle);
    Pending = false;
    throw std::runtime_error("This document has no page that can be read.(" + FilePart(FileName) + ")");
  }
  label_->ShowHint = true;
  facade.SetUnits(engine::kUnitInches);
  bool result = false;
  try {
    result = strip_->Process(FileName);
  } catch (...) {
    facade.RemoveDocument(handle);
    Pending = false;
    throw;
  }
  facade.RemoveDocument(handle);
  Pending = false;
  // Set only once the strip has been filled without an exception; a failed load leaves the old
  // stamp.
  DiskStamp = stamp;
  // A page whose file in the temporary folder is lost is read again from
  // this file while it is as it was now.
  if (HomeDocument != 0) RememberReading(HomeDocument, FileName, stamp);
  if (ProgramMode == pmPartner)
    for (const std::string& e : PartnerReceived) {
      std::string path, name;
      SplitReceivedEntry(e, path, name);
      // The search does not stop at a match, so if a path is listed twice the later name stands.
      if (path == FileName) PartnerName = name;
    }
  return result;
}

bool TVoLiner::AddImages(const std::vector<std::string>& Files) {
  // Setting the container's bounds again on the way out also covers an exception.
  struct TRelayout {
    TVoLiner& R;
    ~TRelayout() {
      if (TVoContainer* cont = R.Container()) cont->SetBounds(cont->Left(), cont->Top(), cont->Width(), cont->Height());
    }
  } relayout{*this};
  return strip_->AddImages(Files);
}

void TVoLiner::DeleteSelectedPages() {
  if (!strip_->HasPages) return;
  TVoSupport* root = Support();
  if (root) root->SetBusy(nullptr, true);
  try {
    std::vector<TVoThumbnail*> sel;
    // Gathered first, because deleting changes the strip. Thumbnails gives page order, which
    // DeleteThumbnails requires.
    for (TVoThumbnail* t : strip_->Thumbnails())
      if (t->Selected) sel.push_back(t);
    strip_->DeleteThumbnails(sel);
    strip_->InvalidatePages();
  } catch (...) {
    // The busy state is lifted on the failing path too, or button actions and resizes would stay
    // held back.
    if (root) root->SetBusy(nullptr, false);
    throw;
  }
  if (root) root->SetBusy(nullptr, false);
}

void TVoLiner::RotateSelected(int32_t Angle) {
  if (!strip_->HasPages) return;
  // Pages whose files were lost are read again first; pages that cannot be
  // are named, and nothing is turned.
  std::vector<TVoThumbnail*> selected;
  for (TVoThumbnail* t : strip_->Thumbnails())
    if (t->Selected) selected.push_back(t);
  // Called before the busy state is set and before a page is turned, so an exception here leaves
  // the row unmodified and needs no cleanup.
  RecoverLostPages(this, selected);
  TVoSupport* root = Support();
  if (root) root->SetBusy(nullptr, true);
  try {
    for (TVoThumbnail* t : selected)
      if (t->Selected) {
        if (Angle == 90) t->Rotate90();
        else if (Angle == 180) t->Rotate180();
        else t->Rotate270();
      }
    strip_->InvalidatePages();
  } catch (...) {
    // Pages before the failing one are already turned, so the row counts as modified here as well.
    SetModified(true);
    if (root) root->SetBusy(nullptr, false);
    throw;
  }
  SetModified(true);
  if (root) root->SetBusy(nullptr, false);
}

}  // namespace app

namespace app {

// The row does not scroll by itself; it hands the turn on.
bool TVoLiner::DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) {
  return RouteWheel(this, Shift, WheelDelta, MousePos);
}

}  // namespace app
