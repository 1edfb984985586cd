// XObjects (forms and images), inline images, marked content with optional
// content, and annotation appearances.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/CorvaneAnnots.h"
#include "engine/core/CorvaneContentKey.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/render/CorvaneColorSpaces.h"
#include "engine/render/CorvaneInlineImage.h"
#include "engine/render/CorvaneInterpreter.h"
#include "engine/render/CorvanePatterns.h"
#include "engine/render/RenderLimits.h"

namespace engine {

using render::AsArray;
using render::AsDictionary;
using render::AsName;
using render::AsNumeric;
using render::AsRef;
using render::AsStream;

namespace {

std::atomic<uint64_t> imagesDecoded{0};

// The key under which renders of other documents find a picture decoded
// for pixels: the image's content (its dictionary followed through its
// references, its stored bytes) and what the decoder is told besides that
// changes its pixels. Empty when the image gives no key.
std::string SharedPictureKey(TPDFStream* Stream, const TPDFImageDecoder& D, TContentKey::TResolve Resolve) {
  try {
    TContentKey key(std::move(Resolve));
    key.AddText("image");
    key.AddNumber(D.ShownPixelsW);
    key.AddNumber(D.ShownPixelsH);
    key.AddNumber(D.KeepBitmap ? 1 : 0);
    key.AddNumber(D.ExtractionMode ? 1 : 0);
    key.AddNumber(D.ColorManager() && D.ColorManager()->PolynomialCMYK ? 1 : 0);
    key.Add(Stream);
    return key.Finish();
  } catch (const std::exception&) {
    return std::string();
  }
}

// What a shared decoder holds: its pixels, and the picture it draws at the
// size shown, made at its first drawing.
size_t SharedPictureBytes(const TPDFImageDecoder& D, double ShownW, double ShownH) {
  auto side = [](double Shown, int32_t Own) {
    const double own = std::max(Own, 1);
    return Shown > 0 && Shown < own ? std::ceil(Shown) : own;
  };
  const double drawn = std::min(4 * side(ShownW, D.Width) * side(ShownH, D.Height), double(kMaxDrawnImageBytes));
  return static_cast<size_t>(std::max<int64_t>(D.GetImageDataSize(), 0)) + static_cast<size_t>(drawn);
}

}  // namespace

uint64_t ImageXObjectsDecoded() { return imagesDecoded.load(std::memory_order_relaxed); }

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a name operand ("/A#20B" gives "A B"): ISO 32000-1, 7.3.5,
// a "#" followed by two hexadecimal digits stands for that byte. Empty
// when the operand is no name.
std::string NameValue(std::string_view Operand) {
  if (Operand.empty() || Operand[0] != '/') return {};
  std::string out;
  out.reserve(Operand.size());
  for (size_t i = 1; i < Operand.size(); ++i) {
    if (Operand[i] == '#' && i + 2 < Operand.size() + 0 && HexValue(Operand[i + 1]) >= 0 &&
        HexValue(Operand[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(Operand[i + 1]) * 16 + HexValue(Operand[i + 2])));
      i += 2;
    } else {
      out.push_back(Operand[i]);
    }
  }
  return out;
}

// True when the state at Do composites a group with something other than
// plain Normal at full opacity: the group must then be painted on its own.
bool CompositedAtDo(const TPDFGraphicsState& GS) { return GS.FillAlpha < 1 || GS.BlendMode != 0 || GS.SoftMask; }

// Inside a group painted on its own, opacity, blend mode and soft mask
// start afresh.
void StartAfresh(TPDFGraphicsState& S) {
  S.FillAlpha = 1;
  S.StrokeAlpha = 1;
  S.BlendMode = 0;
  S.SoftMask.reset();
}

// Gives the canvas back its earlier target and frees a group surface
// however the group's interpretation ends; an empty group is left alone.
struct TGroupSurfaceScope {
  TPDFPicasso& C;
  TCairoGroup Group;
  ~TGroupSurfaceScope() {
    if (!Group.NewSurface) return;
    C.SetCairoTarget(Group.OldSurface, Group.OldContext);
    C.DestroyGroupSurface(Group.NewSurface, Group.NewContext);
  }
};

// The side a picture of Own pixels is handed to the PostScript output at
// when it is shown Shown pixels long: the size shown, rounded up, where
// that is smaller (Own where the size shown is unknown).
int32_t EPSSide(double Shown, int32_t Own) {
  if (!(Shown > 0) || !(Shown < Own)) return Own;
  return static_cast<int32_t>(std::clamp(std::ceil(Shown), 1.0, static_cast<double>(Own)));
}

// Source at W x H: itself when it has that size, else averaged down into
// Out (a two-level grey picture, such as a stencil's coverage, from its
// bits).
const plat::TBitmap& EPSPicture(const plat::TBitmap& Source, int32_t W, int32_t H, plat::TBitmap& Out) {
  if (Source.Width() == W && Source.Height() == H) return Source;
  const auto& pal = Source.Palette();
  auto grey = [](const plat::TRGBQuad& Q) { return Q.rgbRed == Q.rgbGreen && Q.rgbGreen == Q.rgbBlue; };
  if (Source.PixelFormat() == plat::pf1bit && pal.size() == 2 && grey(pal[0]) && grey(pal[1])) {
    BilevelCoverage(Source, W, H, Out);
  } else {
    Out.SetPixelFormat(plat::pf24bit);
    Out.SetSize(W, H);
    plat::StretchDraw(Out, plat::Rect(0, 0, W, H), Source, plat::smHalftone);
  }
  return Out;
}

// A digest of what a decoded picture shows (its pixels, palette and mask),
// 64-bit FNV-1a in hexadecimal: the PostScript output's key of an inline
// image, whose place in its content stream names it in no other stream (a
// form, a glyph procedure or another page's content may hold a different
// picture at the same offset, or the same one).
std::string PictureDigest(const TPDFImageDecoder& Decoder) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](const uint8_t* P, size_t N) {
    for (size_t i = 0; i < N; ++i) h = (h ^ P[i]) * 1099511628211ull;
  };
  auto mixBitmap = [&](const plat::TBitmap* B) {
    const int32_t head[3] = {B ? B->Width() : 0, B ? B->Height() : 0, B ? B->BitsPerPixel() : 0};
    mix(reinterpret_cast<const uint8_t*>(head), sizeof head);
    if (!B || B->Width() <= 0) return;
    for (const plat::TRGBQuad& q : B->Palette()) {
      const uint8_t c[3] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
      mix(c, 3);
    }
    const size_t row = (static_cast<size_t>(B->Width()) * static_cast<size_t>(B->BitsPerPixel()) + 7) / 8;
    for (int32_t y = 0; y < B->Height(); ++y) mix(B->ScanLine(y), row);
  };
  mixBitmap(Decoder.Bitmap.get());
  mixBitmap(Decoder.MaskBitmap.get());
  const uint8_t kind = static_cast<uint8_t>(Decoder.ImageKind());
  mix(&kind, 1);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(h));
  return hex;
}

}  // namespace

bool interp::ReadNumbers(TPDFRenderer& R, TPDFObject* Obj, double* Out, int32_t Count, bool Exact) {
  TPDFArray* a = AsArray(R.Resolve(Obj));
  if (!a || a->Count() < Count || (Exact && a->Count() != Count)) return false;
  for (int32_t i = 0; i < Count; ++i) {
    TPDFNumeric* n = AsNumeric(R.Resolve(a->ItemAt(i)));
    if (!n || !std::isfinite(n->Value())) return false;
    Out[i] = n->Value();
  }
  return true;
}

// ---- XObjects ----

TPDFObject* TContentInterpreter::XObjectResource(const std::string& Name, TPDFIndRef*& Ref) {
  Ref = nullptr;
  if (!Resources || Name.empty() || Name[0] != '/') return nullptr;
  TPDFDictionary* xobjects = AsDictionary(R.Resolve(Resources->GetValue("XObject", false)));
  if (!xobjects) return nullptr;
  TPDFObject* entry = xobjects->GetValue(NameValue(Name), false);
  Ref = AsRef(entry);
  return R.Resolve(entry);
}

