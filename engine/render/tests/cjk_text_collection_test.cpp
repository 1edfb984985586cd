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
std::string CJKPage(const std::string& Encoding, const std::string& Ordering, int Supplement,
                    const std::string& Shown, const std::string& EmbeddedCMap = "") {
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
          (EmbeddedCMap.empty() ? "/" + Encoding : std::string("8 0 R")) + " /DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SimSun /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
          Ordering + ") /Supplement " + std::to_string(Supplement) +
          " >> /FontDescriptor 7 0 R /DW 1000 >>",
      "<< /Type /FontDescriptor /FontName /SimSun /Flags 6 /FontBBox [0 -141 1000 859] /ItalicAngle 0 "
      "/Ascent 859 /Descent -141 /CapHeight 859 /StemV 80 >>",
      "<< /Type /CMap /CMapName /" + Encoding + " /Length " + std::to_string(EmbeddedCMap.size()) + " >>\nstream\n" +
          EmbeddedCMap + "\nendstream",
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
