/*
 * Stacks document rows in a panel and scrolls that panel by moving it beside a vertical bar. A
 * size change passes from TVoComponent::SetBounds through UpdateLayout to the container's
 * Relayout, which restacks the rows and works out Overflow, the pixels that do not fit; bar and
 * wheel both turn that figure into the container's negative Top. While GlobalBusy is set, sizes
 * travel as messages and wait in DeferredSizes. Removal takes two steps: RemoveLiner marks the
 * row, and a message handler deletes it later.
 */
#include "VoContainerUnit.h"

#include <algorithm>
#include <stdexcept>

#include "VoSupportUnit.h"
#include "VoUtilsServices.h"
#include "VoUtilsUnit.h"

namespace app {

using namespace plat;

namespace {
// A key pressed on the document area or the container: the root hands it on
// to the active row as message 1026.
void KeyToRoot(TVoSupport* Root, TObject* Sender, uint16_t& Key, TShiftState Shift) {
  if (!Root || !Key) return;
  // The record lives on this stack frame, so it must go by Perform, which returns only when the
  // handler is done; a posted message would carry a dangling pointer.
  TVoKeyRecord rec{Sender, ShiftByte(Shift), Key};
  if (Root->Perform(WM_VO_KEY, kTagKey, reinterpret_cast<intptr_t>(&rec))) Key = 0;
}

void RaisePointer(const TVoEvents& E, uint8_t Action, TObject* Sender) {
  bool d = true;
  if (E.OnMouseAction) E.OnMouseAction(Action, 0, Sender, d);
}
}  // namespace

// A cancelled row counts as 0, so the rows below close up while it still waits to be deleted. Two
// open rows and a collapsed one take 206 + 206 + 26 = 438 pixels.
int32_t LinerHeight(const TVoLiner* Row) {
  if (Row->Cancelled) return 0;
  return Row->ThumbnailsShown ? 206 : 26;
}

// ---- the rows container ----

TVoContainer::TVoContainer(TVoComponent* Owner) : TPanel(Owner) {
  SetParent(Owner);
  BevelOuter = bvNone;
  ShowCaption = false;
  SetColor(Owner->Color());
  SetBounds(0, 0, Width(), Owner->ClientHeight());
  SetMessageHandler(WM_VO_DESTROYLINER, [this](TMessage& M) {
    if (M.WParam != kTagDestroyLiner) return;
    auto* row = reinterpret_cast<TVoLiner*>(M.LParam);
    const auto rows = Liners();
    // The pointer is looked up among the living rows before it is dereferenced, since the row may
    // have gone between posting and delivery.
    if (std::find(rows.begin(), rows.end(), row) != rows.end() && row->Cancelled) {
      TVoSupport* root = Support();
      if (root && root->ActiveLiner == row) root->SetActiveLiner(nullptr);
      delete row;
    }
    if (TVoSupport* root = Support()) root->UpdateOpenButton(this, Liners().empty());
  });
  SetMessageHandler(WM_VO_KEY, [this](TMessage& M) {
    if (M.WParam != kTagKey) return;
    TVoSupport* root = Support();
    if (root && root->ActiveLiner) M.Result = root->ActiveLiner->Perform(WM_VO_KEY, M.WParam, M.LParam);
  });
}

TVoContainer::~TVoContainer() {
  // Liners returns a copy, so the loop is not disturbed as rows leave the component list.
  for (TVoLiner* r : Liners()) delete r;
}

TVoComponent* TVoContainer::Component() const { return dynamic_cast<TVoComponent*>(Owner()); }

TVoSupport* TVoContainer::Support() const {
  TVoComponent* c = Component();
  return c ? c->Support() : nullptr;
}

std::vector<TVoLiner*> TVoContainer::Liners() const {
  std::vector<TVoLiner*> out;
  for (int32_t i = 0; i < ComponentCount(); ++i)
    if (auto* r = dynamic_cast<TVoLiner*>(Components(i))) out.push_back(r);
  return out;
}

void TVoContainer::ShowTrueFrames() {
  for (TVoLiner* r : Liners())
    if (!r->Cancelled)
      for (TVoThumbnail* t : r->Strip()->Thumbnails()) t->ShowTrueFrame();
}

TVoLiner* TVoContainer::AddLiner(const std::string& FileName, int32_t Origin, int32_t CreationKind) {
  std::string name = FileName;
  bool untitled = false;
  // For a name of blanks alone the search gives npos, and erase then clears the whole string, so
  // it counts as untitled.
  name.erase(0, name.find_first_not_of(" \t\r\n"));
  if (name.empty()) {
    const std::string folder = ProgramMode == pmPartner ? CreateUniqueTempDir() : TempFolder;
    // The first untitled name bears no number and sets the counter to 1; the next one raises it to
    // 2 and ends in " (2).pdf".
    if (UntitledCounter == 0) {
      name = folder + UntitledName + ".pdf";
      UntitledCounter = 1;
    } else {
      ++UntitledCounter;
      name = folder + UntitledName + " (" + std::to_string(UntitledCounter) + ").pdf";
    }
    untitled = true;
  } else {
    // Trimming served only the test above; a real path keeps its leading blanks.
    name = FileName;
  }
  int32_t top = 0;
  // Summed before the row is created, as the new row would otherwise count itself.
  for (TVoLiner* r : Liners()) top += LinerHeight(r);
  auto* row = new TVoLiner(this, name, untitled, Origin, CreationKind);
  row->SetBounds(0, top, ClientWidth(), row->Height());
  row->SetName(Name() + "_Lin_" + std::to_string(++RowNameCounter));
  row->SetThumbnailsVisible(true);
  row->SetEvents(Events);
  row->OnLayout = [this] {
    if (TVoComponent* c = Component()) c->Relayout();
  };
  row->ApplyLanguage();
  // Only the overflow figures are refreshed here; TVoComponent::AddLiner restacks the rows
  // afterwards.
  Relayout(false);
  if (TVoSupport* root = Support()) root->UpdateOpenButton(this, false);
  return row;
}

void TVoContainer::ArrangeLiners() {
  int32_t top = 0;
  for (TVoLiner* r : Liners()) {
    if (r->Top() != top) r->SetTop(top);
    top += LinerHeight(r);
  }
  if (Height() != top) SetHeight(top);
}

// Arranging comes first because it sets the Height that Overflow is taken from: rows of 438 pixels
// in an area of 300 leave 138.
void TVoContainer::Relayout(bool Arrange) {
  if (Arrange) ArrangeLiners();
  const int32_t parentW = Parent() ? Parent()->ClientWidth() : 0;
  const int32_t parentH = Parent() ? Parent()->ClientHeight() : 0;
  HorizontalOverflow = Width() - parentW + 18;
  Overflow = std::max(0, Height() - parentH);
}

void TVoContainer::RemoveLiner(TVoLiner* Row) {
  if (Row == ClipboardSource) ClipboardSource = nullptr;
  if (CurrentAnchor && CurrentAnchor->Strip() == Row->Strip()) CurrentAnchor = nullptr;
  // Set before posting, because the handler deletes only a row marked cancelled.
  Row->Cancelled = true;
  PostMessage(Handle(), WM_VO_DESTROYLINER, kTagDestroyLiner, reinterpret_cast<intptr_t>(Row));
}

void TVoContainer::SetEvents(const TVoEvents& E) {
  Events = E;
  for (TVoLiner* r : Liners()) r->SetEvents(E);
}

void TVoContainer::SetName(const std::string& Value) {
  TPanel::SetName(Value);
  SetCaption("");
  // Rows take fresh numbers here, so a row's name does not identify it for good.
  for (TVoLiner* r : Liners()) r->SetName(Value + "_Lin_" + std::to_string(++RowNameCounter));
}

void TVoContainer::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
  // A zero size is not passed on, so the rows keep their last width.
  if (AWidth != 0 && AHeight != 0)
    for (TVoLiner* r : Liners())
      if (r->Width() != ClientWidth()) r->SetWidth(ClientWidth());
}

