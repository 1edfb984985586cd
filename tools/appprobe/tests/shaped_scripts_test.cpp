// Text typed into the page editor in any script (Arabic, Persian, Hebrew
// with digits, a Latin and Arabic mix, Devanagari with conjuncts and its
// i-sign, Thai, Lao, Latin with combining accents, Vietnamese with stacked
// marks, kerned Latin), typed with key events into the window's text and
// stamp panels, applied and saved: the saved page reads back as typed
// (pdftotext; a mixed line as it is shown), the glyphs written are those
// HarfBuzz gives for the same font and text (hb-shape, in visual order) and
// the page shows what pango-view draws. A favourite keeps the exact text
// and places it shaped after a restart; a replicated text is shaped on the
// other pages too. Each line's letters are written in one face that shows
// all of them, as pango-view draws it in that face (glyphs and width), a
// symbol that face lacks alone in pango-view's stand-in, and favourites
// named in any script are listed and found again by their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using probetest::Capture;

std::string Quote(const std::string& S) { return "'" + S + "'"; }

// The UTF-16 units in the hexadecimal digits of a text string (after its
// FEFF mark).
std::u16string Utf16Units(const std::string& Hex) {
  std::u16string units;
  for (size_t i = 0; i + 4 <= Hex.size(); i += 4) units.push_back(static_cast<char16_t>(std::stoul(Hex.substr(i, 4), nullptr, 16)));
  return units;
}

bool RightToLeftLetter(char16_t C) { return (C >= 0x0590 && C < 0x0900) || (C >= 0xFB1D && C < 0xFE00) || C >= 0xFE70; }

std::string Utf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A span of shaped text in a saved file: the run it draws (its actual text
// holds a right-to-left run's characters in the order shown, reversed), the
// glyph codes shown inside it, in the order written, and the font it is
// shown in (its BaseFont without the subset tag).
struct TSpan {
  std::string Text;
  std::vector<int> Glyphs;
  std::string Font;
};

// The BaseFont (without its subset tag) of the font that the resource name
// Resource stands for in qpdf's uncompressed form of a file.
std::string BaseFontOf(const std::string& Qdf, const std::string& Resource) {
  const std::string key = "/" + Resource + " ";
  for (size_t at = Qdf.find(key); at != std::string::npos; at = Qdf.find(key, at + 1)) {
    size_t i = at + key.size();
    std::string number;
    while (i < Qdf.size() && std::isdigit(static_cast<unsigned char>(Qdf[i]))) number += Qdf[i++];
    if (number.empty() || Qdf.compare(i, 4, " 0 R") != 0) continue;
    const size_t object = Qdf.find("\n" + number + " 0 obj");
    const size_t base = object == std::string::npos ? object : Qdf.find("/BaseFont /", object);
    if (base == std::string::npos) return "";
    const size_t from = base + 11, to = Qdf.find_first_of(" \r\n/>", from);
    std::string name = Qdf.substr(from, to - from);
    if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
    return name;
  }
  return "";
}

// The font resource named by the last "Tf" before the glyphs of a span
// whose marked content begins at Bdc (inside the span on a page, before it
// in a stamp's appearance).
std::string SpanFontResource(const std::string& Qdf, size_t Bdc) {
  const size_t glyphs = Qdf.find('[', Bdc);
  const size_t tf = Qdf.rfind(" Tf", glyphs);
  if (tf == std::string::npos) return "";
  const size_t slash = Qdf.rfind('/', tf);
  const size_t blank = Qdf.find(' ', slash);
  return Qdf.substr(slash + 1, blank - slash - 1);
}

// The ActualText spans of every content stream of File (page content and
// appearance streams alike), read from qpdf's uncompressed form.
std::vector<TSpan> ShapedSpans(const fs::path& File) {
  int code = 0;
  const std::string qdf = Capture("qpdf --qdf --object-streams=disable " + Quote(File.string()) + " -", code);
  std::vector<TSpan> spans;
  const std::string mark = "/ActualText <";
  for (size_t at = qdf.find(mark); at != std::string::npos; at = qdf.find(mark, at + 1)) {
    TSpan span;
    const size_t start = at + mark.size() + 4;  // past the FEFF mark
    const size_t close = qdf.find('>', start);
    std::u16string run = Utf16Units(qdf.substr(start, close - start));
    bool rtl = false;
    for (char16_t c : run) rtl = rtl || RightToLeftLetter(c);
    if (rtl) std::reverse(run.begin(), run.end());
    span.Text = Utf8(run);
    const size_t bdc = qdf.find("BDC", close);
    const size_t emc = qdf.find("EMC", bdc);
    span.Font = BaseFontOf(qdf, SpanFontResource(qdf, bdc));
    // Two-byte codes, in hexadecimal strings or in literal ones.
    std::string codes;
    for (size_t i = qdf.find('[', bdc); i < emc; ++i) {
      if (qdf[i] == '<') {
        const size_t e = qdf.find('>', i);
        for (size_t k = i + 1; k + 2 <= e; k += 2) codes += static_cast<char>(std::stoi(qdf.substr(k, 2), nullptr, 16));
        i = e;
      } else if (qdf[i] == '(') {
        for (++i; i < emc && qdf[i] != ')'; ++i) {
          if (qdf[i] != '\\') {
            codes += qdf[i];
            continue;
          }
          const char c = qdf[++i];
          if (c >= '0' && c <= '7') {
            int v = 0;
            for (int n = 0; n < 3 && qdf[i] >= '0' && qdf[i] <= '7'; ++n) v = v * 8 + (qdf[i++] - '0');
            codes += static_cast<char>(v);
            --i;
          } else {
            const std::string from = "nrtbf", to = "\n\r\t\b\f";
            const size_t at = from.find(c);
            codes += at == std::string::npos ? c : to[at];
          }
        }
      }
    }
    for (size_t i = 0; i + 2 <= codes.size(); i += 2)
      span.Glyphs.push_back(static_cast<unsigned char>(codes[i]) << 8 | static_cast<unsigned char>(codes[i + 1]));
    spans.push_back(std::move(span));
  }
  return spans;
}

// HarfBuzz's glyphs for Text in the font file, in visual order (hb-shape
// takes the direction from the script, as a run of one direction has it).
std::vector<int> HarfBuzzGlyphs(const std::string& FontFile, const std::string& Text) {
  int code = 0;
  const std::string out = Capture("hb-shape --no-glyph-names --no-positions --no-clusters " + Quote(FontFile) + " " +
                                      Quote(Text),
                                  code);
  std::vector<int> glyphs;
  std::string digits;
  for (char c : out) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (!digits.empty()) {
      glyphs.push_back(std::stoi(digits));
      digits.clear();
    }
  }
  return glyphs;
}

