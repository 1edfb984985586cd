// Patterns, shadings and graphics-state dictionaries: sh, gs and the
// pattern colours of scn/SCN.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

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

// Blend-mode names in the order of the canvas's numbers.
constexpr const char* kBlendModes[] = {"Normal",    "Multiply",   "Screen",    "Overlay",   "Darken",
                                       "Lighten",   "ColorDodge", "ColorBurn", "HardLight", "SoftLight",
                                       "Difference", "Exclusion", "Hue",       "Saturation", "Color",
                                       "Luminosity"};

// The canvas number of a blend-mode name; Compatible is Normal; -1 for a
// name that is no blend mode.
int32_t BlendModeOf(const std::string& Name) {
  if (Name == "Compatible") return 0;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kBlendModes)); ++i)
    if (Name == kBlendModes[i]) return i;
  return -1;
}

// Largest side of a rendered pattern cell, in pixels: a cell blown up by
// its matrix is rendered no finer than this.
constexpr double kMaxTileSide = 2048;

}  // namespace

void TPDFRenderer::AddPaintNote(const std::string& Note) {
  // Notes stop growing past a few kilobytes: a page repeating one missing
  // resource thousands of times says so once enough.
  if (PaintNotes.size() < 4096) PaintNotes += Note + "\n";
}

TPDFMatrix TContentInterpreter::PatternToDevice(const TVRXPattern& Pattern) const {
  return MultiplyMatrix(Pattern.Matrix(), PatternBase);
}

TVRXPattern* TContentInterpreter::FindPattern(const std::string& Name, bool Shading) {
  if (!Resources || Name.size() < 2) return nullptr;
  TPDFDictionary* dict = AsDictionary(R.Resolve(Resources->GetValue(Shading ? "Shading" : "Pattern", false)));
  if (!dict) return nullptr;
  TPDFObject* entry = dict->GetValue(Name.substr(1), false);
  TPDFIndRef* ref = AsRef(entry);
  TPDFObject* obj = R.Resolve(entry);
  TPDFStream* stream = AsStream(obj);
  TPDFDictionary* d = stream ? stream->Dictionary() : AsDictionary(obj);
  if (!d) return nullptr;
  for (TPDFRenderer::TPatternEntry& e : R.Patterns)
    if (e.Key == d) return e.Pattern.get();

  auto p = std::make_unique<TVRXPattern>(R.ColorManager.get());
  p->OnResolveReference = [this](TPDFIndRef* Ref) { return R.ResolveReference(Ref); };
  p->LoadFromDictionary(d, stream ? static_cast<TPDFObject*>(stream) : d);
  if (!p->Problem().empty()) R.AddPaintNote("Pattern " + Name + ": " + p->Problem());

  // Outputs that paint nothing (text, image lists) draw no cells; a cell
  // reaching its own pattern is left empty and paints nothing.
  const bool paints = R.OutputKind != okTextCollection && R.OutputKind != okImageList;
  if (p->Kind() == pkTiling && stream && paints && R.InProgress(stream)) {
    R.AddPaintNote("Pattern " + Name + ": drawn inside its own cell: painted as nothing");
  } else if (p->Kind() == pkTiling && (!stream || paints)) {
    if (!stream) {
      R.AddPaintNote("Pattern " + Name + ": tiling pattern that is no stream");
    } else if (R.OutputKind != okEPS) {
      // The cell is rendered at the scale it is shown at, so that a small
      // cell blown up by its matrix stays sharp.
      const TPDFMatrix m = PatternToDevice(*p);
      const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
      const double w = p->TileRect[2];
      const double h = p->TileRect[3];
      double res = std::isfinite(scale) && scale > 0 ? 72 * scale : R.Resolution;
      const double side = std::max(w, h) * res / 72;
      if (side > kMaxTileSide) res *= kMaxTileSide / side;
      p->CellStream = stream;
      p->CellRef = ref;
      // The picture is rendered when a paint first needs it: fills whose
      // area a few cells cover draw the cells directly and need none.
      TPDFRenderer* const renderer = &R;
      TVRXPattern* const pattern = p.get();
      p->OnRenderCell = [renderer, pattern, stream, ref, res, w, h, Name] {
        TPDFRenderer& r = *renderer;
        const double saved = r.Resolution;
        r.Resolution = res;
        try {
          // One step of the lattice, showing every cell that reaches into it.
          const double box[4] = {pattern->BBoxValue(0), pattern->BBoxValue(1), pattern->BBoxValue(2),
                                 pattern->BBoxValue(3)};
          r.RenderPatternTile(stream, ref, pattern->TileData, pattern->TileRect[0], pattern->TileRect[1], w, h,
                              pattern->TileScale, box);
        } catch (const std::exception& e) {
          r.AddPaintNote("Pattern " + Name + ": cell not rendered: " + e.what());
        }
        r.Resolution = saved;
      };
    }
  }
  R.Patterns.emplace_back();
  R.Patterns.back().Key = d;
  R.Patterns.back().Pattern = std::move(p);
  return R.Patterns.back().Pattern.get();
}

