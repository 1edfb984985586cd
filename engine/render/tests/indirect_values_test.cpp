// A page whose every value a reader reads (font widths and metrics, the
// CIDFont's /W, /W2, /DW, /DW2 and glyph map, a simple font's /FirstChar,
// /Widths and /Differences, a Type 3 font's matrix and box, page boxes and
// /Rotate, form matrices and boxes, image /Decode, shading coordinates and
// functions, colour-space tints, dash arrays, pattern cells, annotation
// rectangles and appearance boxes) is written twice: direct, and given by
// indirect reference, some through two references, some naming no object or
// a loop where the direct file leaves the entry out. Every output of the
// harness draws and reads both files alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "engine/render/tests/OutputFixture.h"
#include "testing/IndirectValues.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Dict may still carry {{...}} marks: this only wraps it as a stream object, and
// indirectvalues::Files turns the marks into direct values or references once the whole object
// list is built.
std::string Stream(const std::string& Dict, const std::string& Data) {
  return testsupport::StreamObject(Dict, Data);
}

// A stream whose Length is given by reference in the indirect file.
std::string StreamWithLengthByReference(const std::string& Dict, const std::string& Data) {
  // The size is taken from Data alone, without the line breaks around it: the 10 bytes of object
  // 27 give /Length {{10}}. It is counted before the marks are worked out, so Data itself must
  // hold none; marks belong in Dict.
  return "<< " + Dict + " /Length {{" + std::to_string(Data.size()) + "}} >>\nstream\n" + Data + "\nendstream";
}

// Hex text holds no braces, so the bytes of an embedded font can't be mistaken for a {{...}} mark.
// The stream that carries it has to name /ASCIIHexDecode as its filter, as object 23 does.
std::string Hex(const std::string& Data) { return testsupport::AsciiHexText(Data); }