std::string FontFile(const std::string& Family) {
  int code = 0;
  return Capture("fc-match -f '%{file}' " + Quote(Family), code);
}

// The first face in the order of stand-ins that shows all of the Urdu
// line: Noto Kufi Arabic where fonts-noto-core is installed, else Amiri.
std::string UrduFace() {
  return FontFile("Noto Kufi Arabic").find("NotoKufiArabic") != std::string::npos ? "Noto Kufi Arabic" : "Amiri";
}

// pdftotext's text without the embedding marks it puts around stretches
// of the other direction (U+202A to U+202C).
std::string WithoutEmbeddings(std::string Text) {
  for (const char* mark : {"\u202A", "\u202B", "\u202C"})
    for (size_t at = Text.find(mark); at != std::string::npos; at = Text.find(mark)) Text.erase(at, 3);
  return Text;
}

// A run of pango-view's layout of a text: its font, its glyphs in visual
// order (kEmptyGlyph for a character it draws nothing for) and its advance
// in points.
struct TPangoRun {
  std::string Font;
  std::vector<long> Glyphs;
  double Width = 0;
};
constexpr long kEmptyGlyph = 0x0FFFFFFF;

// The runs pango-view lays Text out in, in the font "Family Size" (points),
// unhinted and unrounded: as the desktop's text stack draws it.
std::vector<TPangoRun> PangoRuns(const fs::path& Dir, const std::string& Family, int Size, const std::string& Text) {
  const fs::path serialized = Dir / "pango.json";
  fs::remove(serialized);
  int code = 0;
  // In points, unrounded: glyph positions are not rounded to whole pixels.
  Capture("pango-view -q --dpi=72 --subpixel-positions --hint-metrics=off --hinting=none --font=" +
              Quote(Family + " " + std::to_string(Size)) + " --text=" + Quote(Text) + " --serialize-to=" +
              Quote(serialized.string()) + " -o " + Quote((Dir / "pango.pdf").string()) + " 2>&1",
          code);
  std::vector<TPangoRun> runs;
  std::ifstream in(serialized);
  const json layout = json::parse(in, nullptr, false);
  if (layout.is_discarded()) return runs;
  for (const json& line : layout["output"]["lines"])
    for (const json& r : line["runs"]) {
      TPangoRun run;
      run.Font = r["font"]["description"].get<std::string>();
      for (const json& g : r["glyphs"]) {
        run.Glyphs.push_back(g["glyph"].get<long>());
        run.Width += g["width"].get<double>() / 1024;
      }
      runs.push_back(std::move(run));
    }
  return runs;
}

// The widths of the text lines pdftotext finds in File, in points, top to
// bottom.
std::vector<double> LineWidths(const fs::path& File) {
  int code = 0;
  const std::string xml = Capture("pdftotext -bbox-layout " + Quote(File.string()) + " -", code);
  std::vector<std::pair<double, double>> lines;  // top, width
  auto attribute = [&](size_t At, const std::string& Name) {
    const size_t a = xml.find(Name + "=\"", At) + Name.size() + 2;
    return std::stod(xml.substr(a, xml.find('"', a) - a));
  };
  for (size_t at = xml.find("<line "); at != std::string::npos; at = xml.find("<line ", at + 1))
    lines.push_back({attribute(at, "yMin"), attribute(at, "xMax") - attribute(at, "xMin")});
  std::sort(lines.begin(), lines.end());
  std::vector<double> widths;
  for (const auto& l : lines) widths.push_back(l.second);
  return widths;
}

// A BaseFont names the family: its name without blanks, then nothing or a
// style after a hyphen ("DejaVuSans", "Amiri-Regular" for Amiri, but not
// "AmiriQuranColored").
bool NamesFamily(const std::string& BaseFont, std::string Family) {
  Family.erase(std::remove(Family.begin(), Family.end(), ' '), Family.end());
  return BaseFont.compare(0, Family.size(), Family) == 0 &&
         (BaseFont.size() == Family.size() || BaseFont[Family.size()] == '-');
}

