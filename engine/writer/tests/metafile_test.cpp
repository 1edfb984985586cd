// Metafile conversion: EMF and placeable WMF pictures written here byte by
// byte, turned into Form content, and the operators checked.
#include "engine/writer/CorvaneMetafile.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatFonts.h"
#include "platform/PlatMetafile.h"
#include "platform/PlatStreams.h"

namespace engine {
namespace {

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void PutF(std::string& s, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(s, v);
}

// An EMF: a header for a frame of w x h device pixels on a reference device
// of 1000 pixels on 254 mm (so frames of whole hundredths of a millimetre),
// the records, EMR_EOF. Bounds and frame start at pixel (x, y).
struct EMF {
  int32_t w = 200, h = 100;
  int32_t x = 0, y = 0;
  std::vector<std::string> records;

  // A record from its payload (the bytes after type and size).
  EMF& Raw(uint32_t type, std::string payload) {
    while (payload.size() % 4) payload.push_back('\0');
    std::string r;
    Put32(r, type);
    Put32(r, static_cast<uint32_t>(8 + payload.size()));
    records.push_back(r + payload);
    return *this;
  }
  EMF& Rec(uint32_t type, std::initializer_list<uint32_t> fields) {
    std::string p;
    for (uint32_t f : fields) Put32(p, f);
    return Raw(type, p);
  }
  std::string Bytes() const {
    std::string hd;
    for (int32_t v : {x, y, x + w - 1, y + h - 1, x * 254 / 10, y * 254 / 10, (x + w) * 254 / 10, (y + h) * 254 / 10})
      Put32(hd, v);
    Put32(hd, 0x464D4520);
    Put32(hd, 0x10000);
    Put32(hd, 0);
    Put32(hd, 0);
    Put16(hd, 16);
    Put16(hd, 0);
    for (int i = 0; i < 3; ++i) Put32(hd, 0);
    for (int32_t v : {1000, 1000, 254, 254}) Put32(hd, v);
    std::string out;
    Put32(out, 1);
    Put32(out, 8 + static_cast<uint32_t>(hd.size()));
    out += hd;
    for (const auto& r : records) out += r;
    std::string eof;
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(eof, v);
    out += eof;
    const uint32_t size = static_cast<uint32_t>(out.size()), count = static_cast<uint32_t>(records.size() + 2);
    std::memcpy(&out[48], &size, 4);
    std::memcpy(&out[52], &count, 4);
    return out;
  }
};

std::string Points(std::initializer_list<std::pair<int32_t, int32_t>> pts) {
  std::string p(16, '\0');
  Put32(p, static_cast<uint32_t>(pts.size()));
  for (auto [x, y] : pts) {
    Put32(p, static_cast<uint32_t>(x));
    Put32(p, static_cast<uint32_t>(y));
  }
  return p;
}

// A bottom-up DIB: BITMAPINFO (with palette) and bits.
struct DIB {
  std::string info, bits;
};
DIB MakeDIB(int32_t w, int32_t h, uint16_t bpp, const std::vector<uint32_t>& palette,
            const std::vector<std::vector<uint32_t>>& rows) {
  DIB d;
  for (uint32_t v : {40u, uint32_t(w), uint32_t(h)}) Put32(d.info, v);
  Put16(d.info, 1);
  Put16(d.info, bpp);
  for (uint32_t v : {0u, 0u, 0u, 0u, uint32_t(palette.size()), 0u}) Put32(d.info, v);
  for (uint32_t c : palette) Put32(d.info, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  for (int32_t y = h - 1; y >= 0; --y) {
    std::string row;
    if (bpp == 1) {
      std::string bytes((w + 7) / 8, '\0');
      for (int32_t x = 0; x < w; ++x)
        if (rows[y][x]) bytes[x / 8] = static_cast<char>(bytes[x / 8] | (0x80 >> (x % 8)));
      row = bytes;
    } else if (bpp == 24) {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t c = rows[y][x];
        row += static_cast<char>((c >> 16) & 0xFF);
        row += static_cast<char>((c >> 8) & 0xFF);
        row += static_cast<char>(c & 0xFF);
      }
    } else {  // 32 bits: 0xAARRGGBB words
      for (int32_t x = 0; x < w; ++x) Put32(row, rows[y][x]);
    }
    while (row.size() % 4) row.push_back('\0');
    d.bits += row;
  }
  return d;
}

// An EMR_BITBLT-layout record (also STRETCHBLT, TRANSPARENTBLT, ALPHABLEND):
// destination, raster operation or blend value, source, then the DIB.
std::string BltPayload(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t op, const DIB* dib,
                       int32_t sw = 0, int32_t sh = 0) {
  std::string p(16, '\0');
  for (uint32_t v : {uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), op, 0u, 0u}) Put32(p, v);
  p += std::string(24, '\0');  // source transform
  Put32(p, 0);                 // background colour
  Put32(p, 0);                 // usage
  const uint32_t infoAt = 108, bitsAt = dib ? infoAt + static_cast<uint32_t>(dib->info.size()) : 0;
  Put32(p, dib ? infoAt : 0);
  Put32(p, dib ? static_cast<uint32_t>(dib->info.size()) : 0);
  Put32(p, dib ? bitsAt : 0);
  Put32(p, dib ? static_cast<uint32_t>(dib->bits.size()) : 0);
  Put32(p, static_cast<uint32_t>(sw ? sw : w));
  Put32(p, static_cast<uint32_t>(sh ? sh : h));
  if (dib) p += dib->info + dib->bits;
  return p;
}

struct Converted {
  TPDFDocument doc;
  std::vector<TPDFFont*> fonts;
  std::vector<std::unique_ptr<TPDFImage>> images;
  std::vector<TPDFImageResource> states, patterns;
  std::vector<std::unique_ptr<TPDFFont>> owned;
  std::unique_ptr<TPDFMetafile> converter;
  TPDFStream* form = nullptr;
  std::string content;

