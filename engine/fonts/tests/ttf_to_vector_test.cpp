/*
 * Checks how TrueType outline records become the lines and cubic curves of a TFontCurveCollection.
 * The first test builds records by hand, passes them to AddGlyphOutline and compares the result as
 * text. The second runs TTTFToVectorConverter on an installed font and looks at contour counts,
 * item types and advances. The converter keeps one Outline across calls, so the order of its
 * ConvertGlyph calls decides which contour index belongs to which glyph.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "engine/fonts/CorvaneTTFToVector.h"

namespace engine {
namespace {

// The outline as text: "S x y" for a contour start, "L x y", "C ax ay bx by x y".
std::string Text(const TFontCurveCollection& o) {
  std::string out;
  auto num = [](double v) {
    char buf[32];
    // %g drops trailing zeros, so 3.0 prints as "3" and the expected texts can use whole numbers.
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  for (size_t i = 0; i < o.ContourStarts.size(); ++i) {
    // ContourStarts and ContourItems run in parallel: entry i of one belongs to entry i of the
    // other.
    out += "S " + num(o.ContourStarts[i].x) + " " + num(o.ContourStarts[i].y) + "\n";
    for (const auto& item : o.ContourItems[i]) {
      // The items are held through a base class, so the cast tells a line from a spline. An item
      // of another type would add no text.
      if (auto* l = dynamic_cast<const TFontLine*>(item.get())) {
        out += "L " + num(l->ToPoint.x) + " " + num(l->ToPoint.y) + "\n";
      } else if (auto* s = dynamic_cast<const TFontSpline*>(item.get())) {
        out += "C " + num(s->ControlA.x) + " " + num(s->ControlA.y) + " " + num(s->ControlB.x) + " " +
               num(s->ControlB.y) + " " + num(s->ToPoint.x) + " " + num(s->ToPoint.y) + "\n";
      }
    }
  }
  return out;
}

plat::TOutlineRecord Record(uint16_t type, std::vector<plat::TOutlinePoint> points) { return {type, std::move(points)}; }

TEST(TTFToVector, RecordsBecomeLinesAndCubics) {
  struct Case {
    const char* what;
    std::vector<plat::TOutlineRecord> records;
    std::string expected;
  };
  // Start (current point) c = (0, 0) in every case.
  const Case cases[] = {
      {"lines", {Record(plat::TT_PRIM_LINE, {{3, 0}, {3, 3}})}, "S 0 0\nL 3 0\nL 3 3\n"},
      {"two-point spline: one cubic controlled by p0",
       {Record(plat::TT_PRIM_QSPLINE, {{3, 0}, {3, 3}})},
       "S 0 0\nC 2 0 3 1 3 3\n"},
      {"three-point spline: a cubic to the midpoint of p0 and p1, then one to p2",
       {Record(plat::TT_PRIM_QSPLINE, {{6, 0}, {6, 6}, {0, 6}})},
       // m = (6, 3): (2p0 + c)/3 = (4, 0), (2p0 + m)/3 = (6, 1); then
       // (2p1 + m)/3 = (6, 5), (2p1 + p2)/3 = (4, 6).
       "S 0 0\nC 4 0 6 1 6 3\nC 6 5 4 6 0 6\n"},
      {"the current point carries across records",
       {Record(plat::TT_PRIM_LINE, {{3, 0}}), Record(plat::TT_PRIM_QSPLINE, {{6, 0}, {6, 3}})},
       "S 0 0\nL 3 0\nC 5 0 6 1 6 3\n"},
      {"cubic records pass through", {Record(plat::TT_PRIM_CSPLINE, {{1, 2}, {3, 4}, {5, 6}})}, "S 0 0\nC 1 2 3 4 5 6\n"},
      {"a one-point spline and unknown records are skipped",
       {Record(plat::TT_PRIM_QSPLINE, {{9, 9}}), Record(7, {{1, 1}})},
       "S 0 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::TGlyphOutline glyph;
    // The start point is the current point for the first record. In the two-point spline, c =
    // (0,0), p0 = (3,0) and p1 = (3,3) give the controls (2*p0 + c)/3 = (2,0) and (2*p0 + p1)/3 =
    // (3,1).
    glyph.Contours.push_back({{0, 0}, c.records});
    // A new collection for each case, because AddGlyphOutline adds to what it is given.
    TFontCurveCollection out;
    AddGlyphOutline(glyph, out);
    EXPECT_EQ(Text(out), c.expected);
  }
}

bool Installed(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

TEST(TTFToVector, InstalledGlyphs) {
  if (!Installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "DejaVu Sans is not installed";
  plat::TFont font;
  font.Name = "DejaVu Sans";
  font.Size = 750;  // 1000 pixels per em

  TTTFToVectorConverter c;
  // A new converter has a usable font before SetFont is called.
  EXPECT_EQ(c.GlyphFont.Name, "Arial");
  EXPECT_EQ(c.GlyphFont.Size, 28);
  c.SetFont(font);
  c.ConvertGlyph(u' ');
  // A space adds no contour but still sets the advance. It also leaves the outline empty, so the
  // count of two below belongs to 'O' alone.
  EXPECT_TRUE(c.Outline.ContourStarts.empty());
  EXPECT_EQ(c.AdvanceX, 318);

  c.ConvertGlyph(u'O');
  ASSERT_EQ(c.Outline.ContourStarts.size(), 2u) << "outer and inner";
  for (const auto& contour : c.Outline.ContourItems) {
    ASSERT_FALSE(contour.empty());
    // Both contours of this 'O' are curved throughout, so a line here would mean that a spline
    // record was converted wrongly.
    for (const auto& item : contour) EXPECT_NE(dynamic_cast<const TFontSpline*>(item.get()), nullptr);
  }
  EXPECT_EQ(c.AdvanceX, 787) << "1610 units of 2048";

  // A second glyph is appended after the first.
  c.ConvertGlyph(u'l');
  ASSERT_EQ(c.Outline.ContourStarts.size(), 3u);
  // The 'l' is a rectangle: its start point and three lines give the four corners, and the side
  // back to the start is not stored as an item.
  EXPECT_EQ(c.Outline.ContourItems[2].size(), 3u);
  EXPECT_NE(dynamic_cast<const TFontLine*>(c.Outline.ContourItems[2][0].get()), nullptr);
}

}  // namespace
}  // namespace engine
