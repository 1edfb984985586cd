// The page rendering entry (see CorvanePageRender.h).
#include "engine/render/CorvanePageRender.h"

#include <malloc.h>

#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneRenderEntry.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/images/CorvaneGIF.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/images/CorvanePNG.h"
#include "engine/render/CorvaneEPSExport.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/CorvaneTIFFPageOutput.h"
#include "platform/PlatSpool.h"

namespace engine {

bool IsBitmapRenderFormat(int32_t Format) {
  return Format == rfBMP || Format == rfJPEG || Format == rfPNG || Format == rfGIF || Format == rfTIFF ||
         Format == rfG4TIFF;
}

int32_t PelsPerMeter(double Dpi) {
  const double v = Dpi * 1000.0 / 25.4;
  if (!(v > 0)) return 0;
  return v >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(v);
}

namespace {

int32_t RoundDpi(double Dpi) {
  if (!(Dpi > 0)) return 0;
  return Dpi >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::lround(Dpi));
}

// The picture file of one format, built in Out (an empty stream).
bool EncodeBitmap(const plat::TBitmap& Bitmap, int32_t Format, double Dpi, int32_t Quality,
                  const TGDIPlusSettings& Settings, plat::TMemoryStream& Out) {
  switch (Format) {
    case rfBMP:
      // Written straight to the target by WriteRenderedBitmap.
      return false;
    case rfJPEG: {
      TPDFJPEGImage jpeg;
      jpeg.Quality = static_cast<uint8_t>(Quality < 1 ? 1 : Quality > 100 ? 100 : Quality);
      if (Dpi > 0) jpeg.Resolution = RoundDpi(Dpi);  // else the picture class's density
      jpeg.AssignBitmap(Bitmap);
      jpeg.SaveToStream(Out);
      return true;
    }
    case rfPNG: {
      TPNGWriter png(Bitmap);
      png.SetResolution(RoundDpi(Dpi));
      png.SaveToStream(Out);
      return true;
    }
    case rfGIF: {
      TPDFGIFWriter gif;
      gif.SetBitmap(Bitmap);
      gif.SaveToStream(Out);
      return true;
    }
    case rfTIFF:
      return SaveBitmapAsTIFF(Bitmap, Out, Dpi, Settings);
    case rfG4TIFF:
      return SaveBitmapAsG4TIFF(Bitmap, Out, Dpi, Settings);
    default:
      return false;
  }
}

int32_t RenderPageTo(TPDFPageTree& Tree, int32_t Page, int32_t Format, const TVRXOCGStateList& OCGStates,
                     int32_t Box, std::string& Log, plat::TStream* Stream, const TGDIPlusSettings& Settings,
                     const std::u16string* CairoLibrary, int32_t Quality, double Dpi,
                     plat::TBitmap* OutBitmap = nullptr, std::shared_ptr<void>* Shared = nullptr,
                     int32_t* Refused = nullptr, int32_t FitWidth = 0, int32_t FitHeight = 0);

int32_t LoadFontsOfPages(const TPageRenderRequest& Request);

int32_t RenderEntry(const TPageRenderRequest& Request) {
  if (Request.FontsOfPages && Request.Document && Request.Document->PageTree) return LoadFontsOfPages(Request);
  if (!Request.Document || !Request.Document->PageTree || (!Request.Stream && !Request.Bitmap)) return 0;
  static const TGDIPlusSettings kDefaults;
  std::string log;
  if (Request.Bitmap) {
    // The picture itself: no file is made and read back.
    if (Request.Format != rfBMP) return 0;
    const std::u16string library = Request.Renderer2Library && !Request.Renderer2Library->empty()
                                       ? *Request.Renderer2Library
                                       : std::u16string(kDefaultCairoLibrary);
    const int32_t result = RenderPageTo(
        *Request.Document->PageTree, Request.Page, Request.Format, Request.OCGStates, Request.Box, log, nullptr,
        Request.GDIPlusSettings && !Request.Renderer2 ? *Request.GDIPlusSettings : kDefaults,
        Request.Renderer2 ? &library : nullptr, Request.Quality, Request.Resolution, Request.Bitmap, Request.Shared,
        Request.PicturesRefused, Request.FitWidth, Request.FitHeight);
    if (Request.Log) *Request.Log = log;
    return result;
  }
  if (Request.Renderer2) {
    // The facade leaves the library name empty; the system's cairo library
    // stands in then.
    const std::u16string library = Request.Renderer2Library && !Request.Renderer2Library->empty()
                                       ? *Request.Renderer2Library
                                       : std::u16string(kDefaultCairoLibrary);
    const int32_t result =
        RenderPageTo(*Request.Document->PageTree, Request.Page, Request.Format, Request.OCGStates, Request.Box, log,
                     Request.Stream, kDefaults, &library, Request.Quality, Request.Resolution, nullptr, Request.Shared,
                     Request.PicturesRefused);
    if (Request.Log) *Request.Log = log;
    return result;
  }
  const int32_t result =
      RenderPageTo(*Request.Document->PageTree, Request.Page, Request.Format, Request.OCGStates, Request.Box, log,
                   Request.Stream, Request.GDIPlusSettings ? *Request.GDIPlusSettings : kDefaults, nullptr,
                   Request.Quality, Request.Resolution, nullptr, Request.Shared, Request.PicturesRefused);
  if (Request.Log) *Request.Log = log;
  return result;
}

// What the renders of one facade's documents share: the font programs
// found by their content (a long document split into one-page documents
// carries the same programs on every page), the glyph masks drawn from
// them, and the pictures and masks decoded for pixels, also found by their
// content. The facade draws from one thread at a time; so does this.
class TFacadeRenderCache {
 public:
  static constexpr size_t kMaskBytes = size_t{16} << 20;