  explicit Converted(const std::string& bytes) {
    doc.NewDocumentSkeleton();
    plat::TMetafile metafile;
    metafile.LoadFromBytes(bytes);
    converter = std::make_unique<TPDFMetafile>(doc.Structure.get(), fonts, images, states,
                                               patterns, owned);
    converter->Enhanced = metafile.Enhanced();
    form = doc.Structure->NewStream("", false);
    converter->ConvertToForm(metafile, form);
    content = converter->Content();
  }
  // Content after the scale operator.
  std::string Body() const { return content.substr(std::string("0.001 0 0 0.001 0 0 cm\n").size()); }
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Frame and record table

TEST(MetafileFrame, HeaderAndEofGiveOnlyTheScaleOperator) {
  Converted c(EMF().Bytes());
  EXPECT_EQ(c.content, "0.001 0 0 0.001 0 0 cm\n");
  auto* filter = dynamic_cast<TPDFName*>(c.form->Dictionary()->GetValue("Filter", true));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Value(), "FlateDecode");
  EXPECT_EQ(c.form->DecodedData(), c.content);
}

TEST(MetafileFrame, IgnoredRecordsWriteNothing) {
  EMF e;
  e.Rec(20, {13})                 // SETROP2
      .Rec(70, {4, 0x12345678})   // GDICOMMENT
      .Rec(13, {5, 5})            // SETBRUSHORGEX
      .Rec(65, {0, 0, 0, 0})      // FLATTENPATH
      .Rec(200, {1, 2, 3})        // unknown type
      .Rec(18, {3});              // background mode 3: not taken
  Converted c(e.Bytes());
  EXPECT_EQ(c.Body(), "");
}

TEST(MetafileFrame, BaseTransformFromTheFrame) {
  EMF wide;
  wide.w = 200;
  wide.h = 100;
  Converted a(wide.Bytes());
  EXPECT_DOUBLE_EQ(a.converter->BaseTransform().M11, 1000);
  EXPECT_DOUBLE_EQ(a.converter->BaseTransform().M22, -1000);
  EXPECT_DOUBLE_EQ(a.converter->BaseTransform().Dy, 1000);
  EMF tall;
  tall.w = 100;
  tall.h = 200;
  Converted b(tall.Bytes());
  EXPECT_DOUBLE_EQ(b.converter->BaseTransform().M11, 500);
  EXPECT_DOUBLE_EQ(b.converter->BaseTransform().Dy, 2000);
  // MM_TEXT: the frame's width in pixels spans the Form's wide side.
  EXPECT_NEAR(a.converter->MapX(199, 0), 1990, 1e-3);
  EXPECT_NEAR(a.converter->MapY(0, 0), 1000, 1e-3);
}

TEST(MetafileFrame, FrameAwayFromTheOriginStartsAtThePicturesCorner) {
  // Bounds and frame from pixel (50, 25): 1270 and 635 hundredths of a
  // millimetre. The frame's corner maps to the Form's top-left corner and
  // its far corner to the bottom-right, wide or tall.
  struct Case {
    int32_t w, h;
    double right, top;  // Form thousandths of the far x and of the top
  } cases[] = {{300, 100, 3000, 1000}, {100, 300, 1000, 3000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h));
    EMF e;
    e.w = k.w, e.h = k.h, e.x = 50, e.y = 25;
    Converted c(e.Bytes());
    EXPECT_NEAR(c.converter->MapX(50, 25), 0, 1e-3);
    EXPECT_NEAR(c.converter->MapY(50, 25), k.top, 1e-3);
    EXPECT_NEAR(c.converter->MapX(50 + k.w, 25 + k.h), k.right, 1e-3);
    EXPECT_NEAR(c.converter->MapY(50 + k.w, 25 + k.h), 0, 1e-3);
  }
}

TEST(MetafileFrame, BrokenRecordsAreSkippedAndTheNextOneConverted) {
  EMF e;
  e.Rec(9, {0, 5});                        // window extent 0: skipped
  std::string shortPolygon = Points({{0, 0}, {10, 10}});
  std::memcpy(&shortPolygon[16], "\xE8\x03\x00\x00", 4);  // claims 1000 points
  e.Raw(3, shortPolygon);
  e.Rec(37, {0x80000007});                  // black pen
  e.Rec(43, {10, 10, 20, 20});
  Converted c(e.Bytes());
  EXPECT_EQ(Count(c.Body(), " re"), 1u);
  EXPECT_EQ(Count(c.Body(), " m\n"), 0u);
  // The mapping stayed MM_TEXT: the rectangle starts at pixel 10.
  EXPECT_NEAR(c.converter->ScaleWidth(10), 100, 1e-3);
}

TEST(MetafileFrame, MapModesUseTheirOwnUnits) {
  // A square 254 mm frame: 1000 thousandths per 254 mm.
  struct Case {
    int32_t mode;
    double millimetresPerUnit;
  };
  const Case cases[] = {{2, 0.1}, {3, 0.01}, {4, 0.254}, {5, 0.0254}, {6, 25.4 / 1440}};
  for (const Case& k : cases) {
    EMF e;
    e.w = e.h = 1000;
    e.Rec(17, {uint32_t(k.mode)});
    Converted c(e.Bytes());
    const double expected = k.millimetresPerUnit * 1000 / 254;
    EXPECT_NEAR(c.converter->ScaleWidth(100), 100 * expected, 100 * expected * 0.01) << k.mode;
    EXPECT_NEAR(std::fabs(c.converter->ScaleHeight(100)), 100 * expected, 100 * expected * 0.01) << k.mode;
    // y grows upward in these modes: a larger y is higher on the page.
    EXPECT_GT(c.converter->MapY(0, 100), c.converter->MapY(0, 0)) << k.mode;
  }
}

TEST(MetafileFrame, WindowViewportAndWorldTransform) {
  EMF e;
  e.Rec(17, {8})
      .Rec(9, {1000, 1000})
      .Rec(11, {200, 100})
      .Rec(32, {1, 3, 1, 3});  // window extents scaled by a third
  Converted c(e.Bytes());
  EXPECT_NEAR(c.converter->ScaleWidth(333), 2000, 5);
  // Scaling extents of a fixed mode changes nothing; a result of 0 is 1.
  EMF f;
  f.Rec(31, {1, 2, 1, 2});
  Converted d(f.Bytes());
  EXPECT_NEAR(d.converter->ScaleWidth(1), 10, 1e-6);
  EMF z;
  z.Rec(17, {8}).Rec(9, {1, 1}).Rec(11, {1, 1}).Rec(32, {1, 3, 1, 3});
  Converted y(z.Bytes());
  EXPECT_NEAR(y.converter->ScaleWidth(1), 10, 1e-6);

  // A 90-degree world rotation keeps the pen's width.
  EMF g;
  std::string xf;
  for (float v : {0.f, 1.f, -1.f, 0.f, 0.f, 0.f}) PutF(xf, v);
  g.Raw(35, xf);
  g.Rec(38, {1, 0, 10, 0, 0}).Rec(37, {1});
  g.Raw(4, Points({{0, 0}, {10, 10}}));
  Converted r(g.Bytes());
  EXPECT_NE(r.Body().find("100 w"), std::string::npos) << r.Body();
  // Mode 4 leaves the world transform alone.
  EMF m;
  std::string xf2 = xf;
  Put32(xf2, 4);
  m.Raw(36, xf2).Rec(38, {1, 0, 10, 0, 0}).Rec(37, {1});
  m.Raw(4, Points({{0, 0}, {10, 10}}));
  Converted n(m.Bytes());
  EXPECT_NE(n.Body().find("0 1000 m"), std::string::npos) << n.Body();
}