void TContentInterpreter::SetPatternColor(bool Stroke, const std::string& Name) {
  TVRXPattern* p = FindPattern(Name);
  const bool usable = p && p->Kind() != pkNothing;
  if (!p) R.AddPaintNote("Pattern " + Name + " not found: painted as nothing");
  // A pattern that cannot be painted paints nothing rather than the colour
  // left over from before.
  if (Stroke) {
    GS.StrokePattern = usable ? p : nullptr;
    GS.StrokeNone = !usable;
  } else {
    GS.FillPattern = usable ? p : nullptr;
    GS.FillNone = !usable;
  }
}

void TContentInterpreter::ShadingOp() {
  const std::string name = PopString();
  if (EPS()) {
    if (Visible && !UncoloredGlyph && EPSOut()) EPSOut()->PaintPagePicture(-1);
    return;
  }
  if (UncoloredGlyph) return;
  TVRXPattern* p = FindPattern(name, true);
  if (!p) {
    R.AddPaintNote("Shading " + name + " not found: nothing painted");
    return;
  }
  if (p->Kind() != pkAxial && p->Kind() != pkShading) return;
  if (!Visible) return;
  // The shading lives in the current user space. The colour state is left
  // as it is: sh paints, it does not choose a colour.
  C.SetFillOpacity(GS.FillAlpha);
  C.SetFillRule(1);
  C.SetBlendMode(GS.BlendMode);
  C.SetSoftMask(GS.SoftMask);
  C.SetMatrix(R.CTM);
  C.SetFillPattern(p);
  C.FillClipArea();
  C.SetFillPattern(nullptr);
}

void TContentInterpreter::ExtGStateOp() { ApplyExtGState(PopString()); }