// True when Name's XObject is a long picture not read yet: text collection
// and the canvas script, which paint no pictures, pass over it on its
// dictionary alone, its samples left in the file.
bool TContentInterpreter::UnreadPicture(const std::string& Name) {
  if (!Resources || Name.empty() || Name[0] != '/') return false;
  TPDFDictionary* xobjects = AsDictionary(R.Resolve(Resources->GetValue("XObject", false)));
  TPDFIndRef* ref = xobjects ? AsRef(xobjects->GetValue(NameValue(Name), false)) : nullptr;
  if (!ref || !ref->Owner || !ref->Owner->OnUnreadStreamDictionary) return false;
  TPDFDictionary* dict = ref->Owner->OnUnreadStreamDictionary(ref->ObjectNumber);
  TPDFName* subtype = dict ? AsName(R.Resolve(dict->GetValue("Subtype", false))) : nullptr;
  return subtype && subtype->Value() == "Image";
}

void TContentInterpreter::XObjectOp() {
  const std::string name = PopString();
  if (!Visible) return;
  if ((R.OutputKind == okTextCollection || R.OutputKind == okHTML) && UnreadPicture(name)) return;
  TPDFIndRef* ref = nullptr;
  TPDFStream* stream = AsStream(XObjectResource(name, ref));
  if (!stream || !stream->Dictionary()) return;
  TPDFDictionary* dict = stream->Dictionary();
  if (!R.IsOptionalContentVisible(dict->GetValue("OC", false))) return;
  TPDFName* subtype = AsName(R.Resolve(dict->GetValue("Subtype", false)));
  if (!subtype) return;
  if (subtype->Value() == "Form") {
    double m[6], box[4];
    const bool hasMatrix = interp::ReadNumbers(R, dict->GetValue("Matrix", false), m, 6, true);
    const bool hasBox = interp::ReadNumbers(R, dict->GetValue("BBox", false), box, 4, false);
    const TPDFMatrix matrix = render::MakeMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    RunForm(stream, ref, hasMatrix ? &matrix : nullptr, hasBox ? box : nullptr);
  } else if (subtype->Value() == "Image") {
    if (R.OutputKind == okTextCollection) return;
    DrawImageXObject(stream, ref);
  }
}

void TContentInterpreter::ClipToBox(double X1, double Y1, double X2, double Y2) {
  if (EPS()) {
    if (TPDFEPSTarget* out = EPSOut()) {
      out->NewPath();
      out->MoveTo(X1, Y1);
      out->LineTo(X1, Y2);
      out->LineTo(X2, Y2);
      out->LineTo(X2, Y1);
      out->ClosePath();
      out->Clip(0);
      out->EndPath();
    }
    PathOpen = false;
    return;
  }
  // A path left open before the form is dropped, so it cannot widen the box.
  if (PathOpen) C.EndPath();
  C.BeginPath();
  const TPDFPoint p1 = T(X1, Y1), p2 = T(X1, Y2), p3 = T(X2, Y2), p4 = T(X2, Y1);
  C.MoveTo(p1.x, p1.y);
  C.LineTo(p2.x, p2.y);
  C.LineTo(p3.x, p3.y);
  C.LineTo(p4.x, p4.y);
  C.ClosePath();
  C.BeginClip(2);
  C.EndPath();
  PathOpen = false;
}

void TContentInterpreter::RunForm(TPDFStream* Stream, TPDFIndRef* Ref, const TPDFMatrix* Matrix,
                                  const double* Box) {
  if (R.InProgress(Stream)) return;
  if (R.Root().FormRuns_ >= kMaxFormRuns) {
    R.LogFailure("Too many forms on the page", ContentPosition() + 1);
    return;
  }
  ++R.Root().FormRuns_;

  const TPDFMatrix savedCTM = R.CTM;
  TPDFDictionary* const savedFallback = R.FallbackResources;
  Save();
  if (Matrix) {
    if (EPS()) {
      if (EPSOut()) EPSOut()->SetMatrix(Matrix->a, Matrix->b, Matrix->c, Matrix->d, Matrix->e, Matrix->f);
      GS.EPSCTM = MultiplyMatrix(*Matrix, GS.EPSCTM);
    } else {
      R.CTM = MultiplyMatrix(*Matrix, R.CTM);
    }
  }
  R.FallbackResources = Resources;
  R.InitialState = GS;
  R.UseInitialState = true;
  if (Box) ClipToBox(Box[0], Box[1], Box[2], Box[3]);

  // The chain entry and the borrowed settings are undone however the
  // form's interpretation ends.
  struct TUndo {
    TContentInterpreter& In;
    TPDFMatrix CTM;
    TPDFDictionary* Fallback;
    ~TUndo() {
      In.R.ActiveForms_.pop_back();
      In.R.UseInitialState = false;
      In.R.FallbackResources = Fallback;
      In.Restore();
      In.R.CTM = CTM;
    }
  } undo{*this, savedCTM, savedFallback};
  R.ActiveForms_.push_back(Stream);

  // A transparency group is painted on its own and the result composited
  // with the opacity, blend mode and soft mask in force at Do (ISO 32000-1,
  // 11.4.7 and 11.6.6): inside, opacity, blend mode and soft mask start
  // afresh, so the modes the group sets apply among its own objects only.
  // With Normal, full opacity and no mask that gives what painting the
  // objects straight onto the page gives, unless the group is isolated.
  // Knockout needs per-element compositing the canvas lacks: a knockout
  // group is painted as a plain group.
  TPDFDictionary* group = AsDictionary(R.Resolve(Stream->Dictionary()->GetValue("Group", false)));
  TPDFName* s = group ? AsName(R.Resolve(group->GetValue("S", false))) : nullptr;
  const bool transparency = s && s->Value() == "Transparency";
  const double opacity = GS.FillAlpha;
  TPDFBoolean* isolated = group ? dynamic_cast<TPDFBoolean*>(R.Resolve(group->GetValue("I", false))) : nullptr;
  const bool composited = CompositedAtDo(GS);
  const bool alone = composited || (isolated && isolated->Value());
  if (transparency && alone && (C.Mode == pmGDIPlus || C.Mode == pmGDI) && !EPS()) {
    StartAfresh(R.InitialState);
    // Without blend modes inside, a non-isolated group paints what an
    // isolated one does; with them, its parts blend with the page below.
    const bool onBackdrop = !(isolated && isolated->Value()) && composited &&
                            R.UsesBlendModes(Stream->Dictionary()->GetValue("Resources", false));
    if (RunGroupLayer(Stream, Ref, Box, opacity, onBackdrop)) return;
    R.InitialState = GS;
    R.UseInitialState = true;
  }
  if (transparency && C.Mode == pmCairo && (R.OutputKind == okCairoDC || R.OutputKind == okCairoBitmap)) {
    auto flag = [&](const char* Key) {
      auto* b = dynamic_cast<TPDFBoolean*>(R.Resolve(group->GetValue(Key, false)));
      return b && b->Value();
    };
    // A knockout group keeps its own road (on a surface of its own when
    // composited at Do); any other group composited at Do is painted alone,
    // a non-isolated one with blend modes inside starting from the page below.
    const bool knockout = flag("K");
    const bool onBackdrop = !flag("I") && composited && !knockout &&
                            R.UsesBlendModes(Stream->Dictionary()->GetValue("Resources", false));
    if (RunCairoGroup(Stream, Ref, Box, flag("I") || (composited && !knockout), knockout, onBackdrop)) return;
  }
  R.InterpretContent(C, Stream, Ref, {});
}