  TFacadeRenderCache() : Masks(kMaskBytes) {
    Programs.OnRelease = [this](const std::vector<uint64_t>& Fonts) { Masks.DropFonts(Fonts); };
  }
  // The one kept in Slot (made there on first use); null without a slot.
  static std::shared_ptr<TFacadeRenderCache> Of(std::shared_ptr<void>* Slot) {
    if (!Slot) return nullptr;
    if (!*Slot) *Slot = std::make_shared<TFacadeRenderCache>();
    return std::static_pointer_cast<TFacadeRenderCache>(*Slot);
  }

  TFontProgramCache Programs;
  TGlyphMaskCache Masks;
  TDecodedPictureCache Pictures;
  TDecodedMaskCache DecodedMasks;
};

// What renders of one document share: the fonts, loaded once and drawn from
// on every page, with their glyph shapes. Kept while no object of the
// document has been freed since (records point into the document's objects)
// and while it holds fewer than kMaxCachedFonts fonts; a font that none of
// the last kKeptRenders renders selected is let go with its glyph masks, so
// pages drawn one after another (a long document's thumbnails, each page
// with fonts of its own) hold only the fonts of the pages drawn last.
// Rendered through a facade, the document's fonts take their programs from
// the facade's program cache and keep their masks in the facade's mask
// cache, where the next document finds them.
class TDocumentRenderCache {
 public:
  static constexpr size_t kMaxCachedFonts = 128;
  static constexpr uint64_t kKeptRenders = 8;

  ~TDocumentRenderCache() {
    // The masks of the producers that go with this document go with them.
    if (shared_ && fonts_) shared_->Masks.DropFonts(fonts_->SoleProducers());
  }

