// Fonts written into a document: a Liberation Sans simple font for Latin
// text, composite Identity-H fonts for Czech and Japanese text, checked by
// qpdf, pdffonts and pdftotext, with widths against fontTools' reading of
// the font file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PD8bitFont.h"
#include "PDCIDFont.h"
#include "PDResource.h"
#include "model_fixture.h"
#include "platform/PlatFonts.h"
#include "testing/TestSupport.h"

using namespace toolkit;
using model_test::Model;

namespace {

// Writes bytes as a PDF hex string, so codes that hold parentheses, backslashes or zero bytes need
// no escaping. The loop variable is unsigned because a negative char would index before the
// digits; byte 0xE9 gives E, then 9.
std::string HexBytes(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out + ">";
}

// Draws Text in a new output font of Face on the page's resources and
// returns the content operators.
std::string ShowText(Model& m, TznPDResource& res, TznPDDictionary* fonts, const std::string& Face,
                     const std::u16string& Text, double Y, TznPDFont** Made = nullptr) {
  TznFont f;
  f.SetName(Face);
  f.SetSize(14);
  // The text goes in with the face because the kind of font depends on it: the test below gets a
  // simple and a composite font from the same face.
  auto font = CreateOutputFont(m.Doc.get(), f, &res, Text);
  const std::string name = res.GenerateName(5);
  font->SetResourceName(name);
  std::string codes;
  // static_cast checks nothing at run time, so IsComposite has to pick the class first.
  if (font->IsComposite())
    codes = static_cast<TznPDCIDFont*>(font.get())->EncodeText(Text);
  else
    codes = static_cast<TznPD8bitFont*>(font.get())->EncodeText(Text);
  font->BuildDictionary();
  // The entry refers to the font by its object number. Its key has to be the name the Tf operator
  // uses below, or the page would not find the font.
  fonts->Add(name, TznPDIndirectRef::Create(font->GetDictionary()->GetObjNum(), 0));
  // The raw pointer is read before the move, which leaves font empty. The caller only borrows it:
  // the font belongs to res from then on.
  if (Made) *Made = font.get();
  res.AddFont(std::move(font));
  std::ostringstream ops;
  ops << "BT /" << name << " 14 Tf 72 " << Y << " Td " << HexBytes(codes) << " Tj ET\n";
  return ops.str();
}

// Drops the exit status, so a failing command shows up only through the checks on its text.
std::string RunOut(const std::string& Command) { return testsupport::RunCommand(Command, 60).out; }

}  // namespace

