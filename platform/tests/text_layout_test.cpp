// Lines laid out in reading order: pieces by direction, family and script
// in visual order, shaped only where a script or direction needs it, and
// HarfBuzz's glyphs for them; text needing no shaping keeps its family runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatFontRuns.h"
#include "platform/PlatGDI.h"
#include "platform/PlatPNGObject.h"
#include "platform/PlatShaping.h"
#include "platform/PlatText.h"
#include "platform/PlatTextMeasure.h"

namespace plat {
namespace {

bool Installed(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

TFont Font(const char* name, int32_t size = 20) {
  TFont f;
  f.Name = name;
  f.Size = size;
  return f;
}

struct Piece {
  std::u16string Text;
  bool RightToLeft;
  bool Shaped;
};

std::vector<Piece> Pieces(const TFont& F, const std::u16string& Line) {
  std::vector<Piece> out;
  for (const TLinePiece& p : LayOutLine(F, Line)) out.push_back({Line.substr(p.Start, p.Length), p.RightToLeft, p.Shaped});
  return out;
}

// The installed face answering Family is that family's own.
bool HasFamily(const char* Family) {
  TInstalledFont installed;
  return MatchInstalledFont(Font(Family), installed) && installed.Family == Family;
}

// Every piece is shaped where HarfBuzz gives other glyphs or places than its
// characters' own (marks composed or placed, tone marks raised, vowels
// split, letters joined, kerned or made ligatures), whatever its script; a
// piece HarfBuzz leaves alone is drawn character by character as before.
TEST(TextLayout, PiecesComeInVisualOrderAndAreShapedWhereHarfBuzzChangesThem) {
  struct Case {
    const char* name;
    const char* font;
    std::u16string line;
    std::vector<Piece> pieces;
  } cases[] = {
      // A letter with a combining mark: composed into the accented letter.
      {"Latin with decomposed marks", "DejaVu Sans", u"Cre\u0300me bru\u0302le\u0301e",
       {{u"Cre\u0300me bru\u0302le\u0301e", false, true}}},
      // Vietnamese with stacked marks typed after their letter.
      {"Vietnamese", "DejaVu Sans", u"Tie\u0302\u0301ng Vie\u0323\u0302t", {{u"Tie\u0302\u0301ng Vie\u0323\u0302t", false, true}}},
      // Thai tone marks above upper vowels, sara am split in two.
      {"Thai", "Noto Sans Thai", u"\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48 \u0E19\u0E49\u0E33",
       {{u"\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48 \u0E19\u0E49\u0E33", false, true}}},
      {"Lao", "Noto Sans Lao", u"\u0EC0\u0E88\u0EBB\u0EC9\u0EB2 \u0E99\u0EB5\u0EC9",
       {{u"\u0EC0\u0E88\u0EBB\u0EC9\u0EB2 \u0E99\u0EB5\u0EC9", false, true}}},
      // A ligature and a kerned pair.
      {"fi ligature", "DejaVu Sans", u"fine", {{u"fine", false, true}}},
      {"kerned pair", "Liberation Sans", u"Test", {{u"Test", false, true}}},
      // What HarfBuzz leaves alone stays one unshaped run.
      {"plain Latin", "Liberation Sans", u"Hello", {{u"Hello", false, false}}},
      {"Greek", "DejaVu Sans", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1",
       {{u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", false, false}}},
      {"Cyrillic", "DejaVu Sans", u"\u041F\u0440\u0438\u0432\u0435\u0442", {{u"\u041F\u0440\u0438\u0432\u0435\u0442", false, false}}},
      // One right-to-left run, shaped whole with its blank.
      {"Arabic", "DejaVu Sans", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
       {{u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", true, true}}},
      // A right-to-left line: its number on the left, read left to right,
      // drawn as before.
      {"Hebrew with digits", "DejaVu Sans", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD 2024",
       {{u"2024", false, false}, {u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ", true, true}}},
      // A left-to-right line: the Arabic and the number after it form one
      // right-to-left stretch, the number on its left.
      {"Latin and Arabic", "DejaVu Sans", u"Invoice \u0641\u0627\u062A\u0648\u0631\u0629 42",
       {{u"Invoice ", false, false}, {u"42", false, false}, {u"\u0641\u0627\u062A\u0648\u0631\u0629 ", true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!HasFamily(c.font)) {
      ADD_FAILURE() << c.font << " is to be installed";
      continue;
    }
    const std::vector<Piece> got = Pieces(Font(c.font), c.line);
    ASSERT_EQ(got.size(), c.pieces.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].Text == c.pieces[i].Text) << i;
      EXPECT_EQ(got[i].RightToLeft, c.pieces[i].RightToLeft) << i;
      EXPECT_EQ(got[i].Shaped, c.pieces[i].Shaped) << i;
    }
  }
  // Only kerned pairs keep every glyph the character's own: such a piece
  // may be written by its characters' codes, placed at its advances.
  struct Kind {
    const char* font;
    std::u16string line;
    TShaping shaping;
  } kinds[] = {{"Liberation Sans", u"Test", TShaping::Advances},
               {"Liberation Sans", u"Hello", TShaping::None},
               {"DejaVu Sans", u"fine", TShaping::Glyphs},
               {"DejaVu Sans", u"Cafe\u0301", TShaping::Glyphs},
               {"Noto Sans Thai", u"\u0E17\u0E35\u0E48", TShaping::Glyphs}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(Utf16ToUtf8(k.line));
    if (!HasFamily(k.font)) continue;
    EXPECT_EQ(ShapingOf(Font(k.font), k.line), k.shaping);
    const std::vector<TLinePiece> pieces = LayOutLine(Font(k.font), k.line);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].OwnGlyphs, k.shaping == TShaping::Advances);
  }
  // A line that shaping leaves alone keeps exactly the family runs.
  const TFont dejavu = Font("DejaVu Sans");
  const std::u16string mixed = u"Gr\u00FC\u00DFe \uD655\uC778";
  const std::vector<TFontRun> runs = FontRuns(dejavu, mixed);
  const std::vector<TLinePiece> pieces = LayOutLine(dejavu, mixed);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(pieces.size(), runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(pieces[i].Start, runs[i].Start);
    EXPECT_EQ(pieces[i].Family, runs[i].Family);
    EXPECT_FALSE(pieces[i].Shaped);
  }
}

TEST(TextLayout, ParagraphDirectionFollowsTheFirstStrongCharacter) {
  EXPECT_TRUE(LineRightToLeft(u"  \u05E9\u05DC\u05D5\u05DD abc"));
  EXPECT_FALSE(LineRightToLeft(u"42 abc \u05E9\u05DC\u05D5\u05DD"));
  EXPECT_FALSE(LineRightToLeft(u"123 ..."));
  EXPECT_TRUE(LineRightToLeft(u"(\u0645\u0631\u062D\u0628\u0627)"));
}

TEST(TextLayout, ShapingJoinsArabicAndReordersDevanagari) {
  if (!Installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") ||
      !Installed("/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"))
    GTEST_SKIP() << "DejaVu Sans and Lohit Devanagari are to be installed";
  // Five Arabic letters: joined forms, none of them the isolated form the
  // character map gives, drawn last letter first.
  const std::u16string word = u"\u0645\u0631\u062D\u0628\u0627";
  std::vector<TShapedGlyph> glyphs;
  ASSERT_TRUE(ShapeText(Font("DejaVu Sans"), word, true, glyphs));
  ASSERT_EQ(glyphs.size(), 5u);
  EXPECT_EQ(glyphs.front().Cluster, 4u);
  EXPECT_EQ(glyphs.back().Cluster, 0u);
  TSize size;
  ASSERT_TRUE(GetTextExtentPoint32(Font("DejaVu Sans"), word, size));
  EXPECT_NEAR(size.cx, ShapedAdvance(glyphs) * Font("DejaVu Sans").PixelsPerEm(), 1);
  // The lam-alef of Persian salaam is one glyph standing for both letters.
  ASSERT_TRUE(ShapeText(Font("DejaVu Sans"), u"\u0633\u0644\u0627\u0645", true, glyphs));
  EXPECT_EQ(glyphs.size(), 3u);
  const std::vector<std::u32string> lamAlef = GlyphCharacters(Font("DejaVu Sans"), u"\u0633\u0644\u0627\u0645", glyphs);
  EXPECT_TRUE(lamAlef[1] == U"\u0644\u0627");
  // Ka with the i-sign: the sign's glyph comes first, standing for itself.
  const TFont lohit = Font("Lohit Devanagari");
  ASSERT_TRUE(ShapeText(lohit, u"\u0915\u093F", false, glyphs));
  ASSERT_EQ(glyphs.size(), 2u);
  const std::vector<std::u32string> signFirst = GlyphCharacters(lohit, u"\u0915\u093F", glyphs);
  EXPECT_TRUE(signFirst[0] == U"\u093F");
  EXPECT_TRUE(signFirst[1] == U"\u0915");
}

// The dark pixels of a picture and their bounding box.
struct TInk {
  int32_t Width = 0, Height = 0;
  std::vector<bool> On;
  int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
  bool At(int32_t X, int32_t Y) const { return X >= 0 && Y >= 0 && X < Width && Y < Height && On[Y * Width + X]; }
};

TInk InkOf(const TBitmap& B) {
  TInk ink;
  ink.Width = B.Width();
  ink.Height = B.Height();
  ink.On.resize(static_cast<size_t>(ink.Width) * ink.Height);
  ink.Left = ink.Width;
  ink.Top = ink.Height;
  for (int32_t y = 0; y < ink.Height; ++y)
    for (int32_t x = 0; x < ink.Width; ++x) {
      const TColor c = B.GetPixel(x, y);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) >= 3 * 128) continue;
      ink.On[y * ink.Width + x] = true;
      ink.Left = std::min(ink.Left, x);
      ink.Top = std::min(ink.Top, y);
      ink.Right = std::max(ink.Right, x);
      ink.Bottom = std::max(ink.Bottom, y);
    }
  return ink;
}

// The dark pixels of A (its ink laid on B's by their top-left corners) with
// no dark pixel of B at or next to them.
int32_t Unmatched(const TInk& A, const TInk& B) {
  int32_t n = 0;
  for (int32_t y = A.Top; y <= A.Bottom; ++y)
    for (int32_t x = A.Left; x <= A.Right; ++x) {
      if (!A.At(x, y)) continue;
      const int32_t bx = x - A.Left + B.Left, by = y - A.Top + B.Top;
      bool near = false;
      for (int32_t dy = -1; dy <= 1 && !near; ++dy)
        for (int32_t dx = -1; dx <= 1 && !near; ++dx) near = B.At(bx + dx, by + dy);
      n += !near;
    }
  return n;
}

// The canvas that draws the editor's layers draws text as pango-view draws
// it in the same font and size: the same glyphs in the same places (tone
// marks raised over Thai and Lao vowels, marks composed or stacked on their
// letters, kerned pairs closer), and a sign the face lacks in the stand-in pango-view takes, the
// word beside it in its own face.
TEST(TextLayout, TheCanvasDrawsTextAsPangoViewDoes) {
  if (std::system("command -v pango-view >/dev/null 2>&1") != 0) GTEST_SKIP() << "pango-view is to be installed";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("canvas-pango-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* font;
    std::u16string text;
  } cases[] = {
      {"Noto Sans Thai", u"\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48 \u0E19\u0E49\u0E33"},
      {"Noto Sans Lao", u"\u0EC0\u0E88\u0EBB\u0EC9\u0EB2 \u0E99\u0EB5\u0EC9 \u0E99\u0EC9\u0EB3"},
      {"DejaVu Sans", u"Cafe\u0301 Tie\u0302\u0301ng Vie\u0323\u0302t"},
      {"Liberation Sans", u"Hello \u2605"},
      {"Amiri", u"\u0645\u0631\u062D\u0628\u0627 \u2605"},
      // Kerned pairs drawn closer.
      {"Liberation Sans", u"AVATAR Today"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    if (!HasFamily(c.font)) {
      ADD_FAILURE() << c.font << " is to be installed";
      continue;
    }
    TBitmap ours(900, 160, pf24bit);
    ours.Fill(clWhite);
    TCanvas canvas(ours);
    canvas.Font = Font(c.font, 36);
    canvas.FontColor = clBlack;
    canvas.Brush.Style = bsClear;
    canvas.TextOut(10, 10, c.text);
    canvas.Flush();
    // 36 points at 96 dpi, as the canvas's font; glyphs placed unrounded.
    const std::filesystem::path png = dir / "pango.png";
    const std::string command = "pango-view -q --dpi=96 --hinting=none --subpixel-positions --hint-metrics=off "
                                "--font='" + std::string(c.font) + " 36' --text='" + Utf16ToUtf8(c.text) + "' -o '" +
                                png.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    TPNGObject picture;
    picture.LoadFromFile(Utf8ToUtf16(png.string()));
    TBitmap theirs;
    picture.AssignTo(theirs);
    const TInk a = InkOf(ours), b = InkOf(theirs);
    ASSERT_GE(a.Right, a.Left);
    EXPECT_NEAR(a.Right - a.Left, b.Right - b.Left, 1);
    EXPECT_NEAR(a.Bottom - a.Top, b.Bottom - b.Top, 1);
    const int32_t ink = static_cast<int32_t>(std::count(a.On.begin(), a.On.end(), true));
    EXPECT_LE(Unmatched(a, b), ink / 100);
    EXPECT_LE(Unmatched(b, a), ink / 100);
  }
  std::filesystem::remove_all(dir);
}

TEST(TextLayout, ARightToLeftRunIsShownInReverse) {
  EXPECT_TRUE(ShownOrder(u"abc", false) == u"abc");
  EXPECT_TRUE(ShownOrder(u"\u05D0\u05D1 ", true) == u" \u05D1\u05D0");
  // A pair of surrogates stays one character.
  EXPECT_TRUE(ShownOrder(u"a\U00020B9Fb", true) == u"b\U00020B9Fa");
}

}  // namespace
}  // namespace plat