TEST(MetafileFrame, SaveAndRestoreClosesClipLevels) {
  EMF e;
  e.Rec(33, {})
      .Rec(33, {})
      .Rec(30, {0, 0, 50, 50})
      .Rec(30, {10, 10, 40, 40})
      .Rec(34, {uint32_t(-1)})
      .Rec(17, {1});
  Converted c(e.Bytes());
  // Two saves, two clip levels inside the second; restoring it closes both
  // levels and its own "q".
  EXPECT_EQ(Count(c.Body(), "q\n"), 4u);
  EXPECT_EQ(Count(c.Body(), "Q\n"), 3u);
  // Restoring more than was saved restores what there is.
  EMF f;
  f.Rec(33, {}).Rec(34, {uint32_t(-5)}).Rec(34, {uint32_t(-1)});
  Converted d(f.Bytes());
  EXPECT_EQ(d.Body(), "q\nQ\n");
}

// ---------------------------------------------------------------------------
// Colours, pens, brushes and the object table

TEST(MetafileObjects, PaletteColours) {
  EXPECT_EQ(ResolveMetafileColor(0x01000005), 0x800080u);
  EXPECT_EQ(ResolveMetafileColor(0x010000F9), 0x0000FFu);
  EXPECT_EQ(ResolveMetafileColor(0x01000020), 0x000020u);
  EXPECT_EQ(ResolveMetafileColor(0x02FF0000), 0xFF0000u);
}

TEST(MetafileObjects, OnlySelectionChangesTheColours) {
  EMF e;
  e.Rec(37, {0x80000008})          // null pen: fills only
      .Rec(39, {1, 0, 0x0000FF, 0})  // red brush, not selected
      .Rec(43, {0, 0, 10, 10})
      .Rec(37, {1})
      .Rec(43, {0, 0, 10, 10})
      .Rec(40, {1})                // deleting keeps the colour
      .Rec(43, {0, 0, 10, 10})
      .Rec(37, {1})                // a deleted index selects nothing
      .Rec(37, {0x80000005})       // null brush
      .Rec(43, {0, 0, 10, 10});    // nothing: no brush, no pen
  Converted c(e.Bytes());
  const std::string body = c.Body();
  const size_t red = body.find("1 0 0 rg");
  ASSERT_NE(red, std::string::npos) << body;
  EXPECT_EQ(Count(body.substr(0, red), " re"), 1u);  // the first was white
  EXPECT_EQ(Count(body, " re"), 3u);
  EXPECT_EQ(Count(body, "rg"), 2u);
}

TEST(MetafileObjects, PenStylesAndMiterLimit) {
  struct Case {
    uint32_t record, style;
    const char* dash;
  };
  // Width 10 pixels = 100 thousandths; styles dash in line widths.
  const Case cases[] = {{38, 0, "[] 0 d"},          {38, 1, "[ 300 300 ] 0 d"},
                        {38, 3, "[ 300 100 100 100 ] 0 d"}, {95, 6, "[] 0 d"},
                        {95, 8, "[] 0 d"},          {95, 0x10000, "[] 0 d"},
                        {95, 7, "[] 0 d"}};
  for (const Case& k : cases) {
    EMF e;
    e.Rec(58, {0x3F800000});  // miter limit 1.0 is raised to 1.4
    if (k.record == 38) {
      e.Rec(38, {1, k.style, 10, 0, 0x00FF00});
    } else {
      e.Rec(95, {1, 0, 0, 0, 0, k.style, 10, 0, 0x00FF00, 0, 0});
    }
    e.Rec(37, {1}).Rec(54, {10, 10});
    Converted c(e.Bytes());
    const std::string body = c.Body();
    EXPECT_NE(body.find("0 1 0 RG"), std::string::npos) << k.style << body;
    EXPECT_NE(body.find("100 w"), std::string::npos) << k.style << body;
    EXPECT_NE(body.find("1.4 M"), std::string::npos) << k.style << body;
    if (std::string(k.dash) != "[] 0 d") {
      EXPECT_NE(body.find(k.dash), std::string::npos) << k.style << body;
    }
    EXPECT_NE(body.find(" l S"), std::string::npos) << k.style << body;
  }
}

TEST(MetafileObjects, StockObjects) {
  EMF e;
  e.Rec(37, {0x80000002})   // grey brush
      .Rec(37, {0x80000007})  // black pen
      .Rec(37, {0x80000009})  // nothing
      .Rec(43, {0, 0, 10, 10})
      .Rec(37, {0x80000008})  // null pen
      .Rec(43, {0, 0, 10, 10});
  Converted c(e.Bytes());
  EXPECT_NE(c.Body().find("0.502 0.502 0.502 rg"), std::string::npos) << c.Body();
  EXPECT_NE(c.Body().find("re\nB"), std::string::npos) << c.Body();
  EXPECT_NE(c.Body().find("re\nf"), std::string::npos) << c.Body();
}

TEST(MetafileObjects, StockPensAreOneDevicePixelWide) {
  // One device pixel is 10 thousandths here; logical units do not widen
  // a stock pen, while they do widen a pen of the table.
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> records;  // type, fields
    const char* stroke;
  } cases[] = {
      {"default pen", {}, "0 0 0 RG"},
      {"white pen", {{37, 0x80000006}}, "1 1 1 RG"},
      {"black pen after a wide pen", {{38, 1, 0, 5, 0, 0xFF}, {37, 1}, {37, 0x80000007}}, "0 0 0 RG"},
      {"black pen in ten-pixel units", {{17, 8}, {9, 1, 1}, {11, 10, 10}, {37, 0x80000007}}, "0 0 0 RG"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EMF e;
    for (const auto& r : k.records) {
      std::string p;
      for (size_t i = 1; i < r.size(); ++i) Put32(p, r[i]);
      e.Raw(r[0], p);
    }
    e.Rec(43, {2, 2, 8, 8});
    Converted c(e.Bytes());
    const std::string body = c.Body();
    EXPECT_NE(body.find(k.stroke), std::string::npos) << body;
    EXPECT_NE(body.find("10 w"), std::string::npos) << body;
    EXPECT_EQ(body.find("0.001 w"), std::string::npos) << body;
    EXPECT_NE(body.find("re\nB"), std::string::npos) << body;
  }
  // The table pen of width 1 in ten-pixel units is 100 thousandths wide.
  EMF e;
  e.Rec(17, {8}).Rec(9, {1, 1}).Rec(11, {10, 10}).Rec(38, {1, 0, 1, 0, 0}).Rec(37, {1}).Rec(43, {2, 2, 8, 8});
  EXPECT_NE(Converted(e.Bytes()).Body().find("100 w"), std::string::npos);
}

