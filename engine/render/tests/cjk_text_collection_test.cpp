// Text of composite fonts with a predefined CJK CMap and no ToUnicode map:
// the collected text is that of the CIDs in the font's character collection
// (through the collection's CID -> Unicode map), as pdftotext gives it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/fonts/CorvaneCMap.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/CorvaneTextFunnel.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A page showing Shown (bytes) in a composite font of the given encoding and
// collection, without a font program or a ToUnicode map.
// With EmbeddedCMap, the encoding is that CMap text in a stream (object 8)
// whose dictionary names it Encoding.
// With ToUnicode, the font carries that ToUnicode CMap (object 9).
std::string CJKPage(const std::string& Encoding, const std::string& Ordering, int Supplement,
                    const std::string& Shown, const std::string& EmbeddedCMap = "", const std::string& ToUnicode = "") {
  std::string hex;
  static const char* kDigits = "0123456789ABCDEF";
  for (unsigned char c : Shown) hex += std::string{kDigits[c >> 4], kDigits[c & 15]};
  const std::string content = "BT /F1 20 Tf 20 50 Td <" + hex + "> Tj ET";
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding " +
          (EmbeddedCMap.empty() ? "/" + Encoding : std::string("8 0 R")) + " /DescendantFonts [6 0 R]" +
          (ToUnicode.empty() ? "" : " /ToUnicode 9 0 R") + " >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SimSun /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
          Ordering + ") /Supplement " + std::to_string(Supplement) +
          " >> /FontDescriptor 7 0 R /DW 1000 >>",
      "<< /Type /FontDescriptor /FontName /SimSun /Flags 6 /FontBBox [0 -141 1000 859] /ItalicAngle 0 "
      "/Ascent 859 /Descent -141 /CapHeight 859 /StemV 80 >>",
      "<< /Type /CMap /CMapName /" + Encoding + " /Length " + std::to_string(EmbeddedCMap.size()) + " >>\nstream\n" +
          EmbeddedCMap + "\nendstream",
      "<< /Length " + std::to_string(ToUnicode.size()) + " >>\nstream\n" + ToUnicode + "\nendstream",
  });
}