size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + Part.size())) ++n;
  return n;
}

// The dark pixels of a grey picture (a PGM file from pdftoppm -gray), from
// row FromRow to row ToRow, and their bounding box: pixels darker than
// halfway between white and the darkest, so text of any colour or opacity
// counts alike.
struct TInk {
  int Width = 0, Height = 0;
  std::vector<bool> On;
  int Left = 0, Top = 0, Right = -1, Bottom = -1;
  bool At(int X, int Y) const { return X >= 0 && Y >= 0 && X < Width && Y < Height && On[Y * Width + X]; }
  int Count() const { return static_cast<int>(std::count(On.begin(), On.end(), true)); }
};

TInk InkOf(const fs::path& Pgm, int FromRow = 0, int ToRow = 1 << 30) {
  TInk ink;
  std::ifstream in(Pgm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P5" || w <= 0 || h <= 0) return ink;
  std::vector<unsigned char> px(static_cast<size_t>(w) * h);
  in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  const int from = std::max(0, FromRow), to = std::min(h, ToRow);
  ink.Width = w;
  ink.Height = std::max(0, to - from);
  ink.On.resize(static_cast<size_t>(ink.Width) * ink.Height);
  ink.Left = w;
  ink.Top = ink.Height;
  int darkest = 255;
  for (int y = 0; y < ink.Height; ++y)
    for (int x = 0; x < w; ++x) darkest = std::min<int>(darkest, px[static_cast<size_t>(y + from) * w + x]);
  const int threshold = (255 + darkest) / 2;
  for (int y = 0; y < ink.Height; ++y)
    for (int x = 0; x < w; ++x) {
      if (px[static_cast<size_t>(y + from) * w + x] >= threshold) continue;
      ink.On[y * w + x] = true;
      ink.Left = std::min(ink.Left, x);
      ink.Top = std::min(ink.Top, y);
      ink.Right = std::max(ink.Right, x);
      ink.Bottom = std::max(ink.Bottom, y);
    }
  return ink;
}

// The dark pixels of A (laid on B by the top-left corners of their ink)
// with no dark pixel of B at or next to them.
int Unmatched(const TInk& A, const TInk& B) {
  int n = 0;
  for (int y = A.Top; y <= A.Bottom; ++y)
    for (int x = A.Left; x <= A.Right; ++x) {
      if (!A.At(x, y)) continue;
      const int bx = x - A.Left + B.Left, by = y - A.Top + B.Top;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = B.At(bx + dx, by + dy);
      n += !near;
    }
  return n;
}

// A line of text as mutool's structured text reads it: each character
// with the BaseFont (without subset tag) of the font it is drawn in.
struct TTextLine {
  std::vector<std::pair<char32_t, std::string>> Chars;
  bool Holds(char32_t C) const {
    return std::any_of(Chars.begin(), Chars.end(), [&](const auto& p) { return p.first == C; });
  }
};

std::vector<TTextLine> TextLines(const fs::path& File) {
  int code = 0;
  const std::string xml = Capture("mutool draw -q -F stext -o - " + Quote(File.string()) + " 2>/dev/null", code);
  std::vector<TTextLine> lines;
  std::string font;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    auto attribute = [&](const std::string& Name) {
      const size_t end = xml.find('>', at);
      const size_t a = xml.find(" " + Name + "=\"", at);
      if (a == std::string::npos || a > end) return std::string();
      const size_t from = a + Name.size() + 3;
      return xml.substr(from, xml.find('"', from) - from);
    };
    if (xml.compare(at, 6, "<line ") == 0) {
      lines.emplace_back();
    } else if (xml.compare(at, 6, "<font ") == 0) {
      font = attribute("name");
      if (font.size() > 7 && font[6] == '+') font.erase(0, 7);
    } else if (xml.compare(at, 6, "<char ") == 0 && !lines.empty()) {
      const std::string c = attribute("c");
      char32_t ch = 0;
      if (c.rfind("&#x", 0) == 0) ch = static_cast<char32_t>(std::stoul(c.substr(3), nullptr, 16));
      else if (c == "&amp;") ch = U'&';
      else if (c == "&lt;") ch = U'<';
      else if (c == "&gt;") ch = U'>';
      else if (c == "&quot;") ch = U'"';
      else if (c.size() == 1) ch = static_cast<unsigned char>(c[0]);
      else continue;  // UTF-8 is not written by mutool here
      lines.back().Chars.push_back({ch, font});
    }
  }
  return lines;
}