// ---- the document area ----

TVoComponent::TVoComponent(TVoSupport* Owner) : TPanel(Owner) {
  SetParent(Owner);
  BevelOuter = bvNone;
  ShowCaption = false;
  SetColor(Owner->Color());
  container_ = new TVoContainer(this);
  container_->SetName("Cont");
  bar_ = new TScrollBar(this, sbVertical);
  bar_->SetParent(this);
  bar_->SetName("Scr");
  bar_->SetBounds(0, 0, 16, ClientHeight());
  bar_->SetEnabled(false);
  bar_->OnChange = [this](TObject*) { Scroll(); };
  bar_->OnMouseEnter = [this](TObject*) { RaisePointer(container_->Events, 0, bar_); };
  bar_->OnMouseLeave = [this](TObject*) { RaisePointer(container_->Events, 1, bar_); };
  SetMessageHandler(WM_VO_RESIZE, [this](TMessage& M) {
    if (M.WParam != kTagResize) return;
    const uint32_t packed = static_cast<uint32_t>(M.LParam);
    // Width is in the low 16 bits and height in the high ones: 800 by 600 travels as 39322400. The
    // position is not carried; the one at delivery is used.
    if (GlobalBusy) DeferredSizes.push_back(packed);
    else TPanel::SetBounds(Left(), Top(), packed & 0xFFFF, packed >> 16), UpdateLayout();
  });
  SetMessageHandler(WM_VO_KEY, [this](TMessage& M) {
    if (M.WParam != kTagKey) return;
    TVoSupport* root = Support();
    if (root && root->ActiveLiner) M.Result = root->ActiveLiner->Perform(WM_VO_KEY, M.WParam, M.LParam);
  });
}

