// Inline images: keys and abbreviations, colour spaces from the resources,
// and where the data ends for each kind of data.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/CorvaneFlate.h"
#include "engine/render/CorvaneInlineImage.h"

using engine::ParseInlineImage;
using engine::TPDFInlineImage;

namespace {

// Parses Content from just after its "BI".
bool Parse(const std::string& Content, TPDFInlineImage& Img, size_t& Pos,
           engine::TPDFDictionary* Resources = nullptr) {
  Pos = Content.find("BI") + 2;
  return ParseInlineImage(Content, Pos, Img, {}, Resources);
}

std::string Bytes(std::initializer_list<int> B) {
  std::string s;
  for (int b : B) s += static_cast<char>(b);
  return s;
}

// A minimal JPEG stream: SOI, an APP0 segment, SOS with entropy-coded bytes
// that hold a restart marker, "EI " and stuffed FF 00, then EOI.
std::string FakeJPEG() {
  return Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'E', 'I', 0xFF, 0xDA, 0x00, 0x02}) + "ab EI \n" +
         Bytes({0xFF, 0x00, 0x12, 0xFF, 0xD0, 0x34, 0xFF, 0xD9});
}

}  // namespace

TEST(InlineImage, DataEndsByTheDatasOwnStructure) {
  const std::string flate = engine::FlateCompressText(std::string(300, 'x') + " EI " + std::string(300, 'y'));
  struct Case {
    const char* Name;
    std::string Content;
    std::string Data;  // the expected data
    const char* After;  // what follows the image
  };
  const Case cases[] = {
      // The blank after ID is not data, nor what follows the samples the
      // picture reads.
      {"uncompressed", "BI /W 4 /H 4 /CS /G /BPC 8 ID " + std::string(16, 'a') + "\nEI Q", std::string(16, 'a'), " Q"},
      {"samples followed by junk", "BI /W 2 /H 1 /CS /RGB /BPC 8 ID abcdef" + std::string(500, 'x') + "\nEI Q",
       "abcdef", " Q"},
      // A space named in the resources may take more bytes a sample: the data
      // runs to EI.
      {"named space", "BI /W 2 /H 1 /CS /CS0 /BPC 8 ID abcdef\nEI Q", "abcdef\n", " Q"},
      // "EI" inside the expected byte count is sample data.
      {"EI inside the samples", "BI /W 4 /H 1 /BPC 8 /CS /G ID EI X\nEI Q", "EI X", " Q"},
      // Restart markers and "EI" bytes in the scan do not end a JPEG.
      {"jpeg", "BI /W 1 /H 1 /BPC 8 /CS /RGB /F /DCT ID " + FakeJPEG() + "\nEI Q", FakeJPEG(), " Q"},
      // A zlib stream holding "EI " ends where the stream ends.
      {"flate", "BI /W 605 /H 1 /BPC 8 /CS /G /F /Fl ID " + flate + "\nEI Q", flate, " Q"},
      // "~>" found wherever it lies, EI right after it.
      {"ascii85 at a window edge", "BI /W 1 /H 1 /F /A85 ID " + std::string(99, 'z') + "~>EI Q",
       std::string(99, 'z') + "~>", " Q"},
      {"ascii85 late", "BI /W 1 /H 1 /F /A85 ID " + std::string(250, 'z') + "~>\nEI Q", std::string(250, 'z') + "~>",
       " Q"},
      // Other filters: the first EI that white space follows.
      {"other filter", "BI /W 8 /H 1 /F /AHx ID 00FFEIX 0a>\nEI Q", "00FFEIX 0a>\n", " Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFInlineImage img;
    size_t pos = 0;
    ASSERT_TRUE(Parse(c.Content, img, pos));
    EXPECT_EQ(img.Data, c.Data);
    EXPECT_EQ(c.Content.substr(pos), c.After);
    EXPECT_EQ(c.Content.substr(static_cast<size_t>(img.DataStart), img.Data.size()), img.Data);
  }
}

TEST(InlineImage, KeysAndAbbreviations) {
  TPDFInlineImage img;
  size_t pos = 0;
  ASSERT_TRUE(Parse("BI /Width 3 /H 2 /IM true /D [1 0] /DP << /K -1 /Columns 3 >> /F [/AHx /CCF] ID 00>\nEI", img,
                    pos));
  EXPECT_EQ(img.Width, 3);
  EXPECT_EQ(img.Height, 2);
  EXPECT_TRUE(img.ImageMask);
  EXPECT_EQ(img.BitsPerComponent, 1);  // a mask without /BPC
  EXPECT_EQ(img.ColorSpace, "DeviceGray");
  EXPECT_EQ(img.Decode, "[ 1 0 ]");
  EXPECT_EQ(img.DecodeParms, "[ << /K -1 /Columns 3 >> ]");
  EXPECT_EQ(img.Filter, "[ /ASCIIHexDecode /CCITTFaxDecode ]");

  // Only whole names are abbreviations: a colorant /Gold keeps its name.
  EXPECT_EQ(engine::ExpandInlineAbbreviation("/G"), "/DeviceGray");
  EXPECT_EQ(engine::ExpandInlineAbbreviation("/Gold"), "/Gold");
  EXPECT_EQ(engine::ExpandInlineAbbreviation("/Fl"), "/FlateDecode");
  ASSERT_TRUE(Parse("BI /W 1 /H 1 /CS [/Separation /Gold /G {}] ID x\nEI", img, pos));
  EXPECT_EQ(img.ColorSpace, "[ /Separation /Gold /DeviceGray {} ]");
}

TEST(InlineImage, NamedColourSpacesFromTheResources) {
  engine::TPDFStructure s;
  auto* res = dynamic_cast<engine::TPDFDictionary*>(s.ParseText(
      "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 3 (\\001/\\003\\004\\005\\006)] /Device /DeviceCMYK "
      "/Cal [/CalRGB << >>] >> >>"));
  ASSERT_NE(res, nullptr);
  TPDFInlineImage img;
  size_t pos = 0;
  // The Indexed space is written out with its lookup padded to 4 x 3
  // bytes, a "/" among them.
  ASSERT_TRUE(Parse("BI /W 1 /H 1 /BPC 8 /CS /CS0 ID x\nEI", img, pos, res));
  EXPECT_EQ(img.ColorSpace, "[ /Indexed /DeviceRGB 3 (" + Bytes({1, '/', 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}) + ") ]");
  EXPECT_NE(img.ColorSpaceObject, nullptr);
  // A resource named "Device" is not taken for a device space by a part
  // of its name.
  ASSERT_TRUE(Parse("BI /W 1 /H 1 /CS /Device ID x\nEI", img, pos, res));
  EXPECT_EQ(img.ColorSpace, "DeviceCMYK");
  ASSERT_TRUE(Parse("BI /W 1 /H 1 /CS /Cal ID x\nEI", img, pos, res));
  EXPECT_EQ(img.ColorSpace, "DeviceRGB");
  // Without resources the name stays for the caller to resolve.
  ASSERT_TRUE(Parse("BI /W 1 /H 1 /CS /CS0 ID x\nEI", img, pos));
  EXPECT_EQ(img.ColorSpace, "/CS0");
  EXPECT_EQ(img.ColorSpaceObject, nullptr);
}

TEST(InlineImage, EachImageEndsWhereItsOwnDataEnds) {
  // Two images in one procedure: parsing from after the first gives the
  // second, and the positions only move forward.
  const std::string content = "q BI /W 2 /H 1 /CS /G /BPC 8 ID ab\nEI Q q BI /W 1 /H 1 /CS /G /BPC 8 ID c\nEI Q";
  size_t pos = content.find("BI") + 2;
  TPDFInlineImage first, second;
  ASSERT_TRUE(ParseInlineImage(content, pos, first, {}, nullptr));
  const size_t afterFirst = pos;
  pos = content.find("BI", pos) + 2;
  ASSERT_TRUE(ParseInlineImage(content, pos, second, {}, nullptr));
  // The data is what the samples need; the line end before EI is left.
  EXPECT_EQ(first.Data, "ab");
  EXPECT_EQ(second.Data, "c");
  EXPECT_GT(pos, afterFirst);
  EXPECT_EQ(content.substr(pos), " Q");
}

TEST(InlineImage, MissingEndFails) {
  TPDFInlineImage img;
  size_t pos = 0;
  const std::string content = "BI /W 4 /H 4 /BPC 8 /CS /G ID abcdef";
  EXPECT_FALSE(Parse(content, img, pos));
  EXPECT_EQ(pos, content.size());
  EXPECT_EQ(img.Width, 4);
  EXPECT_TRUE(img.Data.empty());
  EXPECT_FALSE(Parse("BI /W 4 /H 4", img, pos));
}

TEST(InlineImage, DataCutByTheEndOfAWindowIsNotEndedAtAnEIInside) {
  // Text that ends inside the data (a window's end): an "EI" that stands in
  // the data so far does not end it, unless the content ends there too.
  // A zlib stream of one stored block holds its bytes as they are.
  const std::string raw = std::string(300, 'x') + " EI " + std::string(300, 'y');
  std::string stored = "\x78\x01";
  stored += '\x00';  // a stored block, not the last
  stored += static_cast<char>(raw.size() & 0xFF), stored += static_cast<char>(raw.size() >> 8);
  stored += static_cast<char>(~raw.size() & 0xFF), stored += static_cast<char>((~raw.size() >> 8) & 0xFF);
  stored += raw;
  struct Case {
    const char* Name;
    std::string Content;
    bool EndsWhenFinal;  // the EI inside is taken where the content ends
  } cases[] = {
      {"zlib stream", "BI /W 600 /H 1 /BPC 8 /CS /G /F /Fl ID " + stored.substr(0, 320), true},
      {"ASCII85 without its end", "BI /W 1 /H 1 /F /A85 ID zz EI zz", true},
      // The scan of a JPEG is data up to its end marker, also where the
      // content ends.
      {"JPEG without its end", "BI /W 1 /H 1 /BPC 8 /CS /G /F /DCT ID " + FakeJPEG().substr(0, 12) + "ab EI \n", false},
      {"fewer samples than the picture reads", "BI /W 100 /H 1 /CS /G /BPC 8 ID abc EI Q", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFInlineImage img;
    size_t pos = c.Content.find("BI") + 2;
    EXPECT_FALSE(ParseInlineImage(c.Content, pos, img, {}, nullptr, false));
    EXPECT_EQ(pos, c.Content.size());
    pos = c.Content.find("BI") + 2;
    EXPECT_EQ(ParseInlineImage(c.Content, pos, img, {}, nullptr, true), c.EndsWhenFinal);
  }
}