struct ShapedScripts : testing::Test {
  fs::path dir;
  void SetUp() override {
    for (const char* tool : {"pdftotext", "qpdf", "hb-shape", "fc-match", "pango-view"}) {
      int code = 0;
      Capture(std::string("command -v ") + tool + " >/dev/null", code);
      if (code != 0) GTEST_SKIP() << tool << " missing";
    }
    if (FontFile("DejaVu Sans").find("DejaVuSans.ttf") == std::string::npos ||
        FontFile("Lohit Devanagari").find("Lohit-Devanagari") == std::string::npos)
      GTEST_SKIP() << "DejaVu Sans and Lohit Devanagari are to be installed";
    std::string tmpl = (fs::temp_directory_path() / "shaped-scripts-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    WritePage(dir / "page.pdf");
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  static void WritePage(const fs::path& File) {
    std::ofstream(File, std::ios::binary) << testsupport::AssemblePDF(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
  }
  // appprobe run with Script; with Keep, in folders of the test's own (its
  // favourites stay for the next run, as after a restart).
  json Run(const std::string& Script, bool Keep = false) { return probetest::LastDump(RunOutput(Script, Keep)); }
  // What appprobe run prints for Script.
  std::string RunOutput(const std::string& Script, bool Keep = false) {
    std::ofstream(dir / "s.txt") << Script;
    int code = 0;
    std::string out;
    if (Keep) {
      for (const char* sub : {"home", "config", "data"}) fs::create_directories(dir / sub);
      out = Capture("cd " + Quote(dir.string()) + " && HOME=" + Quote((dir / "home").string()) +
                        " XDG_CONFIG_HOME=" + Quote((dir / "config").string()) +
                        " XDG_DATA_HOME=" + Quote((dir / "data").string()) + " TMPDIR=" + Quote(dir.string()) +
                        " QT_QPA_PLATFORM=offscreen '" APPPROBE_EXE "' run s.txt 2>&1",
                    code);
    } else {
      out = probetest::RunProbe(dir, "run s.txt", code);
    }
    EXPECT_EQ(code, 0) << out;
    return out;
  }
  // Each typed text is one span of File per place it was written (one run
  // in one face, its letters never cut apart), in the face of Family, with
  // the glyphs pango-view lays it out in with that font.
  void ExpectOneFacePerRun(const fs::path& File, const std::string& Text, const std::string& Family, size_t Places) {
    SCOPED_TRACE(Text);
    std::vector<TSpan> spans;
    // A line cut into pieces would leave no span of the whole line.
    for (const TSpan& s : ShapedSpans(File))
      if (s.Text == Text) spans.push_back(s);
    ASSERT_EQ(spans.size(), Places);
    const std::vector<TPangoRun> pango = PangoRuns(dir, Family, 28, Text);
    ASSERT_EQ(pango.size(), 1u) << "pango-view draws it in one font";
    EXPECT_EQ(pango[0].Font, Family + " 28");
    for (const TSpan& s : spans) {
      EXPECT_TRUE(NamesFamily(s.Font, Family)) << s.Font;
      ASSERT_EQ(s.Glyphs.size(), pango[0].Glyphs.size());
      for (size_t i = 0; i < s.Glyphs.size(); ++i)
        if (pango[0].Glyphs[i] != kEmptyGlyph) EXPECT_EQ(s.Glyphs[i], pango[0].Glyphs[i]) << i;
    }
  }
  // Every shaped span of File is HarfBuzz's shaping of its text in the
  // font of FontFamily; Typed must be covered by the spans' texts.
  void ExpectHarfBuzzGlyphs(const fs::path& File, const std::string& FontFamily, size_t MinSpans) {
    const std::vector<TSpan> spans = ShapedSpans(File);
    EXPECT_GE(spans.size(), MinSpans);
    const std::string font = FontFile(FontFamily);
    for (const TSpan& s : spans) {
      SCOPED_TRACE(s.Text);
      EXPECT_EQ(s.Glyphs, HarfBuzzGlyphs(font, s.Text));
    }
  }
  // The page of File between rows From and To of its 300-dpi picture shows
  // Text as pango-view draws it in "Family Size": the same ink, in the same
  // places, to a pixel at 96 dpi (both drawn by pdftoppm).
  void ExpectDrawnAsPangoView(const fs::path& File, int From, int To, const std::string& Family, int Size,
                              const std::string& Text) {
    SCOPED_TRACE("drawn: " + Text);
    int code = 0;
    ASSERT_FALSE(PangoRuns(dir, Family, Size, Text).empty());
    Capture("pdftoppm -r 96 -gray -singlefile " + Quote((dir / "pango.pdf").string()) + " " +
                Quote((dir / "pango").string()),
            code);
    Capture("pdftoppm -r 96 -gray -singlefile " + Quote(File.string()) + " " + Quote((dir / "page").string()), code);
    const TInk page = InkOf(dir / "page.pgm", From * 96 / 300, To * 96 / 300), pango = InkOf(dir / "pango.pgm");
    ASSERT_GE(page.Right, page.Left) << "nothing drawn";
    EXPECT_NEAR(page.Right - page.Left, pango.Right - pango.Left, 1);
    EXPECT_NEAR(page.Bottom - page.Top, pango.Bottom - pango.Top, 1);
    EXPECT_LE(Unmatched(page, pango), page.Count() / 100);
    EXPECT_LE(Unmatched(pango, page), pango.Count() / 100);
  }
};

TEST_F(ShapedScripts, TypedTextsAndStampsReadBackAsTypedInHarfBuzzGlyphs) {
  struct Case {
    const char* name;
    std::string text;
    const char* font;
    std::string read;  // what pdftotext reads back
  } cases[] = {
      {"Arabic", "مرحبا بالعالم", "DejaVu Sans", "مرحبا بالعالم"},
      // Persian with its own letters and a lam-alef (the ligature of ل and ا).
      {"Persian", "سلام دنیا", "DejaVu Sans", "سلام دنیا"},
      // Hebrew read right to left, its number left to right on its left.
      {"Hebrew with digits", "שלום עולם 2024", "DejaVu Sans", "שלום עולם 2024"},
      // Shown "Invoice 42 فاتورة": the number after the Arabic word stands on
      // its left. "Invoice 42 فاتورة" typed is drawn exactly so, and
      // pdftotext reads a line by its positions: it reads that.
      {"Latin and Arabic", "Invoice فاتورة 42", "DejaVu Sans", "Invoice 42 فاتورة"},
      // Conjuncts (स्त, क्ष, त्र) and the i-sign drawn before its consonant.
      {"Devanagari", "नमस्ते क्षत्रिय कि", "Lohit Devanagari", "नमस्ते क्षत्रिय कि"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePage(dir / "page.pdf");
    const std::string font = std::string("\"font=") + c.font + "\"";
    const json dump = Run("open page.pdf\nwait 1\nedit 1 1\ntext 200 300 \"" + c.text + "\" " + font +
                          " size=28\nstamp 300 1200 \"" + c.text + "\" " + font + " size=14\napply\nsave 1\n");
    ASSERT_TRUE(dump.is_object());
    EXPECT_EQ(dump["errors"], json::array());
    const std::string file = Quote((dir / "page.pdf").string());
    int code = 0;
    EXPECT_EQ(Capture("qpdf --check " + file + " >/dev/null 2>&1; echo $?", code), "0\n");
    // The text and the stamp both read back as typed.
    const std::string text = WithoutEmbeddings(Capture("pdftotext -enc UTF-8 " + file + " -", code));
    EXPECT_EQ(Occurrences(text, c.read), 2u) << text;
    ExpectHarfBuzzGlyphs(dir / "page.pdf", c.font, 2);
  }
}

TEST_F(ShapedScripts, TheSmallestArabicWordIsJoinedRightToLeft) {
  // Five letters at 28 points on a blank page: before, their isolated
  // forms in typed order (<056e055f055b05560555> in DejaVu Sans).
  const json dump =
      Run("open page.pdf\nwait 1\nedit 1 1\ntext 200 300 \"مرحبا\" \"font=DejaVu Sans\" size=28\napply\nsave 1\n");
  ASSERT_TRUE(dump.is_object());
  EXPECT_EQ(dump["errors"], json::array());
  const std::vector<TSpan> spans = ShapedSpans(dir / "page.pdf");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].Text, "مرحبا");
  EXPECT_EQ(spans[0].Glyphs, HarfBuzzGlyphs(FontFile("DejaVu Sans"), "مرحبا"));
  EXPECT_NE(spans[0].Glyphs, (std::vector<int>{0x056e, 0x055f, 0x055b, 0x0556, 0x0555}));
  int code = 0;
  EXPECT_EQ(WithoutEmbeddings(Capture("pdftotext -enc UTF-8 " + Quote((dir / "page.pdf").string()) + " - | tr -d '\\n\\f'", code)),
            "مرحبا");
}

TEST_F(ShapedScripts, AFavouriteKeepsItsTextAndPlacesItShapedAfterARestart) {
  const std::string stamp = "مرحبا بالعالم", words = "नमस्ते क्षत्रिय कि";
  // Saved from the panels, then the editor left without applying.
  json dump = Run("open page.pdf\nwait 1\nedit 1 1\nstamp 300 1200 \"" + stamp +
                      "\" \"font=DejaVu Sans\" size=14\nsavefav stamp Greeting\n"
                      "text 200 300 \"" + words + "\" \"font=Lohit Devanagari\" size=28\nsavefav text Words\n"
                      "discard\n",
                  true);
  ASSERT_TRUE(dump.is_object());
  EXPECT_EQ(dump["errors"], json::array());
  std::string saved;
  for (const auto& e : fs::recursive_directory_iterator(dir / "data"))
    if (e.path().extension() == ".pconfig") {
      std::ifstream in(e.path(), std::ios::binary);
      saved += std::string(std::istreambuf_iterator<char>(in), {});
    }
  EXPECT_NE(saved.find(stamp), std::string::npos);
  EXPECT_NE(saved.find(words), std::string::npos);
  // A new start reads the favourites and places them.
  dump = Run("open page.pdf\nwait 1\nedit 1 1\nfav Greeting 300 1200\nfav Words 200 300\napply\nsave 1\n", true);
  ASSERT_TRUE(dump.is_object());
  EXPECT_EQ(dump["errors"], json::array());
  int code = 0;
  const std::string text = WithoutEmbeddings(Capture("pdftotext -enc UTF-8 " + Quote((dir / "page.pdf").string()) + " -", code));
  EXPECT_NE(text.find(stamp), std::string::npos) << text;
  EXPECT_NE(text.find(words), std::string::npos) << text;
  const std::vector<TSpan> spans = ShapedSpans(dir / "page.pdf");
  ASSERT_EQ(spans.size(), 2u);
  for (const TSpan& s : spans)
    EXPECT_EQ(s.Glyphs, HarfBuzzGlyphs(FontFile(s.Text == stamp ? "DejaVu Sans" : "Lohit Devanagari"), s.Text)) << s.Text;
}

TEST_F(ShapedScripts, AReplicatedTextIsShapedOnTheOtherPages) {
  probetest::WritePagesPdf(dir / "pages.pdf", 3, 50, 0);
  const std::string words = "שלום עולם 2024";
  const json dump = Run("open pages.pdf\nwait 1\nedit 1 1\ntext 200 300 \"" + words +
                        "\" \"font=DejaVu Sans\" size=28\nreplicate 2-3\napply\nsave 1\n");
  ASSERT_TRUE(dump.is_object());
  EXPECT_EQ(dump["errors"], json::array());
  int code = 0;
  const std::string file = Quote((dir / "pages.pdf").string());
  for (int page = 1; page <= 3; ++page) {
    const std::string text = WithoutEmbeddings(Capture(
        "pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + file + " -", code));
    EXPECT_NE(text.find(words), std::string::npos) << "page " << page << ": " << text;
  }
  ExpectHarfBuzzGlyphs(dir / "pages.pdf", "DejaVu Sans", 3);
}

// Persian, Urdu and Arabic typed in Amiri Quran Colored (the first face of
// the font list on a desktop with Amiri and no Arial), which shows some of
// their letters only: each line, as a text and as a stamp, is written in one
// face that shows all of it, glyph for glyph and as wide as pango-view draws
// it in that face, and reads back as typed.
TEST_F(ShapedScripts, EachLineIsWrittenInOneFaceAsPangoViewDrawsIt) {
  if (FontFile("Amiri").find("Amiri-Regular") == std::string::npos ||
      FontFile("Amiri Quran Colored").find("AmiriQuranColored") == std::string::npos)
    GTEST_SKIP() << "fonts-hosny-amiri is to be installed";
  struct Case {
    const char* name;
    std::string text;
    std::string family;  // the face that shows the whole line
  } cases[] = {
      {"two Persian letters", "یک", "DejaVu Sans"},
      {"Persian with non-joiners", "می‌خواهم کتاب‌ها یک ایران", "DejaVu Sans"},
      {"Urdu", "ٹھیک ہے", UrduFace()},
      {"Arabic the font shows", "مرحبا بالعالم", "Amiri Quran Colored"},
  };
  std::string script = "open page.pdf\nwait 1\nedit 1 1\n";
  int y = 300;
  for (const Case& c : cases) {
    script += "text 200 " + std::to_string(y) + " \"" + c.text + "\" \"font=Amiri Quran Colored\" size=28\n";
    y += 350;
  }
  for (const Case& c : cases) {
    script += "stamp 300 " + std::to_string(y) + " \"" + c.text + "\" \"font=Amiri Quran Colored\" size=14\n";
    y += 300;
  }
  const json dump = Run(script + "apply\nsave 1\n");
  ASSERT_TRUE(dump.is_object());
  EXPECT_EQ(dump["errors"], json::array());
  const fs::path file = dir / "page.pdf";
  int code = 0;
  EXPECT_EQ(Capture("qpdf --check " + Quote(file.string()) + " >/dev/null 2>&1; echo $?", code), "0\n");
  const std::string text = WithoutEmbeddings(Capture("pdftotext -enc UTF-8 " + Quote(file.string()) + " -", code));
  // The texts at 28 points top to bottom, then the stamps at 14.
  const std::vector<double> widths = LineWidths(file);
  ASSERT_EQ(widths.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // "یک" stands in the Persian line too.
    EXPECT_GE(Occurrences(text, c.text), 2u) << text;
    ExpectOneFacePerRun(file, c.text, c.family, 2);
    const std::vector<TPangoRun> pango = PangoRuns(dir, c.family, 28, c.text);
    ASSERT_FALSE(pango.empty());
    EXPECT_NEAR(widths[i], pango[0].Width, 0.5);
    EXPECT_NEAR(widths[std::size(cases) + i], pango[0].Width / 2, 0.5);
  }
}

// Thai and Lao (tone marks over upper vowels, sara am split), a Latin
// letter with a combining accent and Vietnamese with stacked marks, typed
// into texts, stamps and a note through the window: every text and stamp
// is written glyph for glyph as HarfBuzz shapes it in its face and as
// pango-view lays it out, the page shows what pango-view draws, and the
// saved file reads back as typed, checks clean and embeds every font.
TEST_F(ShapedScripts, EveryScriptIsWrittenAsHarfBuzzShapesItAndDrawnAsPangoViewDrawsIt) {
  if (FontFile("Noto Sans Thai").find("NotoSansThai") == std::string::npos ||
      FontFile("Noto Sans Lao").find("NotoSansLao") == std::string::npos)
    GTEST_SKIP() << "fonts-noto-core is to be installed";
  struct Case {
    const char* name;
    std::string text;
    const char* family;
  } cases[] = {
      {"Thai", "ที่นี่ น้ำ", "Noto Sans Thai"},
      {"Lao", "ເຈົ້າ ນີ້ ນ້ຳ", "Noto Sans Lao"},
      {"a decomposed accent", "Cafe\u0301 de\u0301ja\u0300", "DejaVu Sans"},
      {"Vietnamese stacked marks", "Tie\u0302\u0301ng Vie\u0323\u0302t", "DejaVu Sans"},
  };
  std::string script = "open page.pdf\nwait 1\nedit 1 1\n";
  for (size_t i = 0; i < std::size(cases); ++i)
    script += "text 200 " + std::to_string(300 + 400 * i) + " \"" + cases[i].text + "\" \"font=" + cases[i].family +
              "\" size=28 color=#000000\n";
  for (size_t i = 0; i < std::size(cases); ++i)
    script += "stamp 300 " + std::to_string(2000 + 250 * i) + " \"" + cases[i].text + "\" \"font=" +
              cases[i].family + "\" size=14\n";
  script += "note 1200 3200 \"" + cases[0].text + "\" \"title=" + cases[1].text + "\"\napply\nsave 1\n";
  const json dump = Run(script);
  ASSERT_TRUE(dump.is_object());
  EXPECT_EQ(dump["errors"], json::array());
  const fs::path file = dir / "page.pdf";
  int code = 0;
  EXPECT_EQ(Capture("qpdf --check " + Quote(file.string()) + " >/dev/null 2>&1; echo $?", code), "0\n");
  const std::string text = Capture("pdftotext -enc UTF-8 " + Quote(file.string()) + " -", code);
  // The note keeps its texts as typed.
  const std::string objects = Capture("qpdf --json=2 --json-key=qpdf " + Quote(file.string()), code);
  EXPECT_NE(objects.find("\"u:" + cases[0].text + "\""), std::string::npos);
  EXPECT_NE(objects.find("\"u:" + cases[1].text + "\""), std::string::npos);
  std::istringstream fonts(Capture("pdffonts " + Quote(file.string()), code));
  for (std::string row; std::getline(fonts, row);) {
    if (row.empty() || row.rfind("name", 0) == 0 || row.rfind("---", 0) == 0) continue;
    std::istringstream words(row);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    ASSERT_GE(w.size(), 7u) << row;
    EXPECT_EQ(w[w.size() - 5], "yes") << "not embedded: " << row;
  }
  const std::vector<double> widths = LineWidths(file);
  ASSERT_EQ(widths.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Occurrences(text, c.text), 2u) << text;
    // The text and the stamp: one span each, HarfBuzz's glyphs in the face
    // asked for, pango-view's glyphs and width.
    ExpectOneFacePerRun(file, c.text, c.family, 2);
    for (const TSpan& s : ShapedSpans(file))
      if (s.Text == c.text) EXPECT_EQ(s.Glyphs, HarfBuzzGlyphs(FontFile(c.family), c.text));
    const std::vector<TPangoRun> pango = PangoRuns(dir, c.family, 28, c.text);
    ASSERT_FALSE(pango.empty());
    EXPECT_NEAR(widths[i], pango[0].Width, 0.5);
    EXPECT_NEAR(widths[std::size(cases) + i], pango[0].Width / 2, 0.5);
    ExpectDrawnAsPangoView(file, 300 + 400 * static_cast<int>(i) - 30, 300 + 400 * static_cast<int>(i) + 330, c.family,
                           28, c.text);
  }
}

// A star that the chosen face lacks, typed after a word as a text and as a
// stamp: the word is written in the face chosen, the star alone in the
// stand-in pango-view takes for it, and the page shows what pango-view
// draws; each reads back as typed.
TEST_F(ShapedScripts, ASymbolTheFaceLacksIsDrawnAloneInTheStandInPangoViewTakes) {
  if (FontFile("Amiri").find("Amiri-Regular") == std::string::npos ||
      FontFile("Liberation Sans").find("LiberationSans") == std::string::npos)
    GTEST_SKIP() << "fonts-hosny-amiri and fonts-liberation2 are to be installed";
  struct Case {
    const char* name;
    std::string text;
    const char* family;
    char32_t letter;  // a letter of the word
  } cases[] = {
      {"Latin", "Hello ★", "Liberation Sans", U'H'},
      {"Arabic", "مرحبا ★", "Amiri", U'\u0645'},
  };
  // Each on a page of its own: pdftotext reads a page in the direction most
  // of its text runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePage(dir / "page.pdf");
    const std::string font = std::string(" \"font=") + c.family + "\"";
    const json dump = Run("open page.pdf\nwait 1\nedit 1 1\ntext 200 300 \"" + c.text + "\"" + font +
                          " size=28 color=#000000\nstamp 300 1200 \"" + c.text + "\"" + font + " size=14\napply\nsave 1\n");
    ASSERT_TRUE(dump.is_object());
    EXPECT_EQ(dump["errors"], json::array());
    const fs::path file = dir / "page.pdf";
    int code = 0;
    EXPECT_EQ(Capture("qpdf --check " + Quote(file.string()) + " >/dev/null 2>&1; echo $?", code), "0\n");
    EXPECT_EQ(Capture("pdffonts " + Quote(file.string()) + " | awk 'NR > 2 && $(NF - 4) != \"yes\"'", code), "");
    const std::string text = WithoutEmbeddings(Capture("pdftotext -enc UTF-8 " + Quote(file.string()) + " -", code));
    EXPECT_EQ(Occurrences(text, c.text), 2u) << text;
    // pango-view draws the word in the face asked for, the star in a
    // stand-in.
    const std::vector<TPangoRun> pango = PangoRuns(dir, c.family, 28, c.text);
    std::string standIn;
    for (const TPangoRun& r : pango)
      if (r.Font != std::string(c.family) + " 28") standIn = r.Font.substr(0, r.Font.rfind(' '));
    ASSERT_EQ(pango.size(), 2u);
    ASSERT_FALSE(standIn.empty());
    // The text and the stamp: each character in the face pango-view takes.
    size_t places = 0;
    for (const TTextLine& line : TextLines(file)) {
      if (!line.Holds(c.letter)) continue;
      ++places;
      for (const auto& [ch, font] : line.Chars) {
        if (ch == U' ') continue;
        EXPECT_TRUE(NamesFamily(font, ch == U'★' ? standIn : std::string(c.family)))
            << static_cast<uint32_t>(ch) << " in " << font;
      }
    }
    EXPECT_EQ(places, 2u);
    ExpectDrawnAsPangoView(file, 270, 630, c.family, 28, c.text);
  }
}

// Latin with kerned pairs, typed as a text and a stamp: each character is
// written in the one-byte font of the face, as text of the code page always
// is, placed where HarfBuzz puts it, so the page shows what pango-view draws.
TEST_F(ShapedScripts, KernedLatinKeepsItsOneByteFontAndIsDrawnAsPangoViewDrawsIt) {
  if (FontFile("Liberation Sans").find("LiberationSans") == std::string::npos)
    GTEST_SKIP() << "fonts-liberation2 is to be installed";
  const std::string words = "AVATAR Today";
  const json dump = Run("open page.pdf\nwait 1\nedit 1 1\ntext 200 300 \"" + words +
                        "\" \"font=Liberation Sans\" size=28 color=#000000\nstamp 300 1200 \"" + words +
                        "\" \"font=Liberation Sans\" size=14\napply\nsave 1\n");
  ASSERT_TRUE(dump.is_object());
  EXPECT_EQ(dump["errors"], json::array());
  const fs::path file = dir / "page.pdf";
  int code = 0;
  EXPECT_EQ(Capture("qpdf --check " + Quote(file.string()) + " >/dev/null 2>&1; echo $?", code), "0\n");
  EXPECT_EQ(Occurrences(Capture("pdftotext -enc UTF-8 " + Quote(file.string()) + " -", code), words), 2u);
  const std::string fonts = Capture("pdffonts " + Quote(file.string()), code);
  EXPECT_EQ(fonts.find("Identity-H"), std::string::npos) << fonts;
  EXPECT_EQ(Capture("pdffonts " + Quote(file.string()) + " | awk 'NR > 2 && $(NF - 4) != \"yes\"'", code), "");
  EXPECT_TRUE(ShapedSpans(file).empty());
  // The text and the stamp's appearance: "A" and "V" drawn closer by the
  // adjustment between their codes.
  const std::string qdf = Capture("qpdf --qdf --object-streams=disable " + Quote(file.string()) + " -", code);
  const std::regex kerned(R"(\[\(A\) ?[0-9.]+ ?\(V\))");
  EXPECT_EQ(std::distance(std::sregex_iterator(qdf.begin(), qdf.end(), kerned), std::sregex_iterator()), 2) << qdf;
  ExpectDrawnAsPangoView(file, 270, 630, "Liberation Sans", 28, words);
}

// Favourites named in Latin with accents, Arabic and Hebrew, typed into the
// name prompt: listed and stored under the names as typed, found again
// after a restart, and placed there; their Persian, Urdu and Arabic texts
// are written each in one face, as pango-view draws them.
TEST_F(ShapedScripts, FavouritesNamedInAnyScriptAreFoundAgainAfterARestart) {
  if (FontFile("Amiri").find("Amiri-Regular") == std::string::npos ||
      FontFile("Amiri Quran Colored").find("AmiriQuranColored") == std::string::npos)
    GTEST_SKIP() << "fonts-hosny-amiri is to be installed";
  const std::string persian = "می‌خواهم کتاب‌ها یک ایران", urdu = "ٹھیک ہے", arabic = "مرحبا بالعالم";
  const std::string font = " \"font=Amiri Quran Colored\"";
  const std::string listed = "{\"favourites\": [\"Café\", \"מועדף\", \"مفضلة\"]}";
  std::string out = RunOutput("open page.pdf\nwait 1\nedit 1 1\n"
                              "text 200 300 \"" + persian + "\"" + font + " size=28\nsavefav text Café\n"
                              "stamp 300 1200 \"" + urdu + "\"" + font + " size=14\nsavefav stamp مفضلة\n"
                              "text 200 700 \"" + arabic + "\"" + font + " size=28\nsavefav text מועדף\n"
                              "favs\ndiscard\n",
                              true);
  EXPECT_NE(out.find(listed), std::string::npos) << out;
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir / "data"))
    if (e.path().extension() == ".pconfig") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Café.Text.pconfig", "מועדף.Text.pconfig", "مفضلة.Stamp.pconfig"}));
  // A new start lists them again and places them by the names shown.
  out = RunOutput("open page.pdf\nwait 1\nedit 1 1\nfavs\nfav Café 200 300\nfav مفضلة 300 1200\n"
                  "fav מועדף 200 700\napply\nsave 1\n",
                  true);
  EXPECT_NE(out.find(listed), std::string::npos) << out;
  const json dump = probetest::LastDump(out);
  ASSERT_TRUE(dump.is_object());
  EXPECT_EQ(dump["errors"], json::array());
  const fs::path file = dir / "page.pdf";
  int code = 0;
  const std::string text = WithoutEmbeddings(Capture("pdftotext -enc UTF-8 " + Quote(file.string()) + " -", code));
  for (const std::string& typed : {persian, urdu, arabic}) EXPECT_NE(text.find(typed), std::string::npos) << text;
  ExpectOneFacePerRun(file, persian, "DejaVu Sans", 1);
  ExpectOneFacePerRun(file, urdu, UrduFace(), 1);
  ExpectOneFacePerRun(file, arabic, "Amiri Quran Colored", 1);
}

}  // namespace
