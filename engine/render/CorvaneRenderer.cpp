#include "engine/render/CorvaneRenderer.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "engine/core/PDFLimits.h"
#include "engine/render/CorvaneEPSExport.h"
#include "engine/render/CorvanePatterns.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/RenderLimits.h"

namespace engine {

using render::AsArray;
using render::AsDictionary;
using render::AsNumeric;
using render::AsRef;
using render::MakeMatrix;
using render::RoundInt;

namespace {

// A lock held for the lifetime of a scope.
class TCanvasLock {
 public:
  explicit TCanvasLock(plat::TCanvas& C) : c_(C) { c_.Lock(); }
  ~TCanvasLock() { c_.Unlock(); }

 private:
  plat::TCanvas& c_;
};

TPDFMatrix Translation(double X, double Y) { return MakeMatrix(1, 0, 0, 1, X, Y); }

}  // namespace

TPDFRenderer::TPDFRenderer(TPDFFontCollection* AFontCollection)
    : Bitmap(std::make_unique<plat::TBitmap>()),
      EPSExport(std::make_unique<TPDFEPSExport>()),
      FontCollection(AFontCollection),
      OwnTextFunnel_(std::make_unique<TPDFTextFunnel>()) {
  TextFunnel = OwnTextFunnel_.get();
  GDIPlusSettings.LibraryName = u"gdiplus.dll";
  GDIPlusSettings.Option0 = 1;
}

TPDFRenderer::~TPDFRenderer() = default;

void TPDFRenderer::SetCairoOutput(const std::u16string& LibraryName, plat::HDC DC, bool PaintWhite, int32_t A,
                                  int32_t B) {
  CairoLibrary = LibraryName;
  CairoDC = DC;
  CairoPaintWhite = PaintWhite;
  CairoA = A;
  CairoB = B;
}

// ---- services ----

TPDFObject* TPDFRenderer::ResolveReference(TPDFIndRef* Ref) {
  if (!Ref) return nullptr;
  return OnResolveReference ? OnResolveReference(Ref) : Ref->Resolve();
}

TPDFObject* TPDFRenderer::Resolve(TPDFObject* Obj) {
  if (!AsRef(Obj)) return Obj;
  return PDFResolve(Obj, [this](TPDFIndRef* Ref) { return ResolveReference(Ref); });
}

TPDFObject* TPDFRenderer::FindInheritedKey(TPDFDictionary* Dict, std::string_view Key) {
  std::unordered_set<const TPDFDictionary*> seen;
  while (Dict && seen.insert(Dict).second) {
    // A null value, or one that names no object, is as good as absent.
    if (TPDFObject* v = Resolve(Dict->GetValue(Key, false)); v && !dynamic_cast<TPDFNull*>(v)) return v;
    Dict = AsDictionary(Resolve(Dict->GetValue("Parent", false)));
  }
  return nullptr;
}

bool TPDFRenderer::GetPageBox(std::string_view Name, double& Left, double& Bottom, double& Right, double& Top) {
  TPDFObject* value = FindInheritedKey(PageDict, Name);
  if (!value) {
    if (Name == "CropBox") {
      value = FindInheritedKey(PageDict, "MediaBox");
    } else if (Name != "MediaBox") {
      value = FindInheritedKey(PageDict, "CropBox");
      if (!value) value = FindInheritedKey(PageDict, "MediaBox");
    }
  }
  TPDFArray* box = AsArray(value);
  if (!box || box->Count() < 4) return false;
  double v[4];
  for (int32_t i = 0; i < 4; ++i) {
    TPDFNumeric* n = AsNumeric(Resolve(box->ItemAt(i)));
    if (!n || !std::isfinite(n->Value())) return false;
    v[i] = n->Value();
  }
  Left = std::min(v[0], v[2]);
  Right = std::max(v[0], v[2]);
  Bottom = std::min(v[1], v[3]);
  Top = std::max(v[1], v[3]);
  return true;
}

const char* TPDFRenderer::PageBoxName(int32_t Index) {
  switch (Index) {
    case 1: return "MediaBox";
    case 3: return "BleedBox";
    case 4: return "TrimBox";
    case 5: return "ArtBox";
    // 2, and any index outside 1..5, renders the CropBox: the box a viewer
    // shows by default.
    default: return "CropBox";
  }
}

int32_t TPDFRenderer::ColorSpaceHandle(const void* Obj) {
  if (!Obj) return 0;
  auto it = std::find(ColorSpaceObjects.begin(), ColorSpaceObjects.end(), Obj);
  size_t index = static_cast<size_t>(it - ColorSpaceObjects.begin());
  if (it == ColorSpaceObjects.end()) ColorSpaceObjects.push_back(Obj);
  return static_cast<int32_t>(index) + 0x58000000;
}

const void* TPDFRenderer::ColorSpaceByHandle(int32_t Handle) {
  if ((Handle & 0x58000000) != 0x58000000) return nullptr;
  const size_t index = static_cast<size_t>(Handle & 0x7FFFFFF);
  return index < ColorSpaceObjects.size() ? ColorSpaceObjects[index] : nullptr;
}

TPDFColorSpace* TPDFRenderer::FindColorSpace(const TPDFObject* Source) const {
  auto it = ColorSpaceIndex.find(Source);
  return it == ColorSpaceIndex.end() ? nullptr : it->second;
}

TPDFColorSpace* TPDFRenderer::AddColorSpace(std::unique_ptr<TPDFColorSpace> Space) {
  if (!Space || ColorSpaces.size() >= static_cast<size_t>(kMaxColorSpaces)) return nullptr;
  TPDFColorSpace* s = Space.get();
  ColorSpaces.push_back(std::move(Space));
  if (s->Source) ColorSpaceIndex[s->Source] = s;
  return s;
}

// ---- nesting across renderers ----

bool TPDFRenderer::InProgress(const void* Obj) const {
  for (const TPDFRenderer* r = this; r; r = r->Outer_) {
    if (std::find(r->ActiveForms_.begin(), r->ActiveForms_.end(), Obj) != r->ActiveForms_.end()) return true;
    if (std::find(r->Type3Active.begin(), r->Type3Active.end(), Obj) != r->Type3Active.end()) return true;
  }
  return false;
}

int32_t TPDFRenderer::NestedRenderers() const {
  int32_t n = 0;
  for (const TPDFRenderer* r = this; r; r = r->Outer_) ++n;
  return n;
}

int32_t TPDFRenderer::Nesting() const {
  int32_t n = 0;
  for (const TPDFRenderer* r = this; r; r = r->Outer_) n += r->Depth_;
  return n;
}

// ---- page setup ----

void TPDFRenderer::PixelSize(double W, double H, int32_t& Width, int32_t& Height) const {
  Width = RoundInt(W * Resolution / 72);
  Height = RoundInt(H * Resolution / 72);
  if (Width < std::numeric_limits<int32_t>::max() && double(Width) * 72 < W * Resolution) ++Width;
  if (Height < std::numeric_limits<int32_t>::max() && double(Height) * 72 < H * Resolution) ++Height;
}

void TPDFRenderer::SizeBitmap(double W, double H, uint8_t Fill) {
  int32_t w, h;
  PixelSize(W, H, w, h);
  // The page is drawn at 32 bits, the layout every canvas draws on, and
  // narrowed to 24 bits when it is done (RenderPage), or written as 24-bit
  // colour from there (Bitmap32): a 24-bit page would need a 32-bit copy
  // to draw on besides. The old pixels are let go first; the new ones are
  // written once, with the page's first colour.
  Bitmap->Recreate(w, h, plat::pf32bit, Fill);
}

bool TPDFRenderer::PageUsesBlendModes() {
  std::vector<TPDFObject*> streams;
  if (TPDFArray* annots = AsArray(Resolve(PageDict ? PageDict->GetValue("Annots", false) : nullptr)))
    for (int32_t i = 0; i < annots->Count() && i < 256; ++i)
      if (TPDFDictionary* a = AsDictionary(Resolve(annots->ItemAt(i))))
        if (TPDFDictionary* ap = AsDictionary(Resolve(a->GetValue("AP", false)))) {
          TPDFObject* n = Resolve(ap->GetValue("N", false));
          if (dynamic_cast<TPDFStream*>(n)) {
            streams.push_back(n);
          } else if (TPDFDictionary* states = AsDictionary(n)) {
            for (const auto& e : states->Entries()) streams.push_back(e.Value);
          }
        }
  return UsesBlendModes(FindInheritedKey(PageDict, "Resources"), std::move(streams));
}

bool TPDFRenderer::UsesBlendModes(TPDFObject* Resources, std::vector<TPDFObject*> streams) {
  using render::AsName;
  // A bounded walk over resource dictionaries and the forms and patterns
  // they name, reading ExtGState BM.
  std::vector<TPDFObject*> resources;
  std::set<TPDFObject*> seen;
  if (Resources) resources.push_back(Resources);
  auto isBlend = [this](TPDFObject* v) {
    auto normal = [](const std::string& n) { return n == "Normal" || n == "Compatible"; };
    v = Resolve(v);
    if (TPDFName* n = AsName(v)) return !normal(n->Value());
    if (TPDFArray* a = AsArray(v))
      if (a->Count() > 0)
        if (TPDFName* n = AsName(Resolve(a->ItemAt(0)))) return !normal(n->Value());
    return false;
  };
  auto gsBlends = [&](TPDFObject* list) {
    if (TPDFDictionary* gs = AsDictionary(Resolve(list)))
      for (const auto& e : gs->Entries())
        if (TPDFDictionary* g = AsDictionary(Resolve(e.Value)))
          if (isBlend(g->GetValue("BM", false))) return true;
    return false;
  };
  int32_t budget = 4000;
  while ((!resources.empty() || !streams.empty()) && budget-- > 0) {
    if (!streams.empty()) {
      // A form, tiling pattern or appearance stream, or a shading pattern.
      TPDFObject* obj = Resolve(streams.back());
      streams.pop_back();
      if (!obj || !seen.insert(obj).second) continue;
      TPDFDictionary* d = AsDictionary(obj);
      if (auto* st = dynamic_cast<TPDFStream*>(obj)) d = st->Dictionary();
      if (!d) continue;
      if (gsBlends(d->GetValue("ExtGState", false))) return true;  // a shading pattern's own state
      if (TPDFObject* res = d->GetValue("Resources", false)) resources.push_back(res);
      continue;
    }
    TPDFDictionary* d = AsDictionary(Resolve(resources.back()));
    resources.pop_back();
    if (!d || !seen.insert(d).second) continue;
    if (gsBlends(d->GetValue("ExtGState", false))) return true;
    for (const char* key : {"XObject", "Pattern"})
      if (TPDFDictionary* list = AsDictionary(Resolve(d->GetValue(key, false))))
        for (const auto& e : list->Entries()) streams.push_back(e.Value);
  }
  return false;
}

// The page drawn in pixels at the export's resolution, for the EPS output's
// pattern and shading fills. Patterns are found again: those of the EPS
// pass hold no rendered cells.
void TPDFRenderer::DrawEPSPagePicture() {
  const uint8_t kind = OutputKind;
  const int32_t refused = PicturesRefused;
  const std::string log = RenderLog;
  Patterns.clear();
  OutputKind = okBitmap;
  std::string failure;
  try {
    RenderPage();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  OutputKind = kind;
  Patterns.clear();
  PicturesRefused = std::max(PicturesRefused, refused);
  RenderLog = log;
  // A page that cannot be drawn in pixels leaves its pattern fills white.
  if (!failure.empty()) {
    AddPaintNote("Pattern and shading fills not drawn: " + failure);
    Bitmap->SetSize(0, 0);
  }
  EPSExport->SetPagePicture(*Bitmap);
  Bitmap->SetSize(0, 0);
}

void TPDFRenderer::RenderPage() {
  if (!Bitmap) Bitmap = std::make_unique<plat::TBitmap>();
  UseInitialState = false;
  FormRuns_ = 0;
  ShownCellPictures_ = 0;
  PicturesRefused = 0;
  PicturesDecoded = 0;
  PicturesShared = 0;
  PicturesOutsideClip = 0;
  CanvasMode = pmNone;
  if (Resolution == 0) Resolution = 1.0;
  if (FontCollection) FontCollection->CollectingText = OutputKind == okTextCollection;

  // The page box: the chosen box cut to the MediaBox. A media box without
  // width or height gives no page size: the page is the default Letter
  // page, as other readers show it (an inverted box is put upright by
  // GetPageBox). A chosen box that leaves nothing of the media box is
  // passed over for the media box.
  double ml = 0, mb = 0, mr = 612, mt = 792;
  if (!GetPageBox("MediaBox", ml, mb, mr, mt) || mr - ml == 0 || mt - mb == 0) {
    ml = 0, mb = 0, mr = 612, mt = 792;
  }
  double l = ml, b = mb, r = mr, t = mt;
  if (GetPageBox(PageBoxName(PageBoxIndex), l, b, r, t)) {
    l = std::max(l, ml);
    b = std::max(b, mb);
    r = std::min(r, mr);
    t = std::min(t, mt);
    if (!(r > l) || !(t > b)) l = ml, b = mb, r = mr, t = mt;
  }
  PageLeft = l, PageBottom = b, PageRight = r, PageTop = t;
  double W = r - l, H = t - b;
  // A box whose corners or pixel size leave the 32-bit range (a damaged or
  // hostile box) is refused before any size is computed from it.
  const auto outOfRange = [](double v) { return !std::isfinite(v) || std::fabs(v) >= kMaxPageExtent; };
  if (outOfRange(l) || outOfRange(b) || outOfRange(r) || outOfRange(t) || outOfRange(W * Resolution / 72) ||
      outOfRange(H * Resolution / 72))
    throw std::range_error("Page size out of range");

  int32_t rotate = 0;
  if (TPDFNumeric* n = AsNumeric(FindInheritedKey(PageDict, "Rotate"))) rotate = n->AsInteger();
  int32_t R = (rotate / 90) % 4 * 90;
  if (R < 0) R += 360;
  if (R == 90 || R == 270) std::swap(W, H);
  const bool fit =
      FitWidth > 0 && FitHeight > 0 && (OutputKind == okBitmap || OutputKind == okCairoBitmap) && W > 0 && H > 0;
  if (fit) Resolution = 72 * std::max(FitWidth / W, FitHeight / H);

  // The printer's canvas, paper and printable area, from its device.
  plat::TCanvas* printCanvas = nullptr;
  TPrinterPaper paper;
  if (OutputKind == okPrinter && Printer) {
    plat::HDC device = Printer->Handle();
    paper.PaperWidth = plat::GetDeviceCaps(device, plat::PHYSICALWIDTH);
    paper.PaperHeight = plat::GetDeviceCaps(device, plat::PHYSICALHEIGHT);
    paper.OffsetX = plat::GetDeviceCaps(device, plat::PHYSICALOFFSETX);
    paper.OffsetY = plat::GetDeviceCaps(device, plat::PHYSICALOFFSETY);
    paper.PageWidth = Printer->PageWidth();
    paper.PageHeight = Printer->PageHeight();
    if (paper.PageWidth > 0 && paper.PageHeight > 0) printCanvas = Printer->Canvas();
  }

  CTM = TPDFMatrix();
  int32_t width = 10, height = 10;
  bool hasCanvas = false;
  bool transparentPage = false;
  switch (OutputKind) {
    case okBitmap:
    case okCairoBitmap:
      // Blend modes act on what the page paints, not on the paper: such a
      // page is painted on a transparent picture that is laid on white at
      // the end (the page as a transparency group). Any other page starts
      // as white paper.
      transparentPage = OutputKind == okBitmap && PageUsesBlendModes();
      if (fit) Bitmap->Recreate(FitWidth, FitHeight, plat::pf32bit, transparentPage ? 0 : 0xFF);
      else SizeBitmap(W, H, transparentPage ? 0 : 0xFF);
      if (transparentPage) Bitmap->AlphaFormat = plat::afPremultiplied;
      width = Bitmap->Width();
      height = Bitmap->Height();
      hasCanvas = true;
      break;
    case okWMF:
    case okEMF:
      // A metafile canvas records the page; the bitmap is not drawn on.
      if (!Metafile) Metafile = std::make_unique<plat::TRecordedMetafile>();
      Metafile->Clear();
      Metafile->Enhanced = OutputKind == okEMF;
      Metafile->Width = std::max(1, RoundInt(W * Resolution / 72));
      Metafile->Height = std::max(1, RoundInt(H * Resolution / 72));
      width = Metafile->Width;
      height = Metafile->Height;
      break;
    case okEMFPlus:
    case okDC:
    case okHTML:
    case okCairoDC:
      PixelSize(W, H, width, height);
      break;
    case okTextCollection:
      if (TextFunnel) TextFunnel->Clear();
      Resolution = 72;
      break;
    case okPrinter:
      // The device's printable area; without a printer nothing is drawn.
      if (printCanvas) {
        width = static_cast<int32_t>(paper.PageWidth);
        height = static_cast<int32_t>(paper.PageHeight);
      }
      break;
    default:
      // EPS and image extraction.
      break;
  }
  PixelWidth = width;
  PixelHeight = height;

  const bool drawn = hasCanvas || (OutputKind >= okEMFPlus && OutputKind <= okCairoBitmap) || OutputKind == okWMF ||
                     OutputKind == okEMF || printCanvas;
  if (hasCanvas) BitmapCanvas = std::make_unique<plat::TCanvas>(*Bitmap);
  if (OutputKind == okWMF || OutputKind == okEMF)
    BitmapCanvas = std::make_unique<plat::TMetafileCanvas>(*Metafile, Resolution);
  // The canvas drawn on: the printer's (not owned) or the render's own.
  plat::TCanvas* target = printCanvas ? printCanvas : BitmapCanvas.get();
  std::unique_ptr<TCanvasLock> lock;
  if (target) lock = std::make_unique<TCanvasLock>(*target);

  if (OutputKind == okEPS || OutputKind == okTextCollection || OutputKind == okImageList ||
      (OutputKind == okPrinter && !printCanvas)) {
    if (OutputKind == okEPS) {
      PixelWidth = RoundInt(r) + 1;
      PixelHeight = RoundInt(t) + 1;
      if (EPSExport) {
        // A turned page is written turned: its box upright from the origin
        // and the content rotated into it (clockwise by R, as shown).
        if (R == 0) {
          EPSExport->SetBoundingBox(l, b, r, t);
        } else {
          EPSExport->SetBoundingBox(0, 0, W, H);
          if (R == 90) EPSExport->SetMatrix(0, -1, 1, 0, -b, r);
          if (R == 180) EPSExport->SetMatrix(-1, 0, 0, -1, r, t);
          if (R == 270) EPSExport->SetMatrix(0, 1, -1, 0, t, -l);
        }
      }
    }
    Canvas = std::make_unique<TPDFPicasso>();
    BaseMatrix = CTM;
    try {
      InterpretContent(*Canvas, PageDict, nullptr, {});
    } catch (...) {
      Canvas.reset();
      throw;
    }
    Canvas.reset();
    if (OutputKind == okEPS && EPSExport) {
      if (EPSExport->WantsPagePicture()) DrawEPSPagePicture();
      EPSExport->PageComplete();
    }
    return;
  }

  // The page's own bitmap starts white (SizeBitmap): it is not painted
  // white again.
  const bool whitePaper = hasCanvas && target == BitmapCanvas.get() && !transparentPage;
  if (drawn) {
    if (target && !transparentPage && !whitePaper) {
      target->Brush.Color = plat::clWhite;
      target->Brush.Style = plat::bsSolid;
      target->FillRect(plat::Rect(0, 0, width, height));
    }
    if (OutputKind == okDC) {
      if (TargetPaintWhite && TargetDC) {
        plat::HBRUSH white = static_cast<plat::HBRUSH>(plat::GetStockObject(plat::WHITE_BRUSH));
        plat::FillRect(TargetDC, plat::Rect(TargetX, TargetY, TargetX + width, TargetY + height), white);
      }
      CTM = render::Prepend(Translation(TargetX, TargetY), CTM);
    }
    if (OutputKind == okPrinter) {
      // Paper points (y up from the sheet's bottom-left) to the device's
      // pixels, which start at the printable area's top-left corner; then
      // the page placed on the paper. The page's rotation below works on
      // its natural size, before any fitting scale.
      CTM = render::Prepend(Translation(-paper.OffsetX, paper.PaperHeight - paper.OffsetY), CTM);
      CTM = render::Prepend(MakeMatrix(Resolution / 72, 0, 0, -Resolution / 72, 0, 0), CTM);
      CTM = render::Prepend(PrinterPageMatrix(paper, W, H, Resolution, PrintFit, PrintAutoRotate), CTM);
    } else {
      // Points to pixels, y running downwards.
      // The page box's top-left corner sits on the first pixel: a fractional
      // page size leaves the part pixel white at the right and bottom.
      if (fit) CTM = render::Prepend(MakeMatrix(FitWidth / W, 0, 0, -FitHeight / H, 0, FitHeight), CTM);
      else CTM = render::Prepend(MakeMatrix(Resolution / 72, 0, 0, -Resolution / 72, 0, H * Resolution / 72), CTM);
    }
  }

  switch (R) {
    case 90: CTM = render::Prepend(MakeMatrix(0, -1, 1, 0, 0, H), CTM); break;
    case 180: CTM = render::Prepend(MakeMatrix(-1, 0, 0, -1, W, H), CTM); break;
    case 270: CTM = render::Prepend(MakeMatrix(0, 1, -1, 0, W, 0), CTM); break;
    default: break;
  }
  CTM = render::Prepend(Translation(-l, -b), CTM);

  Canvas = std::make_unique<TPDFPicasso>();
  try {
    if (OutputKind == okEMFPlus) Canvas->SetMetafileTarget(width, height, MetafileStream, Resolution);
    if (OutputKind == okDC) Canvas->SetDCTarget(width, height, TargetDC);
    if (OutputKind == okHTML) {
      Canvas->BeginHTMLCanvas(HTMLStream);
    } else if (OutputKind == okCairoDC) {
      Canvas->StartCairo(CairoDC, CairoLibrary, CairoPaintWhite);
    } else if (OutputKind == okCairoBitmap && Canvas->StartCairo(BitmapCanvas ? BitmapCanvas->Handle() : nullptr,
                                                                 CairoLibrary, CairoPaintWhite && !whitePaper)) {
      // cairo draws the page.
    } else if (GDIPlusSettings.Option0) {
      // (Also when cairo cannot start on the bitmap: the page is drawn by the
      // ordinary canvas rather than left blank.)
      Canvas->StartGDIPlus(target, GDIPlusSettings);
    } else {
      Canvas->SetGDICanvas(target);
    }
    BaseMatrix = CTM;
    CanvasMode = Canvas->Mode;
    // On cairo's picture too, blend modes act on what the page paints and
    // not on the paper: the page is painted on a transparent surface that
    // is laid over the white at the end.
    struct TCairoPageGroup {
      TPDFPicasso* C = nullptr;
      TCairoGroup G;
      ~TCairoPageGroup() {
        if (!C) return;
        C->SetCairoTarget(G.OldSurface, G.OldContext);
        C->DestroyGroupSurface(G.NewSurface, G.NewContext);
      }
    } pageGroup;
    if (Canvas->Mode == pmCairo && OutputKind == okCairoBitmap && PageUsesBlendModes()) {
      pageGroup.G = Canvas->PushGroupSurface(false, 0, 0, width, height);
      pageGroup.C = Canvas.get();
    }
    InterpretContent(*Canvas, PageDict, nullptr, {});
    if (pageGroup.C) {
      Canvas->SetCairoTarget(pageGroup.G.OldSurface, pageGroup.G.OldContext);
      Canvas->CompositeGroupSurface(pageGroup.G.NewSurface, 0, 1);
    }
    if (OutputKind == okHTML) Canvas->EndHTMLCanvas(width, height);
  } catch (...) {
    Canvas.reset();
    lock.reset();
    BitmapCanvas.reset();
    if (hasCanvas) {
      Bitmap->AlphaFormat = plat::afIgnored;
      Bitmap->SetPixelFormat(plat::pf24bit);
    }
    throw;
  }
  Canvas.reset();
  lock.reset();
  // Deleting the canvas writes pending drawing into the bitmap, or
  // completes the metafile.
  BitmapCanvas.reset();
  if (transparentPage) {
    // Over white: each premultiplied channel gains what alpha leaves.
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = Bitmap->ScanLine(y);
      for (int32_t x = 0; x < width; ++x, p += 4) {
        const uint8_t rest = static_cast<uint8_t>(255 - p[3]);
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min(255, p[k] + rest));
        p[3] = 255;
      }
    }
  }
  if (hasCanvas) {
    Bitmap->AlphaFormat = plat::afIgnored;
    if (!Bitmap32) Bitmap->SetPixelFormat(plat::pf24bit);
  }
}