void TContentInterpreter::ApplyExtGState(const std::string& Name) {
  if (!Resources || Name.size() < 2) return;
  TPDFDictionary* all = AsDictionary(R.Resolve(Resources->GetValue("ExtGState", false)));
  TPDFDictionary* d = all ? AsDictionary(R.Resolve(all->GetValue(Name.substr(1), false))) : nullptr;
  if (!d) {
    R.AddPaintNote("ExtGState " + Name + " not found");
    return;
  }
  const std::string type = d->TypeName();
  if (!type.empty() && type != "ExtGState") return;
  auto number = [&](const char* Key, double& Out) {
    TPDFNumeric* n = AsNumeric(R.Resolve(d->GetValue(Key, false)));
    if (!n || !std::isfinite(n->Value())) return false;
    Out = n->Value();
    return true;
  };
  double v;
  if (number("LW", v)) GS.LineWidth = v;
  if (number("LC", v)) GS.LineCap = render::RoundInt(v);
  if (number("LJ", v)) GS.LineJoin = render::RoundInt(v);
  if (number("ML", v)) GS.MiterLimit = v;
  // D: [ dashArray phase ].
  if (TPDFArray* dash = AsArray(R.Resolve(d->GetValue("D", false))); dash && dash->Count() == 2) {
    TPDFArray* arr = AsArray(R.Resolve(dash->ItemAt(0)));
    TPDFNumeric* phase = AsNumeric(R.Resolve(dash->ItemAt(1)));
    if (arr && phase) {
      std::vector<double> values;
      for (int32_t i = 0; i < arr->Count() && i < kMaxDashEntries; ++i)
        if (TPDFNumeric* n = AsNumeric(R.Resolve(arr->ItemAt(i)))) values.push_back(n->Value());
      GS.DashPhase = phase->Value();
      GS.DashArray = values;
      if (values.size() % 2 == 1) GS.DashArray.insert(GS.DashArray.end(), values.begin(), values.end());
    }
  }
  if (TPDFArray* font = AsArray(R.Resolve(d->GetValue("Font", false))); font && font->Count() == 2) {
    TPDFIndRef* ref = AsRef(font->ItemAt(0));
    TPDFNumeric* size = AsNumeric(R.Resolve(font->ItemAt(1)));
    if (ref && size) {
      GS.FontName = std::to_string(ref->ObjectNumber) + " " + std::to_string(ref->Generation) + " R";
      GS.FontSize = size->Value();
    }
  }
  if (GS.Knockout) return;
  if (number("CA", v)) GS.StrokeAlpha = std::clamp(v, 0.0, 1.0);
  if (number("ca", v)) GS.FillAlpha = std::clamp(v, 0.0, 1.0);
  // BM: a name, or an array whose first known name wins.
  TPDFObject* bm = R.Resolve(d->GetValue("BM", false));
  if (TPDFName* n = AsName(bm)) {
    const int32_t m = BlendModeOf(n->Value());
    if (m >= 0) GS.BlendMode = static_cast<uint8_t>(m);
  } else if (TPDFArray* a = AsArray(bm)) {
    for (int32_t i = 0; i < a->Count(); ++i)
      if (TPDFName* item = AsName(R.Resolve(a->ItemAt(i)))) {
        const int32_t m = BlendModeOf(item->Value());
        if (m >= 0) {
          GS.BlendMode = static_cast<uint8_t>(m);
          break;
        }
      }
  }
  // SMask: /None ends the soft mask; a dictionary starts one.
  TPDFObject* sm = R.Resolve(d->GetValue("SMask", false));
  if (TPDFName* n = AsName(sm); n && n->Value() == "None") {
    GS.SoftMask.reset();
  } else if (TPDFDictionary* smd = AsDictionary(sm)) {
    GS.SoftMask = RenderSoftMask(smd);
    if (!GS.SoftMask) R.AddPaintNote("ExtGState " + Name + ": soft mask not applied");
  }
  // Transfer, generation, undercolour and halftone entries serve printing
  // devices and change nothing on screen.
}