TEST(MetafileObjects, PatternBrushesAreTilingPatterns) {
  // A 1-bit 8 x 8 checker with a red and blue palette keeps its colours.
  std::vector<std::vector<uint32_t>> rows(8, std::vector<uint32_t>(8));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) rows[y][x] = (x + y) % 2;
  const DIB dib = MakeDIB(8, 8, 1, {0x0000FF, 0xFF0000}, rows);
  std::string p;
  for (uint32_t v : {1u, 0u, 32u, uint32_t(dib.info.size()), 32u + uint32_t(dib.info.size()),
                     uint32_t(dib.bits.size())})
    Put32(p, v);
  EMF e;
  e.Raw(94, p + dib.info + dib.bits);
  e.Rec(37, {1}).Rec(43, {0, 0, 10, 10});
  e.Rec(39, {2, 2, 0x00FF00, 3});  // hatched: a pattern too
  Converted c(e.Bytes());
  ASSERT_EQ(c.patterns.size(), 2u);
  EXPECT_NE(c.Body().find("/Pattern cs /" + c.patterns[0].ResourceName + " scn"), std::string::npos) << c.Body();
  auto* pattern = dynamic_cast<TPDFStream*>(c.doc.ObjectByNumber(c.patterns[0].Reference->ObjectNumber));
  ASSERT_NE(pattern, nullptr);
  const std::string dict = pattern->Dictionary()->WriteToString();
  // The 8 x 8 tile repeated into a cell of 64 x 64.
  EXPECT_NE(dict.find("/BBox [ 0 0 64 64 ]"), std::string::npos) << dict;
  EXPECT_NE(dict.find("/XStep 64"), std::string::npos) << dict;
  const std::string data = pattern->Data;
  EXPECT_NE(data.find("/W 64"), std::string::npos);
  EXPECT_NE(data.find("/H 64"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Paths and shapes

TEST(MetafilePaths, PointLists) {
  struct Case {
    uint32_t type;
    std::vector<std::pair<int32_t, int32_t>> pts;
    const char* tail;     // operators after the points
    size_t curves;
  };
  // Black pen, white brush, fill mode alternate: only polygons fill; lines
  // and curves are stroked and stay open.
  const Case cases[] = {
      {2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, " c\nS\n", 1},
      {2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, " c\nS\n", 1},
      {3, {{0, 0}, {10, 0}, {10, 10}}, "h\nB*\n", 0},
      {4, {{0, 0}, {10, 0}, {10, 10}}, " l\nS\n", 0},
      {6, {{10, 0}, {10, 10}}, " l\nS\n", 0},
  };
  for (const Case& k : cases) {
    EMF e;
    e.Rec(37, {0x80000007});
    std::string p(16, '\0');
    Put32(p, static_cast<uint32_t>(k.pts.size()));
    for (auto [x, y] : k.pts) {
      Put32(p, x);
      Put32(p, y);
    }
    e.Raw(k.type, p);
    Converted c(e.Bytes());
    const std::string body = c.Body();
    EXPECT_EQ(Count(body, " c\n"), k.curves) << k.type << body;
    EXPECT_EQ(body.size() >= std::strlen(k.tail) &&
                  body.compare(body.size() - std::strlen(k.tail), std::string::npos, k.tail) == 0,
              true)
        << k.type << body;
  }
}

TEST(MetafilePaths, PolyPolygonIsOnePathAndPathBrackets) {
  EMF e;
  std::string p(16, '\0');
  Put32(p, 2);
  Put32(p, 8);
  Put32(p, 4);
  Put32(p, 4);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {10, 10}, {0, 10},
                                                       {2, 2}, {8, 2}, {8, 8}, {2, 8}}) {
    Put32(p, x);
    Put32(p, y);
  }
  e.Rec(37, {0x80000008});  // null pen: a fill only
  e.Raw(8, p);
  Converted c(e.Bytes());
  EXPECT_EQ(Count(c.Body(), " m\n"), 2u);
  EXPECT_EQ(Count(c.Body(), "f*"), 1u);

  // Inside a bracket nothing paints until the fill; a line to with the null
  // pen outside writes nothing.
  EMF f;
  f.Rec(59, {}).Rec(27, {0, 0}).Rec(54, {10, 0}).Rec(54, {10, 10}).Rec(61, {}).Rec(60, {});
  f.Rec(54, {20, 20});
  f.Rec(62, {0, 0, 0, 0});
  Converted d(f.Bytes());
  EXPECT_EQ(Count(d.Body(), " l\n"), 2u) << d.Body();
  EXPECT_NE(d.Body().find("h\nf*"), std::string::npos) << d.Body();
}

TEST(MetafilePaths, ShapesAndArcs) {
  EXPECT_DOUBLE_EQ(ArcBearing(0, 0, 10, 0), 90);
  EXPECT_NEAR(ArcBearing(0, 0, 0, -10), 180, 0.1);
  EXPECT_DOUBLE_EQ(ArcBearing(0, 0, 0, 0), 90);
  EXPECT_NEAR(ArcBearing(0, 0, 0, 10), 0, 0.1);

  EMF e;
  e.Rec(37, {0x80000005}).Rec(37, {0x80000008}).Rec(43, {0, 0, 10, 10});  // nothing
  e.Rec(37, {0x80000007}).Rec(42, {0, 0, 20, 10}).Rec(44, {0, 0, 20, 10, 4, 4});
  e.Rec(47, {0, 0, 20, 20, 10, 0, 20, 10});  // pie
  Converted c(e.Bytes());
  EXPECT_EQ(Count(c.Body(), " re"), 0u);
  EXPECT_GE(Count(c.Body(), " c\n"), 4u);
  EXPECT_GE(Count(c.Body(), "S\n"), 3u) << c.Body();
}