void TPDFRenderer::RenderTile(TPDFStream* Form, TPDFIndRef* Ref, double X, double Y, double W, double H,
                              int32_t PixelW, int32_t PixelH) {
  if (!Bitmap) Bitmap = std::make_unique<plat::TBitmap>();
  UseInitialState = false;
  FormRuns_ = 0;
  ShownCellPictures_ = 0;
  if (Resolution == 0) Resolution = 1.0;
  CTM = TPDFMatrix();
  int32_t width = 10, height = 10;
  if (OutputKind == okBitmap) {
    PixelSize(W, H, width, height);
    if (PixelW > 0 && PixelH > 0) width = PixelW, height = PixelH;
    // The tile starts transparent: a 32-bit premultiplied bitmap of zeros,
    // so that what the cell leaves unpainted shows what lies below.
    Bitmap->SetPixelFormat(plat::pf32bit);
    Bitmap->AlphaFormat = plat::afPremultiplied;
    Bitmap->SetSize(0, 0);
    Bitmap->SetSize(width, height);
    std::fill(Bitmap->Bits(), Bitmap->Bits() + int64_t{Bitmap->Stride()} * height, uint8_t{0});
    BitmapCanvas = std::make_unique<plat::TCanvas>(*Bitmap);
  } else if (OutputKind == okEMFPlus) {
    PixelSize(W, H, width, height);
  }
  PixelWidth = width;
  PixelHeight = height;
  std::unique_ptr<TCanvasLock> lock;
  if (BitmapCanvas) lock = std::make_unique<TCanvasLock>(*BitmapCanvas);

  CTM = render::Prepend(MakeMatrix(W != 0 ? width / W : 1, 0, 0, H != 0 ? -height / H : -1, 0, height), CTM);
  CTM = render::Prepend(Translation(-X, -Y), CTM);

  Canvas = std::make_unique<TPDFPicasso>();
  try {
    if (GDIPlusSettings.Option0)
      Canvas->StartGDIPlus(BitmapCanvas.get(), GDIPlusSettings);
    else
      Canvas->SetGDICanvas(BitmapCanvas.get());
    BaseMatrix = CTM;
    InterpretContent(*Canvas, Form, Ref, {});
  } catch (...) {
    Canvas.reset();
    lock.reset();
    BitmapCanvas.reset();
    throw;
  }
  Canvas.reset();
  lock.reset();
  BitmapCanvas.reset();
}

