// Drag and drop between controls, emulated as the class library does it: a
// press records the start; a move beyond the threshold starts the drag (a
// source pressed with the left button first gets a left-button release
// without key flags; a right-button drag gets none); moves hit-test
// the visible forms and ask the control under the pointer with DragOver; a
// release drops on an accepting target, then the source gets EndDrag.
// Escape cancels.
#include <cstdio>
#include <cstdlib>

#include "platform/PlatForms.h"
#include "platform/PlatQt.h"

namespace plat {
namespace {

struct TDragRecord {
  TControl* Source = nullptr;
  bool Pending = false;
  bool Active = false;
  TPoint Start;
  // The press that begun the drag was the left button's.
  bool LeftPress = false;
  int32_t Threshold = 5;
  TControl* Target = nullptr;
  bool Accepted = false;
};
TDragRecord gDrag;

}  // namespace

TControl* FindDragTarget(TPoint P, bool AllowDisabled) {
  if (!Application()) return nullptr;
  auto forms = Application()->Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    TForm* f = *it;
    if (!f->Widget()->isVisible()) continue;
    TPoint local = f->ScreenToClient(P);
    if (local.X < 0 || local.Y < 0 || local.X >= f->Width() || local.Y >= f->Height()) continue;
    TControl* hit = f;
    for (;;) {
      auto* w = dynamic_cast<TWinControl*>(hit);
      if (!w) break;
      TControl* child = w->ControlAtPos(local, AllowDisabled);
      if (!child) break;
      local = {local.X - child->Left(), local.Y - child->Top()};
      hit = child;
    }
    return hit;
  }
  return nullptr;
}

namespace {

void Finish(TControl* Target, TPoint P, bool Drop) {
  TControl* source = gDrag.Source;
  gDrag = TDragRecord{};
  Screen().SetCursor(crDefault);
  if (!source) return;
  TPoint local{0, 0};
  if (Drop && Target) {
    local = Target->ScreenToClient(P);
    Target->DragDrop(source, local.X, local.Y);
  }
  const TPoint sl = source->ScreenToClient(P);
  source->DoEndDrag(Drop ? Target : nullptr, Drop && Target ? sl.X : 0, Drop && Target ? sl.Y : 0);
}

void StartDrag() {
  gDrag.Pending = false;
  gDrag.Active = true;
  // The class library ends a left press before the drag: the source sees a
  // left-button release without key flags. A drag begun with the right
  // button gets no release, so the press leaves the selection as it was.
  if (!gDrag.LeftPress) return;
  const TPoint l = gDrag.Source->ScreenToClient(gDrag.Start);
  gDrag.Source->MouseUp(mbLeft, 0, l.X, l.Y);
}

}  // namespace

// The control directly under the pointer: it alone has the pointer "in"
// it. Moving onto a child leaves the parent and enters the child; moving
// back leaves the child and enters the parent again.
TControl* gPointerControl = nullptr;

void TrackPointer(TPoint P) {
  // Enter and leave reach a disabled control too, as the class library
  // finds the pointer's control.
  TControl* now = FindDragTarget(P, true);
  if (now == gPointerControl) return;
  TControl* old = gPointerControl;
  gPointerControl = now;
  // A leave handler may free the control entered next (the tracker forgets
  // freed controls): enter only what is still the pointer's control.
  if (old) old->MouseLeave();
  if (now && gPointerControl == now) now->MouseEnter();
}

void PointerControlDestroyed(TControl* Control) {
  if (gPointerControl == Control) gPointerControl = nullptr;
}

TControl* PointerControl() { return gPointerControl; }

void RecheckPointer() { TrackPointer(Screen().CursorPos()); }

bool DragPending() { return gDrag.Pending; }
bool DragActive() { return gDrag.Active; }
TControl* DragSource() { return gDrag.Pending || gDrag.Active ? gDrag.Source : nullptr; }

void DragPress(TControl* Control, TPoint ScreenPoint, TMouseButton Button) {
  if (gDrag.Source != Control) return;
  gDrag.Start = ScreenPoint;
  gDrag.LeftPress = Button == mbLeft;
}

void DragMouseMove(TPoint P) {
  if (!gDrag.Source) return;
  if (gDrag.Pending) {
    if (std::abs(P.X - gDrag.Start.X) < gDrag.Threshold && std::abs(P.Y - gDrag.Start.Y) < gDrag.Threshold) return;
    StartDrag();
  }
  // A disabled control takes no drop: the drag is over its parent.
  TControl* target = FindDragTarget(P, false);
  if (target != gDrag.Target && gDrag.Target) {
    bool acc = false;
    const TPoint l = gDrag.Target->ScreenToClient(P);
    gDrag.Target->DragOver(gDrag.Source, l.X, l.Y, dsDragLeave, acc);
  }
  bool accept = false;
  if (target) {
    const TPoint l = target->ScreenToClient(P);
    target->DragOver(gDrag.Source, l.X, l.Y, target != gDrag.Target ? dsDragEnter : dsDragMove, accept);
  }
  if (!gDrag.Source) return;  // a handler ended the drag
  gDrag.Target = target;
  gDrag.Accepted = accept;
  Screen().SetCursor(accept ? crDrag : crNoDrop);
}

void DragMouseUp(TPoint P) {
  if (!gDrag.Active) {
    gDrag = TDragRecord{};
    return;
  }
  DragMouseMove(P);
  Finish(gDrag.Target, P, gDrag.Accepted && gDrag.Target);
}

void DragCancel() {
  if (gDrag.Active) Finish(nullptr, {0, 0}, false);
  gDrag = TDragRecord{};
  Screen().SetCursor(crDefault);
}

void DragControlDestroyed(TControl* Control) {
  if (gDrag.Source == Control) {
    gDrag = TDragRecord{};
    Screen().SetCursor(crDefault);
  } else if (gDrag.Target == Control) {
    gDrag.Target = nullptr;
    gDrag.Accepted = false;
  }
}

void TControl::BeginDrag(bool Immediate, int32_t Threshold) {
  gDrag = TDragRecord{};
  gDrag.Source = this;
  gDrag.Start = Screen().CursorPos();
  gDrag.Threshold = Threshold < 0 ? 5 : Threshold;
  if (Immediate) {
    gDrag.Active = true;
  } else {
    gDrag.Pending = true;
  }
}

void TControl::EndDrag(bool Drop) {
  if (gDrag.Source != this) return;
  if (gDrag.Active) Finish(Drop ? gDrag.Target : nullptr, Screen().CursorPos(), Drop && gDrag.Accepted);
  gDrag = TDragRecord{};
}

bool TControl::Dragging() const { return gDrag.Source == this && gDrag.Active; }

}  // namespace plat
