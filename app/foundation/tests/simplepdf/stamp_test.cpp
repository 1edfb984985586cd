// Stamps through the toolkit door: colour and font texts, the position on
// pages displayed rotated, the wrapped errors, and tk-stamp end to end (Rect,
// the text found inside it, on pages rotated 0 to 270 and with a CropBox
// that does not start at 0, 0).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "app/foundation/SimplePDF.h"

namespace {

namespace fs = std::filesystem;
using app::TPDFCoord;

// Checks stamps from the inside out: the colour and font parsers and the position arithmetic are
// called directly, then AddStamp for its wrapped errors, and at last the probe program is run on
// small PDF files written by hand. There the printed rectangle is compared with known numbers, and
// where pdftotext is installed the word found on the displayed page must lie inside it. Unlike an
// empty or short colour text, which gives 0, an unknown colour name raises a conversion error.
TEST(StampTest, ColorFromText) {
  struct Case {
    const char* Text;
    uint32_t Expected;
  } cases[] = {
      {"", 0},           {"#FF0000", 0x0000FF}, {"$000000FF", 0x0000FF}, {"#80FF0000", 0x0000FF},
      {"#12345", 0},     {"#0000FF", 0xFF0000}, {"LtGray", 0xC0C0C0},    {"ltgray", 0xC0C0C0},
      {"Navy", 0x800000}, {"Red", 0x0000FF},    {"White", 0xFFFFFF},     {"12", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(app::StampColorFromText(c.Text), c.Expected) << c.Text;
  EXPECT_THROW(app::StampColorFromText("Mauve"), plat::EConvertError);
  EXPECT_THROW(app::StampColorFromText("$GG"), plat::EConvertError);
}

TEST(StampTest, FontFromText) {
  struct Case {
    const char* Text;
    const char* Face;
    // Bold adds 1 and italic 2, so both together give 3 in whichever order they are written.
    uint8_t Style;
  } cases[] = {
      {"times new roman;bold", "Times new roman", 1}, {"Arial;BOLD;Italic", "Arial", 3},
      {"arial;italic;bold", "Arial", 3},             {"  courier ; ", "Courier", 0},
      {";bold", "Arial", 1},
  };
  for (const Case& c : cases) {
    std::string face;
    // A value that no row expects, so a parser that leaves the style unset is caught.
    uint8_t style = 9;
    // The face is trimmed and gets a capital first letter, with the rest kept as typed. An empty
    // face becomes Arial, and an empty style part is ignored.
    app::StampFontFromText(c.Text, face, style);
    EXPECT_EQ(face, c.Face) << c.Text;
    EXPECT_EQ(style, c.Style) << c.Text;
  }
}

TEST(StampTest, PositionOnRotatedPages) {
  // An unrotated page of 600 x 800 pixels, a stamp of 100 x 30 at 10, 10.
  struct Case {
    int32_t Angle;
    // The flag marks a percentage of the page as displayed; without it the number is in pixels.
    TPDFCoord X, Y;
    double Left, Top;
  } cases[] = {
      {0, {10, false}, {10, false}, 10, 10},
      {90, {10, false}, {10, false}, 800 - 10 - 100, 10},
      {180, {10, false}, {10, false}, 600 - 10 - 100, 800 - 10 - 30},
      {270, {10, false}, {10, false}, 10, 600 - 10 - 30},
      {0, {50, true}, {25, true}, 300, 200},
      {90, {50, true}, {25, true}, 800 - 400 - 100, 150},
  };
  for (const Case& c : cases) {
    double left = 0, top = 0;
    // Takes the unrotated page size. At 90 and 270 degrees the page is shown 800 wide and 600
    // high, and at 90 the left distance counts from the far side: 50 % of 800 is 400, so left is
    // 800 - 400 - 100 = 300, while top is 25 % of 600 = 150.
    app::CalcStampPosition(c.X, c.Y, c.Angle, 600, 800, 100, 30, left, top);
    EXPECT_EQ(left, c.Left) << c.Angle;
    EXPECT_EQ(top, c.Top) << c.Angle;
  }
}

TEST(StampTest, ErrorsAreWrapped) {
  app::TPDFSimple pdf;
  app::TPDFStamp s;
  s.FieldName = "X";
  // Holds the stamp by reference, so a colour changed between calls is used by the next one.
  auto message = [&](int32_t Page) {
    try {
      pdf.AddStamp(Page, {0, false}, {0, false}, s);
    } catch (const app::ESimplePDF& e) {
      return std::string(e.what());
    }
    return std::string("(nothing raised)");
  };
  EXPECT_EQ(message(1), "[TPDFSimple.AddStamp]..Can't do this on a null document.");
  pdf.NewDocument();
  EXPECT_EQ(message(2), "[TPDFSimple.AddStamp]..Can not get page 2.");
  s.Color = "Mauve";
  // The name was looked up with cl in front and then tried as a number, which is why the text
  // speaks of clMauve and of an integer.
  EXPECT_EQ(message(1), "[TPDFSimple.AddStamp]..'clMauve' is not a valid integer value");
  s.Color = "Red";
  EXPECT_EQ(message(1), "(nothing raised)");
  EXPECT_TRUE(pdf.Modified);
}

// Error output is merged into the result, so the probe's messages can be compared in the same way
// as its JSON. Status receives the wait status, where 0 means success.
std::string Shell(const std::string& Command, int& Status) {
  std::string out;
  FILE* p = ::popen((Command + " 2>&1").c_str(), "r");
  std::array<char, 512> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  Status = ::pclose(p);
  return out;
}

// A one-page file with the given page boxes and a blue square.
void WritePage(const std::string& Name, const std::string& Boxes) {
  // Boxes is pasted into the page dictionary as it stands, so it must be made of complete entries
  // such as /MediaBox[0 0 595 842].
  const std::string objs[] = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                              "<</Type/Page/Parent 2 0 R" + Boxes + "/Contents 4 0 R>>"};
  const std::string content = "0 0 1 rg 300 300 20 20 re f\n";
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> at;
  for (int i = 0; i < 3; ++i) {
    // Each offset is noted just before its object is appended; readers find the objects through
    // these numbers.
    at.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  at.push_back(out.size());
  out += "4 0 obj\n<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "endstream\nendobj\n";
  const size_t xref = out.size();
  // Five entries: the reserved object 0 and the four objects written above.
  out += "xref\n0 5\n0000000000 65535 f \n";
  char line[32];
  // An entry must be exactly 20 bytes long, so the blank before the line end is part of the
  // format.
  for (size_t a : at) std::snprintf(line, sizeof line, "%010zu 00000 n \n", a), out += line;
  out += "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(Name, std::ios::binary) << out;
}

TEST(StampTest, ProbePlacesTheStampWhereTheViewerShowsIt) {
  int status = 0;
  // The comma makes sure that the command has run before its status is looked at.
  const bool pdftotext = (Shell("pdftotext -v", status), status == 0);
  const std::string dir = fs::temp_directory_path() / ("tkstamp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string probe = PDFPROBE_EXE;
  struct Case {
    const char* Boxes;
    int Angle;
    // In points from the page's lower left corner: 100 pixels are 75 points, so the upright
    // stamp's top edge is at 842 - 75 = 767. At 90 and 270 degrees its width and height change
    // places. The CropBox rows show an area of the same 595 x 842 size, so the rectangles move by
    // just 50 and 40, for example 75 to 125 and 767 to 807.
    const char* Rect;
  } cases[] = {
      {"/MediaBox[0 0 595 842]", 0, "[75, 720.5, 267.75, 767]"},
      {"/MediaBox[0 0 595 842]", 90, "[75, 74.75, 121.5, 267.5]"},
      {"/MediaBox[0 0 595 842]", 180, "[327, 74.75, 519.75, 121.25]"},
      {"/MediaBox[0 0 595 842]", 270, "[473.25, 574.25, 519.75, 767]"},
      {"/MediaBox[0 0 700 900]/CropBox[50 40 645 882]", 0, "[125, 760.5, 317.75, 807]"},
      {"/MediaBox[0 0 700 900]/CropBox[50 40 645 882]", 90, "[125, 114.75, 171.5, 307.5]"},
      {"/MediaBox[0 0 700 900]/CropBox[50 40 645 882]", 270, "[523.25, 614.25, 569.75, 807]"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string in = dir + "/in" + std::to_string(i) + ".pdf", out = dir + "/out" + std::to_string(i) + ".pdf";
    ++i;
    WritePage(in, c.Boxes);
    // The title is quoted for its blank and brackets, and the background because an unquoted #
    // would start a shell comment and swallow the options after it.
    const std::string got = Shell(probe + " tk-stamp " + in + " " + out +
                                      " --page 1 --at 100 100 --title 'Approved (draft)' --size 24 --color Navy "
                                      "--background '#FFFF00' --transparency 30 --angle " + std::to_string(c.Angle),
                                  status);
    EXPECT_EQ(got, "{\"rect\": " + std::string(c.Rect) + "}\n") << c.Boxes << " " << c.Angle;
    EXPECT_EQ(status, 0);
    if (!pdftotext) continue;
    // The text as displayed starts inside the stamp, 75 points (100 pixels)
    // from the visible box's top left, reading across.
    const std::string words = Shell("pdftotext -cropbox -bbox " + out + " -", status);
    std::smatch m;
    // Stops the test if there is no match, since the groups are converted to numbers right after.
    ASSERT_TRUE(std::regex_search(words, m, std::regex(R"re(xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">Approved<)re")))
        << words;
    const double x0 = std::stod(m[1]), y0 = std::stod(m[2]), x1 = std::stod(m[3]), y1 = std::stod(m[4]);
    EXPECT_GT(x0, 75) << c.Angle;
    EXPECT_LT(x0, 120) << c.Angle;
    EXPECT_GT(y0, 75) << c.Angle;
    // The stamp is 46.5 points high and starts at 75, so its lower edge is near 121.5.
    EXPECT_LT(y1, 125) << c.Angle;
    // Wider than high as displayed: the text was turned along with the page and reads across.
    EXPECT_GT(x1 - x0, y1 - y0) << c.Angle;
  }

  // A raised error: exit 1, the message, nothing written.
  const std::string got =
      Shell(probe + " tk-stamp " + dir + "/in0.pdf " + dir + "/bad.pdf --page 3 --at 1 1 --title X", status);
  EXPECT_EQ(got, "[TPDFSimple.AddStamp]..Can not get page 3.\n");
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(dir + "/bad.pdf"));
  fs::remove_all(dir);
}

}  // namespace