namespace {

// The largest picture of a tiling cell drawn over several lattice steps, in
// pixels: a cell far larger than its step is drawn coarser rather than
// taking memory without bound.
constexpr double kMaxCellPixels = 16.0 * 1024 * 1024;
constexpr int32_t kMaxCellSide = 4096;
// Pixels of all cell pictures held at once while cells are drawn inside
// cells (each holds its picture while the next is drawn), and the least a
// cell is drawn with, however little is left.
constexpr double kMaxLiveCellPixels = 2 * kMaxCellPixels;
constexpr double kMinCellPixels = 64.0 * 64;
// A cell painted on the page may be drawn up to this many times the page's
// pixels (a cell larger than the page, partly shown); a cell painted inside
// another cell no larger than that cell's picture.
constexpr double kPageCellFactor = 4;

// Folds Cell (nx x ny lattice steps of Step pixels each, the cell's top row
// first) into Step: every block is laid over the step's picture, in the
// order the lattice's cells are painted (rows of cells upwards, each row
// left to right), so a later cell covers an earlier one where they
// overlap. Pixels whose centre lies beyond Right or Top (cell pixels from
// the cell's left and top edges) belong to no cell and are left out.
void FoldCell(const plat::TBitmap& Cell, int32_t Nx, int32_t Ny, double Right, double Top, plat::TBitmap& Step) {
  const int32_t tw = Step.Width(), th = Step.Height();
  for (int32_t b = 0; b < Ny; ++b)
    for (int32_t a = Nx - 1; a >= 0; --a)
      for (int32_t j = 0; j < th; ++j) {
        const int32_t row = b * th + j;
        if (row + 0.5 < Top) continue;
        const uint8_t* s = Cell.ScanLine(row) + static_cast<size_t>(a) * tw * 4;
        uint8_t* d = Step.ScanLine(j);
        // Columns of this block inside the box; the edge may lie far past
        // the block (a box of many steps), so it is cut before the cast.
        const double reach = std::ceil(Right - 0.5 - double(a) * tw);
        const int32_t last = reach >= tw ? tw : reach <= 0 ? 0 : static_cast<int32_t>(reach);
        for (int32_t i = 0; i < last; ++i, s += 4, d += 4) {
          const uint32_t alpha = s[3];
          if (alpha == 0) continue;
          if (alpha == 255) {
            std::memcpy(d, s, 4);
            continue;
          }
          for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(s[k] + (d[k] * (255 - alpha) + 127) / 255);
        }
      }
}

}  // namespace