TEST(MetafilePaths, ArcsTurnAsSeenOnTheDevice) {
  // A chord from the right end of a circle to its left end: counter-
  // clockwise passes over the top as the device shows it, clockwise under
  // the bottom, whether logical y runs down (MM_TEXT) or up (MM_LOMETRIC).
  struct Case {
    uint32_t mode, direction;
    bool overTheTop;
  };
  const Case cases[] = {{1, 1, true}, {1, 2, false}, {2, 1, true}, {2, 2, false}};
  for (const Case& k : cases) {
    EMF e;
    e.Rec(17, {k.mode}).Rec(57, {k.direction}).Rec(37, {0x80000007});
    // Box from (0, -50) to (100, 50) around (50, 0), start right, end left.
    e.Rec(46, {0, uint32_t(-50), 100, 50, 100, 0, 0, 0});
    Converted c(e.Bytes());
    TPDFPainter fmt;
    auto point = [&](double x, double y) {
      return fmt.FormatNumber(c.converter->MapX(x, y)) + fmt.FormatNumber(c.converter->MapY(x, y)) + "c";
    };
    // The two candidates for the curve's middle point.
    const bool top = c.Body().find(point(50, k.mode == 1 ? -50 : 50)) != std::string::npos;
    const bool bottom = c.Body().find(point(50, k.mode == 1 ? 50 : -50)) != std::string::npos;
    EXPECT_EQ(top, k.overTheTop) << k.mode << " " << k.direction << c.Body();
    EXPECT_EQ(bottom, !k.overTheTop) << k.mode << " " << k.direction << c.Body();
    EXPECT_NE(c.Body().find("h\nB"), std::string::npos) << c.Body();
  }
}

// ---------------------------------------------------------------------------
// Clipping, regions, pixels and gradients

std::string Region(std::initializer_list<std::array<int32_t, 4>> rects) {
  std::string r;
  for (uint32_t v : {32u, 1u, uint32_t(rects.size()), uint32_t(rects.size() * 16), 0u, 0u, 0u, 0u})
    Put32(r, v);
  for (const auto& q : rects)
    for (int32_t v : q) Put32(r, static_cast<uint32_t>(v));
  return r;
}

TEST(MetafileClip, ClipsIntersectAndCombine) {
  EMF e;
  e.Rec(30, {0, 0, 50, 50}).Rec(30, {10, 10, 40, 40});
  Converted c(e.Bytes());
  EXPECT_EQ(Count(c.content, "q\n"), 2u);
  EXPECT_EQ(Count(c.content, "W n"), 2u);
  EXPECT_EQ(Count(c.content, "Q\n"), 0u);

  EMF f;
  f.Rec(30, {0, 0, 50, 50}).Rec(30, {10, 10, 40, 40}).Rec(30, {0, 0, 0, 0});
  Converted d(f.Bytes());
  EXPECT_EQ(Count(d.content, "Q\n"), 2u);

  struct Case {
    uint32_t mode;
    size_t subpaths;
    const char* op;
  };
  const Case cases[] = {{2, 2, "W* n"}, {1, 2, "W n"}, {5, 2, "W n"}, {4, 3, "W* n"}, {3, 3, "W* n"}};
  for (const Case& k : cases) {
    const std::string region = Region({{0, 0, 10, 10}, {20, 20, 30, 30}});
    std::string p;
    Put32(p, static_cast<uint32_t>(region.size()));
    Put32(p, k.mode);
    EMF g;
    g.Raw(75, p + region);
    Converted h(g.Bytes());
    EXPECT_EQ(Count(h.content, "q\n"), 1u) << k.mode;
    EXPECT_EQ(Count(h.content, " m\n"), k.subpaths) << k.mode << h.content;
    EXPECT_NE(h.content.find(k.op), std::string::npos) << k.mode << h.content;
  }
}

TEST(MetafileClip, FillRegionPixelsAndGradients) {
  const std::string region = Region({{0, 0, 10, 10}});
  std::string p(16, '\0');
  Put32(p, static_cast<uint32_t>(region.size()));
  Put32(p, 0x80000005);  // null brush: nothing
  EMF e;
  e.Raw(71, p + region);
  std::string q(16, '\0');
  Put32(q, static_cast<uint32_t>(region.size()));
  Put32(q, 0x80000002);  // grey
  e.Raw(71, q + region);
  e.Rec(15, {10, 10, 0x0000FF});  // red pixel
  Converted c(e.Bytes());
  EXPECT_EQ(Count(c.Body(), "f\n"), 2u) << c.Body();
  EXPECT_NE(c.Body().find("1 0 0 rg"), std::string::npos);
  EXPECT_NE(c.Body().find("90 880 30 30 re"), std::string::npos) << c.Body();

  // Gradients: 0xFF00 is full intensity; equal colours fill plainly,
  // others become shadings.
  auto gradient = [](uint32_t mode, std::vector<std::array<uint32_t, 5>> v,
                     std::vector<uint32_t> mesh) {
    std::string g(16, '\0');
    Put32(g, static_cast<uint32_t>(v.size()));
    Put32(g, static_cast<uint32_t>(mesh.size() / (mode == 2 ? 3 : 2)));
    Put32(g, mode);
    for (const auto& x : v) {
      Put32(g, x[0]);
      Put32(g, x[1]);
      Put16(g, static_cast<uint16_t>(x[2]));
      Put16(g, static_cast<uint16_t>(x[3]));
      Put16(g, static_cast<uint16_t>(x[4]));
      Put16(g, 0);
    }
    for (uint32_t m : mesh) Put32(g, m);
    return g;
  };
  EMF f;
  f.Raw(118, gradient(0, {{0, 0, 0xFF00, 0, 0}, {10, 10, 0xFF00, 0, 0}}, {0, 1}));
  f.Raw(118, gradient(0, {{0, 0, 0, 0, 0}, {4, 10, 0xFF00, 0xFF00, 0xFF00}}, {0, 1}));
  f.Raw(118, gradient(2, {{0, 0, 0, 0, 0}, {40, 0, 0xFF00, 0, 0}, {0, 40, 0, 0, 0xFF00}}, {0, 1, 2}));
  f.Raw(118, gradient(2, {{0, 0, 0, 0, 0}}, {0, 1, 7}));  // bad index: skipped
  Converted d(f.Bytes());
  EXPECT_NE(d.Body().find("1 0 0 rg"), std::string::npos) << d.Body();
  ASSERT_EQ(d.patterns.size(), 2u);
  auto* axial = dynamic_cast<TPDFDictionary*>(d.doc.ObjectByNumber(d.patterns[0].Reference->ObjectNumber));
  ASSERT_NE(axial, nullptr);
  EXPECT_NE(axial->WriteToString().find("/C1 [ 1 1 1 ]"), std::string::npos) << axial->WriteToString();
  auto* mesh = dynamic_cast<TPDFDictionary*>(d.doc.ObjectByNumber(d.patterns[1].Reference->ObjectNumber));
  ASSERT_NE(mesh, nullptr);
  auto* shading = dynamic_cast<TPDFIndRef*>(mesh->GetValue("Shading", false));
  ASSERT_NE(shading, nullptr);
  auto* stream = dynamic_cast<TPDFStream*>(d.doc.ObjectByNumber(shading->ObjectNumber));
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(stream->Dictionary()->WriteToString().find("/ShadingType 4"), std::string::npos);
  EXPECT_EQ(stream->DecodedData().size(), 3u * 12);
}