  // The collection for one render of Tree's pages. A render started while
  // another one uses the cache (from inside it) gets a collection of its own.
  class TUse {
   public:
    TUse(TPDFPageTree& Tree, std::shared_ptr<TFacadeRenderCache> Shared) {
      TPDFStructure* structure = Tree.Structure();
      if (!Tree.RenderCache) Tree.RenderCache = std::make_shared<TDocumentRenderCache>();
      cache_ = static_cast<TDocumentRenderCache*>(Tree.RenderCache.get());
      if (Shared && !cache_->shared_) cache_->shared_ = std::move(Shared);
      TFontProgramCache* programs = cache_->shared_ ? &cache_->shared_->Programs : nullptr;
      if (cache_->busy_) {
        cache_ = nullptr;
        own_ = MakeCollection(programs);
        return;
      }
      const uint64_t freed = structure ? structure->FreeCount() : 0;
      if (!cache_->fonts_ || cache_->freeCount_ != freed || cache_->fonts_->Entries.size() >= kMaxCachedFonts) {
        if (cache_->shared_ && cache_->fonts_) cache_->shared_->Masks.DropFonts(cache_->fonts_->SoleProducers());
        cache_->fonts_ = MakeCollection(programs);
        // Masks name their fonts by identity, which stays valid, but a
        // document's own masks go with its fonts. Decoded pictures and
        // masks are found by their content, which no change of the
        // document invalidates.
        if (!cache_->shared_) cache_->masks_ = std::make_unique<TGlyphMaskCache>();
      }
      if (!cache_->shared_ && !cache_->decodedMasks_) {
        cache_->decodedMasks_ = std::make_unique<TDecodedMaskCache>();
        cache_->pictures_ = std::make_unique<TDecodedPictureCache>();
      }
      cache_->freeCount_ = freed;
      cache_->busy_ = true;
      TPDFFontCollection& fonts = *cache_->fonts_;
      if (++fonts.Serial > kKeptRenders) {
        std::vector<uint64_t> dropped;
        fonts.DropFontsUnusedSince(fonts.Serial - kKeptRenders, dropped);
        Masks()->DropFonts(dropped);
      }
    }
    ~TUse() {
      if (cache_) cache_->busy_ = false;
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    TPDFFontCollection* Fonts() const { return cache_ ? cache_->fonts_.get() : own_.get(); }
    // Null for a collection of its own: the renderer then keeps its own masks.
    TGlyphMaskCache* Masks() const {
      if (!cache_) return nullptr;
      return cache_->shared_ ? &cache_->shared_->Masks : cache_->masks_.get();
    }
    TDecodedMaskCache* DecodedMasks() const {
      if (!cache_) return nullptr;
      return cache_->shared_ ? &cache_->shared_->DecodedMasks : cache_->decodedMasks_.get();
    }
    TDecodedPictureCache* Pictures() const {
      if (!cache_) return nullptr;
      return cache_->shared_ ? &cache_->shared_->Pictures : cache_->pictures_.get();
    }

   private:
    TDocumentRenderCache* cache_ = nullptr;
    std::unique_ptr<TPDFFontCollection> own_;
  };

 private:
  static std::unique_ptr<TPDFFontCollection> MakeCollection(TFontProgramCache* Programs) {
    auto fonts = std::make_unique<TPDFFontCollection>();
    fonts->ProduceGlyphs = true;
    fonts->Programs = Programs;
    return fonts;
  }

