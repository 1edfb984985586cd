/*
 * Checks how TPDFTrueTypeRasterizer2 turns a string key into a glyph index and that glyph's
 * outline into canvas calls. The fixture tests load bytes into Parser, draw or look up by key, and
 * compare the text that a RecordingCanvas kept of the calls. The tests of installed fonts set
 * Font().Name and then call LoadSystemFontData, which fills Parser or FontData and reports whether
 * the font had to be replaced. Another test draws the same characters through
 * TPDFSimpleTrueTypeRasterizer and compares the two point by point. Tests that need a font of the
 * machine skip themselves when its file is absent.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/fonts/CorvaneTrueTypeRasterizer.h"
#include "engine/fonts/FontLimits.h"
#include "testing/RecordingCanvas.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

using testsupport::RecordingCanvas;

std::string Fixture(const char* name) {
  return testsupport::ReadFile(std::filesystem::path(CORVANE_TEST_DATA) / name);
}

// True for any entry that stat can reach, a directory included. stat follows symbolic links, so a
// link to a removed font counts as absent.
bool Installed(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// Glyph indices of the outline fixture.
enum { kNotdef = 0, kSpace = 1, kA = 2, kO = 3, kRing = 4, kSquare = 5, kHalf = 6, kNested = 7, kAlpha = 9 };

// Erases every subtable of the platform from a parser that is already loaded, which forces a
// lookup onto its next route. The change is permanent for that parser, so a test that still needs
// the subtables must keep a second one.
void DropEncodings(TPDFTrueTypeParser& p, uint16_t platform) {
  std::erase_if(p.Encodings, [&](const TPDFTTEncodingRecord& e) { return e.PlatformID == platform; });
}

TEST(TrueTypeRasterizer, EmptyParserDrawsNothing) {
  TPDFTrueTypeRasterizer2 r;
  RecordingCanvas canvas;
  for (const char* key : {"A", "GID:1", "U+0041", "CID:65"}) EXPECT_FALSE(r.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, key));
  // A refused glyph must leave no trace: the false result alone would not show a path begun and
  // then abandoned.
  EXPECT_TRUE(canvas.Calls.empty());
  EXPECT_EQ(r.GetFontMatrixScale(), 1.0);
  // A CFF font has no TrueType outlines either.
  r.Parser.LoadFromString(Fixture("cff.otf"));
  EXPECT_FALSE(r.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "A"));
}

TEST(TrueTypeRasterizer, GlyphKeys) {
  struct Case {
    const char* what;
    const char* key;
    // Expected index. 0 is both the .notdef glyph and the answer for a key that resolves to
    // nothing.
    int32_t glyph;
    bool symbolic = false;
    bool withoutWindowsCmap = false;
  };
  const Case cases[] = {
      {"Unicode key through (3,1)", "U+0041", kA},
      {"Unicode key of an unmapped value", "U+0042", kNotdef},
      {"Unicode key without (3,1): the post name of its glyph name", "U+03B1", kAlpha, false, true},
      {"post name", "PS:square", kSquare},
      {"unknown post name", "PS:nosuch", kNotdef},
      {"glyph index", "GID:3", kO},
      {"glyph index that is not a number", "GID:x", kNotdef},
      {"glyph name through the glyph list and (3,1)", "alpha", kAlpha},
      {"glyph name through the Latin table and (1,0)", "O", kO, false, true},
      {"glyph name through post names last", "nested", kNested},
      {"a name outside the Latin table does not take the glyph of code 0", "nosuchname", kNotdef, false, true},
  };
  TPDFTrueTypeRasterizer2 r;
  r.Parser.LoadFromString(Fixture("outline.ttf"));
  // Code 0 of the (1,0) subtable names a real glyph, so a lookup that fell
  // back to code 0 would show.
  for (auto& e : r.Parser.Encodings)
    if (e.PlatformID == 1) e.GlyphIds[0] = kRing;
  // A second copy of the same font, because the other cases still need the subtables that are
  // dropped here.
  TPDFTrueTypeRasterizer2 noWindows;
  noWindows.Parser.LoadFromString(Fixture("outline.ttf"));
  // The mark matters most in this copy: "nosuchname" must give 0, while a fallback to code 0 would
  // give kRing, which is 4.
  for (auto& e : noWindows.Parser.Encodings)
    if (e.PlatformID == 1) e.GlyphIds[0] = kRing;
  DropEncodings(noWindows.Parser, 3);
  // Platform 0 holds Unicode subtables, which could answer a Unicode value just as (3,1) does.
  // With both gone, only (1,0) and the post names are left to find a glyph.
  DropEncodings(noWindows.Parser, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((c.withoutWindowsCmap ? noWindows : r).GlyphIndexOfKey(c.key), c.glyph);
  }

  // Symbolic fonts: the character code's low byte in the (3,0) subtable.
  TPDFTrueTypeRasterizer2 s;
  s.Parser.LoadFromString(Fixture("symbolic.ttf"));
  EXPECT_EQ(s.GlyphIndexOfKey("CID:65"), 0) << "not symbolic";
  // The argument is 36, two bits set together, and the font must come out as symbolic.
  s.SetSymbolic(32 | 4);
  EXPECT_TRUE(s.Symbolic);
  EXPECT_EQ(s.GlyphIndexOfKey("CID:65"), 12);
  // The number is returned as it stands: this font has 13 glyphs, yet 65 is not turned into 0. A
  // caller can't take the result as proof that the glyph exists.
  EXPECT_EQ(s.GlyphIndexOfKey("GID:65"), 65) << "a glyph index wins";
  EXPECT_EQ(s.GlyphIndexOfKey("CID:66"), 0);
}

TEST(TrueTypeRasterizer, DrawsCachedShapesThroughTheMatrix) {
  TPDFTrueTypeRasterizer2 r;
  r.Parser.LoadFromString(Fixture("outline.ttf"));
  RecordingCanvas canvas;
  // on, off, off, on: a quadratic to the implied midpoint, one to the end.
  ASSERT_TRUE(r.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "PS:square"));
  // The points are (0,0) on, (100,0) off, (200,100) off and (200,200) on. Between the two
  // off-curve points lies the implied on-curve point ((100+200)/2, (0+100)/2) = (150,50), where
  // the first curve ends and the second begins.
  EXPECT_EQ(canvas.Text(), "MoveTo 0 0\nQuadCurveTo 100 0 150 50\nQuadCurveTo 200 100 200 200\nClosePath\n");
  EXPECT_EQ(r.ShapeCache.size(), 1u);

  // Moved by (X, Y) in glyph space first, then mapped by the matrix.
  RecordingCanvas moved;
  ASSERT_TRUE(r.DrawGlyph(moved, TPDFMatrix{0.5, 0, 0, 0.5, 10, 20}, 100, 0, "PS:square"));
  // The start (0,0) moves to (100,0) and maps to (100*0.5+10, 0*0.5+20) = (60,20). The implied
  // midpoint goes from (150,50) to (250,50) and then to (135,45). The cached shape must therefore
  // hold unmoved glyph-space points, with offset and matrix applied at each drawing.
  EXPECT_EQ(moved.Text(), "MoveTo 60 20\nQuadCurveTo 110 20 135 45\nQuadCurveTo 160 70 160 120\nClosePath\n");
  EXPECT_EQ(r.ShapeCache.size(), 1u) << "the same key reuses its shape";

  struct Case {
    const char* what;
    const char* key;
    std::string expected;
  };
  // In the GID:4 case the last off-curve point is (500,0) and the first is (0,500), so the contour
  // starts and ends at their midpoint (250,250).
  const Case cases[] = {
      {"first point off-curve: the contour starts at the last point", "GID:3",
       "MoveTo 0 100\nQuadCurveTo 0 0 100 0\nQuadCurveTo 100 100 0 100\nClosePath\n"},
      {"all points off-curve: starts midway between the last and the first", "GID:4",
       "MoveTo 250 250\nQuadCurveTo 0 500 250 750\nQuadCurveTo 500 1000 750 750\n"
       "QuadCurveTo 1000 500 750 250\nQuadCurveTo 500 0 250 250\nClosePath\n"},
      {"a component scaled by one half and moved", "GID:6", "MoveTo 100 0\nLineTo 350 350\nLineTo 600 0\nClosePath\n"},
      {"a glyph without contours", "U+0020", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingCanvas out;
    // A glyph without contours still returns true: it was found and has nothing to draw. False is
    // kept for a glyph that can't be drawn at all.
    EXPECT_TRUE(r.DrawGlyph(out, TPDFMatrix{}, 0, 0, c.key));
    EXPECT_EQ(out.Text(), c.expected);
  }

  // 2048 units per em become 1000.
  TPDFTrueTypeRasterizer2 s;
  s.Parser.LoadFromString(Fixture("symbolic.ttf"));
  RecordingCanvas scaled;
  ASSERT_TRUE(s.DrawGlyph(scaled, TPDFMatrix{}, 0, 0, "GID:12"));
  // 120 font units give 120*1000/2048 = 58.59375, which the canvas text shows with six significant
  // digits.
  EXPECT_EQ(scaled.Text(), "MoveTo 0 0\nLineTo 58.5938 0\nLineTo 0 58.5938\nClosePath\n");
}

TEST(TrueTypeRasterizer, WidthsFromGlyphNames) {
  TPDFTrueTypeRasterizer2 r;
  r.Parser.LoadFromString(Fixture("outline.ttf"));
  std::array<std::string, 256> names;
  names[65] = "A";
  names[79] = "O";
  names[80] = "nosuch";
  std::array<int32_t, 256> widths;
  // -1 marks an entry as untouched, so a width that was wrongly written, even 0, would show.
  widths.fill(-1);
  r.WidthsFromGlyphNames(names, widths);
  EXPECT_EQ(widths[65], 300);
  EXPECT_EQ(widths[79], 400);
  // An unknown name must not receive the width of glyph 0, although a failed key lookup yields
  // that index.
  EXPECT_EQ(widths[80], -1) << "unknown names keep their width";
  EXPECT_EQ(widths[0], -1) << "empty names too";
}

TEST(TrueTypeRasterizer, LoadsInstalledFonts) {
  if (!Installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "DejaVu Sans is not installed";
  TPDFTrueTypeRasterizer2 r;
  r.Font().Name = "DejaVu Sans";
  EXPECT_EQ(r.LoadSystemFontData(), TSystemFontStatus::Loaded);
  EXPECT_TRUE(r.Parser.HasGlyphs());
  EXPECT_FALSE(r.HasCFF);
  // TrueType outlines live in Parser and leave FontData empty. A CFF font is the reverse: its raw
  // bytes stay in FontData and Parser has no glyphs.
  EXPECT_TRUE(r.FontData.empty());
  RecordingCanvas canvas;
  EXPECT_TRUE(r.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "O"));
  EXPECT_FALSE(canvas.Calls.empty());

  // A plain condition instead of GTEST_SKIP, so that the collection below is still tested when
  // this font is absent.
  if (Installed("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf")) {
    TPDFTrueTypeRasterizer2 cff;
    cff.Font().Name = "Nimbus Sans";
    EXPECT_EQ(cff.LoadSystemFontData(), TSystemFontStatus::Loaded);
    EXPECT_TRUE(cff.HasCFF);
    // "OTTO" is the tag that opens an OpenType file with CFF outlines.
    EXPECT_EQ(cff.FontData.substr(0, 4), "OTTO");
    EXPECT_FALSE(cff.Parser.HasGlyphs());
  }

  // The second face of a collection: its bytes start at its offset table
  // and its table offsets count from the collection's start.
  if (Installed("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")) {
    TPDFTrueTypeRasterizer2 face;
    face.Font().Name = "WenQuanYi Micro Hei Mono";
    EXPECT_EQ(face.LoadSystemFontData(), TSystemFontStatus::Loaded);
    EXPECT_GT(face.Parser.TableOffsetBase, 0u);
    EXPECT_TRUE(face.Parser.HasGlyphs());
    // Index 0 would mean that the face lacks the character, so the result must be above it.
    EXPECT_GT(face.GlyphIndexOfKey("U+4E2D"), 0);
    RecordingCanvas cjk;
    EXPECT_TRUE(face.DrawGlyph(cjk, TPDFMatrix{}, 0, 0, "U+4E2D"));
    EXPECT_FALSE(cjk.Calls.empty());
  }
}

// The system-outline producer and the font-bytes producer draw the same
// shape for the same installed glyph, once the quadratics are cubics.
TEST(SimpleTrueTypeRasterizer, MatchesTheFontBytesProducer) {
  if (!Installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "DejaVu Sans is not installed";
  TPDFSimpleTrueTypeRasterizer simple;
  simple.Font().Name = "DejaVu Sans";
  EXPECT_EQ(simple.GetFontMatrixScale(), 1.0);
  RecordingCanvas none;
  EXPECT_FALSE(simple.DrawGlyph(none, TPDFMatrix{}, 0, 0, "A")) << "no CID: or GID: prefix";
  EXPECT_FALSE(simple.DrawGlyph(none, TPDFMatrix{}, 0, 0, "CID:0"));
  EXPECT_TRUE(none.Calls.empty());

  TPDFTrueTypeRasterizer2 bytes;
  bytes.Font().Name = "DejaVu Sans";
  bytes.LoadSystemFontData();
  for (char16_t ch : {u'O', u'g', u'&', u'A'}) {
    SCOPED_TRACE(static_cast<char>(ch));
    RecordingCanvas a, b;
    const TPDFMatrix m{0.01, 0, 0, 0.01, 5, 7};
    // The two producers take different keys for one character: 'O' is "CID:79" in decimal here and
    // "U+004F" in hexadecimal below, where "00" pads the two digits to four.
    ASSERT_TRUE(simple.DrawGlyph(a, m, 40, 0, "CID:" + std::to_string(ch)));
    ASSERT_TRUE(bytes.DrawGlyph(b, m, 40, 0, "U+" + std::string(ch < 0x100 ? "00" : "") +
                                                 (std::ostringstream() << std::hex << std::uppercase << int(ch)).str()));
    // Turn the quadratics into cubics from the current point.
    std::vector<testsupport::CanvasCall> cubic;
    // The current point, which a quadratic call leaves out of its arguments but a cubic's first
    // control point depends on.
    double x = 0, y = 0;
    for (auto c : b.Calls) {
      if (c.Op == "QuadCurveTo") {
        const auto& v = c.Args;
        // Each control point lies two thirds of the way from an end point to the quadratic's
        // control point. From (0,0) with control (3,0) and end (3,3) this gives (2,0), (3,1) and
        // (3,3). The new call is built in full before it replaces c, because v refers to the old
        // arguments.
        c = {"CurveTo", {(2 * v[0] + x) / 3, (2 * v[1] + y) / 3, (2 * v[0] + v[2]) / 3, (2 * v[1] + v[3]) / 3, v[2], v[3]}};
      }
      // The last two arguments are the end point of the call. ClosePath has none and leaves the
      // point alone; the next contour's MoveTo sets it anew.
      if (c.Args.size() >= 2) {
        x = c.Args[c.Args.size() - 2];
        y = c.Args[c.Args.size() - 1];
      }
      cubic.push_back(c);
    }
    // Fatal on a mismatch, because the loop below indexes both lists with one counter.
    ASSERT_EQ(a.Calls.size(), cubic.size());
    for (size_t i = 0; i < cubic.size(); ++i) {
      EXPECT_EQ(a.Calls[i].Op, cubic[i].Op) << i;
      ASSERT_EQ(a.Calls[i].Args.size(), cubic[i].Args.size());
      for (size_t k = 0; k < cubic[i].Args.size(); ++k) EXPECT_NEAR(a.Calls[i].Args[k], cubic[i].Args[k], 1e-9) << i;
    }
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A font too large to read, and a font whose file went away after it was
// chosen, are both replaced by the default family, and the caller is told.
TEST(TrueTypeRasterizer, ReportsSubstitutedSystemFonts) {
  if (!Installed("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"))
    GTEST_SKIP() << "fonts-liberation2 is not installed";
  // The process id keeps test processes that run side by side out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("corvane_fonts_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string font = Fixture("outline.ttf");

  // The fixture padded with zeros (a sparse file) past the size limit.
  const auto huge = dir / "huge.ttf";
  // The temporary stream closes at the end of this statement, so the font's bytes are on disk
  // before the file is resized.
  std::ofstream(huge, std::ios::binary) << font;
  // One byte over the limit, the smallest size that has to be refused.
  std::filesystem::resize_file(huge, kMaxSystemFontBytes + 1);
  const auto gone = dir / "gone.ttf";
  ASSERT_TRUE(plat::AddFontFile(huge.string()));
  TPDFTrueTypeRasterizer2 big;
  big.Font().Name = "Outline Test";
  EXPECT_EQ(big.LoadSystemFontData(), TSystemFontStatus::Substituted);
  // The replacement is written back into the font record, so the caller can see which family was
  // loaded.
  EXPECT_EQ(big.Font().Name, "Arial");
  EXPECT_TRUE(big.Parser.HasGlyphs()) << "the default family was loaded";
  EXPECT_GT(big.Parser.NumGlyphs, 100);
  std::filesystem::remove(huge);

  // A font removed once it has been chosen.
  std::filesystem::copy_file(std::filesystem::path(CORVANE_TEST_DATA) / "symbolic.ttf", gone);
  ASSERT_TRUE(plat::AddFontFile(gone.string()));
  TPDFTrueTypeRasterizer2 first;
  first.Font().Name = "Symbol Test";
  // Loading must succeed while the file exists. This shows that the name matches, so the later
  // substitution can only come from the removal.
  EXPECT_EQ(first.LoadSystemFontData(), TSystemFontStatus::Loaded);
  EXPECT_EQ(first.Parser.NumGlyphs, 13);
  std::filesystem::remove(gone);
  // A fresh rasterizer is needed, since the first one already holds the parsed font.
  TPDFTrueTypeRasterizer2 second;
  second.Font().Name = "Symbol Test";
  EXPECT_EQ(second.LoadSystemFontData(), TSystemFontStatus::Substituted);
  EXPECT_EQ(second.Font().Name, "Arial");
  // More than 100 glyphs rules out the 13-glyph fixture as the source of the data.
  EXPECT_GT(second.Parser.NumGlyphs, 100);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace engine
