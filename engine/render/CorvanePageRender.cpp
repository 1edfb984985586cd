// The page rendering entry (see CorvanePageRender.h).
#include "engine/render/CorvanePageRender.h"

#include <malloc.h>

#include <cmath>
#include <exception>
#include <string>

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
                     plat::TBitmap* OutBitmap = nullptr);

int32_t RenderEntry(const TPageRenderRequest& Request) {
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
        Request.Renderer2 ? &library : nullptr, Request.Quality, Request.Resolution, Request.Bitmap);
    if (Request.Log) *Request.Log = log;
    return result;
  }
  if (Request.Renderer2) {
    // The facade leaves the library name empty; the system's cairo library
    // stands in then.
    const std::u16string library = Request.Renderer2Library && !Request.Renderer2Library->empty()
                                       ? *Request.Renderer2Library
                                       : std::u16string(kDefaultCairoLibrary);
    const int32_t result = Request.Document->PageTree->RenderToStreamCairo(
        Request.Page, Request.Format, Request.OCGStates, Request.Box, log, *Request.Stream, library, Request.Quality,
        Request.Resolution);
    if (Request.Log) *Request.Log = log;
    return result;
  }
  const int32_t result = Request.Document->PageTree->RenderToStream(
      Request.Page, Request.Format, Request.OCGStates, Request.Box, log, *Request.Stream,
      Request.GDIPlusSettings ? *Request.GDIPlusSettings : kDefaults, Request.Quality, Request.Resolution);
  if (Request.Log) *Request.Log = log;
  return result;
}

// What renders of one document share: the fonts, loaded once and drawn from
// on every page, with their glyph shapes. Kept while no object of the
// document has been freed since (records point into the document's objects)
// and while it holds fewer than kMaxCachedFonts fonts; a font that none of
// the last kKeptRenders renders selected is let go with its glyph masks, so
// pages drawn one after another (a long document's thumbnails, each page
// with fonts of its own) hold only the fonts of the pages drawn last.
class TDocumentRenderCache {
 public:
  static constexpr size_t kMaxCachedFonts = 128;
  static constexpr uint64_t kKeptRenders = 8;

  // The collection for one render of Tree's pages. A render started while
  // another one uses the cache (from inside it) gets a collection of its own.
  class TUse {
   public:
    explicit TUse(TPDFPageTree& Tree) {
      TPDFStructure* structure = Tree.Structure();
      if (!Tree.RenderCache) Tree.RenderCache = std::make_shared<TDocumentRenderCache>();
      cache_ = static_cast<TDocumentRenderCache*>(Tree.RenderCache.get());
      if (cache_->busy_) {
        cache_ = nullptr;
        own_ = MakeCollection();
        return;
      }
      const uint64_t freed = structure ? structure->FreeCount() : 0;
      if (!cache_->fonts_ || cache_->freeCount_ != freed || cache_->fonts_->Entries.size() >= kMaxCachedFonts) {
        cache_->fonts_ = MakeCollection();
        // Masks name their fonts by address: they go with them; decoded
        // masks name objects by number, which a change of the document may
        // free.
        cache_->masks_ = std::make_unique<TGlyphMaskCache>();
        cache_->decodedMasks_ = std::make_unique<TDecodedMaskCache>();
      }
      cache_->freeCount_ = freed;
      cache_->busy_ = true;
      TPDFFontCollection& fonts = *cache_->fonts_;
      if (++fonts.Serial > kKeptRenders) {
        std::vector<const void*> dropped;
        fonts.DropFontsUnusedSince(fonts.Serial - kKeptRenders, dropped);
        cache_->masks_->DropFonts(dropped);
      }
    }
    ~TUse() {
      if (cache_) cache_->busy_ = false;
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    TPDFFontCollection* Fonts() const { return cache_ ? cache_->fonts_.get() : own_.get(); }
    // Null for a collection of its own: the renderer then keeps its own masks.
    TGlyphMaskCache* Masks() const { return cache_ ? cache_->masks_.get() : nullptr; }
    TDecodedMaskCache* DecodedMasks() const { return cache_ ? cache_->decodedMasks_.get() : nullptr; }

   private:
    TDocumentRenderCache* cache_ = nullptr;
    std::unique_ptr<TPDFFontCollection> own_;
  };