  // Declared first: freed last, after the fonts that take programs from it.
  std::shared_ptr<TFacadeRenderCache> shared_;
  std::unique_ptr<TPDFFontCollection> fonts_;
  std::unique_ptr<TGlyphMaskCache> masks_;
  std::unique_ptr<TDecodedMaskCache> decodedMasks_;
  std::unique_ptr<TDecodedPictureCache> pictures_;
  uint64_t freeCount_ = 0;
  bool busy_ = false;
};

// The fonts of a page's resources and of the forms they hold, loaded into
// Fonts (each form once; a loop of forms ends at a form met before).
void LoadResourceFonts(TPDFFontCollection& Fonts, TPDFDictionary* Resources,
                       std::unordered_set<const TPDFObject*>& Seen, int Depth) {
  if (!Resources || Depth > 16 || !Seen.insert(Resources).second) return;
  if (TPDFDictionary* fonts = render::AsDictionary(Fonts.Resolve(Resources->GetValue("Font", false))))
    for (const TPDFDictEntry& e : fonts->Entries()) {
      if (TPDFIndRef* ref = render::AsRef(e.Value)) Fonts.SelectFont(ref);
      else if (TPDFDictionary* direct = render::AsDictionary(e.Value)) Fonts.SelectDirectFont(direct);
    }
  if (TPDFDictionary* objects = render::AsDictionary(Fonts.Resolve(Resources->GetValue("XObject", false))))
    for (const TPDFDictEntry& e : objects->Entries()) {
      TPDFStream* form = render::AsStream(Fonts.Resolve(e.Value));
      if (!form || !form->Dictionary() || !Seen.insert(form).second) continue;
      TPDFName* subtype = render::AsName(Fonts.Resolve(form->Dictionary()->GetValue("Subtype", false)));
      if (!subtype || subtype->Value() != "Form") continue;
      LoadResourceFonts(Fonts, render::AsDictionary(Fonts.Resolve(form->Dictionary()->GetValue("Resources", false))),
                        Seen, Depth + 1);
    }
}

int32_t LoadFontsOfPages(const TPageRenderRequest& Request) {
  TPDFPageTree& tree = *Request.Document->PageTree;
  // One use for all the pages: the fonts of every page count as selected
  // by the same render, so none pushes out another's.
  TDocumentRenderCache::TUse use(tree, TFacadeRenderCache::Of(Request.Shared));
  TPDFFontCollection* fonts = use.Fonts();
  if (!fonts) return 0;
  std::unordered_set<const TPDFObject*> seen;
  for (const int32_t n : *Request.FontsOfPages) {
    TPDFDictionary* page = n >= 1 ? tree.GetPage(n) : nullptr;
    std::unordered_set<const TPDFDictionary*> nodes;
    TPDFDictionary* resources = nullptr;
    for (TPDFDictionary* d = page; d && !resources && nodes.insert(d).second;
         d = render::AsDictionary(fonts->Resolve(d->GetValue("Parent", false))))
      resources = render::AsDictionary(fonts->Resolve(d->GetValue("Resources", false)));
    try {
      LoadResourceFonts(*fonts, resources, seen, 0);
    } catch (const std::exception&) {
      // A font that cannot be loaded now fails again in the page's render.
    }
  }
  fonts->Current = nullptr;
  return 1;
}

}  // namespace


bool WriteRenderedBitmap(plat::TBitmap& Bitmap, int32_t Format, double Dpi, int32_t Quality,
                         const TGDIPlusSettings& Settings, plat::TStream& Stream) {
  if (!IsBitmapRenderFormat(Format) || Bitmap.Width() <= 0 || Bitmap.Height() <= 0) return false;
  if (Format == rfBMP) {
    // A BMP of a valid bitmap cannot fail but through the stream, so it
    // goes to the target directly (a 300 dpi page is tens of megabytes),
    // 24 bits a pixel from whichever picture the page was drawn in. The
    // resolution goes into the header as it is written: nothing that was
    // in the caller's stream before is touched.
    Bitmap.XPelsPerMeter = Bitmap.YPelsPerMeter = PelsPerMeter(Dpi);
    Bitmap.SaveToStreamAs(Stream, plat::pf32bit == Bitmap.PixelFormat() && Bitmap.AlphaFormat == plat::afIgnored
                                      ? plat::pf24bit
                                      : Bitmap.PixelFormat());
    return true;
  }
  // The picture writers take the page as 24-bit colour.
  if (Bitmap.PixelFormat() == plat::pf32bit && Bitmap.AlphaFormat == plat::afIgnored)
    Bitmap.SetPixelFormat(plat::pf24bit);
  plat::TMemoryStream out;
  try {
    if (!EncodeBitmap(Bitmap, Format, Dpi, Quality, Settings, out) || out.Size() == 0) return false;
  } catch (const std::exception&) {
    return false;
  }
  // A failing target stream raises to the caller, as stream errors do.
  Stream.WriteBuffer(out.Bytes());
  return true;
}

namespace {

// The render of one page for either entry: the renderer set up by Setup,
// the result written by format. Cairo: output kind 11 whatever the format.
// A page with a picture that could not be drawn at all (refused for its
// size or for memory) is written with everything else it holds, but the
// result is 0: the log names the picture and why, and Refused (when
// given) receives how many there were.
int32_t RenderPageOnce(TPDFPageTree& Tree, int32_t Page, int32_t Format, const TVRXOCGStateList& OCGStates,
                       int32_t Box, std::string& Log, plat::TStream* Stream, const TGDIPlusSettings& Settings,
                       const std::u16string* CairoLibrary, int32_t Quality, double Dpi, plat::TBitmap* OutBitmap,
                       std::shared_ptr<void>* Shared, int32_t& Refused, int32_t FitWidth, int32_t FitHeight);

int32_t RenderPageTo(TPDFPageTree& Tree, int32_t Page, int32_t Format, const TVRXOCGStateList& OCGStates,
                     int32_t Box, std::string& Log, plat::TStream* Stream, const TGDIPlusSettings& Settings,
                     const std::u16string* CairoLibrary, int32_t Quality, double Dpi, plat::TBitmap* OutBitmap,
                     std::shared_ptr<void>* Shared, int32_t* Refused, int32_t FitWidth, int32_t FitHeight) {
  int32_t refused = 0;
  const int32_t written = RenderPageOnce(Tree, Page, Format, OCGStates, Box, Log, Stream, Settings, CairoLibrary,
                                         Quality, Dpi, OutBitmap, Shared, refused, FitWidth, FitHeight);
  if (Refused) *Refused = refused;
  return refused > 0 ? 0 : written;
}

int32_t RenderPageOnce(TPDFPageTree& Tree, int32_t Page, int32_t Format, const TVRXOCGStateList& OCGStates,
                       int32_t Box, std::string& Log, plat::TStream* Stream, const TGDIPlusSettings& Settings,
                       const std::u16string* CairoLibrary, int32_t Quality, double Dpi, plat::TBitmap* OutBitmap,
                       std::shared_ptr<void>* Shared, int32_t& Refused, int32_t FitWidth, int32_t FitHeight) {
  Log.clear();
  const bool cairo = CairoLibrary != nullptr;
  // Formats whose output this system does not write (or that the cairo
  // canvas cannot fill) are refused before a render is spent on them.
  uint8_t kind = okBitmap;
  if (Format == rfEPS) kind = okEPS;
  else if (Format == rfHTML) kind = okHTML;
  else if (Format == rfWMF) kind = okWMF;
  else if (Format == rfEMF) kind = okEMF;
  else if (Format == rfEMFPlus) kind = okEMFPlus;
  const bool bitmap = cairo ? (Format == rfBMP || Format == rfJPEG || Format == rfPNG || Format == rfGIF)
                            : IsBitmapRenderFormat(Format);
  if (!bitmap && (cairo || kind == okBitmap)) {
    Log = "Output format " + std::to_string(Format) + " is not available";
    return 0;
  }
  TPDFDictionary* page = Page >= 1 ? Tree.GetPage(Page) : nullptr;
  if (!page) {
    Log = "Page " + std::to_string(Page) + " not found";
    return 0;
  }
  TDocumentRenderCache::TUse use(Tree, TFacadeRenderCache::Of(Shared));
  TPDFRenderer renderer(use.Fonts());
  renderer.GlyphMasks = use.Masks();
  renderer.DecodedMasks = use.DecodedMasks();
  renderer.SharedPictures = use.Pictures();
  renderer.GDIPlusSettings = Settings;
  renderer.Resolution = Dpi;
  renderer.PageBoxIndex = Box;
  renderer.OCGStates = OCGStates;
  renderer.OutputKind = cairo ? okCairoBitmap : kind;
  if (cairo) renderer.SetCairoOutput(*CairoLibrary, nullptr, true, 0, 0);
  // The EMF+ recording reports no failed write: the stream it writes to
  // notes one.
  std::unique_ptr<plat::TWriteWatch> watch;
  if (kind == okEMFPlus) {
    watch = std::make_unique<plat::TWriteWatch>(*Stream);
    renderer.SetMetafileStream(watch.get());
  }
  renderer.Structure = Tree.Structure();
  renderer.PageDict = page;
  // A BMP file is written from the page as it was drawn.
  renderer.Bitmap32 = Format == rfBMP && !OutBitmap && Stream;
  // A picture drawn at the size it is shown goes to its caller as drawn:
  // the caller takes its colour from the 32-bit pixels as it writes them.
  if (OutBitmap && FitWidth > 0 && FitHeight > 0) {
    renderer.FitWidth = FitWidth;
    renderer.FitHeight = FitHeight;
    renderer.Bitmap32 = true;
  }
  // The canvas script and the metafiles (EMF+ too, through the recording
  // the canvas makes on the stream) go to the stream as they are made,
  // a block at a time; the EPS text after its header goes to a spool (the
  // header is complete only at the page's end). A render that fails takes
  // back what it wrote to the stream, so a failed render writes nothing.
  const bool streamed = kind == okHTML || kind == okWMF || kind == okEMF || kind == okEMFPlus || kind == okEPS;
  const int64_t start = streamed ? Stream->Position() : 0;
  std::unique_ptr<plat::TBufferedWriter> script;
  if (kind == okHTML) {
    script = std::make_unique<plat::TBufferedWriter>(*Stream);
    renderer.SetHTMLStream(script.get());
  }
  if (kind == okWMF || kind == okEMF) {
    renderer.Metafile = std::make_unique<plat::TRecordedMetafile>();
    renderer.Metafile->Sink = Stream;
  }
  auto* eps = kind == okEPS ? dynamic_cast<TPDFEPSExport*>(renderer.EPSExport.get()) : nullptr;
  if (eps) eps->SpoolBody();
  auto takeBack = [&] {
    if (script) script->Discard();
    script.reset();
    if (!streamed) return;
    try {
      Stream->SetSize(start);
      Stream->Seek(start, plat::soBeginning);
    } catch (const std::exception&) {
    }
  };
  try {
    renderer.RenderPage();
  } catch (const std::exception& e) {
    Log = e.what();
    takeBack();
    return 0;
  }
  Log = renderer.RenderLog;
  // A page missing a picture it holds is written as drawn, and the render
  // fails: its log says which picture and why.
  Refused = renderer.PicturesRefused;
  if (kind == okEMFPlus) {
    // Written into the stream while drawing.
    if (watch->Failed()) {
      takeBack();
      throw plat::EWriteError("The metafile could not be written");
    }
    return 1;
  }
  if (kind == okWMF || kind == okEMF) {
    if (!renderer.Metafile || renderer.Metafile->Empty()) {
      takeBack();
      return 0;
    }
    // A failing target stream raises to the caller, as stream errors do.
    if (renderer.Metafile->SinkFailed) {
      takeBack();
      throw plat::EWriteError("The metafile could not be written");
    }
    return 1;
  }
  if (kind == okEPS) {
    if (!eps) return 0;
    try {
      eps->SaveToStream(*Stream);
    } catch (...) {
      takeBack();
      throw;
    }
    return 1;
  }
  if (kind == okHTML) {
    try {
      script->Flush();
    } catch (...) {
      takeBack();
      throw;
    }
    return 1;
  }
  if (!renderer.Bitmap) return 0;
  if (OutBitmap) {
    if (renderer.Bitmap->Empty()) return 0;
    renderer.Bitmap->XPelsPerMeter = renderer.Bitmap->YPelsPerMeter = PelsPerMeter(Dpi);
    OutBitmap->TakePixels(*renderer.Bitmap);
    return 1;
  }
  // The cairo road writes JPEG files at the picture class's own density.
  return WriteRenderedBitmap(*renderer.Bitmap, Format, cairo && Format == rfJPEG ? 0 : Dpi, Quality, Settings,
                             *Stream)
             ? 1
             : 0;
}

}  // namespace

int32_t TPDFPageTree::RenderToStream(int32_t Page, int32_t Format, const TVRXOCGStateList& OCGStates, int32_t Box,
                                     std::string& Log, plat::TStream& Stream, const TGDIPlusSettings& Settings,
                                     int32_t Quality, double Dpi) {
  return RenderPageTo(*this, Page, Format, OCGStates, Box, Log, &Stream, Settings, nullptr, Quality, Dpi);
}

int32_t TPDFPageTree::RenderToStreamCairo(int32_t Page, int32_t Format, const TVRXOCGStateList& OCGStates,
                                          int32_t Box, std::string& Log, plat::TStream& Stream,
                                          const std::u16string& CairoLibrary, int32_t Quality, double Dpi) {
  static const TGDIPlusSettings kDefaults;
  return RenderPageTo(*this, Page, Format, OCGStates, Box, Log, &Stream, kDefaults, &CairoLibrary, Quality, Dpi);
}

void InstallPageRenderEntry() {
  SetPageRenderEntry(&RenderEntry);
#ifdef __GLIBC__
  // A page at 300 dpi needs bitmaps of 25 to 40 megabytes. By default such
  // blocks are mapped fresh for every page and returned on release, so each
  // render pays for faulting in and zeroing them again; kept on the heap
  // they are reused from page to page (more than twice as fast).
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

}  // namespace engine