double TPDFRenderer::CellPixelBudget() {
  // What the target can show: a cell's picture larger than the picture it
  // is painted on shows no more of it. Cells inside cells share what is
  // left of the render's allowance for cell pictures held at once.
  const double target = std::max(double(PixelWidth) * double(PixelHeight), kMinCellPixels);
  const double left = std::max(kMaxLiveCellPixels - double(Root().LiveCellPixels_), kMinCellPixels);
  return std::min({kMaxCellPixels, Outer_ ? target : kPageCellFactor * target, left});
}

void TPDFRenderer::RenderPatternTile(TPDFStream* Form, TPDFIndRef* Ref, plat::TStream& Stream, double X, double Y,
                                     double W, double H, double& Scale, const double* Box) {
  TPDFRenderer child(FontCollection);
  child.GDIPlusSettings = GDIPlusSettings;
  child.OnResolveReference = OnResolveReference;
  child.Outer_ = this;
  const double r = Resolution == 0 ? 1.0 : Resolution;
  child.Resolution = r * W / 72 < 10 && r * H / 72 < 10 ? 10 * r : r;
  Scale = r / child.Resolution;
  child.OutputKind = okBitmap;
  child.PageDict = PageDict;
  child.Structure = Structure;
  // Lattice steps the cell reaches over, and whether it leaves part of a
  // step uncovered (then that part is cut away).
  int32_t nx = 1, ny = 1;
  bool cut = false;
  if (Box && W > 0 && H > 0) {
    const double eps = 1e-6;
    const double sx = (Box[2] - X) / W, sy = (Box[3] - Y) / H;
    if (std::isfinite(sx) && std::isfinite(sy)) {
      nx = static_cast<int32_t>(std::clamp(std::ceil(sx - eps), 1.0, double(kMaxCellSide)));
      ny = static_cast<int32_t>(std::clamp(std::ceil(sy - eps), 1.0, double(kMaxCellSide)));
      cut = sx < nx - eps || sy < ny - eps || Box[0] > X + eps * W || Box[1] > Y + eps * H;
    }
  }
  int32_t tw = 0, th = 0;
  child.PixelSize(W, H, tw, th);
  // A cell spread over many steps, or larger than what it is painted on,
  // is drawn coarser, so that its picture stays within bounds; past that,
  // the steps far from the cell's origin are left out.
  const double pixels = double(nx) * std::max(tw, 1) * double(ny) * std::max(th, 1);
  const double budget = CellPixelBudget();
  if (pixels > budget) {
    child.Resolution = std::max(child.Resolution * std::sqrt(budget / pixels), 1e-3);
    Scale = r / child.Resolution;
    child.PixelSize(W, H, tw, th);
  }
  tw = std::clamp(tw, 1, kMaxCellSide), th = std::clamp(th, 1, kMaxCellSide);
  nx = std::max(1, std::min(nx, kMaxCellSide / tw));
  ny = std::max(1, std::min(ny, kMaxCellSide / th));
  // Steps of a pixel or less: the lattice itself is cut to the budget.
  const double stepPixels = double(tw) * th;
  if (double(nx) * ny * stepPixels > budget) {
    const double f = std::sqrt(budget / (double(nx) * ny * stepPixels));
    nx = std::max(1, static_cast<int32_t>(nx * f));
    ny = std::max(1, static_cast<int32_t>(ny * f));
    if (double(nx) * ny * stepPixels > budget) {
      if (nx == 1) ny = std::max(1, static_cast<int32_t>(budget / stepPixels));
      else nx = std::max(1, static_cast<int32_t>(budget / (ny * stepPixels)));
    }
  }

  // While the cell is drawn its stream is in progress (content reaching it
  // again draws nothing) and its picture counts against the allowance.
  const int64_t held = int64_t{nx} * tw * ny * th + (nx == 1 && ny == 1 ? 0 : int64_t{tw} * th);
  struct THold {
    TPDFRenderer& R;
    int64_t Pixels;
    ~THold() {
      R.ActiveForms_.pop_back();
      R.Root().LiveCellPixels_ -= Pixels;
    }
  } hold{*this, held};
  ActiveForms_.push_back(Form);
  Root().LiveCellPixels_ += held;

  if (nx == 1 && ny == 1 && !cut) {
    child.RenderTile(Form, Ref, X, Y, W, H, tw, th);
    child.Bitmap->SaveToStream(Stream);
    Stream.Seek(0, plat::soBeginning);
    return;
  }
  child.RenderTile(Form, Ref, X, Y, nx * W, ny * H, nx * tw, ny * th);
  plat::TBitmap step;
  step.SetPixelFormat(plat::pf32bit);
  step.AlphaFormat = plat::afPremultiplied;
  step.SetSize(tw, th);
  std::fill(step.Bits(), step.Bits() + int64_t{step.Stride()} * th, uint8_t{0});
  // The box's far edges in cell pixels: the columns from its left, the rows
  // from its top (the picture's top row lies ny steps above Y).
  const double right = (Box[2] - X) / W * tw, top = (ny * H - (Box[3] - Y)) / H * th;
  const double left = (Box[0] - X) / W * tw, bottom = (ny * H - (Box[1] - Y)) / H * th;
  plat::TBitmap& cell = *child.Bitmap;
  // Pixels before the box's near edges belong to no cell either.
  if (left > 0.5 || bottom < ny * th - 0.5) {
    for (int32_t y = 0; y < cell.Height(); ++y) {
      uint8_t* p = cell.ScanLine(y);
      const bool rowOut = y + 0.5 > bottom;
      for (int32_t x = 0; x < cell.Width(); ++x)
        if (rowOut || x + 0.5 < left) std::memset(p + static_cast<size_t>(x) * 4, 0, 4);
    }
  }
  FoldCell(cell, nx, ny, right, top, step);
  step.SaveToStream(Stream);
  Stream.Seek(0, plat::soBeginning);
}

// ---- annotations ----

void TPDFRenderer::DrawAnnotations(TPDFDictionary* Page) {
  TPDFArray* annots = AsArray(Resolve(Page->GetValue("Annots", false)));
  if (!annots) return;
  for (int32_t i = 0; i < annots->Count(); ++i) {
    TPDFIndRef* ref = AsRef(annots->ItemAt(i));
    if (!ref) continue;
    TPDFDictionary* annot = AsDictionary(Resolve(ref));
    if (!annot) continue;
    int32_t flags = 0;
    if (TPDFNumeric* f = AsNumeric(Resolve(annot->GetValue("F", false)))) flags = f->AsInteger();
    CTM = BaseMatrix;
    const bool hidden = (flags & 2) != 0;
    const bool show = OutputKind == okPrinter ? !hidden && (flags & 4) != 0 : !hidden && (flags & 32) == 0;
    if (show) DrawAnnotationAppearance(annot);
  }
}

}  // namespace engine