// Builds the marked source from which both files are made. An object's number is its place in the
// returned list, and references such as 6 0 R rely on that, so a new object goes at the end; one
// put in the middle would shift every later number. {{v}} is a value given by one reference,
// {{2:v}} by two, and {{missing:/Key}} and {{loop:/Key}} are entries that the direct file leaves
// out.
std::vector<std::string> FixtureObjects() {
  // The raw bytes are needed twice in object 23: as hex for the stream's data and by their own
  // size for /Length1, which counts the font after decoding. Both CIDFonts reach this one font
  // through descriptor 8.
  const std::string ttf =
      testsupport::ReadFile(std::string(CORVANE_SOURCE_DIR) + "/engine/fonts/tests/data/outline.ttf");
  // Helvetica widths for codes 32..126, every third one by reference.
  std::string widths = "[";
  // The 95 entries must match /FirstChar 32 and /LastChar 126 in object 9; change the range here
  // and there together.
  for (int c = 32; c <= 126; ++c) {
    // Made-up widths from 400 to 799 that change from code to code, so a width read wrongly moves
    // the text after it. Code 32 gives 1184 % 400 = 384, hence 784; code 33 gives 1221 % 400 = 21,
    // hence 421.
    const std::string w = std::to_string(400 + (c * 37) % 400);
    // 33 is divisible by 3, so its 421 is marked, while the 784 of 32 stays plain. Object 9 marks
    // the finished array once more, which makes it an array by reference that holds numbers by
    // reference.
    widths += " " + (c % 3 == 0 ? "{{" + w + "}}" : w);
  }
  widths += " ]";
  // Used by /F1 alone. The text road reads its first string, codes 2 3 4 5 2 9 2 2, through this
  // map as A, O, degree sign, white square, A, alpha, A, A. The figure before beginbfchar has to
  // equal the number of pairs listed.
  const std::string toUnicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fixture def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "6 beginbfchar <0002> <0041> <0003> <004F> <0004> <00B0> <0005> <25A1> <0009> <03B1> <000A> <0058>\n"
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  // Each line draws with one or more of the resources whose values are marked, so that a misread
  // value shows in the output. The last line sets no font with Tf: it depends on the /Font entry
  // of /G1, which selects object 6 at 18 points, and the empty q Q pair checks that this font
  // survives a save and restore. Were the entry ignored, the text would come out in /F4 at 20,
  // left over from the line before.
  const std::string content =
      "q /G1 gs 0 0 1 RG 20 20 m 380 20 l S Q\n"
      "q 20 100 200 60 re W n /Sh sh Q\n"
      "q /Pattern cs /P1 scn 250 150 120 80 re f Q\n"
      "q /Sp cs 0.7 scn 30 170 60 40 re f Q\n"
      "q /Sq cs 0.5 scn 100 170 60 40 re f Q\n"
      "q /Fm Do Q\n"
      "q 100 0 0 60 240 200 cm /Im Do Q\n"
      "q 0 0.6 0 rg 80 0 0 30 20 230 cm /Mk Do Q\n"
      "q 60 0 0 30 110 230 cm /Ix Do Q\n"
      "BT /F1 24 Tf 30 280 Td <00020003000400050002000900020002> Tj ET\n"
      "BT /F2 14 Tf 30 60 Td (ABC Hello, world 123) Tj ET\n"
      "BT /F3 20 Tf 200 60 Td (ABAB) Tj ET\n"
      "BT /F4 20 Tf 390 300 Td <0002000300040002000300040002> Tj ET\n"
      "q /G1 gs q Q BT 30 90 Td <0003000200030002> Tj ET Q\n";
  // The /CropBox of object 3 reads [ 10 10 410 310 ] in the direct file; in the indirect one its
  // second number takes one reference and its fourth takes two. The page's own /Rotate names no
  // object and so counts as absent, which lets the 90 of object 30 come down to it. In object 7,
  // /W gives glyphs 2 to 5 the widths 300, 700, 900 and 620; code 9 in the content is not listed
  // and falls back to the /DW of 450.
  return {
      /* 1 */ "<< /Type /Catalog /Pages 2 0 R >>",
      /* 2 */ "<< /Type /Pages /Kids [ 30 0 R ] /Count 1 >>",
      /* 3 */
      "<< /Type /Page /Parent 30 0 R /CropBox [ 10 {{10}} 410 {{2:310}} ] {{missing:/Rotate}} "
      "/Resources 4 0 R /Contents 5 0 R /Annots [ 19 0 R 20 0 R 21 0 R ] >>",
      /* 4 */
      "<< /Font << /F1 6 0 R /F2 9 0 R /F3 10 0 R /F4 12 0 R >> "
      "/XObject << /Fm 14 0 R /Im 15 0 R /Mk 16 0 R /Ix 17 0 R >> /Shading << /Sh 18 0 R >> "
      "/ExtGState << /G1 {{<< /Type /ExtGState /LW {{4}} /D {{[ {{[ {{8}} 4 ]}} {{2}} ]}} /CA {{0.6}} "
      "{{missing:/ca}} /Font {{[ 6 0 R {{18}} ]}} >>}} >> "
      "/ColorSpace << /Sp {{[ /Separation {{/Spot}} /DeviceCMYK {{<< /FunctionType {{2}} /Domain {{[ 0 1 ]}} "
      "/Range {{[ 0 1 0 1 0 1 0 1 ]}} /C0 [ 0 0 0 0 ] /C1 {{[ 0 {{0.8}} {{2:1}} 0 ]}} /N {{1}} >>}} ]}} "
      "/Sq [ /Separation /Other /DeviceRGB 25 0 R ] >> "
      "/Pattern << /P1 24 0 R >> >>",
      /* 5 */ Stream("", content),
      /* 6 */
      "<< /Type /Font /Subtype /Type0 /BaseFont /Outline /Encoding {{/Identity-H}} "
      "/DescendantFonts {{[ {{7 0 R}} ]}} /ToUnicode 22 0 R >>",
      /* 7 */
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Outline "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement {{0}} >> /FontDescriptor 8 0 R "
      "/DW {{2:450}} /W [ 2 {{[ {{300}} 700 ]}} 4 {{4}} {{2:900}} 5 5 {{620}} ] /CIDToGIDMap {{/Identity}} >>",
      /* 8 */
      "<< /Type /FontDescriptor /FontName /Outline /Flags {{4}} /FontBBox {{[ 0 {{-200}} 1100 900 ]}} "
      "/ItalicAngle 0 /Ascent {{900}} /Descent {{-200}} /CapHeight 700 /StemV 80 /FontFile2 23 0 R >>",
      /* 9 */
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
      "/Encoding {{<< /Type /Encoding /BaseEncoding {{/WinAnsiEncoding}} /Differences {{[ {{65}} {{/B}} /C "
      "{{2:/D}} ]}} >>}} /FirstChar {{2:32}} /LastChar {{126}} /Widths {{" +
          widths + "}} >>",
      /* 10 */
      "<< /Type /Font /Subtype /Type3 /FontBBox {{[ 0 0 {{1000}} 1000 ]}} "
      "/FontMatrix {{[ {{0.001}} 0 0 {{2:0.001}} 0 0 ]}} /CharProcs << /sq 11 0 R /tri 26 0 R >> "
      "/Encoding << /Type /Encoding /Differences {{[ 65 /sq {{/tri}} ]}} >> /FirstChar {{65}} /LastChar 66 "
      "/Widths {{[ {{800}} 1200 ]}} /Resources << >> >>",
      /* 11 */ Stream("", "800 0 0 0 800 800 d1 0 0 800 800 re f"),
      /* 12 */
      "<< /Type /Font /Subtype /Type0 /BaseFont /Outline /Encoding /Identity-V /DescendantFonts [ 13 0 R ] >>",
      /* 13 */
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Outline "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R "
      "/W [ 2 [ 500 600 700 ] ] /DW2 {{[ {{880}} {{2:-1100}} ]}} "
      "/W2 {{[ 2 {{[ {{-900}} 250 {{800}} ]}} 3 4 {{-1200}} 300 {{2:880}} ]}} /CIDToGIDMap 27 0 R >>",
      /* 14 */
      StreamWithLengthByReference("/Type /XObject /Subtype {{/Form}} /BBox {{[ 0 0 {{120}} 80 ]}} "
                                  "/Matrix [ {{0.8}} 0 0 1 {{10}} 110 ] /Resources << >>",
                                  "0 0.5 0 rg -20 -20 200 200 re f"),
      /* 15 */
      Stream("/Type /XObject /Subtype /Image /Width {{2}} /Height {{2:2}} /BitsPerComponent {{8}} "
             "/ColorSpace {{/DeviceGray}} /Decode {{[ {{1}} {{2:0}} ]}} /Filter {{/ASCIIHexDecode}}",
             "004080FF>"),
      /* 16 */
      Stream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask {{true}} /Decode {{[ {{1}} 0 ]}} "
             "/Filter /ASCIIHexDecode",
             "F00F>"),
      /* 17 */
      Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
             "/ColorSpace {{[ /Indexed {{/DeviceRGB}} {{1}} {{<FF00000000FF>}} ]}} /Decode [ 0 {{255}} ] "
             "/Filter /ASCIIHexDecode",
             "0001>"),
      /* 18 */
      "<< /ShadingType {{2}} /ColorSpace {{/DeviceRGB}} /Coords {{[ 20 0 {{2:220}} 0 ]}} /Domain [ 0 {{1}} ] "
      "/Extend {{[ {{true}} true ]}} /Function {{<< /FunctionType {{3}} /Domain {{[ 0 1 ]}} "
      "/Functions {{[ {{<< /FunctionType 2 /Domain [ 0 1 ] /C0 {{[ 1 {{0}} 0 ]}} /C1 [ 0 1 0 ] /N {{1}} >>}} "
      "<< /FunctionType 2 /Domain {{[ 0 1 ]}} /C0 [ 0 1 0 ] /C1 {{[ 0 0 {{1}} ]}} /N 2 >> ]}} "
      "/Bounds {{[ {{0.4}} ]}} /Encode [ 0 1 {{0}} {{2:1}} ] >>}} >>",
      /* 19 */
      "<< /Type /Annot /Subtype /Square /Rect {{[ 300 {{40}} 400 {{2:120}} ]}} /Border {{[ 0 0 {{3}} ]}} "
      "/C {{[ 0 0 1 ]}} /F {{4}} /AP << /N 28 0 R >> >>",
      /* 20 */
      "<< /Type /Annot /Subtype /Highlight /Rect [ 20 20 150 {{60}} ] "
      "/QuadPoints {{[ 20 {{60}} 150 60 20 20 150 {{2:20}} ]}} /C [ 1 1 0 ] /AP << /N 29 0 R >> >>",
      /* 21 */ "<< /Type /Annot /Subtype /Text {{loop:/Rect}} /Contents (note) >>",
      /* 22 */ Stream("", toUnicode),
      /* 23 */ Stream("/Filter {{/ASCIIHexDecode}} /Length1 {{" + std::to_string(ttf.size()) + "}}", Hex(ttf)),
      /* 24 */
      Stream("/Type /Pattern /PatternType {{1}} /PaintType 1 /TilingType 1 /BBox {{[ 0 0 {{20}} 20 ]}} "
             "/XStep {{25}} /YStep {{2:25}} /Matrix {{[ 1 0 0 1 {{5}} 0 ]}} /Resources << >>",
             "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f"),
      /* 25 */
      Stream("/FunctionType {{0}} /Domain {{[ 0 1 ]}} /Range [ 0 1 0 1 0 1 ] /Size {{[ {{2}} ]}} "
             "/BitsPerSample {{8}} /Encode {{[ 0 1 ]}} /Decode [ 0 1 0 1 {{0}} 1 ] /Filter /ASCIIHexDecode",
             "0000FFFF8040>"),
      /* 26 */ Stream("", "800 0 0 0 800 800 d1 0 0 m 800 0 l 400 700 l f"),
      /* 27 */ StreamWithLengthByReference("", std::string("\0\0\0\0\0\3\0\2\0\x09", 10)),
      /* 28 */
      Stream("/BBox {{[ 0 0 {{50}} 40 ]}} /Matrix [ {{1}} 0 0 1 0 0 ] /Resources << >>",
             "0 0 1 RG 3 w 2 2 46 36 re S"),
      /* 29 */ Stream("/BBox [ 0 0 {{130}} 40 ] /Resources << >>", "1 1 0 rg 0 0 130 40 re f"),
      /* 30 */
      "<< /Type /Pages /Parent 2 0 R /Kids [ 3 0 R ] /Count 1 /MediaBox {{[ {{0}} 0 {{2:420}} 320 ]}} "
      "/Rotate {{2:90}} >>",
  };
}