bool TContentInterpreter::RunCairoGroup(TPDFStream* Stream, TPDFIndRef* Ref, const double* Box, bool Isolated,
                                        bool Knockout, bool OnBackdrop) {
  if (!Isolated && !Knockout) return false;
  // The group's surfaces cover its box on the page (the whole page without
  // one), within the clip: what lies outside it is never composited.
  double x1 = 0, y1 = 0, x2 = R.PixelWidth, y2 = R.PixelHeight;
  if (Box) {
    const TPDFPoint p[4] = {T(Box[0], Box[1]), T(Box[2], Box[1]), T(Box[2], Box[3]), T(Box[0], Box[3])};
    x1 = x2 = p[0].x, y1 = y2 = p[0].y;
    for (const TPDFPoint& q : p) {
      x1 = std::min(x1, q.x), x2 = std::max(x2, q.x);
      y1 = std::min(y1, q.y), y2 = std::max(y2, q.y);
    }
  }
  double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
  if (!C.ClipIsPending() && C.ClipBounds(cx1, cy1, cx2, cy2) && std::isfinite(cx1) && std::isfinite(cy1) &&
      std::isfinite(cx2) && std::isfinite(cy2)) {
    x1 = std::max(x1, std::floor(cx1)), y1 = std::max(y1, std::floor(cy1));
    x2 = std::min(x2, std::ceil(cx2)), y2 = std::min(y2, std::ceil(cy2));
    if (!(x2 > x1) || !(y2 > y1)) x2 = x1, y2 = y1;  // nothing of it shows: the smallest surface
  }
  if (Knockout) {
    // Composited at Do, the knockout group is painted on a clear surface of
    // its own (its objects knock out to clear) with opacity, blend mode and
    // soft mask starting afresh, and that surface is then composited in the
    // state in force at Do. Otherwise it is painted straight onto the page.
    const bool composited = CompositedAtDo(GS);
    const uint8_t blend = GS.BlendMode;
    const double opacity = GS.FillAlpha;
    TCairoGroup layer;
    if (composited) {
      StartAfresh(R.InitialState);
      layer = C.PushGroupSurface(false, x1, y1, x2, y2);
    }
    const TGroupSurfaceScope endLayer{C, layer};
    {
      const TCairoGroup colour = C.PushGroupSurface(false, x1, y1, x2, y2);
      C.SetCairoTarget(colour.OldSurface, colour.OldContext);
      const TCairoGroup alpha = C.PushGroupSurface(true, x1, y1, x2, y2);
      C.SetCairoTarget(alpha.OldSurface, alpha.OldContext);
      C.BeginKnockout(alpha.NewSurface, colour.NewSurface, Isolated && !composited, colour.NewContext,
                      alpha.NewContext);
      R.InitialState.Knockout = false;
      struct TEnd {
        TPDFPicasso& C;
        TCairoGroup Colour, Alpha;
        ~TEnd() {
          C.EndKnockout(Colour.OldSurface, Colour.OldContext);
          C.DestroyGroupSurface(Alpha.NewSurface, Alpha.NewContext);
          C.DestroyGroupSurface(Colour.NewSurface, Colour.NewContext);
        }
      } end{C, colour, alpha};
      R.InterpretContent(C, Stream, Ref, {});
    }
    if (composited) {
      C.SetCairoTarget(layer.OldSurface, layer.OldContext);
      C.CompositeGroupSurface(layer.NewSurface, blend, opacity, GS.SoftMask);
    }
    return true;
  }
  // Alone: the group is painted on a surface of its own, its opacity, blend
  // mode and soft mask starting afresh, and the result is composited onto
  // what lies below in the blend mode, opacity and soft mask in force at Do.
  // A non-isolated group starts from a copy of what lies below, so that its
  // parts blend with the page, and the copy is taken out again before the
  // composite; its coverage comes from a second pass on an alpha surface.
  const uint8_t blend = GS.BlendMode;
  const double opacity = GS.FillAlpha;
  StartAfresh(R.InitialState);
  R.InitialState.Knockout = false;
  const TPDFGraphicsState initial = R.InitialState;
  const TPDFMatrix ctm = R.CTM;
  const TCairoGroup colour = C.PushGroupSurface(false, x1, y1, x2, y2);
  const TGroupSurfaceScope end{C, colour};
  const std::vector<uint8_t> backdrop = OnBackdrop ? C.CopyBackdrop(colour) : std::vector<uint8_t>();
  R.InterpretContent(C, Stream, Ref, {});
  C.SetCairoTarget(colour.OldSurface, colour.OldContext);
  if (!backdrop.empty()) {
    const TCairoGroup shape = C.PushGroupSurface(true, x1, y1, x2, y2);
    const TGroupSurfaceScope endShape{C, shape};
    R.CTM = ctm;
    R.InitialState = initial;
    R.UseInitialState = true;
    R.InterpretContent(C, Stream, Ref, {});
    C.SetCairoTarget(shape.OldSurface, shape.OldContext);
    C.RemoveBackdrop(colour.NewSurface, backdrop, shape.NewSurface);
  }
  C.CompositeGroupSurface(colour.NewSurface, blend, opacity, GS.SoftMask);
  return true;
}