TEST(ModelOutputFonts, LatinCzechAndJapaneseTextReadBack) {
  for (const char* tool : {"qpdf", "pdffonts", "pdftotext"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  plat::TFont probe;
  probe.Name = "Liberation Sans";
  plat::TInstalledFont installed;
  // The family is compared as well, in case the match is a substitute; the width checks further
  // down read installed.File.
  if (!plat::MatchInstalledFont(probe, installed) || installed.Family != "Liberation Sans")
    GTEST_SKIP() << "Liberation Sans not installed";

  // Object 4 is both the page's Resources and the dictionary behind res, so the page's content
  // finds the fonts added there.
  Model m(model_test::OnePagePdf({{4, "<< /Font << >> >>"}}, "/Resources 4 0 R"));
  TznPDResource res(m.Doc.get(), m.Dict(4), nullptr);
  auto* fonts = static_cast<TznPDDictionary*>(m.Dict(4)->GetValue("Font"));
  TznPDFont* latin = nullptr;
  TznPDFont* czech = nullptr;
  std::string content = ShowText(m, res, fonts, "Liberation Sans", u"Hello, world \u00C9t\u00E9", 700, &latin);
  content += ShowText(m, res, fonts, "Liberation Sans", u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148", 650, &czech);
  content += ShowText(m, res, fonts, "MS Mincho", u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0", 600);
  ASSERT_FALSE(latin->IsComposite());
  ASSERT_TRUE(czech->IsComposite());
  std::unique_ptr<TznPDIndirectRef> contentRef;
  CreateIndirectStream(*m.Base(), MemoryDataStream(content), nullptr, false, &contentRef);
  m.Dict(3)->Add("Contents", std::move(contentRef));

  const std::string dir = std::filesystem::temp_directory_path() / ("tkfonts_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/out.pdf";
  {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tools read it.
    std::ofstream(file, std::ios::binary) << m.Save();
  }
  const auto check = testsupport::RunCommand("qpdf --check " + testsupport::Quote(file) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;

  // name, type, encoding, emb, sub, uni
  const std::string listed = RunOut("pdffonts " + testsupport::Quote(file));
  std::istringstream lines(listed);
  std::string line;
  int rows = 0, composite = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("name", 0) == 0 || line.rfind("----", 0) == 0 || line.empty()) continue;
    ++rows;
    std::istringstream cols(line);
    std::vector<std::string> c;
    for (std::string w; cols >> w;) c.push_back(w);
    ASSERT_GE(c.size(), 7u) << line;
    // Columns are counted from the end because the type may be one word or two. A row ends in emb,
    // sub, uni and the two numbers of the object ID, so with "yes yes yes 8 0" the fifth from the
    // end is emb and the third is uni.
    EXPECT_EQ(c[c.size() - 5], "yes") << "embedded: " << line;
    EXPECT_EQ(c[c.size() - 3], "yes") << "ToUnicode: " << line;
    if (line.find("CID TrueType") != std::string::npos) ++composite;
  }
  EXPECT_EQ(rows, 3) << listed;
  EXPECT_EQ(composite, 2) << listed;

  const std::string text = RunOut("pdftotext -enc UTF-8 " + testsupport::Quote(file) + " -");
  EXPECT_NE(text.find("Hello, world \xC3\x89t\xC3\xA9"), std::string::npos) << text;
  EXPECT_NE(text.find("P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"), std::string::npos)
      << text;

  // Widths of the simple font against the font file's advances as fontTools
  // reads them (WinAnsi codes, whose unused codes name the bullet, hmtx
  // scaled to 1000 units, halves up).
  if (testsupport::RunCommand("/usr/bin/python3 -c 'import fontTools'", 30).status == 0) {
    // Prints one line for each code from 32 to 255, with 0 where the font has no glyph. Codes 160
    // and 173 take the widths of space and hyphen. An advance of 1139 in 2048 units is 556.15,
    // printed as 556.
    const std::string script =
        "import sys\nfrom fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1])\ncmap = f.getBestCmap()\nupem = f['head'].unitsPerEm\n"
        "special = {127: 0x2022, 129: 0x2022, 141: 0x2022, 143: 0x2022, 144: 0x2022, 157: 0x2022,"
        " 160: 0x20, 173: 0x2D}\n"
        "for c in range(32, 256):\n"
        "  ch = chr(special[c]) if c in special else bytes([c]).decode('cp1252')\n"
        "  g = cmap.get(ord(ch))\n"
        "  print(c, int(f['hmtx'][g][0] * 1000 / upem + 0.5) if g else 0)\n";
    const std::string py = dir + "/widths.py";
    std::ofstream(py) << script;
    const std::string expected = RunOut("/usr/bin/python3 " + py + " " + testsupport::Quote(installed.File));
    std::istringstream rowsIn(expected);
    int code = 0, width = 0, compared = 0;
    auto* simple = static_cast<TznPD8bitFont*>(latin);
    while (rowsIn >> code >> width) {
      EXPECT_EQ(simple->GetOutputWidth(code), width) << "code " << code;
      ++compared;
    }
    // 256 - 32 codes. Without this count a script that printed nothing would pass, as the loop
    // would compare nothing.
    EXPECT_EQ(compared, 224);

    // The composite font's W array against the advances of its glyphs.
    std::string glyphs;
    const auto& entries = static_cast<TznPDCIDFont*>(czech)->GetWidths();
    for (const TCIDWidths& w : entries) glyphs += " " + std::to_string(w.First);
    // hmtx is keyed by glyph name, so each number goes through the glyph order first. This relies
    // on W using the font file's own glyph numbers.
    const std::string byGlyph = RunOut(
        "/usr/bin/python3 -c \"import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
        "order = f.getGlyphOrder(); upem = f['head'].unitsPerEm\n"
        "for g in sys.argv[2:]: print(int(f['hmtx'][order[int(g)]][0] * 1000 / upem + 0.5))\" " +
        testsupport::Quote(installed.File) + glyphs);
    std::istringstream advances(byGlyph);
    size_t i = 0;
    for (int advance; advances >> advance; ++i) {
      ASSERT_LT(i, entries.size());
      // The entries hold widths as fractions of the em, so 0.556 stands for 556.
      EXPECT_DOUBLE_EQ(entries[i].Width * 1000, advance) << "glyph " << entries[i].First;
    }
    // Fewer lines than entries means the script stopped early; the lower bound keeps a nearly
    // empty W array from passing.
    EXPECT_EQ(i, entries.size());
    EXPECT_GT(i, 10u);
  }
  if (!std::getenv("KEEP_TKFONTS")) std::filesystem::remove_all(dir);
}