// One way of running the probe program on a page, kept as a template that RunRoad fills in once
// for each of the two files.
struct TRoad {
  const char* Name;
  // The command comes first and IN is among the arguments. Only an argument that is exactly IN or
  // OUT is replaced, so neither word works as part of a longer one.
  std::vector<std::string> Args;  // after the input file; OUT stands for the output path
  // Null for a road that answers on standard output. The names must differ between roads, because
  // all roads of one file write to the same directory: emfplus uses plus%d.emf to keep apart from
  // the page%d.emf of emf.
  const char* Output;             // output file name, "%d" as render-file writes it
};

// The harness's outputs: the bitmap canvases, the cairo output, the vector
// and script outputs, the text, and the page boxes and rotation.
const std::vector<TRoad>& Roads() {
  static const std::vector<TRoad> roads = {
      {"render gdiplus", {"render", "IN", "1", "72", "OUT", "--canvas", "gdiplus"}, "gdiplus.ppm"},
      {"render gdi", {"render", "IN", "1", "72", "OUT", "--canvas", "gdi"}, "gdi.ppm"},
      {"render cairo", {"render", "IN", "1", "72", "OUT", "--canvas", "cairo"}, "cairo.ppm"},
      {"render-file bmp", {"render-file", "IN", "1", "72", "OUT", "--format", "bmp", "--jobs", "1"}, "page%d.bmp"},
      {"render-file cairo bmp",
       {"render-file", "IN", "1", "72", "OUT", "--format", "bmp", "--renderer", "cairo", "--jobs", "1"},
       "cairo%d.bmp"},
      {"render-file eps", {"render-file", "IN", "1", "72", "OUT", "--format", "eps", "--jobs", "1"}, "page%d.eps"},
      {"render-file html", {"render-file", "IN", "1", "72", "OUT", "--format", "html", "--jobs", "1"}, "page%d.html"},
      {"render-file emf", {"render-file", "IN", "1", "72", "OUT", "--format", "emf", "--jobs", "1"}, "page%d.emf"},
      {"render-file wmf", {"render-file", "IN", "1", "72", "OUT", "--format", "wmf", "--jobs", "1"}, "page%d.wmf"},
      {"render-file emfplus",
       {"render-file", "IN", "1", "72", "OUT", "--format", "emfplus", "--jobs", "1"},
       "plus%d.emf"},
      {"text", {"text", "IN", "1"}, nullptr},
      {"info", {"info", "IN"}, nullptr},
  };
  return roads;
}

