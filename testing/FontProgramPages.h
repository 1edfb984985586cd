// Pages drawing with embedded font programs, every page holding its own copy
// of each program (distinct objects, the same bytes), as a long file joined
// from distinct copies of one file does: a Type 1 program (FontFile), a bare
// CFF program (FontFile3) and a TrueType program (FontFile2) from the font
// tests' fixtures, and an installed font named with blanks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace fontpages {

inline std::string FixtureBytes(const std::string& Name) {
  return testsupport::ReadFile(std::string(CORVANE_SOURCE_DIR) + "/engine/fonts/tests/data/" + Name);
}

// A PFB file's three segments joined, with their lengths.
struct TType1Program {
  std::string Data;
  size_t Lengths[3] = {0, 0, 0};
};
inline TType1Program Type1Fixture() {
  const std::string pfb = FixtureBytes("type1/fixture.pfb");
  TType1Program out;
  size_t pos = 0;
  for (int segment = 0; segment < 3 && pos + 6 <= pfb.size() && static_cast<uint8_t>(pfb[pos]) == 128; ++segment) {
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(pfb[pos + 2 + i])); };
    const size_t size = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    out.Data += pfb.substr(pos + 6, size);
    out.Lengths[segment] = size;
    pos += 6 + size;
  }
  return out;
}

// Pages pages (at least 1), each page's fonts and programs objects of its own.
// HexTrueType stores the TrueType program as ASCIIHex: other stored bytes,
// the same program.
inline std::string FontProgramPages(int Pages, bool HexTrueType = false) {
  const TType1Program type1 = Type1Fixture();
  const std::string cff = FixtureBytes("nimbus_subset.cff"), ttf = FixtureBytes("outline.ttf");
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const std::string descriptor = "/Type /FontDescriptor /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
                                 "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80";
  for (int p = 0; p < Pages; ++p) {
    const size_t first = objects.size() + 1;  // this page's object
    auto ref = [&](size_t offset) { return std::to_string(first + offset) + " 0 R"; };
    kids += ref(0) + " ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + ref(1) +
                      " /Resources << /Font << /F1 " + ref(2) + " /F2 " + ref(5) + " /F3 " + ref(8) + " /F4 " +
                      ref(11) + " >> >> >>");
    const std::string content = "BT /F1 60 Tf 10 140 Td (A) Tj /F2 60 Tf 60 0 Td (AB) Tj /F3 60 Tf 90 0 Td (AO) Tj "
                                "/F4 40 Tf -150 -100 Td (Rga) Tj ET";
    objects.push_back(testsupport::StreamObject("", content));
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Fixture-Regular /FontDescriptor " + ref(3) + " >>");
    objects.push_back("<< " + descriptor + " /FontName /Fixture-Regular /FontFile " + ref(4) + " >>");
    objects.push_back(testsupport::StreamObject("/Length1 " + std::to_string(type1.Lengths[0]) + " /Length2 " +
                                                    std::to_string(type1.Lengths[1]) + " /Length3 " +
                                                    std::to_string(type1.Lengths[2]),
                                                type1.Data));
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular /FirstChar 65 /LastChar 66 "
                      "/Widths [667 667] /FontDescriptor " +
                      ref(6) + " >>");
    objects.push_back("<< " + descriptor + " /FontName /ABCDEF+NimbusSans-Regular /FontFile3 " + ref(7) + " >>");
    objects.push_back(testsupport::StreamObject("/Subtype /Type1C", cff));
    objects.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /Outline /FirstChar 65 /LastChar 79 "
                      "/Widths [600 0 0 0 0 0 0 0 0 0 0 0 0 0 600] /FontDescriptor " +
                      ref(9) + " >>");
    objects.push_back("<< " + descriptor + " /FontName /Outline /FontFile2 " + ref(10) + " >>");
    objects.push_back(HexTrueType ? testsupport::StreamObject("/Filter /ASCIIHexDecode", testsupport::AsciiHexText(ttf))
                                  : testsupport::StreamObject("", ttf));
    objects.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /Times#20New#20Roman /FirstChar 32 /LastChar 126 "
                      "/Encoding /WinAnsiEncoding /FontDescriptor " +
                      ref(12) + " >>");
    objects.push_back("<< " + descriptor + " /FontName /Times#20New#20Roman >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " >>";
  return testsupport::AssemblePDF(objects, "%PDF-1.4\n");
}

}  // namespace fontpages
