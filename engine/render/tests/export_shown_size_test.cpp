// The page outputs other than bitmaps take pictures at the size they are
// shown: PostScript at the export's resolution (its masks dithered at twice
// that size, not twice their own), the metafile recordings at their frame's
// pixels, and the canvas script, which paints no pictures, decodes none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OutputFixture.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneEPSExport.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/RenderLimits.h"
#include "engine/render/tests/FaxFixture.h"
#include "engine/render/tests/GreyPicture.h"

namespace {

struct Size {
  int32_t W = 0, H = 0;
  bool operator==(const Size&) const = default;
};

std::string Show(const Size& S) { return std::to_string(S.W) + " x " + std::to_string(S.H); }

// What a render left: the file it wrote, how many pictures it decoded, and
// the sizes of the pictures (and masks) its decoders keep, by object.
struct Export {
  bool Rendered = false;
  std::string Bytes;
  int32_t Decoded = -1;
  std::map<int32_t, Size> Picture, Mask;
};

Export RenderExport(const std::string& PDF, uint8_t Kind, double Dpi) {
  Export out;
  engine::TPDFDocument doc;
  if (doc.LoadFromBytes(PDF) != 0) return out;
  engine::TPDFFontCollection fonts;
  fonts.ProduceGlyphs = true;
  plat::TMemoryStream stream;
  {
    engine::TPDFRenderer r(&fonts);
    r.Resolution = Dpi;
    r.OutputKind = Kind;
    r.Structure = doc.PageTree->Structure();
    r.PageDict = doc.PageTree->GetPage(1);
    if (Kind == engine::okEMFPlus) r.SetMetafileStream(&stream);
    if (Kind == engine::okHTML) r.SetHTMLStream(&stream);
    try {
      r.RenderPage();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return out;
    }
    out.Rendered = r.PicturesRefused == 0;
    out.Decoded = r.PicturesDecoded;
    for (int32_t n = 5; n < 20; ++n)
      if (engine::TPDFImageDecoder* d = r.ImageCache.Find(n, 0)) {
        if (d->Bitmap) out.Picture[n] = {d->Bitmap->GetWidth(), d->Bitmap->GetHeight()};
        if (d->MaskBitmap) out.Mask[n] = {d->MaskBitmap->GetWidth(), d->MaskBitmap->GetHeight()};
      }
    if (Kind == engine::okEPS)
      out.Bytes = dynamic_cast<engine::TPDFEPSExport&>(*r.EPSExport).Text();
    else if ((Kind == engine::okEMF || Kind == engine::okWMF) && r.Metafile)
      out.Bytes = r.Metafile->Bytes;
  }
  // A recording reaches its stream when its canvas is released.
  if (Kind == engine::okEMFPlus || Kind == engine::okHTML) out.Bytes = stream.Bytes();
  return out;
}

// The sizes of the masks of a PostScript file, in the order they are
// defined: the Width and Height of each mask dictionary.
std::vector<Size> EPSMaskSizes(const std::string& EPS) {
  std::vector<Size> sizes;
  for (size_t at = EPS.find("\nImageMaskDictionaryfor"); at != std::string::npos;
       at = EPS.find("\nImageMaskDictionaryfor", at + 1)) {
    const size_t end = EPS.find("\r\n", at + 1);
    if (end == std::string::npos || EPS.compare(end - 6, 6, " begin") != 0) continue;
    const size_t w = EPS.find("/Width ", end), h = EPS.find("/Height ", end);
    if (w == std::string::npos || h == std::string::npos) break;
    sizes.push_back({std::atoi(EPS.c_str() + w + 7), std::atoi(EPS.c_str() + h + 8)});
  }
  return sizes;
}

// The sizes of the image objects of an EMF+ recording, in record order.
std::vector<Size> EmfPlusImageSizes(const std::string& EMF) {
  auto u16 = [&](size_t At) { return static_cast<uint32_t>(static_cast<uint8_t>(EMF[At]) | static_cast<uint8_t>(EMF[At + 1]) << 8); };
  auto u32 = [&](size_t At) { return u16(At) | u16(At + 2) << 16; };
  std::vector<Size> sizes;
  for (size_t at = 0; at + 8 <= EMF.size();) {
    const uint32_t type = u32(at), size = u32(at + 4);
    if (size < 8 || at + size > EMF.size()) break;
    // EMR_COMMENT carrying EMF+ records.
    if (type == 70 && size >= 16 && u32(at + 12) == 0x2B464D45) {
      for (size_t p = at + 16; p + 12 <= at + size;) {
        const uint32_t ptype = u16(p), flags = u16(p + 2), psize = u32(p + 4);
        if (psize < 12 || p + psize > at + size) break;
        // An object record of an image holding a bitmap.
        if (ptype == 0x4008 && ((flags >> 8) & 0x7F) == 5 && psize >= 28 && u32(p + 16) == 1)
          sizes.push_back({static_cast<int32_t>(u32(p + 20)), static_cast<int32_t>(u32(p + 24))});
        p += psize;
      }
    }
    at += size;
  }
  return sizes;
}

// The colour of pixel (X, Y) of a PPM file.
plat::TColor PPMPixel(const std::filesystem::path& Path, int X, int Y) {
  std::ifstream in;
  int w = 0, h = 0;
  if (!rendertest::OpenPPM(Path, in, w, h) || X >= w || Y >= h) return static_cast<plat::TColor>(-1);
  in.seekg(static_cast<std::streamoff>(3 * (static_cast<int64_t>(Y) * w + X)), std::ios::cur);
  unsigned char p[3] = {0, 0, 0};
  in.read(reinterpret_cast<char*>(p), 3);
  return plat::RGBColor(p[0], p[1], p[2]);
}

std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// A page of 200 x 150 points: a fax stencil of 1226 x 794 shown 120 x 80
// (object 5, painted red), a 2 x 2 picture (object 6) whose 800 x 800 soft
// mask (object 7) is shown 60 x 60 and again 30 x 30.
std::string PicturesPage(const std::string& Extra = "") {
  const int32_t fw = 1226, fh = 794;
  const std::string fax = faxtest::FaxCoded(faxtest::ScanBits(fw, fh), fw, fh, plat::TTIFFCompression::G4);
  std::string mask;
  for (int32_t y = 0; y < 800; ++y)
    for (int32_t x = 0; x < 800; ++x) {
      // Rings around the centre, opaque to clear and back.
      const double r = std::hypot(x - 400.0, y - 400.0);
      mask += static_cast<char>(r > 390 ? 0 : static_cast<int>(127.5 + 127.5 * std::cos(r / 40)));
    }
  const std::string content = "1 0 0 rg q 120 0 0 80 20 50 cm /St Do Q q 60 0 0 60 150 20 cm /Im Do Q "
                              "q 30 0 0 30 160 100 cm /Im Do Q " + Extra;
  return outputtest::OnePagePDF(
      "[0 0 200 150]", content, "<< /XObject << /St 5 0 R /Im 6 0 R /Big 8 0 R >> >>",
      {Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(fw) + " /Height " + std::to_string(fh) +
                  " /ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(fw) +
                  " >>",
              fax),
       Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
              "/SMask 7 0 R",
              std::string("\x20\x40\xC0\x20\x40\xC0\x20\x40\xC0\x20\x40\xC0", 12)),
       Stream("/Type /XObject /Subtype /Image /Width 800 /Height 800 /ColorSpace /DeviceGray /BitsPerComponent 8 "
              "/Filter /FlateDecode",
              engine::FlateCompressText(mask)),
       // A picture past the image size cap, which no output of pixels draws.
       Stream("/Type /XObject /Subtype /Image /Width 40000 /Height 40000 /ColorSpace /DeviceRGB "
              "/BitsPerComponent 8",
              "x")});
}