std::shared_ptr<plat::TBitmap> TContentInterpreter::RenderSoftMask(TPDFDictionary* SMask) {
  // The cairo canvas masks in page pixels too; its mask is drawn alike.
  const bool cairo = C.Mode == pmCairo && (R.OutputKind == okCairoDC || R.OutputKind == okCairoBitmap);
  if (R.OutputKind == okEPS || (!cairo && (!C.Canvas || (C.Mode != pmGDI && C.Mode != pmGDIPlus)))) return nullptr;
  TPDFName* s = AsName(R.Resolve(SMask->GetValue("S", false)));
  const bool luminosity = !s || s->Value() != "Alpha";
  TPDFObject* g = SMask->GetValue("G", false);
  TPDFIndRef* gRef = AsRef(g);
  TPDFStream* group = AsStream(R.Resolve(g));
  // A mask whose group is being drawn (it reaches its own mask through
  // forms, cells or other masks) is not drawn again.
  if (!group || R.InProgress(group)) return nullptr;
  const int32_t w = cairo ? R.PixelWidth : C.Canvas->Bitmap().Width();
  const int32_t h = cairo ? R.PixelHeight : C.Canvas->Bitmap().Height();
  if (w <= 0 || h <= 0) return nullptr;

  // The backdrop: for a luminosity mask the group is drawn over its BC
  // colour (black by default), for an alpha mask over nothing.
  uint8_t bc[3] = {0, 0, 0};
  if (luminosity) {
    if (TPDFArray* arr = AsArray(R.Resolve(SMask->GetValue("BC", false)))) {
      TPDFDictionary* gd = group->Dictionary();
      TPDFDictionary* grp = gd ? AsDictionary(R.Resolve(gd->GetValue("Group", false))) : nullptr;
      TPDFColorSpace cs(R.ColorManager.get());
      cs.OnResolveReference = [this](TPDFIndRef* Ref) { return R.ResolveReference(Ref); };
      std::vector<double> comps;
      for (int32_t i = 0; i < arr->Count() && i < 32; ++i)
        if (TPDFNumeric* n = AsNumeric(R.Resolve(arr->ItemAt(i)))) comps.push_back(n->Value());
      double rgb[3];
      if (grp && cs.Load(grp->GetValue("CS", false)) && cs.ToRGB(comps.data(), comps.size(), rgb))
        for (int k = 0; k < 3; ++k) bc[k] = static_cast<uint8_t>(std::lround(std::clamp(rgb[k], 0.0, 1.0) * 255));
    }
  }
  // TR: a transfer function from the group's value to the mask's.
  std::unique_ptr<TPDFFunction> tr;
  if (TPDFObject* t = SMask->GetValue("TR", false); t && !AsName(R.Resolve(t)))
    tr = CreatePDFFunction(t, [this](TPDFIndRef* Ref) { return R.ResolveReference(Ref); });
  uint8_t lut[256];
  for (int i = 0; i < 256; ++i) {
    lut[i] = static_cast<uint8_t>(i);
    TPDFDoubleArray out;
    const double in = i / 255.0;
    if (tr && tr->Evaluate(&in, 1, out) && !out.empty())
      lut[i] = static_cast<uint8_t>(std::lround(std::clamp(out[0], 0.0, 1.0) * 255));
  }
  auto maskValue = [&](const uint8_t* p) {
    const int v = luminosity ? static_cast<int>(std::lround(0.3 * p[2] + 0.59 * p[1] + 0.11 * p[0])) : p[3];
    return lut[std::clamp(v, 0, 255)];
  };

  // The space the group is drawn in: its Matrix after the current one.
  TPDFMatrix fm;
  TPDFDictionary* gd = group->Dictionary();
  if (gd)
    if (TPDFArray* m = AsArray(R.Resolve(gd->GetValue("Matrix", false))); m && m->Count() == 6) {
      double v[6];
      bool ok = true;
      for (int32_t i = 0; i < 6; ++i) {
        TPDFNumeric* n = AsNumeric(R.Resolve(m->ItemAt(i)));
        ok = ok && n;
        v[i] = n ? n->Value() : 0;
      }
      if (ok) fm = TPDFMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    }
  const TPDFMatrix space = MultiplyMatrix(fm, R.CTM);

  // Where the mask can differ from its backdrop: the group's box on the
  // target (the group paints nothing past it), within the clip in force
  // on canvases that clip (what is painted under this mask stays inside
  // that clip: a later clip only cuts it further, and a Q that widens it
  // again also restores the mask this state had before). Where the
  // backdrop's own value is 0 the mask is that rectangle alone, so that a
  // long page with many masks pays for each mask's area, not for the whole
  // page each time.
  const uint8_t backdrop[4] = {luminosity ? bc[2] : uint8_t{0}, luminosity ? bc[1] : uint8_t{0},
                               luminosity ? bc[0] : uint8_t{0}, luminosity ? uint8_t{255} : uint8_t{0}};
  int32_t x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (maskValue(backdrop) == 0) {
    double cx0, cy0, cx1, cy1;
    if (C.Mode != pmGDI && C.ClipBounds(cx0, cy0, cx1, cy1) && std::isfinite(cx0) && std::isfinite(cy0) && std::isfinite(cx1) &&
        std::isfinite(cy1)) {
      x0 = static_cast<int32_t>(std::clamp(std::floor(cx0), 0.0, static_cast<double>(w)));
      y0 = static_cast<int32_t>(std::clamp(std::floor(cy0), 0.0, static_cast<double>(h)));
      x1 = static_cast<int32_t>(std::clamp(std::ceil(cx1), static_cast<double>(x0), static_cast<double>(w)));
      y1 = static_cast<int32_t>(std::clamp(std::ceil(cy1), static_cast<double>(y0), static_cast<double>(h)));
    }
    if (double b[4]; gd && interp::ReadNumbers(R, gd->GetValue("BBox", false), b, 4, false)) {
      double l = 1e300, t = 1e300, r = -1e300, bo = -1e300;
      for (const TPDFPoint& p : {TPDFPoint{b[0], b[1]}, TPDFPoint{b[2], b[1]}, TPDFPoint{b[0], b[3]},
                                 TPDFPoint{b[2], b[3]}}) {
        const TPDFPoint q = TransformPoint(space, p);
        l = std::min(l, q.x), t = std::min(t, q.y), r = std::max(r, q.x), bo = std::max(bo, q.y);
      }
      // Every pixel the box reaches: the group is drawn aliased, so it
      // paints no pixel past them; past the box the mask is its backdrop
      // (ISO 32000-1, 11.6.5), which this keeps to whole pixels.
      if (std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(bo)) {
        x0 = std::max(x0, static_cast<int32_t>(std::clamp(std::floor(l), 0.0, static_cast<double>(w))));
        y0 = std::max(y0, static_cast<int32_t>(std::clamp(std::floor(t), 0.0, static_cast<double>(h))));
        x1 = std::min(x1, static_cast<int32_t>(std::clamp(std::ceil(r), 0.0, static_cast<double>(w))));
        y1 = std::min(y1, static_cast<int32_t>(std::clamp(std::ceil(bo), 0.0, static_cast<double>(h))));
      }
    }
    // Nothing of the group shows: a mask of one clear pixel hides all.
    if (x1 <= x0 || y1 <= y0) x0 = y0 = 0, x1 = y1 = 1;
  }
  const int32_t mw = x1 - x0, mh = y1 - y0;
  auto mask = std::make_shared<TSoftMaskPicture>(mw, mh, x0, y0);
  mask->AlphaFormat = plat::afPremultiplied;
  for (int32_t y = 0; y < mh; ++y) {
    uint8_t* row = mask->ScanLine(y);
    for (int32_t x = 0; x < mw; ++x) std::memcpy(row + x * 4, backdrop, 4);
  }

  // The group is drawn by a renderer of its own onto the mask bitmap, in
  // the space it was set up in, moved to the mask's first pixel.
  TPDFRenderer child(R.FontCollection);
  child.Outer_ = &R;
  child.PixelWidth = mw;
  child.PixelHeight = mh;
  child.Resolution = R.Resolution;
  child.PageDict = R.PageDict;
  child.Structure = R.Structure;
  child.OnResolveReference = R.OnResolveReference;
  child.GDIPlusSettings = R.GDIPlusSettings;
  child.CTM = MultiplyMatrix(space, render::MakeMatrix(1, 0, 0, 1, -x0, -y0));
  child.BaseMatrix = child.CTM;
  {
    plat::TCanvas canvas(*mask);
    TPDFPicasso pic;
    pic.SetGDICanvas(&canvas);
    R.ActiveForms_.push_back(group);
    struct TPop {
      std::vector<const TPDFStream*>& List;
      ~TPop() { List.pop_back(); }
    } pop{R.ActiveForms_};
    try {
      child.InterpretContent(pic, group, gRef, {});
    } catch (const std::exception&) {
      return nullptr;
    }
    canvas.Flush();
  }
  for (int32_t y = 0; y < mh; ++y) {
    uint8_t* row = mask->ScanLine(y);
    for (int32_t x = 0; x < mw; ++x) row[x * 4 + 3] = maskValue(row + x * 4);
  }
  return mask;
}