// What a road gives for a file: its standard output and the output file.
std::string RunRoad(const TRoad& Road, const fs::path& Pdf, const fs::path& Dir) {
  std::vector<std::string> argv = {PDFPROBE_EXE};
  std::string pattern;
  // Stays empty for the text and info roads, whose arguments have no OUT.
  if (Road.Output) pattern = (Dir / Road.Output).string();
  for (const std::string& a : Road.Args) argv.push_back(a == "IN" ? Pdf.string() : a == "OUT" ? pattern : a);
  const auto run = testsupport::RunProcess(argv);
  // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
  // value. The message names the road and the file because this may run on a second thread, where
  // the caller's SCOPED_TRACE is not in effect.
  EXPECT_EQ(run.status, 0) << Road.Name << " of " << Pdf << ": " << run.out;
  if (!Road.Output) return run.out;
  std::string file = pattern;
  // The probe puts the page number in place of %d, so page%d.bmp is read back as page1.bmp; a name
  // without it, such as gdi.ppm, is used as it stands.
  if (const size_t at = file.find("%d"); at != std::string::npos) file.replace(at, 2, "1");
  std::string bytes;
  EXPECT_TRUE(testsupport::ReadFile(file, bytes)) << Road.Name << " wrote no " << file;
  // Two empty outputs would compare equal in the caller and pass as a match, so emptiness is a
  // failure here.
  EXPECT_FALSE(bytes.empty()) << Road.Name;
  return bytes;
}