TVoSupport* TVoComponent::Support() const { return dynamic_cast<TVoSupport*>(Owner()); }

void TVoComponent::SetName(const std::string& Value) {
  TPanel::SetName(Value);
  SetCaption("");
  container_->SetName(Value + "_Cont");
  bar_->SetName(Value + "_Scr");
}

void TVoComponent::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Bounds can be set while the constructor is still making the two children that UpdateLayout
  // needs.
  if (!container_ || !bar_) {
    TPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
    return;
  }
  if (GlobalBusy) {
    PostMessage(Handle(), WM_VO_RESIZE, kTagResize,
                static_cast<intptr_t>((static_cast<uint32_t>(AHeight) << 16) | (static_cast<uint32_t>(AWidth) & 0xFFFF)));
    return;
  }
  TPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
  UpdateLayout();
}

// Sizes are posted again in their old order, so the newest is applied last. Call this once
// GlobalBusy is cleared, or the handler puts them back in the list.
void TVoComponent::FlushDeferredResizes() {
  for (uint32_t s : DeferredSizes) PostMessage(Handle(), WM_VO_RESIZE, kTagResize, static_cast<intptr_t>(s));
  DeferredSizes.clear();
}

void TVoComponent::UpdateLayout() {
  // The 18 pixels are the 16 of the bar and one on either side of it.
  const int32_t cw = ClientWidth() - 18;
  container_->SetBounds(container_->Left(), container_->Top(), std::max(0, cw), std::max(1, container_->Height()));
  bar_->SetBounds(cw + 1, 0, 16, ClientHeight());
  container_->Relayout(true);
  const int32_t page = container_->Height() <= 0 ? 100 : bar_->Height() * 100 / container_->Height();
  bar_->SetParams(bar_->Position(), 0, 100);
  bar_->SetPageSize(std::min(page, 100));
  if (container_->Overflow == 0) {
    bar_->SetEnabled(false);
    container_->SetTop(0);
  } else {
    bar_->SetEnabled(!GlobalBusy);
    // Rows may have gone or the area grown, so the old offset is brought back into range.
    container_->SetTop(std::clamp(container_->Top(), -container_->Overflow, 0));
  }
  bar_->SetVisible(container_->Overflow != 0);
  ScrollBy(0);
  // The highest position Scroll accepts: with a page size of 50 it is 100 - 50 + 1 = 51.
  bar_->Tag = bar_->Max() - bar_->PageSize() + 1;
}