bool TContentInterpreter::RunGroupLayer(TPDFStream* Stream, TPDFIndRef* Ref, const double* Box, double Opacity,
                                        bool OnBackdrop) {
  if (R.GroupLayers_ >= kMaxGroupLayers || R.PixelWidth <= 0 || R.PixelHeight <= 0) return false;
  // The layer covers the box's device bounds within the page.
  double x1 = 0, y1 = 0, x2 = R.PixelWidth, y2 = R.PixelHeight;
  if (Box) {
    const TPDFPoint p[4] = {T(Box[0], Box[1]), T(Box[2], Box[1]), T(Box[2], Box[3]), T(Box[0], Box[3])};
    double bx1 = p[0].x, bx2 = p[0].x, by1 = p[0].y, by2 = p[0].y;
    for (const TPDFPoint& q : p) {
      bx1 = std::min(bx1, q.x), bx2 = std::max(bx2, q.x);
      by1 = std::min(by1, q.y), by2 = std::max(by2, q.y);
    }
    x1 = std::max(x1, std::floor(bx1)), y1 = std::max(y1, std::floor(by1));
    x2 = std::min(x2, std::ceil(bx2)), y2 = std::min(y2, std::ceil(by2));
  }
  // And within the clip, where the layer is composited clipped (the vector
  // canvas): a group of a huge box drawn under a small clip takes a layer
  // of the clip's size, not the page's.
  double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
  if (C.Mode == pmGDIPlus && !C.ClipIsPending() && C.ClipBounds(cx1, cy1, cx2, cy2) && std::isfinite(cx1) &&
      std::isfinite(cy1) && std::isfinite(cx2) && std::isfinite(cy2)) {
    x1 = std::max(x1, std::floor(cx1)), y1 = std::max(y1, std::floor(cy1));
    x2 = std::min(x2, std::ceil(cx2)), y2 = std::min(y2, std::ceil(cy2));
  }
  if (!(x2 > x1) || !(y2 > y1)) return true;  // nothing of it lies on the page
  const int32_t w = static_cast<int32_t>(x2 - x1), h = static_cast<int32_t>(y2 - y1);

  auto newLayer = [&](plat::TBitmap& Layer) {
    Layer.SetPixelFormat(plat::pf32bit);
    Layer.AlphaFormat = plat::afPremultiplied;
    Layer.SetSize(w, h);
    if (Layer.Width() != w || Layer.Height() != h || !Layer.Bits()) return false;
    std::fill(Layer.Bits(), Layer.Bits() + int64_t{Layer.Stride()} * h, uint8_t{0});
    return true;
  };
  // Interprets the group onto Layer (premultiplied, device pixels from x1, y1).
  auto paint = [&](plat::TBitmap& Layer) {
    plat::TCanvas target(Layer);
    target.Lock();
    struct TLayerScope {
      TPDFRenderer& R;
      plat::TCanvas& Target;
      TPDFMatrix CTM;
      TPDFGraphicsState Initial;
      ~TLayerScope() {
        --R.GroupLayers_;
        R.CTM = CTM;
        R.InitialState = Initial;
        Target.Unlock();
      }
    } scope{R, target, R.CTM, R.InitialState};
    ++R.GroupLayers_;
    TPDFPicasso canvas;
    if (C.Mode == pmGDIPlus)
      canvas.StartGDIPlus(&target, R.GDIPlusSettings);
    else
      canvas.SetGDICanvas(&target);
    R.CTM = MultiplyMatrix(R.CTM, render::MakeMatrix(1, 0, 0, 1, -x1, -y1));
    R.UseInitialState = true;
    R.InterpretContent(canvas, Stream, Ref, {});
  };

  plat::TBitmap layer;
  if (!newLayer(layer)) return false;
  // A non-isolated group starts from a copy of what lies below it, so that
  // its parts blend with the page; the backdrop is kept to take it out again.
  plat::TBitmap backdrop;
  if (OnBackdrop && C.Canvas) {
    C.Canvas->Flush();
    plat::TBitmap& page = C.Canvas->Bitmap();
    const bool wide = page.PixelFormat() == plat::pf32bit;
    const bool opaque = page.PixelFormat() == plat::pf24bit || (wide && page.AlphaFormat == plat::afIgnored);
    if (opaque || (wide && page.AlphaFormat == plat::afPremultiplied)) {
      const int32_t bpp = wide ? 4 : 3;
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* from = page.ScanLine(static_cast<int32_t>(y1) + y) + int64_t{bpp} * static_cast<int32_t>(x1);
        uint8_t* to = layer.ScanLine(y);
        for (int32_t x = 0; x < w; ++x, from += bpp, to += 4) {
          to[0] = from[0], to[1] = from[1], to[2] = from[2];
          to[3] = opaque ? 255 : from[3];
        }
      }
      backdrop.Assign(layer);
    }
  }
  // The group's own coverage: the same objects painted alone (alpha does
  // not depend on the colours or blend modes they are painted in).
  plat::TBitmap shape;
  if (!backdrop.GetEmpty()) {
    if (!newLayer(shape)) return false;
    paint(shape);
  }
  paint(layer);
  const double o = std::clamp(Opacity, 0.0, 1.0);
  if (!backdrop.GetEmpty()) {
    // The backdrop taken out again, then the opacity applied.
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* l = layer.ScanLine(y);
      const uint8_t* b = backdrop.ScanLine(y);
      const uint8_t* g = shape.ScanLine(y);
      for (int32_t x = 0; x < w; ++x, l += 4, b += 4, g += 4) {
        const double ag = g[3] / 255.0, a0 = b[3] / 255.0, an = l[3] / 255.0;
        for (int k = 0; k < 3; ++k) {
          const double v = GroupWithoutBackdrop(l[k] / 255.0, an, b[k] / 255.0, a0, ag);
          l[k] = static_cast<uint8_t>(std::lround(o * v * 255));
        }
        l[3] = static_cast<uint8_t>(std::lround(o * ag * 255));
      }
    }
  } else if (o < 1) {
    // Premultiplied pixels: the opacity scales every channel alike.
    const int32_t scale = static_cast<int32_t>(std::lround(o * 256));
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = layer.Bits() + int64_t{layer.Stride()} * y;
      for (int32_t i = 0; i < w * 4; ++i) row[i] = static_cast<uint8_t>((row[i] * scale) >> 8);
    }
  }
  // Only what the group painted is composited: pixels it left clear change
  // nothing below, in any blend mode and under any mask.
  int32_t px0 = w, py0 = h, px1 = -1, py1 = -1;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = layer.ScanLine(y);
    // Two pixels at a time: their alpha bytes, past the clear ones.
    int32_t x = 0;
    for (; x + 2 <= w; x += 2) {
      uint64_t pair;
      std::memcpy(&pair, row + 4 * x, 8);
      if (pair & 0xFF000000FF000000ull) break;
    }
    int32_t first = -1, last = -1;
    for (; x < w; ++x)
      if (row[4 * x + 3]) {
        first = x;
        break;
      }
    if (first < 0) continue;
    int32_t r = w;
    for (; r - 2 >= first; r -= 2) {
      uint64_t pair;
      std::memcpy(&pair, row + 4 * (r - 2), 8);
      if (pair & 0xFF000000FF000000ull) break;
    }
    for (--r; r >= first; --r)
      if (row[4 * r + 3]) {
        last = r;
        break;
      }
    px0 = std::min(px0, first), px1 = std::max(px1, last);
    py0 = std::min(py0, y), py1 = y;
  }
  if (px1 < 0) return true;
  // The group as a whole is composited in the blend mode and under the soft
  // mask in force at Do.
  C.SetBlendMode(GS.BlendMode);
  C.SetSoftMask(GS.SoftMask);
  const int32_t pw = px1 - px0 + 1, ph = py1 - py0 + 1;
  if (pw == w && ph == h) {
    C.DrawBitmap(layer, x1, y1, w, h);
    return true;
  }
  plat::TBitmap part;
  part.SetPixelFormat(plat::pf32bit);
  part.AlphaFormat = plat::afPremultiplied;
  part.SetSize(pw, ph);
  if (part.Width() != pw || part.Height() != ph || !part.Bits()) return false;
  for (int32_t y = 0; y < ph; ++y) std::copy_n(layer.ScanLine(py0 + y) + 4 * px0, 4 * pw, part.ScanLine(y));
  C.DrawBitmap(part, x1 + px0, y1 + py0, pw, ph);
  return true;
}

bool TContentInterpreter::PictureOutsideClip(const TPDFPoint (&Corners)[4]) {
  if (R.OutputKind != okBitmap && R.OutputKind != okCairoBitmap) return false;
  if (C.ClipIsPending()) return false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (C.Mode == pmGDI) {
    // The device-context canvas draws pictures unclipped: only the target
    // bounds them.
    if (!C.Canvas) return false;
    const plat::TBitmap& target = C.Canvas->Bitmap();
    x1 = target.Width(), y1 = target.Height();
  } else if (!C.ClipBounds(x0, y0, x1, y1)) {
    return false;
  }
  double bx0 = Corners[0].x, by0 = Corners[0].y, bx1 = bx0, by1 = by0;
  for (const TPDFPoint& p : Corners) {
    bx0 = std::min(bx0, p.x), by0 = std::min(by0, p.y);
    bx1 = std::max(bx1, p.x), by1 = std::max(by1, p.y);
  }
  if (!(std::isfinite(bx0) && std::isfinite(by0) && std::isfinite(bx1) && std::isfinite(by1))) return false;
  // Smoothed edges reach a pixel past the picture and the clip.
  if (!(x1 > x0) || !(y1 > y0) || bx1 < x0 - 1 || bx0 > x1 + 1 || by1 < y0 - 1 || by0 > y1 + 1) {
    ++R.PicturesOutsideClip;
    return true;
  }
  return false;
}

bool TContentInterpreter::EPSPictureOffPage() {
  // Nothing of such a picture shows, and a reader may refuse to place it
  // (Ghostscript stops on a masked picture billions of points away).
  const TPDFMatrix& m = GS.EPSCTM;
  const TPDFPoint corners[4] = {TransformPoint(m, {0, 0}), TransformPoint(m, {1, 0}), TransformPoint(m, {0, 1}),
                                TransformPoint(m, {1, 1})};
  double x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
  for (const TPDFPoint& p : corners) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const double det = m.a * m.d - m.b * m.c;
  if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) && std::fabs(det) > 0 &&
      x1 >= R.PageLeft && x0 <= R.PageRight && y1 >= R.PageBottom && y0 <= R.PageTop)
    return false;
  ++R.PicturesOutsideClip;
  return true;
}

void TContentInterpreter::ShownPixels(double& W, double& H) const {
  W = H = 0;
  const TPDFMatrix* m = &R.CTM;
  double scale = 1;
  switch (R.OutputKind) {
    case okBitmap:
    case okCairoBitmap:
    case okWMF:
    case okEMF:
    case okEMFPlus:
      break;
    case okEPS:
      // Paths stay in points; pictures go at the export's resolution, the
      // one its pattern fills are drawn at.
      m = &GS.EPSCTM;
      scale = (R.Resolution > 0 ? R.Resolution : 72) / 72;
      break;
    default:
      return;
  }
  // The lengths of the unit square's sides, (0, 0)-(1, 0) and (0, 0)-(0, 1).
  W = scale * std::hypot(m->a, m->b);
  H = scale * std::hypot(m->c, m->d);
}