// ---------------------------------------------------------------------------
// Bitmaps

TEST(MetafileBitmaps, BitBltRoads) {
  std::vector<std::vector<uint32_t>> rows(4, std::vector<uint32_t>(4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) rows[y][x] = x % 2;
  const DIB mono = MakeDIB(4, 4, 1, {0x000000, 0xFFFFFF}, rows);

  EMF e;
  e.Raw(76, BltPayload(0, 0, 4, 4, 0x00CC0020, &mono));  // SRCCOPY: no key
  e.Rec(37, {0x80000004});                                // black brush
  e.Raw(76, BltPayload(0, 0, 4, 4, 0x00220326, &mono));  // index 34: black keyed
  e.Rec(39, {1, 0, 0x0000FF, 0}).Rec(37, {1});            // red brush
  e.Raw(76, BltPayload(0, 0, 4, 4, 0x00F00021, nullptr)); // PATCOPY: red box
  e.Rec(37, {0x80000000});                                // white brush
  e.Raw(76, BltPayload(0, 0, 4, 4, 0x00880000, nullptr)); // index 136: nothing
  Converted c(e.Bytes());
  ASSERT_EQ(c.images.size(), 2u);
  EXPECT_EQ(c.images[0]->Dictionary->GetValue("Mask", true), nullptr);
  const std::string keyed = c.images[1]->Dictionary->WriteToString();
  EXPECT_NE(keyed.find("/Mask [ 0 0 0 0 0 0 ]"), std::string::npos) << keyed;
  EXPECT_EQ(Count(c.Body(), " Do"), 2u);
  EXPECT_EQ(Count(c.Body(), " re"), 1u);
  EXPECT_NE(c.Body().find("1 0 0 rg"), std::string::npos);
}

TEST(MetafileBitmaps, PaletteSizesAndBlending) {
  // A 1-bit picture keeps its own two colours.
  std::vector<std::vector<uint32_t>> rows(2, std::vector<uint32_t>(2, 1));
  const DIB red = MakeDIB(2, 2, 1, {0x00FF00, 0x0000FF}, rows);
  // 64 x 65 stays lossless.
  std::vector<std::vector<uint32_t>> big(65, std::vector<uint32_t>(64, 0x336699));
  const DIB tall = MakeDIB(64, 65, 24, {}, big);
  // 32-bit with alpha: 0x80 alpha, premultiplied grey.
  std::vector<std::vector<uint32_t>> alpha(2, std::vector<uint32_t>(2, 0x80404040));
  const DIB translucent = MakeDIB(2, 2, 32, {}, alpha);
  EMF e;
  e.Raw(81, [&] {
    std::string p(16, '\0');
    for (uint32_t v : {0u, 0u, 0u, 0u, 2u, 2u, 80u, uint32_t(red.info.size()),
                       80u + uint32_t(red.info.size()), uint32_t(red.bits.size()), 0u,
                       0x00CC0020u, 2u, 2u})
      Put32(p, v);
    return p + red.info + red.bits;
  }());
  e.Raw(77, BltPayload(0, 0, 64, 65, 0x00CC0020, &tall, 64, 65));
  e.Raw(114, BltPayload(0, 0, 2, 2, 0x00800000, &tall, 2, 2));    // constant alpha 128
  e.Raw(114, BltPayload(0, 0, 2, 2, 0x01800000, &translucent, 2, 2));  // and per pixel
  e.Raw(116, BltPayload(0, 0, 2, 2, 0x00FF00FF, &tall, 2, 2));    // magenta key
  Converted c(e.Bytes());
  ASSERT_GE(c.images.size(), 5u);
  EXPECT_EQ(c.images[1]->Kind, TPDFImage::KindBitmap);  // BMP, not JPEG
  // The 1-bit picture: all pixels index 1, red.
  auto* first = dynamic_cast<TPDFStream*>(c.doc.ObjectByNumber(c.images[0]->Reference->ObjectNumber));
  ASSERT_NE(first, nullptr);
  const std::string samples = first->DecodedData();
  ASSERT_GE(samples.size(), 3u);
  EXPECT_EQ(samples.substr(0, 3), std::string("\xFF\x00\x00", 3));
  // One graphics state for alpha 128 used twice; the per-pixel alpha picture
  // gets a soft mask.
  EXPECT_EQ(c.states.size(), 1u);
  EXPECT_EQ(Count(c.Body(), "/" + c.states[0].ResourceName + " gs"), 2u);
  bool softMask = false;
  for (auto& image : c.images) softMask |= image->Dictionary->GetValue("SMask", true) != nullptr;
  EXPECT_TRUE(softMask);
  EXPECT_NE(c.images.back()->Dictionary->WriteToString().find("/Mask [ 255 255 0 0 255 255 ]"),
            std::string::npos);
}

TEST(MetafileBitmaps, MaskBltGivesAGreySoftMask) {
  std::vector<std::vector<uint32_t>> colour(2, std::vector<uint32_t>(2, 0x0000FF));
  const DIB source = MakeDIB(2, 2, 24, {}, colour);
  std::vector<std::vector<uint32_t>> bits = {{1, 0}, {0, 1}};
  const DIB mask = MakeDIB(2, 2, 1, {0x000000, 0xFFFFFF}, bits);
  std::string p(16, '\0');
  for (uint32_t v : {0u, 0u, 2u, 2u, 0x00CC0020u, 0u, 0u}) Put32(p, v);
  p += std::string(24, '\0');
  const uint32_t srcInfo = 128, srcBits = srcInfo + uint32_t(source.info.size());
  const uint32_t maskInfo = srcBits + uint32_t(source.bits.size());
  const uint32_t maskBits = maskInfo + uint32_t(mask.info.size());
  for (uint32_t v : {0u, 0u, srcInfo, uint32_t(source.info.size()), srcBits, uint32_t(source.bits.size()),
                     0u, 0u, 0u, maskInfo, uint32_t(mask.info.size()), maskBits, uint32_t(mask.bits.size())})
    Put32(p, v);
  p += source.info + source.bits + mask.info + mask.bits;
  EMF e;
  e.Raw(78, p);
  Converted c(e.Bytes());
  ASSERT_EQ(c.images.size(), 2u);
  EXPECT_NE(c.images[0]->Dictionary->GetValue("SMask", true), nullptr);
  EXPECT_NE(c.images[1]->Dictionary->WriteToString().find("/DeviceGray"), std::string::npos)
      << c.images[1]->Dictionary->WriteToString();
  auto* grey = dynamic_cast<TPDFStream*>(c.doc.ObjectByNumber(c.images[1]->Reference->ObjectNumber));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->DecodedData(), std::string("\xFF\x00\x00\xFF", 4));
}