 private:
  static std::unique_ptr<TPDFFontCollection> MakeCollection() {
    auto fonts = std::make_unique<TPDFFontCollection>();
    fonts->ProduceGlyphs = true;
    return fonts;
  }

  std::unique_ptr<TPDFFontCollection> fonts_;
  std::unique_ptr<TGlyphMaskCache> masks_;
  std::unique_ptr<TDecodedMaskCache> decodedMasks_;
  uint64_t freeCount_ = 0;
  bool busy_ = false;
};

}  // namespace

bool WriteRenderedBitmap(plat::TBitmap& Bitmap, int32_t Format, double Dpi, int32_t Quality,
                         const TGDIPlusSettings& Settings, plat::TStream& Stream) {
  if (!IsBitmapRenderFormat(Format) || Bitmap.Width() <= 0 || Bitmap.Height() <= 0) return false;
  if (Format == rfBMP) {
    // A BMP of a valid bitmap cannot fail but through the stream, so it
    // goes to the target directly (a 300 dpi page is tens of megabytes).
    // The resolution goes into the header as it is written: nothing that
    // was in the caller's stream before is touched.
    Bitmap.XPelsPerMeter = Bitmap.YPelsPerMeter = PelsPerMeter(Dpi);
    Bitmap.SaveToStream(Stream);
    return true;
  }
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
int32_t RenderPageTo(TPDFPageTree& Tree, int32_t Page, int32_t Format, const TVRXOCGStateList& OCGStates,
                     int32_t Box, std::string& Log, plat::TStream* Stream, const TGDIPlusSettings& Settings,
                     const std::u16string* CairoLibrary, int32_t Quality, double Dpi, plat::TBitmap* OutBitmap) {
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
  TDocumentRenderCache::TUse use(Tree);
  TPDFRenderer renderer(use.Fonts());
  renderer.GlyphMasks = use.Masks();
  renderer.DecodedMasks = use.DecodedMasks();
  renderer.GDIPlusSettings = Settings;
  renderer.Resolution = Dpi;
  renderer.PageBoxIndex = Box;
  renderer.OCGStates = OCGStates;
  renderer.OutputKind = cairo ? okCairoBitmap : kind;
  if (cairo) renderer.SetCairoOutput(*CairoLibrary, nullptr, true, 0, 0);
  if (kind == okEMFPlus) renderer.SetMetafileStream(Stream);
  renderer.Structure = Tree.Structure();
  renderer.PageDict = page;
  // Text outputs are built in memory, so a failed render writes nothing.
  plat::TMemoryStream text;
  if (kind == okHTML) renderer.SetHTMLStream(&text);
  try {
    renderer.RenderPage();
  } catch (const std::exception& e) {
    Log = e.what();
    return 0;
  }
  Log = renderer.RenderLog;
  // A page missing a picture it holds is no page to show or save: the
  // render fails, its log says which picture and why.
  if (renderer.PicturesRefused > 0) return 0;
  if (kind == okEMFPlus) return 1;  // written into the stream while drawing
  if (kind == okWMF || kind == okEMF) {
    if (!renderer.Metafile || renderer.Metafile->Empty()) return 0;
    Stream->WriteBuffer(renderer.Metafile->Bytes);
    return 1;
  }
  if (kind == okEPS) {
    auto* eps = dynamic_cast<TPDFEPSExport*>(renderer.EPSExport.get());
    if (!eps) return 0;
    eps->SaveToStream(text);
  }
  if (kind == okEPS || kind == okHTML) {
    Stream->WriteBuffer(text.Bytes());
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