// Every output that records pictures keeps them at most at about the size
// shown: a stencil at it (reduced while decoded), a soft mask at a whole
// fraction of its size no smaller than it; the PostScript masks are
// dithered at twice the size shown, once per size a picture is shown at.
TEST(ExportShownSize, PicturesAreDecodedAtTheSizeShown) {
  const std::string pdf = PicturesPage();
  struct Case {
    const char* Name;
    uint8_t Kind;
    double Dpi;
  };
  const Case cases[] = {
      {"PostScript", engine::okEPS, 72},       {"PostScript at 144 dpi", engine::okEPS, 144},
      {"EMF+", engine::okEMFPlus, 72},         {"EMF+ at 144 dpi", engine::okEMFPlus, 144},
      {"enhanced metafile", engine::okEMF, 72}, {"placeable metafile", engine::okWMF, 72},
      {"bitmap", engine::okBitmap, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Export e = RenderExport(pdf, c.Kind, c.Dpi);
    ASSERT_TRUE(e.Rendered);
    EXPECT_FALSE(e.Bytes.empty() && c.Kind != engine::okBitmap);
    const double k = c.Dpi / 72;
    // The stencil at its size shown; the mask between that and twice it
    // (the whole factor of its reduction), decoded for its larger showing.
    EXPECT_EQ(Show(e.Picture.at(5)), Show({static_cast<int32_t>(120 * k), static_cast<int32_t>(80 * k)}));
    const Size m = e.Mask.at(6);
    EXPECT_GE(m.W, 60 * k);
    EXPECT_LT(m.W, 120 * k);
    EXPECT_EQ(m.W, m.H);
    if (c.Kind == engine::okEPS) {
      const std::vector<Size> masks = EPSMaskSizes(e.Bytes);
      ASSERT_EQ(masks.size(), 3u);
      const int32_t d = static_cast<int32_t>(2 * k);
      EXPECT_EQ(Show(masks[0]), Show({120 * d, 80 * d}));
      EXPECT_EQ(Show(masks[1]), Show({60 * d, 60 * d}));
      EXPECT_EQ(Show(masks[2]), Show({30 * d, 30 * d}));
    }
    if (c.Kind == engine::okEMFPlus) {
      // The stencil recorded at its size shown; the masked picture no
      // larger than its decoded mask (never its 800 pixels).
      const std::vector<Size> images = EmfPlusImageSizes(e.Bytes);
      ASSERT_EQ(images.size(), 3u);
      EXPECT_EQ(Show(images[0]), Show({static_cast<int32_t>(120 * k), static_cast<int32_t>(80 * k)}));
      for (int i : {1, 2}) {
        EXPECT_GE(images[i].W, 30 * k);
        EXPECT_LE(images[i].W, m.W);
        EXPECT_EQ(images[i].W, images[i].H);
      }
    }
  }
}

// Ghostscript draws the PostScript of that page as pdftoppm and mutool
// draw the PDF, at the export's resolution: the stencil's text bands and
// block, and the rings of the soft mask where they stand. The masks are
// one bit deep, so pixels differ where the peers smooth; 4 x 4 boxes do not.
TEST(ExportShownSize, PostScriptPicturesDrawAsThePeers) {
  if (!testsupport::HaveTool("gs") || !testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("mutool"))
    GTEST_SKIP() << "gs, pdftoppm or mutool missing";
  const std::string pdf = PicturesPage();
  for (int dpi : {72, 144}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    const std::string eps = outputtest::RenderPageFile(pdf, engine::rfEPS, dpi);
    ASSERT_FALSE(eps.empty());
    const outputtest::TempDir dir("export_shown");
    const auto epsPath = dir.Path / "page.eps", pdfPath = dir.Path / "page.pdf";
    outputtest::Save(epsPath, eps);
    outputtest::Save(pdfPath, pdf);
    const std::string r = std::to_string(dpi);
    ASSERT_EQ(testsupport::RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                                       "-dGraphicsAlphaBits=4", "-sDEVICE=ppmraw", "-r" + r,
                                       "-sOutputFile=" + (dir.Path / "gs.ppm").string(), epsPath.string()})
                  .status,
              0);
    ASSERT_EQ(testsupport::RunProcess(
                  {"pdftoppm", "-r", r, "-singlefile", pdfPath.string(), (dir.Path / "pdftoppm").string()})
                  .status,
              0);
    ASSERT_EQ(testsupport::RunProcess({"mutool", "draw", "-q", "-r", r, "-o", (dir.Path / "mutool.ppm").string(),
                                       pdfPath.string(), "1"})
                  .status,
              0);
    rendertest::Grey ours;
    ASSERT_TRUE(rendertest::ReadPPM(dir.Path / "gs.ppm", ours));
    const double k = dpi / 72.0;
    ASSERT_EQ(ours.W, static_cast<int>(200 * k));
    // Inside the stencil's block: red; at the rings' centre: the picture's blue.
    const plat::TColor block = PPMPixel(dir.Path / "gs.ppm", static_cast<int>(125 * k), static_cast<int>(92 * k));
    EXPECT_EQ(block, plat::RGBColor(255, 0, 0));
    const plat::TColor centre = PPMPixel(dir.Path / "gs.ppm", static_cast<int>(180 * k), static_cast<int>(100 * k));
    EXPECT_EQ(centre, plat::RGBColor(0x20, 0x40, 0xC0));
    for (const char* peer : {"pdftoppm.ppm", "mutool.ppm"}) {
      SCOPED_TRACE(peer);
      rendertest::Grey theirs;
      ASSERT_TRUE(rendertest::ReadPPM(dir.Path / peer, theirs));
      EXPECT_EQ(theirs.W, ours.W);
      EXPECT_EQ(theirs.H, ours.H);
      // The peers stand 0.012 apart; a mask or stencil left out is 0.04 off.
      EXPECT_LE(rendertest::LowPass(ours, theirs), 0.025);
    }
  }
}

// The canvas script decodes no picture, so a page with pictures writes the
// same script as the page without them, also one with a picture no output
// of pixels could hold.
TEST(ExportShownSize, CanvasScriptDecodesNoPicture) {
  const Export with = RenderExport(PicturesPage("q 10 0 0 10 0 0 cm /Big Do Q BI /W 2 /H 1 /BPC 8 /CS /G ID ab\nEI"),
                                   engine::okHTML, 72);
  EXPECT_TRUE(with.Rendered);
  EXPECT_EQ(with.Decoded, 0);
  const std::string blank = outputtest::OnePagePDF("[0 0 200 150]", "1 0 0 rg");
  const Export without = RenderExport(blank, engine::okHTML, 72);
  EXPECT_EQ(with.Bytes, without.Bytes);
  EXPECT_NE(with.Bytes.find("<canvas id=\"VRXCanvas\" width=\"200\" height=\"150\">"), std::string::npos);
  // The picture past the cap still fails a page of pixels.
  EXPECT_FALSE(RenderExport(PicturesPage("q 10 0 0 10 0 0 cm /Big Do Q"), engine::okBitmap, 72).Rendered);
}

}  // namespace
