// Text state and text-showing operators. Glyph outlines come from the
// current font's producer (cached there per glyph) and are placed by one
// matrix per glyph: glyph space, then font size and horizontal scaling, the
// advance along the line and the rise, then the text matrix and the CTM
// (ISO 32000-1, 9.4.4). The whole text of one operator is painted at once
// by the render mode; Type 3 glyphs run their procedures as nested content.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/CorvaneParser.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/fonts/CorvaneTrueTypeRasterizer.h"
#include "engine/fonts/CorvaneType3Rasterizer.h"
#include "engine/render/CorvaneInterpreter.h"
#include "engine/render/CorvanePatterns.h"
#include "engine/render/RenderLimits.h"

namespace engine {

using render::AsDictionary;
using render::AsRef;
using render::MakeMatrix;

namespace {

// Glyph outlines for the PostScript output, which takes paths in user space.
class TEPSGlyphTarget final : public TPDFGenericCanvas {
 public:
  explicit TEPSGlyphTarget(TPDFEPSTarget* Out) : out_(Out) {}
  void BeginPath() override { out_->NewPath(); }
  void MoveTo(double X, double Y) override {
    out_->MoveTo(X, Y);
    x_ = X, y_ = Y;
  }
  void LineTo(double X, double Y) override {
    out_->LineTo(X, Y);
    x_ = X, y_ = Y;
  }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    out_->CurveTo(X1, Y1, X2, Y2, X3, Y3);
    x_ = X3, y_ = Y3;
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override {
    double c1x, c1y, c2x, c2y;
    QuadToCubic(x_, y_, CX, CY, X, Y, c1x, c1y, c2x, c2y);
    CurveTo(c1x, c1y, c2x, c2y, X, Y);
  }
  void ClosePath() override { out_->ClosePath(); }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawGraphic(plat::TGraphic&, double, double, double, double, double, double) override {}

 private:
  TPDFEPSTarget* out_;
  double x_ = 0, y_ = 0;
};

// Records glyph outlines (device space) for the clip of a text object, up
// to the cap; painting calls are ignored.
class TClipRecorder final : public TPDFGenericCanvas {
 public:
  explicit TClipRecorder(TPDFGenericShape& Shape) : s_(Shape) {}
  void BeginPath() override {}
  void MoveTo(double X, double Y) override {
    if (Room()) s_.MoveTo(X, Y);
  }
  void LineTo(double X, double Y) override {
    if (Room()) s_.LineTo(X, Y);
  }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    if (Room()) s_.CurveTo(X1, Y1, X2, Y2, X3, Y3);
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override {
    if (Room()) s_.QuadCurveTo(CX, CY, X, Y);
  }
  void ClosePath() override {
    if (Room()) s_.ClosePath();
  }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawGraphic(plat::TGraphic&, double, double, double, double, double, double) override {}

