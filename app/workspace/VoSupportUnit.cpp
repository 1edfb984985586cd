/*
 * Drives the root panel of the page workspace, which holds the rows of document pages, an open
 * button for the empty workspace and the action menu. Mouse, drag, key and row events come in
 * through one event set filled in the constructor and are turned into selecting, moving, copying,
 * saving or closing. File names and edit requests arrive as window messages. GlobalBusy blocks the
 * user's actions while a job runs, so a job that sets it must clear it on its error path too.
 * ActiveLiner is the row that keys and commands fall back to, and Processing lets one list of
 * files open at a time.
 */
#include "VoSupportUnit.h"

#include "VoSaveDialogs.h"
#include "VoSaveUnit.h"
#include "VoSelectionCommands.h"
#include "VoUtilsServices.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "ModuleSkin.h"
#include "VoResourcesUnit.h"
#include "VoUtilsServices.h"
#include "VoUtilsUnit.h"

namespace app {

using namespace plat;

namespace {
std::string Trim(const std::string& S) {
  // Blanks, tabs and line ends go from both ends only: "  my file.pdf\r\n" becomes "my file.pdf",
  // and a text of nothing but blanks becomes empty, which the open loops then skip.
  const size_t a = S.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return S.substr(a, S.find_last_not_of(" \t\r\n") - a + 1);
}
std::string LowerExt(const std::string& Path) {
  // Only the last extension counts and its dot is kept, so "Scan.old.PDF" gives ".pdf" and a name
  // without one gives an empty string.
  std::string e = std::filesystem::path(Path).extension().string();
  // The parameter is an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII letters.
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e;
}
bool IsReadableFile(const std::string& Path) {
  std::error_code ec;
  // The error_code form reports a bad path through ec instead of throwing. The test covers
  // existence and not being a folder; the file is not opened here, so loading can still fail
  // later.
  const auto st = std::filesystem::status(Path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

// The action menu's items, in order; a renamed root prefixes their names.
struct TItemDef {
  const char* Name;
  const char* Caption;
  // The selection action passed on by ActMenuClick; -1 marks a separator, which gets no click
  // handler.
  int32_t Tag;
  TShortCut Keys;
};
// The position in this table matters: ShowActionMenu enables and captions items by index, and
// SetName pairs names with menu items by index. A row added or moved here needs the index lists
// there changed too.
const TItemDef kItems[] = {
    {"ActMenuSelect", "Select All", saSelectAll, ShortCut('A', ssCtrl)},
    {"ActMenuDeselect", "Deselect All", saDeselectAll, VK_ESCAPE},
    {"ActMenuNull1", "-", -1, 0},
    {"ActMenuCut", "Cut", saCut, ShortCut('X', ssCtrl)},
    {"ActMenuCopy", "Copy", saCopy, ShortCut('C', ssCtrl)},
    {"ActMenuPaste", "Paste", saPaste, ShortCut('V', ssCtrl)},
    {"ActMenuDelete", "Delete", saDelete, VK_DELETE},
    {"ActMenuNull2", "-", -1, 0},
    {"ActMenuBreak", "Break", saBreak, ShortCut('B', ssCtrl)},
};

// Focus moves only to a control that can take it.
void FocusOn(TWinControl* Control) {
  if (Control && Control->CanFocus()) Control->SetFocus();
}
}  // namespace

TVoSupport::TVoSupport(TWinControl* Owner) : TPanel(Owner) {
  SetParent(Owner);
  BevelOuter = bvNone;
  ShowCaption = false;
  SetColor(Owner->Color());
  // Ends up in this class's own SetBounds before comp_ and open_ are made, which is why that
  // method returns early without a component.
  SetBounds(0, 0, Owner->ClientWidth(), Owner->ClientHeight());
  Align = alClient;
  comp_ = new TVoComponent(this);
  comp_->SetName("Comp");
  open_ = new TKRVBCButtonV2(this);
  open_->SetParent(this);
  open_->SetName("Open");
  open_->SetBounds(8, 8, 337, 84);
  open_->SetCursor(crHandPoint);
  open_->TitleFont.Name = "MS Sans Serif";
  open_->TitleFont.Size = 8;  // 11 pixels high at 96 dpi
  open_->TitleFont.Style = fsBold;
  open_->TitleFontColor = clBlack;
  open_->ImageMarge = 25;
  open_->ImageTextMarge = 65;
  open_->Rounded = false;
  {
    // A picture that cannot be read leaves the button without one.
    TPngImage picture;
    if (picture.LoadFromFile(ImagesFolder + "ZRV_LoadPDF48.png")) open_->SetPicture(picture);
  }
  open_->OnClick = [this](TObject* S) {
    if (OnOpenClick) OnOpenClick(S);
  };
  open_->SetVisible(false);
  if (AppSkin) AppSkin->ApplyKRVBCButton(*open_);
  // Mouse and row actions go through unfiltered because their handlers test GlobalBusy themselves;
  // the mouse handler must also set its out flag while busy. Drag and key actions are stopped
  // right here.
  events_.OnMouseAction = [this](uint8_t A, TShiftState S, TObject* Sd, bool& D) { HandleMouseAction(A, S, Sd, D); };
  events_.OnDragAction = [this](TVoDragRecord& R) {
    if (!GlobalBusy) HandleDragAction(R);
  };
  events_.OnKeyAction = [this](TObject* T, int32_t A) {
    if (!GlobalBusy) HandleKeyAction(T, A);
  };
  events_.OnLinerAction = [this](TVoLiner* R, int32_t A, bool& Acc) { HandleLinerAction(R, A, Acc); };
  events_.OnContextMenu = [this](TObject* S, TPoint P) { ShowActionMenu(S, P); };
  menu_ = new TPopupMenu(this);
  menu_->SetName("ActMenu");
  for (const TItemDef& d : kItems) {
    auto* item = new TMenuItem(menu_);
    item->SetName(d.Name);
    item->Caption = d.Caption;
    item->Tag = d.Tag;
    // Shown beside the caption; the keys reach their commands through the
    // rows (message 1026), not through the menu.
    item->ShortCut = d.Keys;
    // The action is read from the item's Tag at the click, so one handler serves the whole menu.
    if (d.Tag >= 0) item->OnClick = [this](TObject* S) { ActMenuClick(S); };
    menu_->Items()->Add(item);
  }
  // Has to come after the handlers above are assigned, since it hands the event set to the
  // component.
  PushEvents();
  // Files dropped from the file manager: folders and unreadable names are
  // skipped; the list is opened after this event returns.
  SetAcceptFiles(true);
  OnDropFiles = [this](TObject*, const std::vector<std::string>& Files) {
    std::string text;
    for (const std::string& f : Files)
      if (IsReadableFile(f)) text += f + "\r\n";
    // The names travel as one text with a line each; OpenFiles splits it again. The tag in WParam
    // lets the handler ignore a message with the same number that was not posted for this purpose.
    PostTextMessage(Handle(), WM_VO_OPENFILES, kTagOpenFiles, text);
  };
  SetMessageHandler(WM_VO_OPENFILES, [this](TMessage& M) {
    M.Result = -1;
    if (M.WParam != kTagOpenFiles) return;
    // A message without text is valid: it is how a finished job asks for the names queued
    // meanwhile.
    OpenFiles(M.LParam ? reinterpret_cast<const char*>(M.LParam) : "");
  });
  SetMessageHandler(WM_VO_PARTNERFILE, [this](TMessage& M) {
    M.Result = -1;
    if (M.WParam != kTagPartnerFile) return;
    OpenPartnerFiles(M.LParam ? reinterpret_cast<const char*>(M.LParam) : "");
  });
  SetMessageHandler(WM_VO_EDITPAGE, [this](TMessage& M) {
    M.Result = -1;
    if (M.WParam != kTagEditPage || !M.LParam) return;
    // Posted as an editor closed: it waits until the opening of that editor
    // has returned to the message loop, so that editors opened one after
    // the other never stack up.
    if (editDepth_ > 0) {
      // The same message goes to the back of the queue unchanged, so the page is looked up only
      // when it can really be opened.
      PostMessage(Handle(), WM_VO_EDITPAGE, M.WParam, M.LParam);
      return;
    }
    // Only a page still in the workspace: it may have gone while the
    // message waited.
    const auto* wanted = reinterpret_cast<const TObject*>(M.LParam);
    for (TVoLiner* r : Container()->Liners())
      for (TVoThumbnail* t : r->Strip()->Thumbnails())
        if (static_cast<const TObject*>(t) == wanted) return EditPageAgain(t);
  });
  SetMessageHandler(WM_VO_ROWBUTTON, [this](TMessage& M) {
    // Only a row that is still open acts.
    TVoLiner* row = nullptr;
    for (TVoLiner* r : comp_->Container()->Liners())
      if (reinterpret_cast<intptr_t>(r) == M.LParam && !r->Cancelled) row = r;
    // The call is made after the loop because a button action can remove the row, which would
    // change the list being walked.
    if (row) row->ButtonAction(static_cast<int32_t>(M.WParam));
  });
  SetMessageHandler(WM_VO_KEY, [this](TMessage& M) {
    // LParam points to a key record on the sender's stack, so this message has to be sent and not
    // posted. The row's answer goes back as the result, where nonzero means that the key was used.
    if (M.WParam == kTagKey && ActiveLiner) M.Result = ActiveLiner->Perform(WM_VO_KEY, M.WParam, M.LParam);
  });
  RegisterLanguageClient(this);
}

// The constructor registered this object by pointer, so it must be taken off the list before it is
// gone.
TVoSupport::~TVoSupport() { UnregisterLanguageClient(this); }

// The setters below change one event and then hand over the whole set again, so a handler assigned
// after construction reaches the component as well.
void TVoSupport::PushEvents() { comp_->SetEvents(events_); }

void TVoSupport::SetOnGetText(TVoGetTextEvent E) {
  events_.OnGetText = std::move(E);
  PushEvents();
}

void TVoSupport::SetOnProgress(TVoProgressEvent E) {
  events_.OnProgress = std::move(E);
  PushEvents();
}

void TVoSupport::SetBusy(TObject* Sender, bool Busy) {
  // Set before the callback, so that code called from there already sees the new state.
  GlobalBusy = Busy;
  if (OnBusyChanged) OnBusyChanged(Sender, Busy);
  // The scroll bar comes back only if it is visible; ending busy must not enable a hidden one.
  comp_->ScrollBar()->SetEnabled(!Busy && comp_->ScrollBar()->Visible());
  for (TVoLiner* r : comp_->Container()->Liners()) r->Pin()->SetEnabled(!Busy);
  if (!Busy) comp_->FlushDeferredResizes();
  // The pointer's enter and leave were not handled meanwhile, and pages may
  // have moved under it.
  if (!Busy) {
    RecheckPointer();
    comp_->Container()->ShowTrueFrames();
  }
}

// Keeps at most one row active by switching the old one off first. Null is allowed and leaves no
// active row. The selection is not touched here: callers that change rows deselect the old strip
// themselves.
void TVoSupport::SetActiveLiner(TVoLiner* Row) {
  if (ActiveLiner && ActiveLiner != Row) ActiveLiner->SetActive(false);
  ActiveLiner = Row;
  if (Row) Row->SetActive(true);
}

void TVoSupport::UpdateOpenButton(TObject*, bool WorkspaceEmpty) {
  std::string title;
  if (events_.OnGetText) events_.OnGetText(1, title);
  open_->SetTitleCaption(title);
  // The button needs both an empty workspace and a title. Without a text for it the component
  // stays visible even when empty, because the next line shows exactly one of the two.
  open_->SetVisible(WorkspaceEmpty && !title.empty());
  comp_->SetVisible(!open_->Visible());
}

void TVoSupport::ApplyLanguage() {
  std::string title;
  if (events_.OnGetText) events_.OnGetText(1, title);
  // An empty text keeps the present title, so a language without this entry does not blank the
  // button.
  if (!title.empty()) open_->SetTitleCaption(title);
}

void TVoSupport::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (!comp_) return;
  if (comp_->Width() != ClientWidth() || comp_->Height() != ClientHeight())
    comp_->SetBounds(0, 0, ClientWidth(), ClientHeight());
  // Centres the button at its own size: a client width of 1000 and a button 337 wide give a left
  // edge of 331. In a panel smaller than the button the edge turns negative and both sides are
  // cut.
  open_->SetBounds((ClientWidth() - open_->Width()) / 2, (ClientHeight() - open_->Height()) / 2, open_->Width(),
                   open_->Height());
}

// Remembers the active row and its selected pages before a job deselects them. It holds plain
// pointers and owns nothing, so Restore has to check each one against the live lists.
TVoActiveSelection::TVoActiveSelection(TVoSupport& Root) : root_(Root), row_(Root.ActiveLiner) {
  if (row_)
    for (TVoThumbnail* t : row_->Strip()->Thumbnails())
      if (t->Selected) pages_.push_back(t);
}

void TVoActiveSelection::Restore() {
  const auto rows = root_.Container()->Liners();
  // The row is looked for by address first; the short circuit keeps Cancelled from being read on a
  // row that is no longer in the container.
  if (!row_ || std::find(rows.begin(), rows.end(), row_) == rows.end() || row_->Cancelled) return;
  root_.SetActiveLiner(row_);
  const auto now = row_->Strip()->Thumbnails();
  // Pages removed since the snapshot are skipped, and pages selected since then stay selected.
  for (TVoThumbnail* t : pages_)
    if (std::find(now.begin(), now.end(), t) != now.end()) t->SetSelected(true);
}

void TVoSupport::DeselectStrip(TVoCollection* Strip) {
  if (!Strip) return;
  for (TVoThumbnail* t : Strip->Thumbnails()) t->SetSelected(false);
}

void TVoSupport::HandleMouseAction(uint8_t Action, TShiftState Shift, TObject* Sender, bool& DoDefault) {
  // While busy the event counts as dealt with: no default action follows. Otherwise the flag is
  // raised for codes above 6, for releases and for a press that is not on a page.
  DoDefault = false;
  if (GlobalBusy) return;
  if (Action > 6) {
    DoDefault = true;
    return;
  }
  auto* thumb = dynamic_cast<TVoThumbnail*>(Sender);
  switch (Action) {
    case 0:
      PointerEntered(Sender);
      break;
    case 1:
      PointerLeft(Sender);
      break;
    case 3:
    case 6:
      MouseUpExternal(Sender, Action, static_cast<uint8_t>(Shift));
      DoDefault = true;
      break;
    case 4:
      if (thumb && OnEditPage && thumb->PDFStream) {
        struct TDepth {
          // The reference is bound to editDepth_ itself, so the destructor lowers the member on
          // every way out. It runs after busy has ended, so an edit message handled during that
          // step is still put off.
          int32_t& D;
          ~TDepth() { --D; }
        } depth{++editDepth_};
        SetBusy(nullptr, true);
        try {
          // The stream is rewound before loading and again after it, so the next reader starts at
          // the beginning whether or not the load worked.
          thumb->PDFStream->SetPosition(0);
          const int32_t ok = EngineFacade->LoadFromStream(*thumb->PDFStream, u"");
          thumb->PDFStream->SetPosition(0);
          if (ok != 1) throw std::runtime_error("Invalid PDF Stream (ButtonDblClk)");
          // The handle is taken before the editor runs, because the editor may select another
          // document; the one removed afterwards must be the one loaded here. It is removed on
          // success and on error alike.
          const int32_t h = EngineFacade->SelectedDocument();
          EngineFacade->SelectPage(1);
          EngineFacade->SetUnits(engine::kUnitInches);
          try {
            OnEditPage(thumb);
          } catch (...) {
            EngineFacade->RemoveDocument(h);
            throw;
          }
          EngineFacade->RemoveDocument(h);
        } catch (...) {
          SetBusy(nullptr, false);
          throw;
        }
        SetBusy(nullptr, false);
      }
      break;
    case 2:
    case 5:
      if (thumb) BeginThumbnailDrag(thumb, Action, static_cast<uint8_t>(Shift));
      else DoDefault = true;
      break;
  }
}

// Focus follows the pointer to the control under it, with a page giving it to its strip.
// PointerLeft steps back outwards: strip or row to the container, container to this panel, this
// panel to its parent.
void TVoSupport::PointerEntered(TObject* Sender) {
  TVoContainer* cont = Container();
  if (auto* thumb = dynamic_cast<TVoThumbnail*>(Sender)) {
    FocusOn(thumb->Strip());
    thumb->Highlight();
  } else if (auto* strip = dynamic_cast<TVoCollection*>(Sender)) {
    FocusOn(strip);
  } else if (auto* row = dynamic_cast<TVoLiner*>(Sender)) {
    FocusOn(row);
  } else if (Sender == cont || Sender == comp_->ScrollBar() || Sender == comp_ || Sender == this) {
    FocusOn(cont);
  }
}

void TVoSupport::PointerLeft(TObject* Sender) {
  TVoContainer* cont = Container();
  if (auto* thumb = dynamic_cast<TVoThumbnail*>(Sender)) {
    // A nonzero value in these bits means that an insert marker is showing; the redraw removes it
    // once the pointer has left.
    if (thumb->DrawState & 3) thumb->Redraw();
    thumb->Unhighlight();
  } else if (dynamic_cast<TVoCollection*>(Sender) || dynamic_cast<TVoLiner*>(Sender)) {
    FocusOn(cont);
  } else if (Sender == cont) {
    FocusOn(this);
  } else if (Sender == comp_ || Sender == this) {
    FocusOn(Parent());
  }
}

void TVoSupport::SetName(const std::string& Value) {
  TPanel::SetName(Value);
  SetCaption("");
  // Children take the new name as a prefix: a root named "Main" gets "Main_Comp", "Main_Open" and
  // "Main_ActMenuCut".
  comp_->SetName(Value + "_Comp");
  open_->SetName(Value + "_Open");
  menu_->SetName(Value + "_ActMenu");
  for (int32_t i = 0; i < menu_->Items()->Count() && i < static_cast<int32_t>(std::size(kItems)); ++i)
    menu_->Items()->Items(i)->SetName(Value + "_" + kItems[i].Name);
}

void TVoSupport::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (!Key || !ActiveLiner) return;
  TVoKeyRecord rec{this, ShiftByte(Shift), Key};
  // The record lives on the stack, which works because Perform returns only after the row has
  // handled it. Zeroing Key tells the caller that the key is used up.
  if (ActiveLiner->Perform(WM_VO_KEY, kTagKey, reinterpret_cast<intptr_t>(&rec))) Key = 0;
}

void TVoSupport::MouseEnter() {
  bool d = true;
  if (events_.OnMouseAction) events_.OnMouseAction(0, 0, this, d);
}

void TVoSupport::MouseLeave() {
  bool d = true;
  if (events_.OnMouseAction) events_.OnMouseAction(1, 0, this, d);
}

void TVoSupport::BeginThumbnailDrag(TVoThumbnail* T, uint8_t Action, uint8_t Shift) {
  // Press action 2 starts a move (mode 1) and action 5 a copy (mode 2); 0 would make
  // DropInsertIndex refuse each place. Mode and shift keys are stored before the drag starts,
  // since the later drag and release events read them.
  T->DragMode = 0;
  if (Action == 2) {
    T->DragMode = 1;
    SetMoveCursor();
  } else if (Action == 5) {
    T->DragMode = 2;
    SetCopyCursor();
  }
  T->PressShift = Shift;
  T->BeginDrag(false, 5);
}

void TVoSupport::MouseUpExternal(TObject* Sender, uint8_t Action, uint8_t Shift) {
  auto* thumb = dynamic_cast<TVoThumbnail*>(Sender);
  auto* row = dynamic_cast<TVoLiner*>(Sender);
  // The release does the selecting, not the press. A release on a row only makes it active, after
  // the old active row has lost its selection.
  if (Action == 3) {
    if (row) {
      if (ActiveLiner) DeselectStrip(ActiveLiner->Strip());
      SetActiveLiner(row);
      return;
    }
    if (!thumb) return;
    TVoCollection* s = thumb->Strip();
    TVoContainer* cont = Container();
    // Selection belongs to one strip at a time, so an anchor in another strip means that strip's
    // pages are deselected first.
    if (cont->CurrentAnchor && cont->CurrentAnchor->Strip() != s) DeselectStrip(cont->CurrentAnchor->Strip());
    // If the release reports no keys, those held at the press are used.
    const uint8_t shift = Shift ? Shift : thumb->PressShift;
    struct TFinally {
      TVoThumbnail* T;
      TVoCollection* S;
      // Runs on every way out of the branches below: the clicked page becomes the strip's anchor
      // if it ended up selected, otherwise the strip has none. A Ctrl click that deselects a page
      // therefore clears the anchor.
      ~TFinally() {
        T->PressShift = 0;
        S->SetAnchorThumbnail(T->Selected ? T : nullptr);
      }
    };
    if (shift & ssShift) {
      TFinally fin{thumb, s};
      if (s->Anchor) {
        const auto pages = s->Thumbnails();
        const auto a = std::find(pages.rbegin(), pages.rend(), s->Anchor);
        const auto b = std::find(pages.rbegin(), pages.rend(), thumb);
        if (a == pages.rend() || b == pages.rend()) throw std::runtime_error("Selection error (MouseUpExternal)");
        // Turns the reverse iterators into plain indexes. With five pages and the anchor at index
        // 1, rend - a is 2, so ia is 1; a click on index 3 then selects 1 to 3 and deselects 0 and
        // 4. Taking min and max lets the click lie on either side of the anchor.
        const int32_t ia = static_cast<int32_t>(pages.rend() - a - 1), ib = static_cast<int32_t>(pages.rend() - b - 1);
        for (int32_t i = 0; i < static_cast<int32_t>(pages.size()); ++i)
          pages[i]->SetSelected(i >= std::min(ia, ib) && i <= std::max(ia, ib));
        TVoThumbnail* keep = s->Anchor;
        // Cleared by hand because fin is about to be pointed at the anchor page and will no longer
        // reset the clicked one.
        thumb->PressShift = 0;
        fin.T = keep;  // the anchor stays where it was
        return;
      }
      thumb->SetSelected(true);
      return;
    }
    TFinally fin{thumb, s};
    if (shift & ssCtrl) {
      thumb->SetSelected(!thumb->Selected);
      return;
    }
    for (TVoThumbnail* t : s->Thumbnails())
      if (t != thumb) t->SetSelected(false);
    thumb->SetSelected(true);
    return;
  }
  if (Action == 6) {
    if (thumb) {
      // A page outside the selection is first selected as by a plain release; one already selected
      // keeps the whole selection, so the menu can act on several pages.
      if (!thumb->Selected) MouseUpExternal(thumb, 3, Shift);
      thumb->ShowContextMenu();
    } else if (row) {
      if (ActiveLiner) DeselectStrip(ActiveLiner->Strip());
      SetActiveLiner(row);
      row->ShowContextMenu();
    }
  }
}

// Gives the page number at which a drop on T would insert, or -1 for no drop, and shows the marker
// on the chosen side. In a move of page 3 within its strip, page 3 itself, the near side of page 4
// and the far side of page 2 all give -1, since the page would stay put. The near side of page 5
// gives 5 and its far side 6. A refusal leaves an old marker for the caller to clear.
int32_t TVoSupport::DropInsertIndex(TVoThumbnail* D, TVoThumbnail* T, int32_t X) {
  if (D->DragMode == 1) {
    const bool same = D->Strip() == T->Strip();
    if (same && T->PageNumber == D->PageNumber) return -1;
    if (X < 82) {
      if (same && T->PageNumber == D->PageNumber + 1) return -1;
      T->ShowInsertBefore();
      return T->PageNumber;
    }
    if (same && T->PageNumber == D->PageNumber - 1) return -1;
    T->ShowInsertAfter();
    return T->PageNumber + 1;
  }
  // A copy beside its own source is a real change, so no place is refused here.
  if (D->DragMode == 2) {
    if (X < 82) {
      T->ShowInsertBefore();
      return T->PageNumber;
    }
    T->ShowInsertAfter();
    return T->PageNumber + 1;
  }
  return -1;
}

int32_t TVoSupport::GapInsertIndex(TVoThumbnail* D, TVoCollection* S, int32_t X) {
  const auto [left, right] = S->GapNeighbours(X);
  // Both pages beside a gap put the drop at the same place (after the left
  // one is before the right one): a marker already shown on either stays.
  TVoThumbnail* t = left ? left : right;
  if (D->DropTarget && (D->DropTarget == left || D->DropTarget == right) && (D->DropTarget->DrawState & 3))
    t = D->DropTarget;
  if (D->DropTarget && D->DropTarget != t) D->DropTarget->Redraw();
  D->SetDropTarget(t);
  if (!t) return -1;
  // The X passed on is not the pointer's but one that picks a side: the far side of the left
  // neighbour or the near side of the right one, which both name the same gap.
  const int32_t index = DropInsertIndex(D, t, t == left ? kThumbSide : 0);
  if (index == -1 && (t->DrawState & 3)) t->Redraw();
  return index;
}

// A drag passes through here in three stages: kind 0 asks whether the place under the pointer
// accepts, kind 1 is the drop and stores the insert index on the target, and the last branch
// carries it out. R.Other is the dragged page in the first two and the drop target in the last.
void TVoSupport::HandleDragAction(TVoDragRecord& R) {
  auto* target = dynamic_cast<TVoThumbnail*>(R.Sender);
  auto* row = dynamic_cast<TVoLiner*>(R.Sender);
  auto* strip = dynamic_cast<TVoCollection*>(R.Sender);
  if (R.Kind == 0) {
    auto* d = dynamic_cast<TVoThumbnail*>(R.Other);
    R.Accept = false;
    if (!d) return;
    if (target) {
      target->DraggedOver = true;
      d->DraggedOver = true;
      if (d->DropTarget && d->DropTarget != target) d->DropTarget->Redraw();
      d->SetDropTarget(target);
      R.Accept = DropInsertIndex(d, target, R.X) != -1;
      // A marker shows only where a drop would land.
      if (!R.Accept && (target->DrawState & 3)) target->Redraw();
    } else if (strip) {
      d->DraggedOver = true;
      R.Accept = GapInsertIndex(d, strip, R.X) != -1;
    } else if (row) {
      d->DraggedOver = true;
      if (d->DropTarget) d->DropTarget->Redraw();
      d->SetDropTarget(nullptr);
      // A bare row takes only pages from another row; the drop then appends them.
      R.Accept = d->Strip() && d->Strip()->Liner() != row;
    }
    return;
  }
  if (R.Kind == 1) {
    auto* d = dynamic_cast<TVoThumbnail*>(R.Other);
    if (!d) return;
    if (strip) {
      // The gap's page keeps its marker: the drop lands where it shows.
      strip->InsertIndex = GapInsertIndex(d, strip, R.X);
      return;
    }
    if (d->DropTarget) d->DropTarget->Redraw();
    // The index stays on the target until the end of the drag reads it; -1 makes that stage do
    // nothing.
    if (target) target->InsertIndex = DropInsertIndex(d, target, R.X);
    return;
  }
  // End of a drag, raised by the dragged thumbnail.
  auto* d = dynamic_cast<TVoThumbnail*>(R.Sender);
  // A drag that moves no page leaves no marker behind.
  auto nothing = [d] {
    if (d && d->DropTarget) {
      d->DropTarget->Redraw();
      d->SetDropTarget(nullptr);
    }
    RestoreDragCursors();
  };
  if (!d || !R.Other) {
    nothing();
    return;
  }
  TVoCollection* dest = nullptr;
  int32_t position = -1;
  if (auto* t = dynamic_cast<TVoThumbnail*>(R.Other)) {
    dest = t->Strip();
    position = t->InsertIndex;
  } else if (auto* s = dynamic_cast<TVoCollection*>(R.Other)) {
    dest = s;
    position = s->InsertIndex;
  } else if (auto* r = dynamic_cast<TVoLiner*>(R.Other)) {
    dest = r->Strip();
    // Page numbers start at 1, so this is the place behind the last page: 5 for a row with four
    // pages.
    position = dest->PageCount() + 1;
  }
  if (!dest || position == -1) {
    nothing();
    return;
  }
  TVoCollection* src = d->Strip();
  std::vector<TVoThumbnail*> pages;
  // Collects in strip order, so the pages keep their sequence whatever order they were selected
  // in. The dragged page goes along even if it is not selected.
  for (TVoThumbnail* t : src->Thumbnails())
    if (t->Selected || t == d) pages.push_back(t);
  const int32_t count = static_cast<int32_t>(pages.size());
  const uint8_t mode = d->DragMode;
  try {
    if (mode == 1) {
      // The pages themselves move: a move makes no page picture.
      if (events_.OnProgress) events_.OnProgress(this, nullptr, 0, count);
      dest->MoveThumbnails(position, pages);
      src->InvalidatePages();
      dest->InvalidatePages();
    } else if (mode == 2) {
      dest->InsertThumbnails(position, pages);
      dest->InvalidatePages();
    }
  } catch (...) {
    // The closing progress call with a count of 0 and the cursor reset are repeated here, since
    // the error skips the ones at the end.
    if (events_.OnProgress) events_.OnProgress(this, nullptr, 0, 0);
    RestoreDragCursors();
    throw;
  }
  if (events_.OnProgress) events_.OnProgress(this, nullptr, 0, 0);
  RestoreDragCursors();
}

void TVoSupport::HandleLinerAction(TVoLiner* Row, int32_t Action, bool& Accept) {
  if (GlobalBusy) return;
  struct TOff {
    TVoSupport& S;
    // Ends busy on each way out, errors included. The test matters because a refused action
    // returns before busy was ever set.
    ~TOff() {
      if (GlobalBusy) S.SetBusy(nullptr, false);
    }
  } off{*this};
  // The file name without its folder: "docs/a.pdf" gives "a.pdf". The event handlers get it as a
  // suggestion and may change it.
  const std::string filePart = std::filesystem::path(Row->FileName).filename().string();
  uint8_t format = 0;
  switch (Action) {
    case 0: {
      std::string name = filePart;
      if (OnRenameDocument) OnRenameDocument(Row, Accept, format, name);
      else Accept = false;
      if (!Accept) return;
      SetBusy(nullptr, true);
      RenameDocument(Row, name);
      return;
    }
    case 1: {
      // A titled row is written over its own file; an untitled one under
      // the name asked for (without the question: its own name, in its
      // present folder).
      std::string name = Row->FileName;
      if (Row->Untitled) {
        name = filePart;
        if (OnSaveDocumentAs) OnSaveDocumentAs(Row, Accept, format, name);
      }
      if (!Accept) return;
      SetBusy(nullptr, true);
      // A save cancelled half-way leaves the row modified: the caller sees
      // it in the row's flag.
      SaveDocument(Row, name, true);
      return;
    }
    case 2: {
      std::string name = filePart;
      if (OnExportDocument) OnExportDocument(Row, Accept, format, name);
      else Accept = false;
      if (!Accept) return;
      SetBusy(nullptr, true);
      SaveAs(Row, name, format, [] { CallProcessMessages(nullptr); }, [this, Row] {
        // With no handler to ask, an existing file is replaced.
        return !OnAskReplace || OnAskReplace(Row);
      });
      return;
    }
    case 3:
      if (OnCloseDocument) OnCloseDocument(Row, Accept);
      else Accept = false;
      if (!Accept) return;
      // Must precede RemoveLiner, because the file name is read from the row.
      if (Row->Origin == 2) DeleteTempFile(Row->FileName, true);
      SetBusy(nullptr, true);
      comp_->RemoveLiner(Row);
      return;
    case 4: {
      // Whether a handler exists decides two things: it is asked for consent, and only then is the
      // row itself removed after its document is discarded.
      const bool remove = static_cast<bool>(OnDestroyDocument);
      if (remove) OnDestroyDocument(Row, Accept);
      if (!Accept) return;
      SetBusy(nullptr, true);
      DiscardDocument(Row);
      if (remove) comp_->RemoveLiner(Row);
      return;
    }
    default: break;
  }
}

void TVoSupport::HandleKeyAction(TObject* Target, int32_t Action) {
  TVoCollection* strip = nullptr;
  if (auto* t = dynamic_cast<TVoThumbnail*>(Target)) strip = t->Strip();
  else if (auto* s = dynamic_cast<TVoCollection*>(Target)) strip = s;
  else if (auto* r = dynamic_cast<TVoLiner*>(Target)) strip = r->Strip();
  // A target that leads to no strip falls back to the active row; with no active row either, the
  // key does nothing.
  if (!strip && ActiveLiner) strip = ActiveLiner->Strip();
  if (strip) DoSelectionAction(strip, Action);
}

void TVoSupport::ShowActionMenu(TObject* Sender, TPoint ScreenPoint) {
  if (GlobalBusy) return;
  MenuTarget = Sender;
  auto item = [this](int32_t I) { return menu_->Items()->Items(I); };
  TVoLiner* source = Container()->ClipboardSource;
  // Paste needs a source row whose strip still has an anchor, so clearing that anchor also
  // switches paste off.
  const bool paste = source && source->Strip()->Anchor;
  auto* thumb = dynamic_cast<TVoThumbnail*>(Sender);
  // These are positions in kItems: selecting, deselecting, cut, copy and delete need a page under
  // the pointer.
  for (int32_t i : {0, 1, 3, 4, 6}) item(i)->Enabled = thumb != nullptr;
  item(5)->Enabled = paste;
  // Break is offered on any page but the first, since there is nothing in front of that one to
  // split from.
  item(8)->Enabled = thumb && thumb->Strip() && !thumb->Strip()->Thumbnails().empty() &&
                     thumb->Strip()->Thumbnails().front() != thumb;
  if (!thumb && !paste) return;
  if (events_.OnGetText) {
    const int32_t items[7] = {0, 1, 3, 4, 5, 6, 8};
    for (int32_t k = 0; k < 7; ++k) {
      std::string text;
      // Texts are numbered without the separators: Paste is item 5 but fifth in this list (k = 4),
      // so its text is 20, and Break at item 8 has text 22. An empty text keeps the caption
      // already there.
      events_.OnGetText(16 + k, text);
      if (!text.empty()) item(items[k])->Caption = text;
    }
  }
  menu_->Popup(ScreenPoint.X, ScreenPoint.Y);
}

void TVoSupport::ActMenuClick(TObject* Sender) {
  if (GlobalBusy) return;
  if (auto* item = dynamic_cast<TMenuItem*>(Sender)) DoMenuAction(static_cast<int32_t>(item->Tag));
  MenuTarget = nullptr;
}

void TVoSupport::DoMenuAction(int32_t Action) {
  if (!MenuTarget) return;
  TVoLiner* row = nullptr;
  if (auto* thumb = dynamic_cast<TVoThumbnail*>(MenuTarget)) {
    // These actions work on the selection, so the page clicked is brought into it first; on a bare
    // row they do nothing.
    if ((Action == 2 || Action == 3 || Action == 5) && !thumb->Selected) MouseUpExternal(thumb, 3, 0);
    row = thumb->Strip() ? thumb->Strip()->Liner() : nullptr;
  } else if ((row = dynamic_cast<TVoLiner*>(MenuTarget))) {
    if (Action == 2 || Action == 3 || Action == 5) return;
  }
  if (!row) return;
  if (row != ActiveLiner) {
    if (ActiveLiner) DeselectStrip(ActiveLiner->Strip());
    SetActiveLiner(row);
  }
  if (!GlobalBusy) DoSelectionAction(row->Strip(), Action);
}

void TVoSupport::DoSelectionAction(TVoCollection* Strip, int32_t Action) {
  if (Action == saSelectAll) {
    for (TVoThumbnail* t : Strip->Thumbnails()) t->SetSelected(true);
  } else if (Action == saDeselectAll) {
    DeselectStrip(Strip);
    // Without an anchor the next Shift click selects just its own page instead of a range.
    Strip->Anchor = nullptr;
  } else {
    DoSelectionCommand(*this, Strip, Action);
  }
}

void TVoSupport::OpenPartnerFiles(const std::string& Text) {
  if (Processing) {
    // A job is already running, so the name only joins the queue; that job's TDone posts the
    // message that opens it.
    PendingPartnerFiles.push_back(Trim(Text));
    return;
  }
  Processing = true;
  // The work list is taken before busy pumps messages, so a file handed
  // over meanwhile is queued after this one.
  std::vector<std::string> work;
  work.swap(PendingPartnerFiles);
  work.push_back(Trim(Text));
  SetBusy(nullptr, true);
  // Busy ends first and the next files are posted after it: the pump of
  // SetBusy runs while this job may still be unwinding from an error, and a
  // job started there would show its own error before this one's.
  struct TDone {
    TVoSupport& S;
    // Processing is lowered only after busy has ended, so names that arrive during that step are
    // queued and then seen by the test below. The message posted carries no text, which adds one
    // empty name to the next list; the loop skips it.
    ~TDone() {
      S.SetBusy(nullptr, false);
      S.Processing = false;
      if (!S.PendingPartnerFiles.empty()) PostMessage(S.Handle(), WM_VO_PARTNERFILE, kTagPartnerFile, 0);
    }
  } done{*this};
  TVoActiveSelection kept(*this);
  bool madeOne = false;
  if (ActiveLiner) DeselectStrip(ActiveLiner->Strip());
  for (size_t i = 0; i < work.size(); ++i) {
    const std::string& name = work[i];
    if (name.empty() || LowerExt(name) != ".pdf") continue;
    try {
      if (!IsReadableFile(name)) throw std::runtime_error("Invalid file name (OnCmdLoad pdf).\r\n" + name);
      TVoLiner* row = comp_->AddLiner(0, name, 1);
      SetActiveLiner(row);
      try {
        if (!row->LoadDocument()) throw std::runtime_error("Can not process document (OnCmdLoad pdf).\r\n" + name);
      } catch (...) {
        // The failed row was made active just above, so it is the one removed. The earlier
        // selection returns only if the graphic limit was hit and no row had been opened yet;
        // otherwise the rows opened before stay as they are.
        if (ActiveLiner) comp_->RemoveLiner(ActiveLiner);
        if (!madeOne && HandlingGraphicLimit()) kept.Restore();
        throw;
      }
      madeOne = true;
    } catch (...) {
      // The error is shown; the files handed over after this one are opened
      // next, in their order, ahead of any that arrive meanwhile.
      PendingPartnerFiles.insert(PendingPartnerFiles.begin(), work.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                 work.end());
      throw;
    }
  }
}

// Replays a plain press and release, which leaves this page selected, and then the double click
// that opens the editor.
void TVoSupport::EditPageAgain(TVoThumbnail* Thumbnail) {
  BeginThumbnailDrag(Thumbnail, 2, 0);
  MouseUpExternal(Thumbnail, 3, 0);
  // The release ends the drag that the press began, as a real one does:
  // none waits for the pointer's next move (an editor that fails to open
  // leaves the window without one).
  Thumbnail->EndDrag(false);
  if (TVoCollection* s = Thumbnail->Strip()) s->ScrollInView(Thumbnail);
  bool dflt = false;
  HandleMouseAction(4, 0, Thumbnail, dflt);
}

void TVoSupport::OpenFiles(const std::string& Text) {
  auto lines = [](const std::string& T, std::vector<std::string>& Out) {
    // Line ends of either kind work: getline cuts at "\n" and Trim takes the "\r" off. Empty lines
    // stay in the list and are skipped by the loop.
    std::istringstream in(T);
    for (std::string l; std::getline(in, l);) Out.push_back(Trim(l));
  };
  if (Processing) {
    lines(Text, PendingFiles);
    return;
  }
  Processing = true;
  std::vector<std::string> work;
  work.swap(PendingFiles);
  lines(Text, work);
  struct TDone {
    // Runs after an error too, so names queued during this job still get their turn.
    TVoSupport& S;
    ~TDone() {
      S.Processing = false;
      if (!S.PendingFiles.empty()) PostMessage(S.Handle(), WM_VO_OPENFILES, kTagOpenFiles, 0);
    }
  } done{*this};
  TVoActiveSelection kept(*this);
  bool madeOne = false;
  if (ActiveLiner) DeselectStrip(ActiveLiner->Strip());
  for (const std::string& name : work) {
    if (name.empty()) continue;
    const std::string ext = LowerExt(name);
    if (ext == ".pdf") {
      if (!IsReadableFile(name)) throw std::runtime_error("Invalid file name (OnDropLoad pdf).\r\n" + name);
      TVoLiner* row = comp_->AddLiner(-2, name, 0);
      SetActiveLiner(row);
      try {
        if (!row->LoadDocument()) throw std::runtime_error("Can not process document (OnDropLoad pdf).\r\n" + name);
      } catch (...) {
        if (ActiveLiner) comp_->RemoveLiner(ActiveLiner);
        if (!madeOne && HandlingGraphicLimit()) kept.Restore();
        throw;
      }
    } else if (ext == ".tif" || ext == ".tiff" || ext == ".png" || ext == ".jpg" || ext == ".jpeg" ||
               ext == ".bmp") {
      // A TIFF always starts a new document; other pictures go to the active
      // untitled document, or start one. On an error only a row made here
      // that is still empty goes: pages already made, and every page of a
      // row that existed, stay.
      const bool tiff = ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".bmp";
      TVoLiner* row = ActiveLiner && !ActiveLiner->Cancelled ? ActiveLiner : nullptr;
      TVoLiner* made = nullptr;
      try {
        if (tiff || !row || !row->Untitled) {
          made = row = comp_->AddLiner(-3, "", 0);
          SetActiveLiner(row);
          if (!row->LoadDocument())
            throw std::runtime_error(std::string("Can not process document (") +
                                     (tiff ? "OnDropNew tif" : "OnDropNew img") + ").\r\n" + name);
        }
        comp_->Add(row, {name});
      } catch (...) {
        // A cancelled row is left alone here; the Cancelled test also comes before the strip is
        // read.
        if (made && !made->Cancelled && made->Strip()->PageCount() == 0) comp_->RemoveLiner(made);
        if (!madeOne && HandlingGraphicLimit()) kept.Restore();
        throw;
      }
    }
    madeOne = true;
  }
}

}  // namespace app

namespace app {

bool TVoSupport::DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) {
  // Nothing sets the wheel event, so a turn that reaches the root is dropped.
  if (OnMouseWheel) TPanel::DoMouseWheel(Shift, WheelDelta, MousePos);
  // Reports the turn as handled in either case, so the caller does not look for another control to
  // scroll.
  return true;
}

}  // namespace app