namespace {

// Cells of a tiling pattern a fill draws directly at most; more go through
// a cell picture repeated over the area.
constexpr int64_t kMaxDirectCells = 4;
// Cells drawn over the area a paint can show at most, in place of a cell
// picture larger than that area.
constexpr int64_t kMaxShownCells = 16;

bool InvertMatrix(const TPDFMatrix& M, TPDFMatrix& Out) {
  const double det = M.a * M.d - M.b * M.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
  Out = TPDFMatrix{M.d / det, -M.b / det, -M.c / det, M.a / det, (M.c * M.f - M.d * M.e) / det,
                   (M.b * M.e - M.a * M.f) / det};
  return std::isfinite(Out.a) && std::isfinite(Out.b) && std::isfinite(Out.c) && std::isfinite(Out.d) &&
         std::isfinite(Out.e) && std::isfinite(Out.f);
}

// The lattice cells of P, placed by M (pattern space to device), whose box
// reaches the device rectangle (X0, Y0)-(X1, Y1): columns I0..I1, rows
// J0..J1 (none when I1 < I0 or J1 < J0). False when they cannot be told.
bool CellsReaching(const TVRXPattern& P, const TPDFMatrix& M, double X0, double Y0, double X1, double Y1,
                   TCellRange& Out) {
  TPDFMatrix inv;
  if (!InvertMatrix(M, inv)) return false;
  double u0 = 1e300, v0 = 1e300, u1 = -1e300, v1 = -1e300;
  for (const TPDFPoint& d : {TPDFPoint{X0, Y0}, TPDFPoint{X1, Y0}, TPDFPoint{X0, Y1}, TPDFPoint{X1, Y1}}) {
    const TPDFPoint q = TransformPoint(inv, d);
    u0 = std::min(u0, q.x), u1 = std::max(u1, q.x), v0 = std::min(v0, q.y), v1 = std::max(v1, q.y);
  }
  const double bx0 = P.BBoxValue(0), by0 = P.BBoxValue(1), bx1 = P.BBoxValue(2), by1 = P.BBoxValue(3);
  const double xs = P.StepValue(0), ys = P.StepValue(1);
  const double tol = 1e-9;
  Out.I0 = std::ceil((u0 - bx1) / xs - tol), Out.I1 = std::floor((u1 - bx0) / xs + tol);
  Out.J0 = std::ceil((v0 - by1) / ys - tol), Out.J1 = std::floor((v1 - by0) / ys + tol);
  return std::isfinite(Out.I0) && std::isfinite(Out.I1) && std::isfinite(Out.J0) && std::isfinite(Out.J1);
}

double CellCount(const TCellRange& Cells) {
  return std::max(0.0, Cells.I1 - Cells.I0 + 1) * std::max(0.0, Cells.J1 - Cells.J0 + 1);
}

}  // namespace