void TContentInterpreter::DrawImageXObject(TPDFStream* Stream, TPDFIndRef* Ref) {
  // The canvas script paints no pictures: none is decoded.
  if (R.OutputKind == okHTML) return;
  // The corners of the unit square: (0, 1), (1, 1), (1, 0), (0, 0).
  const TPDFPoint corners[4] = {T(0, 1), T(1, 1), T(1, 0), T(0, 0)};
  if (PictureOutsideClip(corners) || (EPS() && EPSPictureOffPage())) return;
  TPDFImageDecoder* decoder = Ref ? R.ImageCache.Find(Ref->ObjectNumber, Ref->Generation) : nullptr;
  double shownW = 0, shownH = 0;
  ShownPixels(shownW, shownH);
  // A picture decoded reduced for a smaller placement is decoded again for
  // a larger one (and replaces the cached one).
  if (decoder && decoder->NeedsFinerDecode(shownW, shownH)) decoder = nullptr;
  // An image placed directly in the resources (no reference) is not kept
  // for the render: it is decoded for this placement (or found among the
  // pictures other documents' renders share).
  std::shared_ptr<TPDFImageDecoder> own;
  if (!decoder) {
    auto d = std::make_shared<TPDFImageDecoder>();
    d->SetColorManager(R.ColorManager.get());
    const double res = R.Resolution > 0 ? R.Resolution : 72;
    d->DisplayWidth = std::hypot(corners[2].x - corners[3].x, corners[2].y - corners[3].y) / res;
    d->DisplayHeight = std::hypot(corners[0].x - corners[3].x, corners[0].y - corners[3].y) / res;
    d->ShownPixelsW = shownW;
    d->ShownPixelsH = shownH;
    d->ExtractionMode = R.OutputKind == okImageList;
    d->GDIPlusSettings = R.GDIPlusSettings;
    d->StencilColor = GS.FillColor;
    d->OnLookupObject = [this](TPDFIndRef* ref) { return R.ResolveReference(ref); };
    d->OnBeforeStream = R.OnBeforeStreamDecode;
    d->OnAfterStream = R.OnAfterStreamDecode;
    d->MaskCache = &R.MaskCache();
    // Pictures drawn in pixels are shared with other documents' renders
    // (the same picture on every page of a long document split into
    // one-page documents), found by what decides their decoding.
    TDecodedPictureCache* shared =
        R.OutputKind == okBitmap || R.OutputKind == okCairoBitmap ? R.PictureCache() : nullptr;
    const std::string key =
        shared ? SharedPictureKey(Stream, *d, [this](TPDFIndRef* ref) { return R.ResolveReference(ref); })
               : std::string();
    if (const TDecodedPictureCache::TPicture* kept = key.empty() ? nullptr : shared->Find(key)) {
      own = kept->Decoder;
      ++R.PicturesShared;
      if (!kept->Log.empty()) LogImage(kept->Log, Ref);
    } else {
      if (Ref && R.OnBeforeStreamDecode) R.OnBeforeStreamDecode(Stream, Ref);
      ++R.PicturesDecoded;
      imagesDecoded.fetch_add(1, std::memory_order_relaxed);
      d->LoadFromObject(Stream, R.Structure);
      if (Ref && R.OnAfterStreamDecode) R.OnAfterStreamDecode(Stream, Ref);
      LogDecode(*d, Ref);
      own = std::move(d);
      if (!key.empty() && own->Decoded && !own->Refused) {
        // From now on the decoder draws from its pixels alone.
        const std::string log = own->DecodeLog;
        own->ReleaseSources();
        shared->Offer(key, own, log, SharedPictureBytes(*own, shownW, shownH));
      }
    }
    if (Ref) {
      const int64_t size = std::max<int64_t>(own->GetImageDataSize(), 0);
      decoder = R.ImageCache.Add(Ref->ObjectNumber, Ref->Generation, std::move(own), static_cast<uint64_t>(size));
    } else {
      decoder = own.get();
    }
  }

  if (R.OutputKind == okImageList) {
    if (!R.ImageList) return;
    TPDFImageListItem item;
    item.DataKind = decoder->DataKind;
    item.Data = decoder->GetImageData();
    item.Width = decoder->Width;
    item.Height = decoder->Height;
    for (int i = 0; i < 4; ++i) item.Corners[i] = corners[i];
    const std::string& cs = decoder->ColorSpace;
    item.ColorSpaceCode = cs == "DeviceGray" ? 1 : cs == "DeviceRGB" ? 2 : cs == "DeviceCMYK" ? 3 : -1;
    const int32_t w = decoder->Width;
    item.BytesPerRow = item.ColorSpaceCode == 1 ? w : item.ColorSpaceCode == 2 ? 3 * w
                                                   : item.ColorSpaceCode == 3 ? 4 * w : -1;
    R.ImageList->Add(std::move(item));
    return;
  }
  if (EPS()) {
    // The image key: its reference with blanks as dots ("12.0.R").
    if (Ref)
      EPSImage(*decoder, std::to_string(Ref->ObjectNumber) + "." + std::to_string(Ref->Generation) + ".R", shownW,
               shownH);
    return;
  }
  DrawDecoded(*decoder, Ref);
}

// A picture refused on its way (size, memory) is counted, so that the render
// reports failure, and logged; else the decoder's first complaint is logged.
void TContentInterpreter::LogDecode(const TPDFImageDecoder& Decoder, TPDFIndRef* Ref) {
  if (Decoder.Refused) {
    ++R.PicturesRefused;
    LogImage(Decoder.RefusalLog, Ref);
  } else if (!Decoder.DecodeLog.empty()) {
    LogImage(Decoder.DecodeLog, Ref);
  }
}

// Draws a decoded picture in the current state; a canvas that refuses it
// counts as a refused picture.
void TContentInterpreter::DrawDecoded(TPDFImageDecoder& Decoder, TPDFIndRef* Ref) {
  C.SetMatrix(R.CTM);
  C.SetFillOpacity(GS.FillAlpha);
  C.SetBlendMode(GS.BlendMode);
  // A picture's own soft mask (SMask, or the alpha of JPEG 2000 data) takes
  // the place of the graphics state's; an explicit mask, a colour key or a
  // stencil is painted under it (ISO 32000-1, 11.6.4.3 and 11.6.5.3).
  C.SetSoftMask(Decoder.MaskKind == mkSoftMask ? nullptr : GS.SoftMask);
  // A stencil paints the fill paint: a pattern that cannot be painted
  // paints nothing, as it does for paths.
  if (Decoder.ImageKind() == 1 && GS.FillNone) return;
  if (Decoder.ImageKind() == 1 && GS.FillPattern && DrawStencilInPattern(Decoder)) return;
  if (!Decoder.DrawToCanvas(C, R.CTM, GS.FillColor)) {
    ++R.PicturesRefused;
    LogImage(Decoder.RefusalLog, Ref);
  }
}