std::u16string Collected(const std::string& PDF) {
  engine::TPDFDocument doc;
  if (doc.LoadFromBytes(PDF) != 0) return u"(not loaded)";
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer r(&fonts);
  r.OutputKind = engine::okTextCollection;
  r.Structure = doc.PageTree->Structure();
  r.PageDict = doc.PageTree->GetPage(1);
  r.RenderPage();
  std::u16string text;
  if (r.TextFunnel)
    for (const auto& b : r.TextFunnel->Blocks) text += b.Text;
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

// pdftotext's text of the page, white space removed; empty when it is not
// installed.
std::string Poppler(const std::string& PDF) {
  if (!testsupport::HaveTool("pdftotext")) return {};
  const fs::path file = fs::temp_directory_path() / ("cjk_text_" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << PDF;
  std::string out = testsupport::RunProcess({"pdftotext", "-q", file.string(), "-"}).out;
  fs::remove(file);
  std::string kept;
  for (char c : out)
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r') kept += c;
  return kept;
}

TEST(CJKTextCollection, UnicodeCMapsWithoutToUnicodeGiveTheirCodes) {
  // The codes of a Unicode CMap are the text, named or embedded; an
  // embedded CMap of CIDs gives the text of its CIDs.
  const std::string ucs2 = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                           "/CMapName /UniJIS-UCS2-H def /CMapType 1 def\n"
                           "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                           "1 begincidrange <0020> <007E> 1 endcidrange endcmap";
  const std::string cids = "begincmap 1 begincodespacerange <00> <FF> endcodespacerange\n"
                           "1 begincidrange <20> <7E> 1 endcidrange endcmap";
  const std::string textOK("\0t\0e\0x\0t\0 \0O\0K", 14);
  struct Case {
    const char* What;
    std::string PDF;
    std::u16string Text;
  };
  const Case cases[] = {
      {"UniJIS-UCS2-H by name", CJKPage("UniJIS-UCS2-H", "Japan1", 2, textOK), u"text OK"},
      {"UniJIS-UCS2-H, kana and kanji", CJKPage("UniJIS-UCS2-H", "Japan1", 2, "\x30\x42\x65\xE5"), u"\u3042\u65E5"},
      {"UniJIS-UCS2-H embedded", CJKPage("UniJIS-UCS2-H", "Japan1", 2, textOK, ucs2), u"text OK"},
      {"UniKS-UCS2-H", CJKPage("UniKS-UCS2-H", "Korea1", 1, "\xD5\x5C\xAD\x6D"), u"\uD55C\uAD6D"},
      {"UniJIS-UTF16-H, a surrogate pair", CJKPage("UniJIS-UTF16-H", "Japan1", 6, "\xD8\x40\xDC\x0B\x30\x42"),
       u"\U0002000B\u3042"},
      {"an embedded CMap of CIDs", CJKPage("Custom", "Japan1", 2, "text OK", cids), u"text OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(engine::WideToUtf8(Collected(c.PDF)), engine::WideToUtf8(c.Text));
    std::string expected = engine::WideToUtf8(c.Text);
    std::erase(expected, ' ');
    const std::string theirs = Poppler(c.PDF);
    if (!theirs.empty()) EXPECT_EQ(theirs, expected) << "pdftotext";
  }
}

// Codes that stand for no character give no text, where the font's codes
// are Unicode (UTF-16 and UTF-32 CMaps, with and without the installed CMap
// files) and where a ToUnicode map gives half a surrogate pair (bfchar and
// bfrange destinations); the characters around them stay. Drawing gives them
// no glyph either: the canvas script is that of the page without them.
TEST(CJKTextCollection, CodesThatAreNoCharactersGiveNoText) {
  const std::string toUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                "3 beginbfchar <0001> <0041> <0002> <D83D> <0003> <0042> endbfchar\n"
                                "2 beginbfrange <0010> <0011> <DC00> <0020> <0021> [<0043> <D800>] endbfrange\n"
                                "endcmap";
  struct Case {
    const char* What;
    std::string PDF;
    std::u16string Text;  // blanks aside
    bool AsPdftotext;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"UTF-16, a lone high surrogate at the end", CJKPage("UniJIS-UTF16-H", "Japan1", 6, "\0A\xD8\x3D"s), u"A", true},
      // The four-byte code the high surrogate starts takes the letter after it, as the peers read it.
      {"UTF-16, a high surrogate before a letter", CJKPage("UniJIS-UTF16-H", "Japan1", 6, "\0A\xD8\x3D\0B"s), u"A",
       true},
      {"UTF-16, a lone low surrogate", CJKPage("UniJIS-UTF16-H", "Japan1", 6, "\0A\xDE\x00"s), u"A", true},
      {"UTF-16, noncharacters", CJKPage("UniJIS-UTF16-H", "Japan1", 6, "\0A\xFF\xFF\xFD\xD0\0B"s), u"AB", true},
      {"UTF-32, past U+10FFFF", CJKPage("UniJIS-UTF32-H", "Japan1", 6, "\0\0\0A\xFF\xFF\xFF\xFF\0\0\0B"s), u"AB",
       true},
      {"UTF-32, a surrogate", CJKPage("UniJIS-UTF32-H", "Japan1", 6, "\0\0\0A\0\0\xD8\x3D\0\0\0B"s), u"AB", true},
      {"UTF-8, a surrogate", CJKPage("UniJIS-UTF8-H", "Japan1", 6, "A\xED\xA0\xBD" "B"s), u"AB", true},
      // pdftotext reads U+FFFD where a ToUnicode destination is no character.
      {"ToUnicode bfchar", CJKPage("Identity-H", "Identity", 0, "\0\1\0\2\0\3"s, "", toUnicode), u"AB", false},
      {"ToUnicode bfrange", CJKPage("Identity-H", "Identity", 0, "\0\1\0\x10\0\x11\0\x21\0\x20"s, "", toUnicode),
       u"AC", false},
  };
  const std::string folder = engine::PredefinedCMapFolder();
  for (const bool files : {true, false}) {
    engine::SetPredefinedCMapFolder(files ? folder : "");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (files ? "" : ", without the CMap files"));
      std::u16string text = Collected(c.PDF);
      std::erase(text, u' ');
      EXPECT_EQ(engine::WideToUtf8(text), engine::WideToUtf8(c.Text));
      const std::string theirs = files && c.AsPdftotext ? Poppler(c.PDF) : std::string();
      if (!theirs.empty()) EXPECT_EQ(theirs, engine::WideToUtf8(c.Text)) << "pdftotext";
    }
  }
  engine::SetPredefinedCMapFolder(folder);

  // The harness's text command, and the canvas script.
  const fs::path dir = fs::temp_directory_path() / ("no_character_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto file = [&](const std::string& Name, const std::string& Shown) {
    const fs::path path = dir / Name;
    std::ofstream(path, std::ios::binary) << CJKPage("UniJIS-UTF16-H", "Japan1", 6, Shown);
    return path.string();
  };
  const std::string lone = file("lone.pdf", "\0A\xD8\x3D"s), plain = file("plain.pdf", "\0A"s);
  const auto text = testsupport::RunProcess({PDFPROBE_EXE, "text", lone, "1"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("\"text\": \"A"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("\xC3\x98"), std::string::npos) << "no \"\u00D8\": " << text.out;
  std::string scripts[2];
  for (int i = 0; i < 2; ++i) {
    const std::string pdf = i == 0 ? lone : plain, pattern = (dir / (std::to_string(i) + "_%d.html")).string();
    EXPECT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf, "1", "72", pattern, "--format", "html",
                                       "--jobs", "1"})
                  .status,
              0);
    scripts[i] = testsupport::ReadFile(dir / (std::to_string(i) + "_1.html"));
  }
  EXPECT_FALSE(scripts[1].empty());
  EXPECT_EQ(scripts[0], scripts[1]) << "the lone surrogate draws a glyph";
  fs::remove_all(dir);
}