void TContentInterpreter::RunCells(TVRXPattern& P, const TPDFMatrix& M, const TCellRange& Cells) {
  const double bx0 = P.BBoxValue(0), by0 = P.BBoxValue(1), bx1 = P.BBoxValue(2), by1 = P.BBoxValue(3);
  const double xs = P.StepValue(0), ys = P.StepValue(1);
  for (double j = Cells.J0; j <= Cells.J1; ++j)
    for (double i = Cells.I0; i <= Cells.I1; ++i) {
      if (R.Root().FormRuns_ >= kMaxFormRuns) {
        R.LogFailure("Too many forms on the page", ContentPosition() + 1);
        return;
      }
      ++R.Root().FormRuns_;
      const TPDFMatrix savedCTM = R.CTM;
      TPDFDictionary* const savedFallback = R.FallbackResources;
      Save();
      R.CTM = MultiplyMatrix(render::MakeMatrix(1, 0, 0, 1, i * xs, j * ys), M);
      ClipToBox(bx0, by0, bx1, by1);
      // An unbalanced Q inside the cell comes back to this clip.
      Save();
      TPDFGraphicsState fresh;
      fresh.SavedClip = GS.SavedClip;
      R.InitialState = fresh;
      R.UseInitialState = true;
      R.FallbackResources = Resources;
      struct TUndo {
        TContentInterpreter& In;
        TPDFMatrix CTM;
        TPDFDictionary* Fallback;
        ~TUndo() {
          In.R.ActiveForms_.pop_back();
          In.R.UseInitialState = false;
          In.R.FallbackResources = Fallback;
          In.Restore();
          In.Restore();
          In.R.CTM = CTM;
        }
      } undo{*this, savedCTM, savedFallback};
      R.ActiveForms_.push_back(P.CellStream);
      R.InterpretContent(C, P.CellStream, P.CellRef, {});
    }
}