// A wheel step of 120 moves the rows 60 pixels. At either end the result is still true, so the
// turn goes no further; false means there is nothing to scroll.
bool TVoComponent::ScrollBy(int32_t Delta) {
  if (container_->Overflow == 0) return false;
  container_->SetTop(std::clamp(container_->Top() + Delta / 2, -container_->Overflow, 0));
  const int32_t pos = -container_->Top() * (bar_->Max() - bar_->PageSize() + 1) / container_->Overflow;
  if (bar_->Position() != pos) {
    // Silenced because Scroll would set Top again from the rounded position: with Overflow 300 and
    // span 51, Top -150 gives position 25, which would come back as -147.
    auto keep = bar_->OnChange;
    bar_->OnChange = nullptr;
    bar_->SetPosition(pos);
    bar_->OnChange = keep;
  }
  return true;
}

void TVoComponent::Scroll() {
  const int32_t useful = bar_->Tag;
  if (useful > 0 && bar_->Position() > useful) {
    // The change made here calls Scroll again through OnChange, and that call moves the container.
    bar_->SetPosition(useful);
    return;
  }
  const int32_t span = bar_->Max() - bar_->PageSize() + 1;
  if (span > 0) container_->SetTop(container_->Overflow * -bar_->Position() / span);
}

TVoLiner* TVoComponent::AddLiner(int32_t CreationKind, const std::string& FileName, int32_t Origin) {
  TVoLiner* row = container_->AddLiner(FileName, Origin, CreationKind);
  Relayout();
  CallProcessMessages(nullptr);
  if (container_->Overflow > 0) {
    container_->SetTop(-container_->Overflow);
    ScrollBy(0);
  }
  CallProcessMessages(nullptr);
  return row;
}

// Row may be deleted while messages are processed here, so callers must not use it afterwards.
void TVoComponent::RemoveLiner(TVoLiner* Row) {
  container_->RemoveLiner(Row);
  Relayout();
  CallProcessMessages(nullptr);
}

void TVoComponent::Add(TVoLiner* Row, const std::vector<std::string>& Files) {
  if (!Row->AddImages(Files)) throw std::runtime_error("Failed to convert images (Add)");
}

void TVoComponent::SetEvents(const TVoEvents& E) { container_->SetEvents(E); }

bool TVoComponent::TakesWheel() const { return bar_ && bar_->Enabled(); }

bool TVoComponent::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (OnMouseWheel) return TPanel::DoMouseWheel(Shift, WheelDelta, MousePos);
  if (ScrollBy(WheelDelta)) return true;
  return RouteWheel(this, Shift, WheelDelta, MousePos);
}

void TVoComponent::KeyDown(uint16_t& Key, TShiftState Shift) { KeyToRoot(Support(), this, Key, Shift); }
void TVoComponent::MouseEnter() { RaisePointer(container_->Events, 0, this); }
void TVoComponent::MouseLeave() { RaisePointer(container_->Events, 1, this); }

void TVoContainer::KeyDown(uint16_t& Key, TShiftState Shift) { KeyToRoot(Support(), this, Key, Shift); }
void TVoContainer::MouseEnter() { RaisePointer(Events, 0, this); }
void TVoContainer::MouseLeave() { RaisePointer(Events, 1, this); }

bool TVoContainer::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (OnMouseWheel) return TPanel::DoMouseWheel(Shift, WheelDelta, MousePos);
  return RouteWheel(this, Shift, WheelDelta, MousePos);
}

}  // namespace app