bool TContentInterpreter::DrawStencilInPattern(TPDFImageDecoder& Decoder) {
  if (C.Mode != pmGDI && !C.TakesPixels()) return false;
  const TPDFMatrix& m = R.CTM;
  // The device area the stencil can show: its square's bounds, cut to the
  // clip and the target. Only that area is painted, at device pixels.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const TPDFPoint& q : {T(0, 0), T(1, 0), T(0, 1), T(1, 1)})
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  double cx0 = 0, cy0 = 0, cx1 = R.PixelWidth, cy1 = R.PixelHeight;
  if (!C.ClipBounds(cx0, cy0, cx1, cy1)) cx0 = 0, cy0 = 0, cx1 = R.PixelWidth, cy1 = R.PixelHeight;
  x0 = std::floor(std::max(x0, cx0)), y0 = std::floor(std::max(y0, cy0));
  x1 = std::ceil(std::min(x1, cx1)), y1 = std::ceil(std::min(y1, cy1));
  if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return true;
  if (!(x1 > x0 && y1 > y0)) return true;  // nothing of it shows
  constexpr double kMaxAreaPixels = 64.0 * 1024 * 1024;
  if ((x1 - x0) * (y1 - y0) > kMaxAreaPixels || std::fabs(x0) > 1e7 || std::fabs(y0) > 1e7) return true;
  const int32_t w = static_cast<int32_t>(x1 - x0), h = static_cast<int32_t>(y1 - y0);

  // The stencil's coverage: its samples at their own size, or averaged
  // down to the size they are shown at when that is smaller, and within a
  // few million pixels.
  constexpr double kMaxPixels = 4.0 * 1024 * 1024;
  double sw = std::hypot(m.a, m.b), sh = std::hypot(m.c, m.d);
  if (!std::isfinite(sw) || !std::isfinite(sh)) return true;  // nothing drawable
  sw = std::clamp(std::min(std::ceil(sw), double(std::max(Decoder.Width, 1))), 1.0, 4096.0);
  sh = std::clamp(std::min(std::ceil(sh), double(std::max(Decoder.Height, 1))), 1.0, 4096.0);
  if (sw * sh > kMaxPixels) {
    const double f = std::sqrt(kMaxPixels / (sw * sh));
    sw = std::max(1.0, std::floor(sw * f)), sh = std::max(1.0, std::floor(sh * f));
  }
  const int32_t cw = static_cast<int32_t>(sw), ch = static_cast<int32_t>(sh);
  std::unique_ptr<plat::TBitmap> coverage = Decoder.StencilCoverage(cw, ch);
  if (!coverage) return true;  // nothing was decoded: nothing to draw
  // Device pixel centres to the image's unit square.
  const double det = m.a * m.d - m.b * m.c;
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return true;  // a square of no area
  const TPDFMatrix toUnit{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det,
                          (m.b * m.e - m.a * m.f) / det};

  // The pattern over the area, in device pixels from (x0, y0).
  TVRXPattern* pattern = GS.FillPattern;
  plat::TBitmap layer;
  layer.SetPixelFormat(plat::pf32bit);
  layer.AlphaFormat = plat::afPremultiplied;
  layer.SetSize(w, h);
  if (layer.Width() != w || layer.Height() != h || !layer.Bits()) return false;
  std::fill(layer.Bits(), layer.Bits() + int64_t{layer.Stride()} * h, uint8_t{0});
  {
    plat::TCanvas target(layer);
    target.Lock();
    {
      TPDFPicasso paint;
      if (C.Mode == pmGDI)
        paint.SetGDICanvas(&target);
      else
        paint.StartGDIPlus(&target, R.GDIPlusSettings);
      paint.SetFillOpacity(1);
      paint.SetFillRule(1);
      // An uncoloured pattern paints in the colour given with it.
      if (pattern->PaintType() == 2) paint.SetFillColor(GS.FillColor);
      const TPDFMatrix toLayer = MultiplyMatrix(PatternToDevice(*pattern), render::MakeMatrix(1, 0, 0, 1, -x0, -y0));
      if (!ShowCells(*pattern, toLayer, 0, 0, w, h)) pattern->TileBitmap();
      paint.SetMatrix(toLayer);
      paint.SetFillPattern(pattern);
      paint.FillClipArea();
      pattern->EndShownCells();
    }
    target.Unlock();
  }
  // The stencil's coverage at a device point: its sample there (0 off the
  // square).
  auto coverageAt = [&](double Px, double Py) -> int32_t {
    const double u = toUnit.a * Px + toUnit.c * Py + toUnit.e, v = toUnit.b * Px + toUnit.d * Py + toUnit.f;
    if (!(u >= 0 && u < 1 && v > 0 && v <= 1)) return 0;
    const int32_t sx = std::min(cw - 1, static_cast<int32_t>(u * cw));
    const int32_t sy = std::min(ch - 1, static_cast<int32_t>((1 - v) * ch));
    return coverage->ScanLine(sy)[sx * 4 + 3];
  };
  // Straight colour from the premultiplied pattern, alpha from both. A
  // pixel takes the stencil's coverage from four points inside it, and
  // where those differ (an edge of a sample shown larger than a pixel) the
  // share of sixteen that it covers, so edges are smoothed as the canvases
  // smooth a stencil's.
  plat::TBitmap picture(w, h, plat::pf32bit);
  picture.AlphaFormat = plat::afDefined;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* l = layer.ScanLine(y);
    uint8_t* d = picture.ScanLine(y);
    const double py = y0 + y;
    for (int32_t x = 0; x < w; ++x, l += 4, d += 4) {
      const double px = x0 + x;
      const int32_t q[4] = {coverageAt(px + 0.25, py + 0.25), coverageAt(px + 0.75, py + 0.25),
                            coverageAt(px + 0.25, py + 0.75), coverageAt(px + 0.75, py + 0.75)};
      int32_t c = q[0];
      if (q[1] != c || q[2] != c || q[3] != c) {
        int32_t sum = 0;
        for (int32_t j = 0; j < 4; ++j)
          for (int32_t i = 0; i < 4; ++i) sum += coverageAt(px + 0.125 + 0.25 * i, py + 0.125 + 0.25 * j);
        c = (sum + 8) / 16;
      }
      const int32_t a = l[3];
      for (int k = 0; k < 3; ++k) d[k] = a ? static_cast<uint8_t>(std::min(255, (l[k] * 255 + a / 2) / a)) : 0;
      d[3] = static_cast<uint8_t>((a * c + 127) / 255);
    }
  }
  // The picture's unit square is the area (cairo places pictures by the
  // matrix, the other canvases by the points).
  C.SetMatrix(render::MakeMatrix(x1 - x0, 0, 0, y0 - y1, x0, y1));
  C.DrawPixelsPoints(picture, true, x0, y0, x1, y0, x0, y1);
  C.SetMatrix(R.CTM);
  return true;
}

void TContentInterpreter::LogImage(const std::string& DecodeLog, TPDFIndRef* Ref) {
  // The first failure of the image, after any failure logged before.
  std::string line = DecodeLog.substr(0, DecodeLog.find_first_of("\r\n"));
  std::string where = Ref ? std::to_string(Ref->ObjectNumber) + " " + std::to_string(Ref->Generation) + " R"
                          : std::string("inline at ") + std::to_string(ContentPosition());
  if (!R.RenderLog.empty()) R.RenderLog += "\r\n";
  R.RenderLog += "Image " + where + ": " + line;
}

// ---- inline images ----

void TContentInterpreter::InlineImage() {
  // The parser reads the image's keys, finds the end of its data and moves
  // past EI, also when the image is not drawn.
  TPDFInlineImage image;
  bool parsed = false;
  const TRendererResolveEvent lookup = [this](TPDFIndRef* ref) { return R.ResolveReference(ref); };
  for (;;) {
    size_t pos = Pos;
    const bool final = !MoreToRead();
    parsed = ParseInlineImage(Text, pos, image, lookup, Resources, final);
    // An image whose end lies past the window is read again with the next.
    if (!parsed && MoreText(Pos)) continue;
    if (!parsed && !final && !MoreToRead()) continue;  // the content ends here: taken as it stands
    if (!parsed && MoreToRead()) {
      // Longer than a window: read on window by window, its samples kept
      // only when it is drawn.
      parsed = LongInlineImage(image, lookup,
                               Visible && R.OutputKind != okTextCollection && R.OutputKind != okImageList &&
                                   R.OutputKind != okHTML);
      break;
    }
    Pos = std::max(pos, Pos);
    break;
  }
  if (!parsed || !Visible) return;
  // No drawing in the text funnel and the canvas script; extraction lists
  // image XObjects only.
  if (R.OutputKind == okTextCollection || R.OutputKind == okImageList || R.OutputKind == okHTML) return;
  // A colour space given by name is one of the resources' ColorSpace entries.
  if (!image.ColorSpace.empty() && image.ColorSpace[0] == '/' && Resources) {
    if (TPDFDictionary* spaces = AsDictionary(R.Resolve(Resources->GetValue("ColorSpace", false))))
      image.ColorSpaceObject = R.Resolve(spaces->GetValue(NameValue(image.ColorSpace), false));
  }
  const TPDFPoint p00 = T(0, 0), p10 = T(1, 0), p01 = T(0, 1);
  const TPDFPoint corners[4] = {p01, T(1, 1), p10, p00};
  if (PictureOutsideClip(corners) || (EPS() && EPSPictureOffPage())) return;
  TPDFImageDecoder decoder;
  decoder.SetColorManager(R.ColorManager.get());
  decoder.OnLookupObject = [this](TPDFIndRef* ref) { return R.ResolveReference(ref); };
  decoder.GDIPlusSettings = R.GDIPlusSettings;
  decoder.StencilColor = GS.FillColor;
  const double res = R.Resolution > 0 ? R.Resolution : 72;
  decoder.DisplayWidth = std::hypot(p10.x - p00.x, p10.y - p00.y) / res;
  decoder.DisplayHeight = std::hypot(p01.x - p00.x, p01.y - p00.y) / res;
  ShownPixels(decoder.ShownPixelsW, decoder.ShownPixelsH);
  ++R.PicturesDecoded;
  decoder.LoadInlineImage(image, R.Structure);
  LogDecode(decoder, nullptr);
  if (EPS()) {
    EPSImage(decoder, "Inline" + PictureDigest(decoder), decoder.ShownPixelsW, decoder.ShownPixelsH);
    return;
  }
  DrawDecoded(decoder, nullptr);
}