bool TContentInterpreter::PaintTilingDirect(uint8_t Rule) {
  TVRXPattern* p = GS.FillPattern;
  if (!p || p->Kind() != pkTiling || p->PaintType() != 1 || !p->CellStream) return false;
  // The cells are composited one object at a time: only where that is what
  // compositing the whole cell picture gives.
  if (!Visible || UncoloredGlyph || GS.FillNone || !(GS.FillAlpha >= 1) || GS.BlendMode != 0 || GS.SoftMask)
    return false;
  if (EPS() || R.OutputKind == okTextCollection || R.OutputKind == okImageList) return false;
  // Only on the vector canvas with its clipping on, whose saved clips a
  // cell's unbalanced Q cannot pop: the device-context canvas paints
  // patterns inside the path but draws content unclipped, and cairo's
  // saved states are one stack for all content.
  if (C.Mode != pmGDIPlus || !C.Settings.Option4) return false;
  if (C.Knockout || C.ClipIsPending() || R.InProgress(p->CellStream)) return false;
  if (States.size() + 2 >= static_cast<size_t>(kMaxGraphicsStates)) return false;

  // The device area the fill can reach: the path's bounds, cut to the clip
  // and the target.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!C.CurrentPathBounds(x0, y0, x1, y1)) return false;
  double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  if (C.ClipBounds(cx0, cy0, cx1, cy1))
    x0 = std::max(x0, cx0), y0 = std::max(y0, cy0), x1 = std::min(x1, cx1), y1 = std::min(y1, cy1);
  if (R.PixelWidth > 0 && R.PixelHeight > 0)
    x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0), x1 = std::min(x1, double(R.PixelWidth)),
    y1 = std::min(y1, double(R.PixelHeight));
  if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return false;
  // Smoothed edges reach a pixel beyond the area.
  x0 -= 1, y0 -= 1, x1 += 1, y1 += 1;

  // That area in pattern space, and the lattice cells whose box reaches it.
  const TPDFMatrix m = PatternToDevice(*p);
  TCellRange cells;
  if (!CellsReaching(*p, m, x0, y0, x1, y1, cells)) return false;
  const double count = CellCount(cells);
  if (count > kMaxDirectCells) return false;
  if (count == 0) {
    // No cell reaches the area: the fill paints nothing.
    C.EndPath();
    return true;
  }

  // The path becomes the clip, and each cell is run inside it.
  Save();
  C.BeginClip(Rule);
  C.EndPath();
  PathOpen = false;
  RunCells(*p, m, cells);
  Restore();
  return true;
}