TEST(MetafileBitmaps, HugeAndTruncatedBitmapsAreSkipped) {
  DIB huge;
  for (uint32_t v : {40u, 1000000u, 1000000u}) Put32(huge.info, v);
  Put16(huge.info, 1);
  Put16(huge.info, 24);
  huge.info += std::string(24, '\0');
  huge.bits = std::string(16, '\0');
  EMF e;
  e.Raw(76, BltPayload(0, 0, 4, 4, 0x00CC0020, &huge));
  std::string cut = BltPayload(0, 0, 4, 4, 0x00CC0020, &huge);
  std::memcpy(&cut[88], "\x00\x00\x10\x00", 4);  // bits size past the record
  e.Raw(76, cut);
  e.Rec(37, {0x80000007}).Rec(54, {1, 1});
  Converted c(e.Bytes());
  EXPECT_TRUE(c.images.empty());
  EXPECT_NE(c.Body().find("S\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// EMF+ records

// An EMF comment holding EMF+ records (type, flags, data each).
std::string PlusComment(const std::vector<std::tuple<uint16_t, uint16_t, std::string>>& Records) {
  std::string plus;
  for (const auto& [type, flags, data] : Records) {
    std::string d = data;
    while (d.size() % 4) d.push_back('\0');
    Put16(plus, type), Put16(plus, flags);
    Put32(plus, static_cast<uint32_t>(12 + d.size()));
    Put32(plus, static_cast<uint32_t>(d.size()));
    plus += d;
  }
  std::string p;
  Put32(p, static_cast<uint32_t>(4 + plus.size()));
  Put32(p, 0x2B464D45);  // "EMF+"
  return p + plus;
}

// EMF+ header data (whether the recording is dual goes in its flags).
std::string PlusHeader() {
  std::string h;
  for (uint32_t v : {0xDBC01002u, 1u, 96u, 96u}) Put32(h, v);
  return h;
}

// A path object's data: a closed polygon of float points, or Flags' kind.
std::string PlusPolygon(std::initializer_list<std::pair<float, float>> Pts, uint32_t Flags = 0,
                        uint32_t Count = 0) {
  std::string d;
  Put32(d, 0xDBC01002u);
  Put32(d, Count ? Count : static_cast<uint32_t>(Pts.size()));
  Put32(d, Flags);
  for (const auto& [x, y] : Pts) PutF(d, x), PutF(d, y);
  for (size_t k = 0; k < Pts.size(); ++k) d.push_back(static_cast<char>(k == 0 ? 0 : k + 1 == Pts.size() ? 0x81 : 1));
  return d;
}

// The EMF+ records of an EMF+-only recording are read: a solid fill with
// its colour and alpha, a pen's stroke, a path clip that a reset closes.
// A dual recording keeps to its EMF records. Records that name no object,
// run past their end, claim more points than they hold or use relative
// points are skipped, and the next one converted.
TEST(MetafileEmfPlus, OnlyRecordingsAreReadAndBrokenRecordsSkipped) {
  std::string argb, half;
  Put32(argb, 0xFFFF0000u);
  Put32(half, 0x800000FFu);
  std::string pen;
  for (uint32_t v : {0xDBC01002u, 0u, 0u, 2u}) Put32(pen, v);
  PutF(pen, 4.0f);
  for (uint32_t v : {0xDBC01002u, 0u, 0xFF00FF00u}) Put32(pen, v);  // solid green brush
  std::string penId;
  Put32(penId, 2);
  const std::string square = PlusPolygon({{10, 10}, {60, 10}, {60, 60}, {10, 60}});
  auto recording = [&](bool Dual) {
    EMF e;
    e.Raw(70, PlusComment({
                  {0x4001, static_cast<uint16_t>(Dual ? 1 : 0), PlusHeader()},
                  {0x4008, 0x0300, square},                                    // path 0
                  {0x4008, 0x0301, PlusPolygon({{0, 0}, {5, 5}}, 0, 1000)},    // path 1 claims 1000 points
                  {0x4008, 0x0303, PlusPolygon({{0, 0}, {5, 5}, {9, 0}}, 0x0800)},  // path 3: relative
                  {0x4008, 0x0202, pen},                                       // pen 2
                  {0x4014, 0x8000 | 1, argb},                                  // fills path 1: skipped
                  {0x4014, 0x8000 | 3, argb},                                  // relative: skipped
                  {0x4014, 0x8000 | 7, argb},                                  // no object 7: skipped
                  {0x4014, 0x8000 | 0, argb},                                  // red square
                  {0x4033, 0x0100 | 0, ""},                                    // clip to it
                  {0x4014, 0x8000 | 0, half},                                  // half-blue square
                  {0x4031, 0, ""},                                             // reset clip
                  {0x4015, 0, penId},                                          // green stroke
              }));
    return e.Bytes();
  };
  Converted plus(recording(false));
  const std::string body = plus.Body();
  EXPECT_EQ(Count(body, "f*"), 2u) << body;
  EXPECT_NE(body.find("1 0 0 rg"), std::string::npos) << body;
  EXPECT_EQ(Count(body, "0 0 1 rg"), 1u) << body;
  EXPECT_EQ(Count(body, "0 1 0 RG"), 1u) << body;
  EXPECT_EQ(Count(body, "\nS\n"), 1u) << body;
  EXPECT_EQ(Count(body, "W*"), 1u) << body;
  EXPECT_EQ(Count(body, " gs"), 1u) << body;  // the blue square's alpha
  EXPECT_EQ(Count(body, "q\n"), Count(body, "Q\n")) << body;
  Converted dual(recording(true));
  EXPECT_EQ(dual.Body(), "");
}

// ---------------------------------------------------------------------------
// Text and fonts

std::string FontRecord(uint32_t index, int32_t height, const std::u16string& face, int32_t weight,
                       bool italic) {
  std::string p;
  Put32(p, index);
  for (int32_t v : {height, 0, 0, 0, weight}) Put32(p, static_cast<uint32_t>(v));
  p += static_cast<char>(italic ? 1 : 0);
  p += std::string(7, '\0');
  for (int i = 0; i < 32; ++i) Put16(p, i < int(face.size()) ? face[i] : 0);
  return p;
}

std::string TextRecord(int32_t x, int32_t y, const std::u16string& text, uint32_t options = 0) {
  std::string p(16, '\0');
  Put32(p, 1);
  PutF(p, 1);
  PutF(p, 1);
  for (uint32_t v : {uint32_t(x), uint32_t(y), uint32_t(text.size()), 76u, options, 0u, 0u, 0u, 0u, 0u})
    Put32(p, v);
  for (char16_t ch : text) Put16(p, ch);
  return p;
}

TEST(MetafileText, FontNamesAndCodes) {
  EMF e;
  e.Raw(82, FontRecord(1, -20, u"Arial", 700, true));
  e.Raw(82, FontRecord(2, -20, u"No Such Face Here", 400, false));
  e.Rec(37, {1});
  e.Raw(84, TextRecord(10, 50, u"A\u20AC\u00A0"));
  e.Rec(37, {2});
  e.Raw(84, TextRecord(10, 80, u"\u0416"));
  Converted c(e.Bytes());
  ASSERT_GE(c.fonts.size(), 3u);
  EXPECT_EQ(c.fonts[0]->BaseName, "Arial [BoldItalic]");
  EXPECT_EQ(c.fonts[1]->BaseName, "Arial");
  EXPECT_NE(c.Body().find("(A\x80 )"), std::string::npos);
  EXPECT_EQ(c.fonts.back()->Kind, TPDFFont::KindType3);
}

TEST(MetafileText, GlyphIndexesThroughTheFontsOwnMap) {
  plat::TFont font;
  font.Name = "Arial";
  plat::TInstalledFont installed;
  ASSERT_TRUE(plat::MatchInstalledFont(font, installed));
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, installed.File.c_str(), installed.Face, &face), 0);
  const uint16_t gB = static_cast<uint16_t>(FT_Get_Char_Index(face, 'B'));
  const uint16_t gz = static_cast<uint16_t>(FT_Get_Char_Index(face, 'z'));
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  EXPECT_EQ(plat::GlyphIndexesToText("Arial", 0, {gB, gz}), u"Bz");

  EMF e;
  e.Raw(82, FontRecord(1, -20, u"Arial", 400, false));
  e.Rec(37, {1});
  e.Raw(84, TextRecord(10, 50, std::u16string{char16_t(gB), char16_t(gz)}, 0x10));
  Converted c(e.Bytes());
  EXPECT_NE(c.Body().find("(Bz)"), std::string::npos) << c.Body();
}

// ---------------------------------------------------------------------------
// The platform metafile class

TEST(MetafileClass, HeaderEnumerationAndRefusals) {
  EMF e;
  e.Rec(17, {1});
  const std::string bytes = e.Bytes();
  plat::TMetafile m;
  m.LoadFromBytes(bytes);
  EXPECT_TRUE(m.Enhanced());
  EXPECT_EQ(m.MMWidth(), 5080);
  EXPECT_EQ(m.Header().DevicePixelsX, 1000);
  std::vector<uint32_t> types;
  m.Enumerate([&](const plat::TEMFRecord& r) {
    types.push_back(r.Type());
    EXPECT_THROW(r.U32(r.Size), plat::ERecordRange);
    return true;
  });
  EXPECT_EQ(types, (std::vector<uint32_t>{1, 17, 14}));

  // A record whose size runs past the data ends the walk.
  std::string cut = bytes;
  const uint32_t huge = 0x7FFFFFF0;
  std::memcpy(&cut[88 + 4], &huge, 4);
  plat::TMetafile n;
  n.LoadFromBytes(cut);
  types.clear();
  n.Enumerate([&](const plat::TEMFRecord& r) {
    types.push_back(r.Type());
    return true;
  });
  EXPECT_EQ(types, (std::vector<uint32_t>{1}));

  plat::TMetafile bad;
  EXPECT_THROW(bad.LoadFromBytes("not a metafile"), plat::EInvalidMetafile);
  EXPECT_THROW(bad.LoadFromBytes(bytes.substr(0, 60)), plat::EInvalidMetafile);
}

TEST(MetafileClass, PlaceableWMFBecomesEMF) {
  std::string body;
  auto rec = [&](uint16_t fn, std::initializer_list<int16_t> words) {
    Put32(body, 3 + static_cast<uint32_t>(words.size()));
    Put16(body, fn);
    for (int16_t w : words) Put16(body, static_cast<uint16_t>(w));
  };
  rec(0x020C, {100, 200});            // window extent y, x
  rec(0x02FC, {0, 0x00FF, 0, 0});     // red brush (style, colour, hatch)
  rec(0x012D, {0});
  rec(0x041B, {90, 180, 10, 20});     // rectangle
  rec(0x0000, {});
  std::string wmf("\xD7\xCD\xC6\x9A", 4);
  Put16(wmf, 0);
  for (int16_t v : {0, 0, 200, 100}) Put16(wmf, static_cast<uint16_t>(v));
  Put16(wmf, 100);  // units per inch
  Put32(wmf, 0);
  uint16_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(uint8_t(wmf[i]) | uint8_t(wmf[i + 1]) << 8);
  Put16(wmf, sum);
  for (uint16_t v : {1, 9, 0x300}) Put16(wmf, v);
  Put32(wmf, static_cast<uint32_t>((18 + body.size()) / 2));
  Put16(wmf, 1);
  Put32(wmf, 7);
  Put16(wmf, 0);
  wmf += body;

  plat::TMetafile m;
  m.LoadFromBytes(wmf);
  EXPECT_FALSE(m.Enhanced());
  EXPECT_EQ(m.MMWidth(), 5080);   // 2 inches
  EXPECT_EQ(m.MMHeight(), 2540);
  Converted c(wmf);
  const std::string body2 = c.Body();
  EXPECT_NE(body2.find("1 0 0 rg"), std::string::npos) << body2;
  // The rectangle from (20, 10) to (180, 90) of a 200 x 100 window.
  EXPECT_NE(body2.find("200 100 1600 800 re"), std::string::npos) << body2;

  // Through the image road: a Form of 144 x 72 points with BBox [0 0 2 1].
  TPDFDocument doc;
  doc.NewDocumentSkeleton();
  TPDFImage image(doc.Structure.get(), "Im1");
  plat::TMemoryStream s;
  s.SetBytes(wmf);
  ASSERT_TRUE(image.LoadFromStream(s, 0)) << image.LoadError;
  EXPECT_EQ(image.Kind, TPDFImage::KindMetafile);
  EXPECT_EQ(image.Width, 144);
  EXPECT_EQ(image.Height, 72);
  EXPECT_NE(image.Dictionary->WriteToString().find("/BBox [ 0 0 2 1 ]"), std::string::npos)
      << image.Dictionary->WriteToString();
}

}  // namespace
}  // namespace engine