// The data of an inline image gathered window by window, up to the cap on
// a picture's bytes; past it nothing more is kept and the image is not
// drawn.
struct TGatheredData {
  explicit TGatheredData(bool K) : Keep(K) {}
  bool Keep;
  bool Over = false;
  std::string Data;
  void Add(const std::string& Text, size_t From, size_t To) {
    if (!Keep || Over || To <= From) return;
    if (Data.size() + (To - From) > static_cast<uint64_t>(kMaxImageBytes)) {
      Over = true;
      std::string().swap(Data);
      return;
    }
    Data.append(Text, From, To - From);
  }
};

bool TContentInterpreter::PassToEI(size_t& P, bool White, TGatheredData* Gather) {
  for (;;) {
    size_t k = Text.find("EI", P);
    // EI that white space follows; EI at the end of a window waits for the
    // next byte.
    while (White && k != std::string::npos && k + 2 < Text.size() &&
           !interp::IsWhite(static_cast<unsigned char>(Text[k + 2])))
      k = Text.find("EI", k + 1);
    if (k != std::string::npos && k + 2 < Text.size()) {
      if (Gather) Gather->Add(Text, P, k);
      P = k + 2;
      return true;
    }
    // What may begin the EI is kept for the next window.
    const size_t keep = std::max(P, k != std::string::npos ? k : Text.size() - std::min<size_t>(Text.size(), 1));
    if (Gather) Gather->Add(Text, P, keep);
    if (!MoreText(keep)) {
      if (Gather && k != std::string::npos) Gather->Add(Text, keep, k);
      P = k != std::string::npos ? k + 2 : Text.size();
      return k != std::string::npos;
    }
    P = 0;
  }
}

bool TContentInterpreter::LongInlineImage(TPDFInlineImage& Image, const TRendererResolveEvent& Lookup, bool Keep) {
  const size_t at = ContentPosition();
  size_t p = Pos;
  struct TAtEnd {
    size_t& Pos;
    size_t& P;
    ~TAtEnd() { Pos = P; }
  } atEnd{Pos, p};
  if (!ParseInlineImageKeys(Text, p, Image, Lookup, Resources)) {
    // Keys running past a window: nothing of the image is read.
    p = Pos;
    PassToEI(p, true, nullptr);
    return false;
  }
  TGatheredData data(Keep);
  bool found = false;
  const double need = InlineImageSampleBytes(Image, true);
  if (need >= 0 && need <= static_cast<double>(kMaxImageBytes)) {
    // Samples without filters: the bytes the picture reads, gathered window
    // by window; what follows them up to EI is passed over unread. (A
    // picture of more samples than any is drawn with runs to its first EI
    // below, as when its samples do not fit the content.)
    const double count = need;
    double read = 0;
    while (read < count) {
      const size_t take = static_cast<size_t>(std::min(count - read, static_cast<double>(Text.size() - p)));
      data.Add(Text, p, p + take);
      read += static_cast<double>(take);
      p += take;
      if (read < count) {
        if (!MoreText(p)) {
          p = Text.size();
          return false;
        }
        p = 0;
      }
    }
    found = PassToEI(p, false, nullptr);
  } else if (Image.Filter == "/FlateDecode") {
    // A zlib stream is followed to its end, so that an EI inside it does
    // not end it; what follows it up to EI is passed over.
    TFlateInflater inflater;
    std::vector<uint8_t> sink(size_t{1} << 16);
    size_t produced = 0;
    while (!inflater.Finished() && produced <= kContentWindowBytes * 16) {
      size_t used = 0;
      const size_t made = inflater.Inflate(reinterpret_cast<const uint8_t*>(Text.data()) + p, Text.size() - p, used,
                                           sink.data(), sink.size(), false);
      data.Add(Text, p, p + used);
      p += used;
      produced += made;
      if (used == 0 && made == 0) {
        if (p < Text.size() || !MoreText(p)) break;
        p = 0;
      }
    }
    found = PassToEI(p, true, nullptr);
  } else if (Image.Filter.find("/ASCII85Decode") != std::string::npos) {
    // Up to its "~>".
    for (;;) {
      const size_t k = Text.find("~>", p);
      if (k != std::string::npos) {
        data.Add(Text, p, k + 2);
        p = k + 2;
        break;
      }
      const size_t keep = std::max(p, Text.size() - std::min<size_t>(Text.size(), 1));
      data.Add(Text, p, keep);
      if (!MoreText(keep)) {
        p = Text.size();
        break;
      }
      p = 0;
    }
    found = PassToEI(p, true, nullptr);
  } else {
    // Other data (a colour space named in the resources, other filters)
    // runs to the first EI that white space follows.
    found = PassToEI(p, true, &data);
  }
  if (!found || !Keep) return false;
  if (data.Over) {
    if (!R.RenderLog.empty()) R.RenderLog += "\r\n";
    R.RenderLog += "Image inline at " + std::to_string(at) + ": data longer than " + std::to_string(kMaxImageBytes) +
                   " bytes passed over, not drawn";
    return false;
  }
  Image.Data = std::move(data.Data);
  return true;
}

void TContentInterpreter::EPSImage(TPDFImageDecoder& Decoder, const std::string& Key, double ShownW, double ShownH) {
  TPDFEPSTarget* out = EPSOut();
  if (!out || !Decoder.Bitmap || Decoder.Bitmap->Width() <= 0 || Decoder.Bitmap->Height() <= 0) return;
  // Pictures and masks go at most at the size they are shown at the
  // export's resolution, as on the pixel outputs, so the mask's dithering
  // costs what the page shows of it. The key carries the sizes handed: a
  // placement shown larger writes its own, finer copy.
  auto sized = [&](const plat::TBitmap& Source, plat::TBitmap& Scratch, std::string& Name) -> const plat::TBitmap& {
    const int32_t w = EPSSide(ShownW, Source.Width()), h = EPSSide(ShownH, Source.Height());
    Name += "." + std::to_string(w) + "x" + std::to_string(h);
    return EPSPicture(Source, w, h, Scratch);
  };
  std::string name = Key;
  plat::TBitmap scratch, maskScratch;
  if (Decoder.ImageKind() == 1) {
    // A stencil is coverage of the fill colour: an image of that colour
    // painted through the coverage as its mask. The colour is part of the
    // key, since the same stencil may be painted in several colours.
    const plat::TBitmap& coverage = sized(*Decoder.Bitmap, maskScratch, name);
    plat::TBitmap paint(1, 1, plat::pf24bit);
    uint8_t* p = paint.ScanLine(0);
    p[0] = static_cast<uint8_t>(GS.FillColor >> 16), p[1] = static_cast<uint8_t>(GS.FillColor >> 8);
    p[2] = static_cast<uint8_t>(GS.FillColor);
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(GS.FillColor & 0xFFFFFF));
    out->DrawImage(paint, &coverage, false, name + "." + colour);
    return;
  }
  const plat::TBitmap& image = sized(*Decoder.Bitmap, scratch, name);
  const plat::TBitmap* mask = nullptr;
  if (Decoder.MaskBitmap && Decoder.MaskBitmap->Width() > 0 && Decoder.MaskBitmap->Height() > 0)
    mask = &sized(*Decoder.MaskBitmap, maskScratch, name);
  out->DrawImage(image, mask, false, name);
}

