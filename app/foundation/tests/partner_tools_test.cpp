// The partner's object descriptions: the line grammar, the colour text, and
// the signature pictures copied into the program's temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/foundation/HmvPDFToolsUnit.h"
#include "app/foundation/VoDataObjUnit.h"
#include "ServicesFixtures.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatText.h"
#include "testing/TestSupport.h"

using namespace app;
using services_test::TScratch;

namespace {

// Feeds one-line object descriptions to THmvPDFTool::From and reads back the fields it filled in,
// or the text of the exception it raised. Texts of several lines go through
// THmvPDFTools::AddFromText, and colour texts go straight to DescriptionColor. For a signature
// picture, From also writes a PNG copy into the folder passed as its second argument. A
// TDataProperties object that takes over the copy's name deletes it on destruction, so the picture
// test depends on the order in which tools and favourites leave scope.
TEST(PartnerDescription, LineTable) {
  struct Case {
    const char* line;
    const char* error;  // nullptr when accepted
    uint8_t kind;
    const char* name;
    const char* dateFormat;
    // Red sits in the low byte and blue in the high one: #FF0000 is expected as 0x0000FF, and the
    // name blue as 0xFF0000.
    TColor colour;
    int32_t fontSize;
  } cases[] = {
      {"0:Approved\\sby;dd/mm/yyyy;#FF0000;12", nullptr, tkStamp, "Approved by", "dd/mm/yyyy", 0x0000FF, 12},
      // A real blank ends a field: five fields.
      {"0:Approved by;dd/mm/yyyy;#FF0000;12", "Invalid stamp stream size (THmvPDFTool.From).", 0, "", "", 0, 0},
      {"0:Paid;;red;10", nullptr, tkStamp, "Paid", "", 0x0000FF, 10},
      {"5=0:Paid;;#00FF00;10", nullptr, tkStamp, "Paid", "", 0x00FF00, 10},
      {"0:Two\\rlines; \"d;m\" ;clNavy;9", nullptr, tkStamp, "Two\r\nlines", "d;m", 0x800000, 9},
      {"0:Paid;;red;ten", "Invalid font size (THmvPDFTool.From).", 0, "", "", 0, 0},
      {"2:", nullptr, tkNote, "", "", 0, 0},
      {"2:anything at all", nullptr, tkNote, "", "", 0, 0},
      {"x", "Invalid data (THmvPDFTool.From).", 0, "", "", 0, 0},
      {"", "Invalid data (THmvPDFTool.From).", 0, "", "", 0, 0},
      {"1:Sig;;;8", "Invalid signature stream size (THmvPDFTool.From).", 0, "", "", 0, 0},
      {"1:Sig;;;8;", "Invalid image filename (THmvPDFTool.From).", 0, "", "", 0, 0},
      {"3:Cert;;blue;8;/nowhere/cert.pfx", nullptr, tkDigitalSign, "Cert", "", 0xFF0000, 8},
      {"3:Cert;;blue;8;", "Invalid digital signature filename (THmvPDFTool.From).", 0, "", "", 0, 0},
      {"3:Cert;;blue;8", "Invalid digital signature stream size (THmvPDFTool.From).", 0, "", "", 0, 0},
      {"7:unknown kinds are kept", nullptr, tkUnknown, "", "", 0, 0},
      // Texts are kept in the controls' code page: UTF-8 is converted, other
      // bytes are taken as code-page text already.
      {"0:Gepr\xC3\xBC" "ft\\s\xE2\x82\xAC;\xE2\x80\x9E" "dd;red;10", nullptr, tkStamp, "Gepr\xFC" "ft \x80", "\x84" "dd",
       0x0000FF, 10},
      {"0:Gepr\xFC" "ft;;red;10", nullptr, tkStamp, "Gepr\xFC" "ft", "", 0x0000FF, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh tool for each row, so the empty name and zero colour expected of notes can't be left
    // over from the row before.
    THmvPDFTool tool;
    if (c.error) {
      try {
        tool.From(c.line, u"/tmp/");
        // Records the failure without leaving the loop, so one line wrongly accepted doesn't hide
        // the rows after it.
        ADD_FAILURE() << "accepted";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      // The other columns of a rejected row are fillers; the fields of a tool whose From has
      // raised are not checked.
      continue;
    }
    tool.From(c.line, u"/tmp/");
    EXPECT_EQ(tool.Kind, c.kind);
    // Escapes are already resolved here: \s has become a blank and \r the pair CR LF, while the
    // bytes are in the code page, so the two UTF-8 bytes C3 BC count as the single byte FC.
    EXPECT_EQ(tool.Name, c.name);
    EXPECT_EQ(tool.DateFormat, c.dateFormat);
    EXPECT_EQ(tool.Color, c.colour);
    EXPECT_EQ(tool.FontSize, c.fontSize);
  }
}

TEST(PartnerDescription, ColourText) {
  struct Case {
    const char* text;
    TColor colour;
  } cases[] = {
      {"", 0},
      {"#FF0000", 0x0000FF},
      {"#102030", 0x302010},
      {"#80FF0000", 0x0000FF},  // alpha pair ignored
      {"#FFF", 0},
      {"#GG0000", 0},
      {"$00FF00", 0x00FF00},
      {"$FF", 0x0000FF},
      {"$", 0},
      {"red", 0x0000FF},
      {"clRed", 0x0000FF},
      {"CLLTGRAY", 0xC0C0C0},
      {"ltgray", 0xC0C0C0},
      {"clSkyBlue", 0xF0CAA6},
      {"mauve", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The # form is red, green, blue and gets its bytes swapped, #102030 giving 0x302010. The $
    // form is a plain hexadecimal number already in TColor order, so $FF is red. Text that can't
    // be read gives 0, which is black, and raises nothing.
    EXPECT_EQ(DescriptionColor(c.text), c.colour);
  }
}

TEST(PartnerDescription, TextSkipsRejectedLines) {
  THmvPDFTools tools;
  // CR LF, a lone LF and a lone CR each end a line. The x and the blank line are dropped without
  // an exception, which leaves A, the note and B in their original order.
  tools.AddFromText("0:A;;;8\r\nx\r\n\r\n2:\n0:B;;;9\r", u"/tmp/");
  // Has to stop the test on a wrong count, because the next lines dereference items 0 to 2.
  ASSERT_EQ(tools.Count(), 3);
  EXPECT_EQ(tools.Items(0)->Name, "A");
  EXPECT_EQ(tools.Items(1)->Kind, tkNote);
  EXPECT_EQ(tools.Items(2)->Name, "B");
  tools.Clear();
  EXPECT_EQ(tools.Count(), 0);
}

TEST(PartnerDescription, SignaturePicturesAreCopiedAsPNG) {
  TScratch partner("partner_files"), temp("own_temp");
  // Twice as wide as high, so the ratio expected below, 20 / 40 = 0.5, shows that it is height
  // over width.
  plat::TBitmap picture(40, 20, plat::pf24bit);
  picture.Fill(plat::RGBColor(10, 20, 30));
  // Saved without an extension, so the format has to be found from the bytes; the copy is then
  // named sig.png.
  plat::imageproc::SavePNG(picture, plat::Utf8ToUtf16(partner.Dir() + "sig"), false);
  picture.SaveToFile(plat::Utf8ToUtf16(partner.Dir() + "pic.bmp"));
  // Taken before the first From, to prove at the end that the partner's own file was not
  // rewritten.
  const std::string pngBytes = testsupport::ReadFile(partner.Path / "sig");
  struct Case {
    const char* file;
    const char* copy;
  } cases[] = {{"sig", "sig.png"}, {"pic.bmp", "pic.bmp.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto tool = std::make_unique<THmvPDFTool>();
    // The path is the last field and is not quoted, so the folder name must hold no blank or
    // semicolon; either would end the field early.
    tool->From("1:Boss;;#000000;8;" + partner.Dir() + c.file, plat::Utf8ToUtf16(temp.Dir()));
    EXPECT_EQ(tool->Kind, tkSignPicture);
    EXPECT_EQ(tool->ImageFile, temp.Dir() + c.copy);
    EXPECT_DOUBLE_EQ(tool->AspectRatio, 0.5);
    EXPECT_TRUE(std::filesystem::exists(partner.Path / c.file));  // the partner's file stays
    // The first four bytes of the PNG signature. For pic.bmp they show that the picture was
    // converted and not just copied under a new name.
    EXPECT_EQ(testsupport::ReadFile(temp.Path / c.copy).substr(0, 4), "\x89PNG");
    // The favourite made from it deletes the copy, and only the copy.
    {
      // The inner block ends the favourite's life before the checks that follow, since its
      // destructor is what deletes the file. The tool it points to is owned outside the block and
      // outlives it.
      TDataProperties sign(dkSign);
      sign.Origin = doPartner;
      sign.Tool = tool.get();
      sign.AsSign()->ImageFile = tool->ImageFile;
    }
    EXPECT_FALSE(std::filesystem::exists(temp.Path / c.copy));
    EXPECT_TRUE(std::filesystem::exists(partner.Path / c.file));
  }
  EXPECT_EQ(testsupport::ReadFile(partner.Path / "sig"), pngBytes);
  // A second description of the same picture gets a name of its own.
  THmvPDFTool a, b;
  // No favourite takes over these two copies, so the first is still on disk when the second is
  // made and its name is taken.
  a.From("1:A;;;8;" + partner.Dir() + "sig", plat::Utf8ToUtf16(temp.Dir()));
  b.From("1:B;;;8;" + partner.Dir() + "sig", plat::Utf8ToUtf16(temp.Dir()));
  EXPECT_NE(a.ImageFile, b.ImageFile);
  // A favourite pointing at a file the program did not write leaves it.
  {
    THmvPDFTool foreign;
    // Set by hand and not through From, so no copy was made and the name is that of the partner's
    // own file.
    foreign.ImageFile = partner.Dir() + "sig";
    TDataProperties mark(dkMark);
    mark.Origin = doPartner;
    mark.Tool = &foreign;
    mark.AsMark()->ImageFile = foreign.ImageFile;
  }
  EXPECT_TRUE(std::filesystem::exists(partner.Path / "sig"));
}

TEST(PartnerDescription, UnhandledPictureFormats) {
  TScratch partner("partner_formats");
  struct Case {
    const char* file;
    std::string bytes;
  } cases[] = {{"scan.tif", "II*\0 rest"}, {"note.txt", "hello"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // From opens the file.
    std::ofstream(partner.Path / c.file, std::ios::binary) << c.bytes;
    THmvPDFTool tool;
    const std::string path = partner.Dir() + c.file;
    try {
      tool.From("1:S;;;8;" + path, u"/tmp/");
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      // The message quotes the full path, which depends on the scratch folder, so it is put
      // together here and not kept in the table.
      EXPECT_EQ(std::string(e.what()), "Can not handle \"" + path + "\" image format. (THmvPDFTool.From).");
    }
  }
}

}  // namespace