 private:
  bool Room() const { return s_.Count < kMaxTextClipCommands; }
  TPDFGenericShape& s_;
};

// Records a glyph's outline into a shape; painting calls are ignored.
class TShapeRecorder final : public TPDFGenericCanvas {
 public:
  explicit TShapeRecorder(TPDFGenericShape& Shape) : s_(Shape) {}
  void BeginPath() override {}
  void MoveTo(double X, double Y) override { s_.MoveTo(X, Y); }
  void LineTo(double X, double Y) override { s_.LineTo(X, Y); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    s_.CurveTo(X1, Y1, X2, Y2, X3, Y3);
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override { s_.QuadCurveTo(CX, CY, X, Y); }
  void ClosePath() override { s_.ClosePath(); }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawGraphic(plat::TGraphic&, double, double, double, double, double, double) override {}

 private:
  TPDFGenericShape& s_;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name operand without its slash, "#xx" escapes decoded (ISO 32000-1,
// 7.3.5), as the resource dictionary's keys are stored.
std::string NameKey(const std::string& Token) {
  std::string out;
  out.reserve(Token.size());
  for (size_t i = 1; i < Token.size(); ++i) {
    if (Token[i] == '#' && i + 2 < Token.size() && HexValue(Token[i + 1]) >= 0 && HexValue(Token[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(Token[i + 1]) * 16 + HexValue(Token[i + 2]));
      i += 2;
    } else {
      out += Token[i];
    }
  }
  return out;
}

// The bytes of a string operand; false for anything else (a number).
bool StringOperand(const std::string& Token, std::string& Bytes) {
  if (Token.empty()) return false;
  if (Token[0] == '(') {
    Bytes = UnescapeLiteralString(Token);
    return true;
  }
  if (Token[0] == '<') {
    Bytes = HexStringToBytes(Token);
    return true;
  }
  return false;
}

}  // namespace

void TContentInterpreter::TextStateOp(const std::string& Op) {
  auto translateLine = [&](double tx, double ty) {
    GS.TextLineMatrix = MultiplyMatrix(MakeMatrix(1, 0, 0, 1, tx, ty), GS.TextLineMatrix);
    GS.TextMatrix = GS.TextLineMatrix;
  };
  if (Op == "BT") {
    if (TextClipPending) ApplyTextClip();
    TextClip = TPDFGenericShape();
    GS.TextMatrix = TPDFMatrix();
    GS.TextLineMatrix = TPDFMatrix();
  } else if (Op == "ET") {
    ApplyTextClip();
  } else if (Op == "Tf") {
    GS.FontSize = PopNumber();
    GS.FontName = PopString();
    SelectFont();
  } else if (Op == "Tm") {
    double a[6];
    for (int i = 5; i >= 0; --i) a[i] = PopNumber();
    GS.TextMatrix = GS.TextLineMatrix = MakeMatrix(a[0], a[1], a[2], a[3], a[4], a[5]);
  } else if (Op == "Td" || Op == "TD") {
    const double ty = PopNumber(), tx = PopNumber();
    if (Op == "TD") GS.Leading = -ty;
    translateLine(tx, ty);
  } else if (Op == "T*") {
    translateLine(0, -GS.Leading);
  } else if (Op == "Tz") {
    GS.HorizontalScaling = PopNumber();
  } else if (Op == "Ts") {
    GS.TextRise = PopNumber();
  } else if (Op == "Tr") {
    GS.RenderMode = render::RoundInt(PopNumber());
  } else if (Op == "Tc") {
    GS.CharSpacing = PopNumber();
  } else if (Op == "Tw") {
    GS.WordSpacing = PopNumber();
  } else if (Op == "TL") {
    GS.Leading = PopNumber();
  }
}

void TContentInterpreter::TextShowOp(const std::string& Op) {
  if (Op == "Tj") {
    ShowText(1);
  } else if (Op == "TJ") {
    // Only the items of the array just read; an empty array shows nothing.
    if (ArrayCount > 0) ShowText(ArrayCount);
    ArrayCount = 0;
  } else if (Op == "'") {
    TextStateOp("T*");
    ShowText(1);
  } else if (Op == "\"") {
    std::string s = PopString();
    GS.CharSpacing = PopNumber();
    GS.WordSpacing = PopNumber();
    const bool any = !s.empty();
    Push(std::move(s));
    TextStateOp("T*");
    ShowText(any ? 1 : 0);
  }
}

void TContentInterpreter::SelectFont() {
  GS.FontKey = GS.FontName;
  TPDFFontCollection* fonts = R.FontCollection;
  if (!fonts) return;
  const std::string& name = GS.FontName;
  // "12 0 R": the font of an ExtGState Font entry.
  if (name.size() > 2 && name.compare(name.size() - 2, 2, " R") == 0 && R.Structure) {
    if (TPDFIndRef* ref = AsRef(R.Structure->ParseText(name))) {
      fonts->SelectFont(ref);
      GS.Font = fonts->Current;
    }
  }
  if (Resources && !name.empty() && name[0] == '/') {
    TPDFDictionary* dict = AsDictionary(R.Resolve(Resources->GetValue("Font", false)));
    TPDFObject* value = dict ? dict->GetValue(NameKey(name), false) : nullptr;
    if (TPDFIndRef* ref = AsRef(value)) {
      fonts->SelectFont(ref);
      GS.Font = fonts->Current;
    } else if (TPDFDictionary* direct = AsDictionary(value)) {
      fonts->SelectDirectFont(direct);
      GS.Font = fonts->Current;
    }
    // A name the resources lack leaves the previous font.
  }
}

void TContentInterpreter::ShowText(int32_t Count) {
  const size_t n = std::min(static_cast<size_t>(std::max(Count, 0)), Operands.size());
  for (size_t i = Operands.size() - n; i < Operands.size(); ++i) OperandBytes -= Operands[i].size();
  std::vector<std::string> items(std::make_move_iterator(Operands.end() - static_cast<ptrdiff_t>(n)),
                                 std::make_move_iterator(Operands.end()));
  Operands.resize(Operands.size() - n);
  ArrayCount = 0;

  TPDFFontCollection* fonts = R.FontCollection;
  if (!fonts) return;
  if (GS.FontKey != GS.FontName) SelectFont();
  TPDFFontCollectionData* f = GS.Font;
  if (!f || GS.FontSize == 0) return;
  fonts->Current = f;
  if (R.OutputKind == okTextCollection) return CollectText(items);

  const double S = GS.FontSize, Th = GS.HorizontalScaling / 100;
  TPDFFontRasterizer* producer = f->Rasterizer.get();
  auto* type3 = dynamic_cast<TPDFType3Rasterizer*>(producer);
  const int32_t mode = GS.RenderMode;
  const bool fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  const bool clips = mode >= 4 && mode <= 7;
  const bool drawing = Visible && producer && (!EPS() || EPSOut()) && R.OutputKind != okTextCollection &&
                       R.OutputKind != okImageList && (fills || strokes || clips);
  if (producer) producer->RenderingMode = mode;
  if (type3) type3->FillColor = GS.FillColor;

  TEPSGlyphTarget eps(EPSOut());
  TPDFGenericCanvas& target = EPS() ? static_cast<TPDFGenericCanvas&>(eps) : C;
  TClipRecorder clipRecorder(TextClip);

  // Text space of this operator: the text matrix under the CTM. A glyph's
  // own matrix puts the font size, Tz, its advance x and the rise in front.
  const TPDFMatrix textSpace = MultiplyMatrix(GS.TextMatrix, R.CTM);
  const TPDFMatrix fontMatrix =
      type3 ? MakeMatrix(type3->FontMatrix[0], type3->FontMatrix[1], type3->FontMatrix[2], type3->FontMatrix[3],
                         type3->FontMatrix[4], type3->FontMatrix[5])
            : MakeMatrix(0.001, 0, 0, 0.001, 0, 0);
  // Widths are thousandths of text space, or glyph space for Type 3 fonts.
  const double widthScale = type3 ? type3->FontMatrix[0] : 0.001;
  // A glyph whose origin lies at (tx, ty) of text space.
  auto glyphMatrix = [&](double tx, double ty) {
    return MultiplyMatrix(fontMatrix, MultiplyMatrix(MakeMatrix(S * Th, 0, 0, S, tx, ty), textSpace));
  };

  // Word spacing goes to the one-byte code 32 (ISO 32000-1, 9.3.3): every
  // byte 32 of a simple font, and code 32 of a composite font only when its
  // encoding reads that byte alone as a code.
  bool wordSpaceCode = !f->IsComposite;
  if (f->IsComposite && GS.WordSpacing != 0) {
    TCorvaneCodeList probe;
    fonts->StringToCodes(" ", probe);
    wordSpaceCode = probe.size() == 1 && probe[0] == 32;
  }

  // Plain filled text in a solid colour is painted glyph by glyph from
  // cached coverage masks; anything else is one path filled at the end, a
  // long string one such path for every kGlyphPiece glyphs.
  bool masks = false;
  if (drawing && !type3 && mode == 0 && !EPS()) {
    ApplyFillState(1);
    masks = C.BeginGlyphMasks();
  }

  double x = 0;  // advance along the line, text space before Tz
  double y = 0;  // advance down a column of vertical writing, text space
  bool pathBegun = false, clipped = false;
  size_t pathGlyphs = 0;  // glyphs in the path not yet painted
  // Paints the outlines gathered so far as the render mode asks.
  auto paintPath = [&] {
    if (!pathBegun) return;
    pathBegun = false;
    pathGlyphs = 0;
    PathOpen = false;
    if (EPS()) {
      if (fills) {
        // Filled and stroked text keeps its outlines for the stroke.
        if (strokes) EPSOut()->GSave();
        if (GS.FillPattern) {
          EPSOut()->PaintPagePicture(0);
        } else {
          EPSOut()->SetColor(GS.FillPSColor);
          EPSOut()->Fill(false);
        }
        if (strokes) EPSOut()->GRestore();
      }
      if (strokes) {
        if (GS.StrokePattern) {
          EPSOut()->PaintPagePicture(2);
        } else {
          EPSOut()->SetColor(GS.StrokePSColor);
          EPSOut()->Stroke();
        }
      }
      return;
    }
    if (strokes) ApplyStrokeState();
    if (fills) ApplyFillState(1);
    if (fills && strokes)
      C.FillAndStroke();
    else if (fills)
      C.Fill();
    else
      C.Stroke();
    if (GS.FillPattern) GS.FillPattern->EndShownCells();
    if (GS.StrokePattern) GS.StrokePattern->EndShownCells();
  };

  // Glyphs whose outlines lie wholly outside what the target shows (the
  // clip's bounds, or the page) are not drawn; they still advance. Each
  // glyph's bounds in glyph space are measured once per render, at its
  // first use, and placed by the glyph's matrix at each use.
  bool cull = false;
  double ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
  TPDFMatrix toArea;  // from the drawing target's space to the area's
  if (drawing && !type3) {
    // The page box on the target, and as much again on each side: outputs
    // other than pictures may be shown beyond their frame.
    auto pageArea = [&](const TPDFMatrix& ToArea) {
      const TPDFPoint p[4] = {TransformPoint(ToArea, {R.PageLeft, R.PageBottom}),
                              TransformPoint(ToArea, {R.PageRight, R.PageBottom}),
                              TransformPoint(ToArea, {R.PageLeft, R.PageTop}),
                              TransformPoint(ToArea, {R.PageRight, R.PageTop})};
      ax0 = ax1 = p[0].x, ay0 = ay1 = p[0].y;
      for (const TPDFPoint& q : p) {
        ax0 = std::min(ax0, q.x), ax1 = std::max(ax1, q.x);
        ay0 = std::min(ay0, q.y), ay1 = std::max(ay1, q.y);
      }
      const double w = ax1 - ax0, h = ay1 - ay0;
      ax0 -= w, ax1 += w, ay0 -= h, ay1 += h;
      return w > 0 && h > 0;
    };
    if (EPS()) {
      // Paths go out in user space, placed by the matrices written since.
      toArea = GS.EPSCTM;
      cull = pageArea(TPDFMatrix());
    } else if (C.Mode != pmNone) {
      // A picture shows what its clip leaves; the device-context canvas
      // paints text unclipped, so there the picture's own bounds.
      const bool picture = R.OutputKind == okBitmap || R.OutputKind == okCairoBitmap;
      if (picture && C.Mode == pmGDI && C.Canvas) {
        ax0 = 0, ay0 = 0, ax1 = C.Canvas->Bitmap().Width(), ay1 = C.Canvas->Bitmap().Height();
        cull = ax1 > 0 && ay1 > 0;
      } else {
        cull = (picture && !C.ClipIsPending() && C.ClipBounds(ax0, ay0, ax1, ay1)) || pageArea(R.BaseMatrix);
      }
    }
    // Smoothed edges reach a pixel past an outline, strokes half their
    // width (or their miters) further.
    const TPDFMatrix& base = EPS() ? GS.EPSCTM : R.CTM;
    double margin = 2;
    if (strokes)
      margin += std::max(GS.LineWidth, 1.0) * std::max(std::hypot(base.a, base.b), std::hypot(base.c, base.d)) *
                std::max(GS.MiterLimit, 1.0);
    ax0 -= margin, ay0 -= margin, ax1 += margin, ay1 += margin;
    cull = cull && std::isfinite(ax0) && std::isfinite(ay0) && std::isfinite(ax1) && std::isfinite(ay1);
  }
  const TPDFMatrix originToArea = MultiplyMatrix(textSpace, toArea);
  TPDFMatrix reachMatrix = MultiplyMatrix(glyphMatrix(0, 0), toArea);
  reachMatrix.e = reachMatrix.f = 0;
  // Outputs written as text define each glyph once and place it after.
  TGlyphPlacer* placer = nullptr;
  if (drawing && !type3 && (fills || strokes))
    placer = EPS() ? EPSOut()->GlyphPlacer() : C.GlyphPlacer();
  TGlyphOutlines& outlines = R.Root().GlyphOutlines;
  TGlyphOutlines::TFont* fontGlyphs = drawing && !type3 ? &outlines.FontOf(producer->Identity()) : nullptr;
  // The outline of Key in glyph space, into Shape.
  auto record = [&](const std::string& Key, TPDFGenericShape& Shape) {
    TShapeRecorder recorder(Shape);
    producer->DrawGlyph(recorder, TPDFMatrix(), 0, 0, Key);
  };
  // The number of the glyph Key (at Slot: ByByte or ByKey), measured at
  // its first use.
  auto glyphNumber = [&](int32_t& Slot, const std::string& Key) -> uint32_t {
    if (Slot >= 0) return static_cast<uint32_t>(Slot);
    TGlyphOutlines::TEntry e;
    auto shape = std::make_unique<TPDFGenericShape>();
    record(Key, *shape);
    bool any = false;
    for (int32_t i = 0; i < shape->Count; ++i) {
      const TPDFShapeCommand& k = shape->Commands[static_cast<size_t>(i)];
      const int32_t points = k.Kind == scMoveTo || k.Kind == scLineTo ? 1
                             : k.Kind == scCurveTo                    ? 3
                             : k.Kind == scQuadCurveTo                ? 2
                                                                      : 0;
      const double xs[3] = {k.X1, k.X2, k.X3}, ys[3] = {k.Y1, k.Y2, k.Y3};
      for (int32_t p = 0; p < points; ++p) {
        if (!any) e.X0 = e.X1 = xs[p], e.Y0 = e.Y1 = ys[p], any = true;
        e.X0 = std::min(e.X0, xs[p]), e.X1 = std::max(e.X1, xs[p]);
        e.Y0 = std::min(e.Y0, ys[p]), e.Y1 = std::max(e.Y1, ys[p]);
      }
    }
    e.Empty = !any || !std::isfinite(e.X0) || !std::isfinite(e.Y0) || !std::isfinite(e.X1) || !std::isfinite(e.Y1);
    if (placer) e.Shape = std::move(shape);
    Slot = static_cast<int32_t>(outlines.Entries.size());
    outlines.Entries.push_back(std::move(e));
    return static_cast<uint32_t>(Slot);
  };
  // True when glyph Number placed at (Tx, Ty) of text space cannot show:
  // its glyph-space box, mapped to the area, lies wholly outside it.
  auto unseen = [&](uint32_t Number, double Tx, double Ty) {
    const TGlyphOutlines::TEntry& r = outlines.Entries[Number];
    if (r.Empty) return true;
    if (!cull) return false;
    const TPDFPoint o = TransformPoint(originToArea, {Tx, Ty});
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const double cx[2] = {r.X0, r.X1}, cy[2] = {r.Y0, r.Y1};
    for (int32_t i = 0; i < 4; ++i) {
      const TPDFPoint q = TransformPoint(reachMatrix, {cx[i & 1], cy[i >> 1]});
      if (i == 0) x0 = x1 = q.x, y0 = y1 = q.y;
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    return o.x + x1 < ax0 || o.x + x0 > ax1 || o.y + y1 < ay0 || o.y + y0 > ay1;
  };
  const bool substituteSimple =
      !f->IsComposite && (f->SubstituteFont.has_value() || f->ProgramKind == TFontProgramKind::Substitute);
  // Number: the glyph's number among the render's outlines (not for Type 3
  // glyphs).
  auto draw = [&](const std::string& key, const TPDFMatrix& m, uint32_t Number) {
    if (!drawing) return;
    if (type3) {
      if (!fills && !strokes) return;  // Type 3 glyphs neither clip nor hide in mode 3
      const std::string& proc = type3->GetCharProc(key);
      if (proc.empty()) return;
      // A glyph procedure drawing itself, directly or through other fonts,
      // forms or pattern cells, is not run again (the font's other glyphs
      // are). The procedure is known by its stream, the same object in
      // every renderer of the render.
      TPDFDictionary* procs =
          AsDictionary(R.Resolve(type3->FontDict ? type3->FontDict->GetValue("CharProcs", false) : nullptr));
      const void* procId = procs ? static_cast<const void*>(R.Resolve(procs->GetValue(key, false))) : nullptr;
      if (!procId) procId = &proc;
      if (R.InProgress(procId)) return;
      int64_t& runs = R.Root().Type3GlyphRuns;
      if (runs >= kMaxType3GlyphRuns) {
        if (runs++ == kMaxType3GlyphRuns) R.LogFailure("Too many Type 3 glyphs", ContentPosition());
        return;
      }
      R.Type3Active.push_back(procId);
      DrawType3Glyph(type3->FontDict, proc, m);
      R.Type3Active.pop_back();
      fonts->Current = f;
      return;
    }
    // An installed font standing in for a simple font has no glyph for a
    // code its encoding leaves unnamed; its own .notdef box is not drawn.
    if (substituteSimple && (key.empty() || key == ".notdef")) return;
    if (masks && C.FillGlyph(R.Masks(), *producer, key, m)) return;
    if (fills || strokes) {
      if (pathGlyphs >= kGlyphPiece) {
        // A piece of a long string is painted before the next begins; masks
        // queued so far are painted first, keeping the order of the glyphs.
        if (masks) C.EndGlyphMasks();
        paintPath();
        if (masks) {
          ApplyFillState(1);
          masks = C.BeginGlyphMasks();
        }
      }
      if (!pathBegun) {
        target.BeginPath();
        pathBegun = true;
      }
      if (placer) {
        if (!placer->GlyphDefined(Number)) {
          TGlyphOutlines::TEntry& e = outlines.Entries[Number];
          if (!e.Shape) {
            e.Shape = std::make_unique<TPDFGenericShape>();
            record(key, *e.Shape);
          }
          placer->DefineGlyph(Number, *e.Shape);
          // The output holds it now.
          e.Shape.reset();
        }
        placer->PlaceGlyph(Number, m);
      } else {
        producer->DrawGlyph(target, m, 0, 0, key);
      }
      ++pathGlyphs;
    }
    if (clips) {
      producer->DrawGlyph(clipRecorder, m, 0, 0, key);
      clipped = true;
    }
  };

  // An installed font standing in for a composite font knows nothing of
  // its CIDs, and the codes of a predefined CMap are no CIDs either: its
  // glyphs are found by the codes' Unicode values where they have one.
  const bool installed = f->IsComposite && f->SubstituteFont.has_value();
  const bool byCharacter = installed && dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(producer) != nullptr;
  const bool byUnicode = installed && dynamic_cast<TPDFTrueTypeRasterizer2*>(producer) != nullptr;
  std::u16string unicode;
  auto compositeKey = [&](uint32_t c) {
    if (byCharacter || byUnicode) {
      fonts->CodeToUnicode(c, unicode);
      if (unicode.size() == 1 && unicode[0] != 0) {
        char key[16];
        std::snprintf(key, sizeof key, byCharacter ? "GID:%u" : "U+%04X", static_cast<unsigned>(unicode[0]));
        return std::string(key);
      }
    }
    uint32_t glyph = f->CodeToCID(c);
    const std::string& map = f->GlyphMap;
    if (map.size() >= 2 * static_cast<size_t>(glyph) + 2)
      glyph = static_cast<uint8_t>(map[2 * glyph]) << 8 | static_cast<uint8_t>(map[2 * glyph + 1]);
    return "GID:" + std::to_string(glyph);
  };

  // Draws the glyph Key (its number at *Slot; none for Type 3 glyphs) at
  // (Tx, Ty) of text space unless it cannot show. A glyph left out of a
  // clipping mode still makes the text clip (of what remains).
  auto show = [&](const std::string& Key, int32_t* Slot, double Tx, double Ty) {
    if (!Slot) return draw(Key, glyphMatrix(Tx, Ty), 0);
    const uint32_t n = glyphNumber(*Slot, Key);
    if (unseen(n, Tx, Ty)) {
      if (clips) clipped = true;
      return;
    }
    draw(Key, glyphMatrix(Tx, Ty), n);
  };
  auto showCode = [&](uint32_t Code, double Tx, double Ty) {
    const std::string key = compositeKey(Code);
    show(key, fontGlyphs ? &fontGlyphs->ByKey.try_emplace(key, -1).first->second : nullptr, Tx, Ty);
  };

  // Vertical writing (ISO 32000-1, 9.4.4 and 9.7.4.3): each glyph's
  // vertical origin sits on the pen, which moves by the vertical advance
  // plus the spacing; TJ numbers move it too. Tz does not touch the column.
  const bool vertical = f->IsComposite && f->Vertical;
  TCorvaneCodeList codes;
  std::string bytes;
  for (const std::string& item : items) {
    if (!StringOperand(item, bytes)) {
      // A TJ adjustment: thousandths of text space, against the direction
      // of the line (down the column in vertical writing).
      if (vertical)
        y -= render::OperandNumber(item) / 1000 * S;
      else
        x -= render::OperandNumber(item) / 1000 * S;
      continue;
    }
    if (f->IsComposite) {
      fonts->StringToCodes(bytes, codes);
      for (uint32_t c : codes) {
        const uint32_t cid = f->CodeToCID(c);
        double w = 1000;
        f->CIDWidth(cid, w);
        const double spacing = GS.CharSpacing + (c == 32 && wordSpaceCode ? GS.WordSpacing : 0);
        if (vertical) {
          const TPDFFontCollectionData::TVerticalMetrics v = f->VerticalMetricsOf(cid, w);
          if (drawing)
            showCode(c, -v.OriginX / 1000 * S * Th, y - v.OriginY / 1000 * S + GS.TextRise);
          y += v.AdvanceY / 1000 * S + spacing;
        } else {
          if (drawing) showCode(c, x * Th, GS.TextRise);
          x += w / 1000 * S + spacing;
        }
      }
    } else {
      for (unsigned char b : bytes) {
        if (drawing) show(f->GlyphNames[b], fontGlyphs ? &fontGlyphs->ByByte[b] : nullptr, x * Th, GS.TextRise);
        x += f->Widths[b] * widthScale * S + GS.CharSpacing + (b == 32 ? GS.WordSpacing : 0);
      }
    }
  }
  GS.TextMatrix = MultiplyMatrix(MakeMatrix(1, 0, 0, 1, x * Th, y), GS.TextMatrix);
  if (masks) C.EndGlyphMasks();
  if (clipped) TextClipPending = true;
  paintPath();
}

void TContentInterpreter::CollectText(const std::vector<std::string>& Items) {
  TPDFFontCollection* fonts = R.FontCollection;
  TPDFFontCollectionData* f = GS.Font;
  TPDFTextFunnel* funnel = R.TextFunnel;
  if (!funnel || !Visible) {
    // The text matrix still advances, so later text lands where it should.
    funnel = nullptr;
  }
  const double S = GS.FontSize, Th = GS.HorizontalScaling / 100;
  auto* type3 = dynamic_cast<TPDFType3Rasterizer*>(f->Rasterizer.get());
  // Glyph space: U units per text-space unit (1000, or 1 for Type 3 fonts
  // whose FontMatrix scales them).
  const double U = type3 ? 1 : 1000;
  const double widthScale = type3 ? type3->FontMatrix[0] : 0.001;
  const TPDFMatrix fontMatrix = type3 ? MakeMatrix(type3->FontMatrix[0], type3->FontMatrix[1], type3->FontMatrix[2],
                                                   type3->FontMatrix[3], type3->FontMatrix[4], type3->FontMatrix[5])
                                      : MakeMatrix(1, 0, 0, 1, 0, 0);
  const TPDFMatrix textSpace = MultiplyMatrix(GS.TextMatrix, R.CTM);
  // A column of vertical writing is collected as a line turned a quarter
  // turn: the pieces' x axis runs down the column and their y axis across
  // it, so a piece's box is as tall as its glyphs and one em wide, centred
  // on the column (ISO 32000-1, 9.7.4.3). The rise moves the column up.
  const bool vertical = f->IsComposite && f->Vertical;
  const TPDFMatrix M =
      vertical ? MultiplyMatrix(MakeMatrix(0, -S / U, S / U * Th, 0, 0, GS.TextRise), textSpace)
               : MultiplyMatrix(MakeMatrix(S / U * Th, 0, 0, S / U, 0, 0), MultiplyMatrix(fontMatrix, textSpace));
  // One glyph unit in text space along the line, for turning text-space
  // spacing into glyph units.
  const double unit = widthScale * S != 0 ? widthScale * S : 1;

  double A = f->Ascent, D = f->Descent;
  if (A == 0 && D == 0) A = f->FontBBox[1], D = f->FontBBox[3];
  if (funnel && funnel->BaselineBoxes) D = 0;
  if (vertical) A = U / 2, D = -U / 2;
  const double h = type3 ? A - D : U;
  const double H = std::hypot(M.c * h, M.d * h);
  const double rise = vertical ? 0 : GS.TextRise * U / std::fabs(S);

  // The colour's text, made when a piece is first handed over.
  std::string colour;
  auto colourText = [&]() -> const std::string& {
    if (!colour.empty()) return colour;
    char buf[16];
    if (funnel && funnel->CollectColors && GS.FillColorSpace == "DeviceCMYK")
      std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", static_cast<unsigned>(std::lround(GS.FillCMYK[0] * 255)),
                    static_cast<unsigned>(std::lround(GS.FillCMYK[1] * 255)),
                    static_cast<unsigned>(std::lround(GS.FillCMYK[2] * 255)),
                    static_cast<unsigned>(std::lround(GS.FillCMYK[3] * 255)));
    else
      std::snprintf(buf, sizeof buf, "#%02X%02X%02X", static_cast<unsigned>(GS.FillColor & 0xFF),
                    static_cast<unsigned>((GS.FillColor >> 8) & 0xFF),
                    static_cast<unsigned>((GS.FillColor >> 16) & 0xFF));
    colour = buf;
    return colour;
  };
  const bool split = funnel && funnel->SplitAtBlanks;

  double X = 0, K = 0, L = 0;
  std::u16string W;
  std::vector<double> positions;
  auto handOver = [&](double Width) {
    if (funnel)
      funnel->AddText(M.a, M.b, M.c, M.d, M.e, M.f, W, colourText(), f->FontName, H, K, D + rise, Width, A - D,
                      positions);
    W.clear();
    positions.clear();
  };
  // A character whose stretch of baseline, from its origin to its advance,
  // lies wholly beside the page box (device space is the page's space when
  // text is collected) is dropped, as other extractors drop it: it costs
  // no lookup, and the piece it would have joined ends before it.
  const double pageLeft = R.PageLeft, pageBottom = R.PageBottom, pageRight = R.PageRight, pageTop = R.PageTop;
  auto offPage = [&](double From, double To) {
    const double x0 = M.a * From + M.c * rise + M.e, y0 = M.b * From + M.d * rise + M.f;
    const double x1 = M.a * To + M.c * rise + M.e, y1 = M.b * To + M.d * rise + M.f;
    return std::max(x0, x1) < pageLeft || std::min(x0, x1) > pageRight || std::max(y0, y1) < pageBottom ||
           std::min(y0, y1) > pageTop || std::isnan(x0 + x1 + y0 + y1);
  };
  // One character: its text, its advance B (glyph units) and the part of
  // it that is spacing.
  std::u16string text;
  auto character = [&](uint32_t Code, double Width, double Spacing) {
    if (funnel && offPage(X, X + Width + Spacing)) {
      if (!W.empty()) {
        handOver(X - K - L);
        funnel->SetJoining(true);
      }
      X += Width + Spacing;
      K = X;
      L = 0;
      return;
    }
    fonts->CodeToUnicode(Code, text);
    if (text.empty()) text = u" ";
    const bool blank = text == u" ";
    L = Spacing;
    const double B = Width + L;
    if (!f->IsComposite && blank && !W.empty() && GS.WordSpacing > 1) {
      handOver(X - K);
      if (funnel) funnel->SetJoining(true);
      K = X + B;
    } else if (blank && !W.empty() && split) {
      handOver(X - K);
      funnel->SetJoining(!split);
      K = X + B;
    } else if (blank && W.empty() && split) {
      funnel->SetJoining(!split);
      K = X + B;
    } else if (GS.CharSpacing > 1) {
      // Widely spaced characters are pieces of their own.
      W += text;
      positions.push_back(X);
      handOver(X + B - L - K);
      if (funnel) funnel->SetJoining(!blank || !split);
      K = X + B;
    } else if (!f->IsComposite && blank && GS.WordSpacing > 1) {
      K = X + B;
    } else {
      W += text;
      positions.push_back(X);
    }
    X += B;
    if (W.size() >= kCollectedTextPiece) {
      // A long string goes over in pieces, each continuing the one before.
      handOver(X - K);
      if (funnel) funnel->SetJoining(true);
      K = X;
    }
  };

  TCorvaneCodeList codes;
  std::string bytes;
  for (const std::string& item : Items) {
    if (!StringOperand(item, bytes)) {
      if (!W.empty()) {
        handOver(X - K - L);
        if (funnel) funnel->SetJoining(true);
      }
      // Down the column in vertical writing, against the line otherwise.
      X += (vertical ? 1 : -1) * render::OperandNumber(item) / 1000 * S / unit;
      K = X;
      L = 0;
      continue;
    }
    if (f->IsComposite) {
      fonts->StringToCodes(bytes, codes);
      for (uint32_t c : codes) {
        const uint32_t cid = f->CodeToCID(c);
        double w = 1000;
        f->CIDWidth(cid, w);
        // Spacing moves the pen up a column: the vertical advance is
        // negative and the spacing is added to it.
        if (vertical)
          character(c, -f->VerticalMetricsOf(cid, w).AdvanceY, -GS.CharSpacing / unit);
        else
          character(c, w, GS.CharSpacing / unit);
      }
    } else {
      for (unsigned char b : bytes)
        character(b, f->Widths[b], (GS.CharSpacing + (b == 32 ? GS.WordSpacing : 0)) / unit);
    }
  }
  if (!W.empty() && !(split && W == u" ")) handOver(X - K - L);
  GS.TextMatrix = vertical ? MultiplyMatrix(MakeMatrix(1, 0, 0, 1, 0, -X * unit), GS.TextMatrix)
                           : MultiplyMatrix(MakeMatrix(1, 0, 0, 1, X * unit * Th, 0), GS.TextMatrix);
}

void TContentInterpreter::DrawType3Glyph(TPDFDictionary* FontDict, const std::string& Proc,
                                         const TPDFMatrix& Matrix) {
  ++R.Root().Type3GlyphRuns;
  Save();
  TPDFDictionary* const fallback = R.FallbackResources;
  const TPDFMatrix ctm = R.CTM;
  if (EPS()) {
    // PostScript paths stay in user space; the glyph's matrix goes to the
    // output inside the saved state, and to the matrix pictures are placed
    // and sized by.
    if (EPSOut()) EPSOut()->SetMatrix(Matrix.a, Matrix.b, Matrix.c, Matrix.d, Matrix.e, Matrix.f);
    GS.EPSCTM = MultiplyMatrix(Matrix, GS.EPSCTM);
  } else {
    R.CTM = Matrix;
  }
  R.FallbackResources = Resources;
  R.InitialState = GS;
  R.UseInitialState = true;
  // Patterns inside the glyph, the fill pattern it was shown with among
  // them, lie in the space of the content that shows it.
  R.InitialPatternBase = PatternBase;
  R.UseInitialPatternBase = true;
  struct TRestore {
    TContentInterpreter& in;
    TPDFDictionary* fallback;
    TPDFMatrix ctm;
    ~TRestore() {
      in.R.UseInitialState = false;
      in.R.UseInitialPatternBase = false;
      in.R.FallbackResources = fallback;
      in.Restore();
      in.R.CTM = ctm;
    }
  } restore{*this, fallback, ctm};
  R.InterpretContent(C, FontDict, nullptr, Proc);
}

void TContentInterpreter::ApplyTextClip() {
  if (!TextClipPending) {
    TextClip = TPDFGenericShape();
    return;
  }
  TextClipPending = false;
  PathOpen = false;
  if (EPS()) {
    if (TPDFEPSTarget* out = EPSOut()) {
      TEPSGlyphTarget eps(out);
      eps.BeginPath();
      TPDFGenericCanvas::DrawShape(eps, TextClip, TPDFMatrix());
      out->Clip(0);
      out->EndPath();
    }
  } else {
    C.BeginPath();
    TPDFGenericCanvas::DrawShape(C, TextClip, TPDFMatrix());
    C.BeginClip(1);
    C.EndPath();
  }
  TextClip = TPDFGenericShape();
}

}  // namespace engine