bool TContentInterpreter::ShowCells(TVRXPattern& P, const TPDFMatrix& M, double X0, double Y0, double X1,
                                    double Y1) {
  P.EndShownCells();
  if (P.Kind() != pkTiling || !P.CellStream || EPS() || R.OutputKind == okTextCollection ||
      R.OutputKind == okImageList)
    return false;
  if (!(std::isfinite(X0) && std::isfinite(Y0) && std::isfinite(X1) && std::isfinite(Y1))) return false;
  // Whole device pixels; the area is a target's or a clip's, so it is cut
  // only against numbers no int can hold.
  constexpr double kFar = 1 << 28;
  const double fx0 = std::clamp(std::floor(X0), -kFar, kFar), fy0 = std::clamp(std::floor(Y0), -kFar, kFar);
  const double fx1 = std::clamp(std::ceil(X1), -kFar, kFar), fy1 = std::clamp(std::ceil(Y1), -kFar, kFar);
  if (!(fx1 > fx0 && fy1 > fy0)) return false;
  const double area = (fx1 - fx0) * (fy1 - fy0);
  // Only where one cell picture would be larger than the area itself: the
  // cells drawn over the area show them at the device's own pixels, and
  // cost no more than the area.
  const double scale2 = std::fabs(M.a * M.d - M.b * M.c);
  const double step = P.StepValue(0) * P.StepValue(1) * scale2;
  const double box = (P.BBoxValue(2) - P.BBoxValue(0)) * (P.BBoxValue(3) - P.BBoxValue(1)) * scale2;
  if (!(std::max(step, box) > area)) return false;
  if (area > R.CellPixelBudget() || R.InProgress(P.CellStream)) return false;
  TCellRange cells;
  if (!CellsReaching(P, M, fx0, fy0, fx1, fy1, cells) || CellCount(cells) > kMaxShownCells) return false;

  const int32_t x = static_cast<int32_t>(fx0), y = static_cast<int32_t>(fy0);
  const int32_t w = static_cast<int32_t>(fx1 - fx0), h = static_cast<int32_t>(fy1 - fy0);
  if (P.ShowsCells(M, x, y, w, h)) return true;
  if (R.Root().ShownCellPictures_ >= kMaxShownCellPictures) return false;
  ++R.Root().ShownCellPictures_;
  auto picture = std::make_unique<plat::TBitmap>();
  picture->SetPixelFormat(plat::pf32bit);
  picture->AlphaFormat = plat::afPremultiplied;
  picture->SetSize(w, h);
  if (picture->Width() != w || picture->Height() != h || !picture->Bits()) return false;
  std::fill(picture->Bits(), picture->Bits() + int64_t{picture->Stride()} * h, uint8_t{0});
  {
    // While the cells are drawn the picture counts against the render's
    // allowance for cell pictures.
    struct THold {
      TPDFRenderer& R;
      int64_t Pixels;
      ~THold() { R.Root().LiveCellPixels_ -= Pixels; }
    } hold{R, int64_t{w} * h};
    R.Root().LiveCellPixels_ += hold.Pixels;
    plat::TCanvas target(*picture);
    target.Lock();
    struct TUnlock {
      plat::TCanvas& Target;
      ~TUnlock() { Target.Unlock(); }
    } unlock{target};
    // The vector canvas with its clips, whatever the page's canvas: each
    // cell is cut to its box.
    TPDFPicasso canvas;
    TGDIPlusSettings settings = R.GDIPlusSettings;
    settings.Option4 = 1;
    canvas.StartGDIPlus(&target, settings);
    TContentInterpreter in(R, canvas);
    in.Resources = Resources;
    in.RunCells(P, MultiplyMatrix(M, render::MakeMatrix(1, 0, 0, 1, -fx0, -fy0)), cells);
  }
  P.SetShownCells(std::move(picture), M, x, y);
  return true;
}

void TContentInterpreter::PrepareTiling(TVRXPattern* P) {
  if (!P || P->Kind() != pkTiling) return;
  P->EndShownCells();
  if (!Visible) return;  // nothing is painted
  // The area the paint can show: the target cut to the clip.
  double x0 = 0, y0 = 0, x1 = R.PixelWidth, y1 = R.PixelHeight;
  if (!C.ClipBounds(x0, y0, x1, y1)) x0 = 0, y0 = 0, x1 = R.PixelWidth, y1 = R.PixelHeight;
  // The cells over that area, or the cell picture, rendered before the
  // canvas paints with them.
  if (!ShowCells(*P, PatternToDevice(*P), x0, y0, x1, y1)) P->TileBitmap();
}

}  // namespace engine
