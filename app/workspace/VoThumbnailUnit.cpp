#include "VoThumbnailUnit.h"

#include "VoCollectionUnit.h"
#include "VoLinerUnit.h"
#include "VoUtilsServices.h"
#include "platform/PlatText.h"
#include <cstdio>
#include <stdexcept>

namespace app {

using namespace plat;

namespace {
// Every thumbnail decodes its picture into this one bitmap when it paints.
TBitmap& DecodeBitmap() {
  static TBitmap bmp(kThumbnailSize, kThumbnailSize, pf24bit);
  return bmp;
}
constexpr TColor kRed = 0x0000FF;  // BGR order of the class library: red
}  // namespace

uint8_t ShiftByte(TShiftState Shift) { return static_cast<uint8_t>(Shift & 0x3F); }

namespace {
// Refuses a new page picture once the process holds more graphic objects
// than its limit; the caller's bitmap stream is released as the thumbnail
// would have taken it.
void CheckGraphicLimit(TBMPMemoryStream* Bitmap) {
  if (ProcessHandle && GetGuiResources(GR_GDIOBJECTS) > GDIObjectLimit) {
    TVoMemoryStream::Release(Bitmap);
    throw std::runtime_error("Process graphic limit reached.");
  }
}
}  // namespace

TVoThumbnail::TVoThumbnail(TVoCollection* Owner, const std::string& PDFFileName, TBMPMemoryStream* Bitmap,
                           TBitmap* ALeftMarker, TBitmap* ARightMarker, int32_t APageNumber)
    : TImage((CheckGraphicLimit(Bitmap), Owner)) {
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
  SetParent(Owner);
  SetBounds(Left(), Top(), kThumbSide, kThumbSide);
  Picture.SetPixelFormat(pf24bit);
  Picture.SetSize(kThumbSide, kThumbSide);
  Transparent = false;
  SetCursor(crHandPoint);
  SetPageNumber(APageNumber);
  Draw();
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
  return t;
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
  TCanvas c(Picture);
  const TSize sz = c.TextExtent(NumberText);
  NumberX = 156 - sz.cx;
  NumberY = 156 - sz.cy;
}

void TVoThumbnail::Draw() {
  if (!BitmapStream || BitmapStream->Size() == 0) return;
  TBitmap& bmp = DecodeBitmap();
  BitmapStream->SetPosition(0);
  try {
    bmp.LoadFromStream(*BitmapStream);
  } catch (...) {
  }
  BitmapStream->SetPosition(0);
  {
    TCanvas c(Picture);
    c.Brush.Style = bsSolid;
    c.Brush.Color = dynamic_cast<TScrollBox*>(Parent()) ? Parent()->Color() : clWhite;
    c.FillRect({-1, -1, 166, 166});
    c.StretchDraw({2, 2, 2 + bmp.Width(), 2 + bmp.Height()}, bmp);
    c.Brush.Color = clWhite;
    if (!NumberText.empty()) c.TextOut(NumberX, NumberY, NumberText);
  }
}

void TVoThumbnail::Frame(TColor Color) {
  TCanvas c(Picture);
  c.Brush.Style = bsClear;
  c.Pen.Color = Color;
  c.Rectangle(0, 0, 164, 164);
  c.Rectangle(1, 1, 163, 163);
}

void TVoThumbnail::Redraw() {
  const uint8_t old = DrawState;
  DrawState = 0;
  Draw();
  if (old & 4) Highlight();
  else Invalidate();
}

void TVoThumbnail::Highlight() {
  if (DrawState & 4) return;
  DrawState |= 4;
  Frame(kRed);
  Invalidate();
}

void TVoThumbnail::Unhighlight() {
  if (Selected) return;
  DrawState &= ~4;
  Frame(dynamic_cast<TScrollBox*>(Parent()) ? Parent()->Color() : clWhite);
  Invalidate();
}

void TVoThumbnail::DrawMarker(TBitmap* Marker, int32_t X) {
  const bool framed = DrawState & 4;
  Draw();
  if (Marker && Marker->PixelFormat() == pf32bit) {
    // The marker's straight alpha blended over the page picture.
    for (int32_t y = 0; y < Marker->Height() && y + 10 < Picture.Height(); ++y) {
      const uint8_t* s = Marker->ScanLine(y);
      uint8_t* d = Picture.ScanLine(y + 10);
      for (int32_t x = 0; x < Marker->Width() && x + X < Picture.Width(); ++x) {
        const int a = s[4 * x + 3];
        for (int c = 0; c < 3; ++c)
          d[3 * (x + X) + c] = static_cast<uint8_t>((s[4 * x + c] * a + d[3 * (x + X) + c] * (255 - a)) / 255);
      }
    }
  }
  if (framed) {
    DrawState &= ~4;
    Highlight();
  } else {
    Invalidate();
  }
}

void TVoThumbnail::ShowInsertBefore() {
  if (DrawState & 1) return;
  DrawState = (DrawState | 1) & ~2;
  DrawMarker(LeftMarker, LeftMarkerX);
}

void TVoThumbnail::ShowInsertAfter() {
  if (DrawState & 2) return;
  DrawState = (DrawState | 2) & ~1;
  DrawMarker(RightMarker, RightMarkerX);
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
  OnContextMenu(this, Parent()->ClientToScreen({LastPress.X, LastPress.Y}));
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
    TVoCollection* s = Strip();
    if (s && s->HandleAllocated())
      PostMessage(s->Handle(), WM_RBUTTONUP, LastPress.Keys,
                  static_cast<intptr_t>((static_cast<uint32_t>(LastPress.Y & 0xFFFF) << 16) |
                                        (static_cast<uint32_t>(LastPress.X) & 0xFFFF)));
  }
}

void TVoThumbnail::Rotate(int32_t Angle) {
  if (BitmapStream && BitmapStream->RefCount > 1) {
    auto* copy = new TBMPMemoryStream;
    copy->SetBytes(BitmapStream->Bytes());
    copy->SetPosition(0);
    TVoMemoryStream::Release(BitmapStream);
    BitmapStream = copy;
  }
  if (PDFStream && PDFStream->RefCount > 1) {
    auto* copy = new TPDFMemoryStream;
    copy->SetBytes(PDFStream->Bytes());
    copy->SetPosition(0);
    TVoMemoryStream::Release(PDFStream);
    PDFStream = copy;
  }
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