TEST(CJKTextCollection, PredefinedCMapsWithoutToUnicodeGiveTheCollectionsText) {
  const bool files = engine::FindPredefinedCMapFile("GBK-EUC-H") != nullptr;
  // "Qian tan xiao zhang" in GBK; the same letters as Adobe-GB1 CIDs.
  const std::string gbk = "\xC7\xB3\xCC\xB8\xD0\xA3\xB3\xA4";
  const std::u16string expected = u"\u6D45\u8C08\u6821\u957F";
  std::string cids;
  if (files)
    for (uint32_t code : {0xC7B3u, 0xCCB8u, 0xD0A3u, 0xB3A4u}) {
      uint32_t cid = 0;
      ASSERT_TRUE(engine::PredefinedCodeToCID("GBK-EUC-H", code, cid));
      cids += static_cast<char>(cid >> 8);
      cids += static_cast<char>(cid & 0xFF);
    }
  struct Case {
    const char* What;
    std::string PDF;
    std::u16string Text;
    bool NeedsFiles;
    bool AsPdftotext;
  };
  const Case cases[] = {
      {"GBK-EUC-H", CJKPage("GBK-EUC-H", "GB1", 2, gbk), expected, false, true},
      // The collection's map gives "A" for the CID of a one-byte code;
      // pdftotext's own table gives the full-width letter.
      {"GBK-EUC-H with a one-byte code", CJKPage("GBK-EUC-H", "GB1", 2, "A" + gbk.substr(0, 2)), u"A\u6D45", false,
       false},
      {"UniGB-UCS2-H", CJKPage("UniGB-UCS2-H", "GB1", 2, "\x4E\x2D\x65\x87"), u"\u4E2D\u6587", false, true},
      {"UniCNS-UCS2-H", CJKPage("UniCNS-UCS2-H", "CNS1", 0, "\x9A\xD4"), u"\u9AD4", false, true},
      {"Identity-H over Adobe-GB1", CJKPage("Identity-H", "GB1", 2, cids), expected, true, true},
      {"B5pc-H", CJKPage("B5pc-H", "CNS1", 0, "\xA4\xA4"), u"\u4E2D", true, true},
      {"KSC-EUC-H", CJKPage("KSC-EUC-H", "Korea1", 1, "\xB0\xA1"), u"\uAC00", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.NeedsFiles && !files) continue;
    EXPECT_EQ(engine::WideToUtf8(Collected(c.PDF)), engine::WideToUtf8(c.Text));
    const std::string theirs = c.AsPdftotext ? Poppler(c.PDF) : std::string();
    if (!theirs.empty()) EXPECT_EQ(theirs, engine::WideToUtf8(c.Text)) << "pdftotext";
  }
}

}  // namespace
