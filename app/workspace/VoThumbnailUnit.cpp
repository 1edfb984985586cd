#include "VoThumbnailUnit.h"

#include "VoCollectionUnit.h"
#include "VoLinerUnit.h"
#include "VoUtilsServices.h"
#include "platform/PlatText.h"
#include <algorithm>
#include <cstdio>
#include <list>
#include <stdexcept>

namespace app {

using namespace plat;

namespace {
// Every thumbnail decodes its picture into this one bitmap when it paints.
TBitmap& DecodeBitmap() {
  static TBitmap bmp(kThumbnailSize, kThumbnailSize, pf24bit);
  return bmp;
}
// ...and composes what it shows (picture, number, marker, frame) in this
// one: a thumbnail keeps no picture of its own, only its page's bitmap
// stream, so a long document's strip holds one picture per page, not two.
TBitmap& ComposeBitmap() {
  static TBitmap bmp(kThumbSide, kThumbSide, pf24bit);
  return bmp;
}

// The pictures of the thumbnails painted last, so that a strip that
// scrolls or grows does not decode the same pages again and again.
struct TComposed {
  uint64_t Id = 0;
  uint64_t Look = 0;
  TColor Back = 0;
  TBitmap Picture;
};
constexpr size_t kComposedKept = 48;
std::list<TComposed>& ComposedPictures() {
  static std::list<TComposed> kept;
  return kept;
}
uint64_t NextThumbnailId() {
  static uint64_t last = 0;
  return ++last;
}
constexpr TColor kRed = 0x0000FF;  // BGR order of the class library: red
}  // namespace

uint8_t ShiftByte(TShiftState Shift) { return static_cast<uint8_t>(Shift & 0x3F); }

EGraphicLimit::EGraphicLimit() : std::runtime_error("Process graphic limit reached.") {}

namespace {

// Refuses a new page picture once the process holds more graphic objects
// than its limit; the caller's bitmap stream is released as the thumbnail
// would have taken it.
void CheckGraphicLimit(TBMPMemoryStream* Bitmap) {
  if (ProcessHandle && GetGuiResources(GR_GDIOBJECTS) > GDIObjectLimit) {
    TVoMemoryStream::Release(Bitmap);
    throw EGraphicLimit();
  }
}
}  // namespace

bool HandlingGraphicLimit() {
  try {
    throw;
  } catch (const EGraphicLimit&) {
    return true;
  } catch (...) {
    return false;
  }
}

void CheckGraphicRoom(int32_t Count) {
  // Each new page is refused once the count is above the limit: the last of
  // Count pages sees the present count plus Count - 1.
  if (Count > 0 && ProcessHandle &&
      static_cast<int64_t>(GetGuiResources(GR_GDIOBJECTS)) + Count - 1 > static_cast<int64_t>(GDIObjectLimit))
    throw EGraphicLimit();
}

TVoThumbnail::TVoThumbnail(TVoCollection* Owner, const std::string& PDFFileName, TBMPMemoryStream* Bitmap,
                           TBitmap* ALeftMarker, TBitmap* ARightMarker, int32_t APageNumber)
    // Out of its strip's view a page is a plain object: a long row costs the
    // window only the widgets of the pages on screen.
    : TImage((CheckGraphicLimit(Bitmap), Owner), true), id_(NextThumbnailId()) {
  if (!PDFFileName.empty()) {
    auto* pdf = new TPDFMemoryStream;
    try {
      pdf->LoadFromFile(plat::Utf8ToUtf16(PDFFileName));
    } catch (...) {
      TVoMemoryStream::Release(pdf);
      TVoMemoryStream::Release(Bitmap);
      throw;
    }
    pdf->SetPosition(0);
    PDFStream = pdf;
  }
  BitmapStream = Bitmap;
  if (BitmapStream) BitmapStream->SetPosition(0);
  LeftMarker = ALeftMarker;
  RightMarker = ARightMarker;
  // Placed at its page's slot of the strip, where the strip puts it: a page
  // made beyond the view takes no widget on its way there.
  SetBounds(Owner ? (APageNumber - 1) * kThumbPitch - Owner->HorzScrollBar.Position() : Left(), Top(), kThumbSide,
            kThumbSide);
  SetParent(Owner);
  Transparent = false;
  SetCursor(crHandPoint);
  SetPageNumber(APageNumber);
  LeftMarkerX = LeftMarker ? 2 : 0;
  RightMarkerX = RightMarker ? 162 - RightMarker->Width() : 162;
  AnnotationCount = 0;
  OnDragOver = [this](TObject*, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
    DraggedOver = true;
    if (!OnDragAction) return;
    TVoDragRecord r{this, Source, X, Y, 0, static_cast<uint8_t>(State), Accept};
    OnDragAction(r);
    Accept = r.Accept;
  };
  OnDragDrop = [this](TObject*, TObject* Source, int32_t X, int32_t Y) {
    if (!OnDragAction) return;
    TVoDragRecord r{this, Source, X, Y, 1, 0, false};
    OnDragAction(r);
  };
}

TVoThumbnail::~TVoThumbnail() {
  SetDropTarget(nullptr);
  if (dragSource_) dragSource_->DropTarget = nullptr;
  dragSource_ = nullptr;
  TVoMemoryStream::Release(BitmapStream);
  TVoMemoryStream::Release(PDFStream);
}

TVoCollection* TVoThumbnail::Strip() const { return dynamic_cast<TVoCollection*>(Owner()); }

TVoThumbnail* TVoThumbnail::Clone(TVoCollection* AStrip, int32_t APageNumber) {
  if (BitmapStream) BitmapStream->AddRef();
  auto* t = new TVoThumbnail(AStrip, "", BitmapStream, LeftMarker, RightMarker, APageNumber);
  if (PDFStream) {
    PDFStream->AddRef();
    t->PDFStream = PDFStream;
  }
  t->OnMouseAction = OnMouseAction;
  t->OnDragAction = OnDragAction;
  t->OnContextMenu = OnContextMenu;
  t->AnnotationCount = AnnotationCount;
  t->SourcePage = SourcePage;
  t->SourcePages = SourcePages;
  t->SourceDocument = SourceDocument;
  t->NavigationPDF = NavigationPDF;
  return t;
}

void TVoThumbnail::MoveTo(TVoCollection* AStrip, bool ASelected) {
  SetDropTarget(nullptr);
  if (dragSource_) dragSource_->DropTarget = nullptr;
  dragSource_ = nullptr;
  InsertIndex = -1;
  DragMode = 0;
  PressShift = 0;
  ClipboardMark = 0;
  DraggedOver = false;
  Selected = false;
  DrawState = 0;
  if (AStrip && AStrip != Owner()) {
    AStrip->InsertComponent(this);
    SetParent(AStrip);
  }
  Changed();
  SetSelected(ASelected);
}

void TVoThumbnail::AdoptPDFStream(TPDFMemoryStream* PDF) {
  TVoMemoryStream::Release(PDFStream);
  PDFStream = PDF;
  if (PDFStream) PDFStream->SetPosition(0);
}

void TVoThumbnail::SetPageStreams(TPDFMemoryStream* PDF, TBMPMemoryStream* Bitmap) {
  TVoMemoryStream::Release(BitmapStream);
  BitmapStream = Bitmap;
  TVoMemoryStream::Release(PDFStream);
  PDFStream = PDF;
  if (TVoCollection* s = Strip())
    if (TVoLiner* row = s->Liner()) row->SetModified(true);
  Redraw();
}

bool TVoThumbnail::SetSelected(bool Value) {
  if (Value != Selected) {
    if (Value) {
      Highlight();
      Selected = true;
    } else {
      Selected = false;
      Unhighlight();
    }
  }
  return Selected;
}

void TVoThumbnail::SetPageNumber(int32_t N) {
  PageNumber = N;
  NumberText = std::to_string(N);
  TCanvas c(ComposeBitmap());
  const TSize sz = c.TextExtent(NumberText);
  NumberX = 156 - sz.cx;
  NumberY = 156 - sz.cy;
  Changed();
}

TColor TVoThumbnail::BackColor() const {
  return dynamic_cast<TScrollBox*>(Parent()) ? Parent()->Color() : clWhite;
}

void TVoThumbnail::Compose(TBitmap& Target) const {
  Target.SetPixelFormat(pf24bit);
  Target.SetSize(kThumbSide, kThumbSide);
  {
    TCanvas c(Target);
    c.Brush.Style = bsSolid;
    c.Brush.Color = BackColor();
    c.FillRect({-1, -1, 166, 166});
    if (BitmapStream && BitmapStream->Size() > 0) {
      // Decoded from a copy: a packed stream stays packed.
      TBitmap& bmp = DecodeBitmap();
      try {
        TMemoryStream bytes;
        std::string raw;
        BitmapStream->CopyBytes(raw);
        bytes.SetBytes(std::move(raw));
        bmp.LoadFromStream(bytes);
        c.StretchDraw({2, 2, 2 + bmp.Width(), 2 + bmp.Height()}, bmp);
      } catch (...) {
      }
    }
    c.Brush.Color = clWhite;
    if (!NumberText.empty()) c.TextOut(NumberX, NumberY, NumberText);
  }
  // At most one drop marker: the marker's straight alpha over the picture.
  TBitmap* marker = (DrawState & 1) ? LeftMarker : (DrawState & 2) ? RightMarker : nullptr;
  const int32_t mx = (DrawState & 1) ? LeftMarkerX : RightMarkerX;
  if (marker && marker->PixelFormat() == pf32bit) {
    for (int32_t y = 0; y < marker->Height() && y + 10 < Target.Height(); ++y) {
      const uint8_t* s = marker->ScanLine(y);
      uint8_t* d = Target.ScanLine(y + 10);
      for (int32_t x = 0; x < marker->Width() && x + mx < Target.Width(); ++x) {
        const int a = s[4 * x + 3];
        for (int k = 0; k < 3; ++k)
          d[3 * (x + mx) + k] = static_cast<uint8_t>((s[4 * x + k] * a + d[3 * (x + mx) + k] * (255 - a)) / 255);
      }
    }
  }
  if (DrawState & 4) {
    TCanvas c(Target);
    c.Brush.Style = bsClear;
    c.Pen.Color = kRed;
    c.Rectangle(0, 0, 164, 164);
    c.Rectangle(1, 1, 163, 163);
  }
}

void TVoThumbnail::Paint() {
  std::list<TComposed>& kept = ComposedPictures();
  const TColor back = BackColor();
  auto it = std::find_if(kept.begin(), kept.end(), [&](const TComposed& c) { return c.Id == id_; });
  if (it == kept.end() || it->Look != look_ || it->Back != back) {
    if (it == kept.end()) {
      if (kept.size() >= kComposedKept) kept.pop_back();
      it = kept.emplace(kept.begin());
      it->Id = id_;
    }
    Compose(it->Picture);
    it->Look = look_;
    it->Back = back;
  }
  kept.splice(kept.begin(), kept, it);
  TBitmap& picture = kept.front().Picture;
  Canvas()->StretchDraw({0, 0, picture.Width(), picture.Height()}, picture);
}

void TVoThumbnail::Changed() {
  ++look_;
  Invalidate();
}

void TVoThumbnail::Draw() { Changed(); }

void TVoThumbnail::Redraw() {
  // The drop markers go; the selection frame stays.
  DrawState &= 4;
  Changed();
}

void TVoThumbnail::Highlight() {
  if (DrawState & 4) return;
  DrawState |= 4;
  Changed();
}

void TVoThumbnail::Unhighlight() {
  if (Selected) return;
  DrawState &= ~4;
  Changed();
}

void TVoThumbnail::ShowInsertBefore() {
  if (DrawState & 1) return;
  DrawState = (DrawState | 1) & ~2;
  Changed();
}

void TVoThumbnail::ShowInsertAfter() {
  if (DrawState & 2) return;
  DrawState = (DrawState | 2) & ~1;
  Changed();
}

void TVoThumbnail::ShowTrueFrame() {
  if (Selected || PointerControl() == this) Highlight();
  else Unhighlight();
}

void TVoThumbnail::SetDropTarget(TVoThumbnail* Target) {
  if (DropTarget == Target) return;
  if (DropTarget) DropTarget->dragSource_ = nullptr;
  DropTarget = Target;
  if (Target) {
    // A target held by another drag is taken over.
    if (Target->dragSource_ && Target->dragSource_ != this) Target->dragSource_->DropTarget = nullptr;
    Target->dragSource_ = this;
  }
}

void TVoThumbnail::ShowContextMenu() {
  if (!OnContextMenu || !Parent()) return;
  // The press point is in the strip's coordinates once a right drag that
  // never moved has handed it back through the strip, else in this
  // thumbnail's own.
  const TPoint p{LastPress.X, LastPress.Y};
  OnContextMenu(this, pressInStrip_ ? Parent()->ClientToScreen(p) : ClientToScreen(p));
}

bool TVoThumbnail::Raise(uint8_t Action, TShiftState Shift) {
  bool doDefault = true;
  if (OnMouseAction) OnMouseAction(Action, ShiftByte(Shift), this, doDefault);
  return doDefault;
}

void TVoThumbnail::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbMiddle) return;
  const bool dbl = Shift & ssDouble;
  LastPress.Msg = Button == mbLeft ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_RBUTTONDOWN;
  LastPress.Keys = Shift;
  LastPress.X = X;
  LastPress.Y = Y;
  pressInStrip_ = false;
  const uint8_t action = Button == mbLeft ? (dbl ? 4 : 2) : 5;
  if (Raise(action, Shift & ~ssDouble)) TImage::MouseDown(Button, Shift, X, Y);
}