TEST(IndirectValues, EveryOutputDrawsAndReadsTheFileAsWithDirectValues) {
  const indirectvalues::TPair files = indirectvalues::Files(FixtureObjects());
  // Guards the comparisons below: if the marks left no trace in the second file, every road would
  // agree without having tested a reference.
  ASSERT_NE(files.Direct, files.Indirect);
  outputtest::TempDir dir("indirect_values");
  const fs::path direct = dir.Path / "direct.pdf", indirect = dir.Path / "indirect.pdf";
  outputtest::Save(direct, files.Direct);
  outputtest::Save(indirect, files.Indirect);
  // Both runs of a road use the same output name at the same time, so each file needs a directory
  // of its own.
  fs::create_directories(dir.Path / "d");
  fs::create_directories(dir.Path / "i");
  for (const TRoad& road : Roads()) {
    SCOPED_TRACE(road.Name);
    // The two files go down the road side by side.
    auto pending = std::async(std::launch::async, [&] { return RunRoad(road, indirect, dir.Path / "i"); });
    const std::string want = RunRoad(road, direct, dir.Path / "d");
    // Waits for the second thread, which holds road, indirect and dir by reference; they stay
    // alive until it has finished.
    const std::string got = pending.get();
    // Compared as a bool so that a mismatch doesn't print whole pictures; the sizes are given
    // instead, and the full texts only for roads without an output file.
    EXPECT_TRUE(want == got) << road.Name << " differs (" << want.size() << " against " << got.size()
                             << " bytes)" << (road.Output ? "" : "\n" + want + "\n" + got);
  }
}

// A page copied into a file of its own (as the editor holds every page)
// hangs under the root node and takes the boxes and rotation it inherited
// from the node between: the copies of both files draw and read alike.
TEST(IndirectValues, PageCopiesKeepTheValues) {
  const indirectvalues::TPair files = indirectvalues::Files(FixtureObjects());
  outputtest::TempDir dir("indirect_copies");
  std::string results[2];
  // Pass 0 takes the direct file and pass 1 the indirect one, through the same copy, info and
  // render steps.
  for (int k = 0; k < 2; ++k) {
    const fs::path in = dir.Path / (k ? "indirect.pdf" : "direct.pdf");
    const fs::path copy = dir.Path / (k ? "indirect_copy.pdf" : "direct_copy.pdf");
    const fs::path picture = dir.Path / (k ? "indirect.ppm" : "direct.ppm");
    outputtest::Save(in, k ? files.Indirect : files.Direct);
    const auto copied = testsupport::RunProcess({PDFPROBE_EXE, "copy", in.string(), "1", copy.string()});
    // Fatal, because the info and render steps both read the copy.
    ASSERT_EQ(copied.status, 0) << copied.out;
    const auto info = testsupport::RunProcess({PDFPROBE_EXE, "info", copy.string()});
    const auto drawn = testsupport::RunProcess({PDFPROBE_EXE, "render", copy.string(), "1", "72", picture.string()});
    EXPECT_EQ(drawn.status, 0) << drawn.out;
    // The info text goes first, so the 200 characters quoted on failure begin with the boxes and
    // not with picture bytes.
    results[k] = info.out + testsupport::ReadFile(picture);
  }
  // Equality alone would also hold if both copies lost the inherited values, so the direct one is
  // checked against known numbers: the media box 0 0 420 320 and rotation 90 from object 30, and
  // the page's own crop box 10 10 410 310.
  EXPECT_NE(results[0].find("[0, 0, 420, 320, 10, 10, 410, 310, 90]"), std::string::npos) << results[0].substr(0, 200);
  EXPECT_TRUE(results[0] == results[1]) << results[0].substr(0, 200) << "\n" << results[1].substr(0, 200);
}

}  // namespace