// ---- marked content ----

void TContentInterpreter::BeginMarkedContent(const std::string& Tag, const std::string& Properties) {
  VisibilityStack.push_back(Visible);
  if (Tag != "/OC" || !Resources) return;
  TPDFDictionary* props = AsDictionary(R.Resolve(Resources->GetValue("Properties", false)));
  if (!props) return;
  const std::string key = NameValue(Properties);
  if (key.empty()) return;
  // Content inside hidden content stays hidden whatever its own group says.
  Visible = Visible && R.IsOptionalContentVisible(props->GetValue(key, false));
}

void TContentInterpreter::MarkedContent(const std::string& Op) {
  if (Op == "BDC") {
    const std::string props = PopString();
    const std::string tag = PopString();
    BeginMarkedContent(tag, props);
  } else if (Op == "BMC") {
    BeginMarkedContent(PopString(), {});
  } else if (VisibilityStack.empty()) {
    Visible = true;
  } else {
    Visible = VisibilityStack.back();
    VisibilityStack.pop_back();
  }
}

// ---- annotation appearances ----

void TContentInterpreter::DrawAppearance(TPDFStream* Stream, TPDFIndRef* Ref, const double* Rect,
                                         const TPDFMatrix& A, const double* BBox) {
  GS.StateCTM = R.CTM;
  Save();
  ClipToBox(Rect[0], Rect[1], Rect[2], Rect[3]);
  RunForm(Stream, Ref, &A, BBox);
  Restore();
}

// A text note without an appearance of its own is drawn as other readers
// draw it: a note sheet in the note's colour with a dark frame and three
// lines of writing, at the size of the icon the note names, hanging from
// the top-left corner of its rectangle. A note's icon keeps its size
// whatever the rectangle (ISO 32000-1, 12.5.6.4: text annotations behave
// as if NoZoom were set).
void TPDFRenderer::DrawNoteIcon(TPDFDictionary* Annot, TPDFPicasso& Canvas, double X1, double Y1, double X2,
                                double Y2) {
  TPDFName* subtype = AsName(Resolve(Annot->GetValue("Subtype", false)));
  if (!subtype || subtype->Value() != "Text" || !(X2 - X1 > 0) || !(Y2 - Y1 > 0)) return;
  TPDFName* name = AsName(Resolve(Annot->GetValue("Name", false)));
  const TNoteIcon& icon = NoteIconNamed(name ? name->Value() : std::string());
  X2 = X1 + icon.Width;
  Y1 = Y2 - icon.Height;
  auto number = [](double v) {
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 4);
    return r.ec == std::errc() ? std::string(b, r.ptr) : std::string("0");
  };
  std::string fill = "1 1 0 rg";  // yellow when the note names no colour
  if (TPDFArray* c = AsArray(Resolve(Annot->GetValue("C", false)))) {
    double v[4];
    const int32_t n = c->Count();
    if ((n == 1 || n == 3 || n == 4) && interp::ReadNumbers(*this, c, v, n, true)) {
      fill.clear();
      for (int32_t i = 0; i < n; ++i) fill += number(std::clamp(v[i], 0.0, 1.0)) + " ";
      fill += n == 1 ? "g" : n == 3 ? "rg" : "k";
    } else if (n == 0) {
      fill = "1 g";
    }
  }
  const std::string content = "q " + number(X2 - X1) + " 0 0 " + number(Y2 - Y1) + " " + number(X1) + " " +
                              number(Y1) + " cm " + fill +
                              " 0.25 G 0.06 w 1 j 0.05 0.05 0.9 0.9 re B 0.2 0.7 m 0.8 0.7 l 0.2 0.5 m 0.8 0.5 l "
                              "0.2 0.3 m 0.6 0.3 l S Q";
  TContentInterpreter in(*this, Canvas);
  in.Run(Annot, nullptr, content);
}

void TPDFRenderer::DrawAnnotationAppearance(TPDFDictionary* Annot) {
  TPDFPicasso* canvas = AnnotCanvas_ ? AnnotCanvas_ : Canvas.get();
  if (!Annot || !canvas) return;
  if (!IsOptionalContentVisible(Annot->GetValue("OC", false))) return;
  double r[4];
  if (!interp::ReadNumbers(*this, Annot->GetValue("Rect", false), r, 4, true)) return;
  const double x1 = std::min(r[0], r[2]), x2 = std::max(r[0], r[2]);
  const double y1 = std::min(r[1], r[3]), y2 = std::max(r[1], r[3]);

  TPDFDictionary* ap = AsDictionary(Resolve(Annot->GetValue("AP", false)));
  if (!ap) return DrawNoteIcon(Annot, *canvas, x1, y1, x2, y2);
  TPDFObject* n = ap->GetValue("N", false);
  TPDFIndRef* ref = nullptr;
  TPDFObject* target = Resolve(n);
  if (AsStream(target)) {
    ref = AsRef(n);
  } else if (TPDFDictionary* states = AsDictionary(target)) {
    // A dictionary of appearance states: AS picks one.
    TPDFObject* as = Annot->GetValue("AS", false);
    if (TPDFName* state = AsName(Resolve(as)))
      ref = AsRef(states->GetValue(state->Value(), false));
    else
      ref = AsRef(as);
  }
  TPDFStream* stream = AsStream(Resolve(ref));
  if (!ref || !stream || !stream->Dictionary()) return;
  TPDFDictionary* dict = stream->Dictionary();
  if (!IsOptionalContentVisible(dict->GetValue("OC", false))) return;

  double box[4];
  if (!interp::ReadNumbers(*this, dict->GetValue("BBox", false), box, 4, true)) return;
  TPDFMatrix m;
  double mv[6];
  if (interp::ReadNumbers(*this, dict->GetValue("Matrix", false), mv, 6, true))
    m = render::MakeMatrix(mv[0], mv[1], mv[2], mv[3], mv[4], mv[5]);

  // ISO 32000-1, 12.5.5: the box mapped by Matrix is fitted onto Rect.
  TPDFPoint corners[4] = {TransformPoint(m, {box[0], box[1]}), TransformPoint(m, {box[2], box[1]}),
                          TransformPoint(m, {box[2], box[3]}), TransformPoint(m, {box[0], box[3]})};
  double bx1 = corners[0].x, bx2 = corners[0].x, by1 = corners[0].y, by2 = corners[0].y;
  for (const TPDFPoint& p : corners) {
    bx1 = std::min(bx1, p.x), bx2 = std::max(bx2, p.x);
    by1 = std::min(by1, p.y), by2 = std::max(by2, p.y);
  }
  if (!(bx2 - bx1 > 0) || !(by2 - by1 > 0)) return;
  const double sx = (x2 - x1) / (bx2 - bx1), sy = (y2 - y1) / (by2 - by1);
  const TPDFMatrix a = MultiplyMatrix(m, render::MakeMatrix(sx, 0, 0, sy, x1 - bx1 * sx, y2 - by2 * sy));
  if (!std::isfinite(a.a) || !std::isfinite(a.d) || !std::isfinite(a.e) || !std::isfinite(a.f)) return;

  TContentInterpreter in(*this, *canvas);
  in.Resources = AsDictionary(FindInheritedKey(PageDict, "Resources"));
  const double rect[4] = {x1, y1, x2, y2};
  in.DrawAppearance(stream, ref, rect, a, box);
}

}  // namespace engine