void TVoThumbnail::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbMiddle) return;
  if (Raise(Button == mbLeft ? 3 : 6, Shift)) TImage::MouseUp(Button, Shift, X, Y);
}

void TVoThumbnail::MouseEnter() {
  if (Raise(0, 0)) TImage::MouseEnter();
}

void TVoThumbnail::MouseLeave() {
  if (Raise(1, 0)) TImage::MouseLeave();
}

bool TVoThumbnail::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (TVoCollection* s = Strip()) return s->DoMouseWheel(Shift, WheelDelta, MousePos);
  return false;
}

void TVoThumbnail::DoEndDrag(TObject* Target, int32_t, int32_t) {
  if (DraggedOver) {
    DraggedOver = false;
    if (OnDragAction) {
      TVoDragRecord r;
      r.Sender = this;
      r.Other = Target;
      r.Kind = 2;
      // The handler may free this thumbnail (a move deletes the source
      // pages): the event is the last thing done here.
      TVoDragActionEvent ev = OnDragAction;
      ev(r);
    }
    return;
  }
  if (LastPress.Msg == WM_RBUTTONDOWN && Parent()) {
    // A right press that never moved still ends as a right release on the
    // thumbnail (selection and context menu).
    LastPress.X += Left();
    LastPress.Y += Top();
    pressInStrip_ = true;
    TVoCollection* s = Strip();
    if (s && s->HandleAllocated())
      PostMessage(s->Handle(), WM_RBUTTONUP, LastPress.Keys,
                  static_cast<intptr_t>((static_cast<uint32_t>(LastPress.Y & 0xFFFF) << 16) |
                                        (static_cast<uint32_t>(LastPress.X) & 0xFFFF)));
  }
}

void TVoThumbnail::Rotate(int32_t Angle) {
  // A shared stream is copied (its other holders keep it as it is, packed
  // or not).
  auto own = [](auto*& Stream, auto* Copy) {
    std::string bytes;
    Stream->CopyBytes(bytes);
    Copy->SetBytes(std::move(bytes));
    TVoMemoryStream::Release(Stream);
    Stream = Copy;
  };
  if (BitmapStream && BitmapStream->RefCount > 1) own(BitmapStream, new TBMPMemoryStream);
  if (PDFStream && PDFStream->RefCount > 1) own(PDFStream, new TPDFMemoryStream);
  try {
    if (PDFStream && BitmapStream && EngineFacade)
      RotatePDFPageToStream(*EngineFacade, *PDFStream, *BitmapStream, Angle);
  } catch (...) {
  }
  if (PDFStream) PDFStream->SetPosition(0);
  if (BitmapStream) BitmapStream->SetPosition(0);
  Redraw();
}

}  // namespace app
