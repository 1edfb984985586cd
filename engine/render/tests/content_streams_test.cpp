// Content streams of a page: a stream the page names many times is decoded
// once, a long page runs a window at a time exactly as one joined text,
// and the content one render runs stops at its cap with a message; a page
// naming one stream 4,000 times, which inflates through three filters to
// 1 MB, ends on every road with the blank page and no text the peers read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "RecordingPicasso.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/images/TIFFImage.h"
#include "engine/render/CorvaneInterpreter.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/RenderLimits.h"
#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

using engine::TPDFDictionary;
using engine::TPDFIndRef;
using engine::TPDFStream;
using rendertest::RecordingPicasso;

namespace {

namespace fs = std::filesystem;

// A page whose content streams are numbered objects.
struct Page {
  Page() {
    s.OnResolveReference = [this](TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
    page = s.NewDictionary();
    page->SetValue("Type", s.NewName("Page"));
    page->SetValue("MediaBox", s.NewIntegerArray({0, 0, 200, 100}));
    page->SetValue("Resources", s.NewDictionary());
    r.PageDict = page;
    r.Resolution = 72;
    r.OnBeforeStreamDecode = [this](TPDFStream*, TPDFIndRef* ref) { ++decodes[ref->ObjectNumber]; };
  }
  // Object n: a stream of Data with the dictionary Dict.
  void Add(int32_t n, const std::string& Data, const std::string& Dict = "<< >>") {
    objects[n] = s.NewStreamFromData(Data, dynamic_cast<TPDFDictionary*>(s.ParseText(Dict)));
  }
  // Contents: the objects named, in order.
  void Contents(const std::vector<int32_t>& Numbers) {
    engine::TPDFArray* a = s.NewArray();
    for (int32_t n : Numbers) a->Add(s.NewIndRef(n, 0));
    page->SetValue("Contents", a);
  }
  std::string Run(const std::vector<std::string>& Ops = {"MoveTo", "LineTo", "Fill"}) {
    canvas.Calls.clear();
    decodes.clear();
    r.RenderLog.clear();
    r.InterpretContent(canvas, page, nullptr, {});
    return canvas.Text(Ops);
  }
  int Count(const std::string& Op) const {
    int n = 0;
    for (const auto& c : canvas.Calls) n += c.first == Op;
    return n;
  }

  engine::TPDFStructure s;
  std::map<int32_t, engine::TPDFObject*> objects;
  std::map<int32_t, int> decodes;
  TPDFDictionary* page = nullptr;
  engine::TPDFRenderer r{nullptr};
  RecordingPicasso canvas;
};

// Data under three Flate filters.
std::string ThreeTimesDeflated(std::string Data) {
  for (int i = 0; i < 3; ++i) Data = engine::FlateCompressText(Data);
  return Data;
}

// A stream named 4,000 times in Contents (under three Flate filters) is
// decoded once and run at every reference; so is a form placed 500 times.
TEST(ContentStreams, SharedStreamDecodedOnceAndRunAtEveryReference) {
  Page p;
  p.Add(5, ThreeTimesDeflated("1 0 0 1 0.01 0 cm 0 0 1 1 re f\n"), "<< /Filter [/Fl /Fl /Fl] >>");
  p.Contents(std::vector<int32_t>(4000, 5));
  p.Run();
  EXPECT_EQ(p.Count("Fill"), 4000);
  EXPECT_EQ(p.decodes[5], 1);
  EXPECT_EQ(p.r.RenderLog, "");

  p.Add(6, "0 0 1 1 re f", "<< /Type /XObject /Subtype /Form >>");
  p.page->SetValue("Resources", p.s.ParseText("<< /XObject << /F 6 0 R >> >>"));
  std::string placements;
  for (int i = 0; i < 500; ++i) placements += "/F Do ";
  p.Add(7, placements);
  p.Contents({7});
  p.Run();
  EXPECT_EQ(p.Count("Fill"), 500);
  EXPECT_EQ(p.decodes[6], 1);

  // A form longer than a window, read a window at a time through its
  // filter, is kept once read (it fits the cache) and decoded once too.
  const std::string longForm = "0 0 1 1 re f" + std::string(engine::kContentWindowBytes, ' ') + "0 0 1 1 re f";
  p.Add(8, engine::FlateCompressText(longForm), "<< /Type /XObject /Subtype /Form /Filter /FlateDecode >>");
  p.page->SetValue("Resources", p.s.ParseText("<< /XObject << /F 8 0 R >> >>"));
  p.Add(9, "/F Do /F Do /F Do");
  p.Contents({9});
  p.Run({});
  EXPECT_EQ(p.Count("Fill"), 6);
  EXPECT_EQ(p.decodes[8], 1);
}

// A page longer than a window runs as the one text its streams join to,
// also where a string, a hexadecimal string, a dictionary, an array, a
// comment or an inline image runs from one stream into the next at a
// window's end. The operands each construct leaves decide where the
// rectangle after it lands.
TEST(ContentStreams, LongPageRunsInWindowsAsOneText) {
  const std::string filler(engine::kContentWindowBytes, ' ');
  const std::vector<std::string> pieces = {
      filler + "10 20 (a string",                  //
      "that goes on) 30 40 re f " + filler + "11 21 <4142",
      "43> 31 41 re f " + filler + "12 22 << /A (x) /B",
      "<< /C 1 >> >> 32 42 re f " + filler + "13 23 [(a) 1",
      "(b)] 33 43 re f " + filler + "14 24 % a comment",
      "that goes on\n34 44 re f " + filler + "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01",
      "\x02 EI 15 25 35 45 re f",
  };
  Page windows;
  std::string joined;
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < pieces.size(); ++i) {
    windows.Add(static_cast<int32_t>(10 + i), pieces[i]);
    numbers.push_back(static_cast<int32_t>(10 + i));
    joined += pieces[i] + " ";
  }
  windows.Contents(numbers);
  Page whole;
  whole.Add(10, joined);
  whole.Contents({10});
  const std::string expected = whole.Run();
  EXPECT_EQ(whole.Count("Fill"), 6);
  EXPECT_EQ(windows.Run(), expected);
  EXPECT_EQ(windows.r.RenderLog, whole.r.RenderLog);
}

// Counts the rectangles a content paints, and those that do not start at
// (10, 20): a number cut in two at a window's edge would move one.
class RectCounter : public engine::TPDFPicasso {
 public:
  void BeginPath() override {}
  void MoveTo(double X, double Y) override { Astray += !(X == 10 && Y == 20); }
  void LineTo(double, double) override {}
  void CurveTo(double, double, double, double, double, double) override {}
  void ClosePath() override {}
  void Fill() override { ++Fills; }
  void Stroke() override {}
  void FillAndStroke() override {}
  int64_t Fills = 0, Astray = 0;
};

// PNG "Up" rows of Columns bytes (the last row padded with blanks).
std::string PngUpRows(std::string Data, size_t Columns) {
  Data.resize((Data.size() + Columns - 1) / Columns * Columns, ' ');
  std::string out;
  for (size_t at = 0; at < Data.size(); at += Columns) {
    out += '\x02';
    for (size_t i = 0; i < Columns; ++i)
      out += static_cast<char>(Data[at + i] - (at ? Data[at - Columns + i] : 0));
  }
  return out;
}

// A stream longer than a window, read a window at a time through its
// filters: the same bytes as decoding it whole, and the same page, numbers
// across every edge of a window included. Filters given by reference (and
// other chains only the whole decoding reads) take that road.
TEST(ContentStreams, LongStreamReadWindowByWindowThroughItsFilters) {
  // 300,000 rectangles, the white space between them varying so that
  // window edges fall inside numbers and operators.
  std::string text;
  for (int i = 0; i < 300000; ++i) text += std::string(1 + i % 3, ' ') + "10 20 30 40 re f\n";
  ASSERT_GT(text.size(), engine::kContentWindowBytes);
  std::string rl;
  for (size_t i = 0; i < text.size(); i += 128) {
    const std::string chunk = text.substr(i, 128);
    rl += static_cast<char>(chunk.size() - 1) + chunk;
  }
  const std::string damaged = engine::FlateCompressText(text).substr(0, 60000);
  struct Case {
    const char* name;
    std::string dict;  // the stream's dictionary; 9 0 R is /FlateDecode
    std::string data;
    bool stepwise;  // read a window at a time
  } cases[] = {
      {"no filter", "<< >>", text, true},
      {"Flate", "<< /Filter /FlateDecode >>", engine::FlateCompressText(text), true},
      {"Flate with a PNG predictor", "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 100 >> >>",
       engine::FlateCompressText(PngUpRows(text, 100)), true},
      {"ASCII85 then Flate", "<< /Filter [/A85 /Fl] >>",
       engine::ASCII85EncodeText(engine::FlateCompressText(text)), true},
      {"ASCIIHex", "<< /Filter /AHx >>", testsupport::AsciiHexText(text), true},
      {"run length", "<< /Filter /RunLengthDecode >>", rl + "\x80", true},
      {"LZW", "<< /Filter /LZWDecode >>", engine::TIFFLZWEncode(text), true},
      {"Flate cut short", "<< /Filter /Fl >>", damaged, true},
      {"filter by reference", "<< /Filter 9 0 R >>", engine::FlateCompressText(text), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    p.objects[9] = p.s.NewName("FlateDecode");
    p.Add(5, c.data, c.dict);
    auto* stream = dynamic_cast<TPDFStream*>(p.objects[5]);
    const std::string whole = stream->DecodedData();
    // The reader's bytes.
    std::string read;
    std::unique_ptr<engine::TContentStreamReader> reader = p.r.OpenContent(read, stream, nullptr);
    EXPECT_EQ(reader != nullptr, c.stepwise);
    if (reader) {
      EXPECT_LE(read.size(), engine::kContentWindowBytes);
    }
    while (reader && !reader->Ended()) reader->Append(read, 100000);
    EXPECT_EQ(read.size(), whole.size());
    EXPECT_TRUE(read == whole);
    // The page: every rectangle where it belongs.
    p.page->SetValue("Contents", p.s.NewIndRef(5, 0));
    RectCounter counter;
    p.r.InterpretContent(counter, p.page, nullptr, {});
    int64_t expected = 0;
    for (size_t at = whole.find("re f"); at != std::string::npos; at = whole.find("re f", at + 1)) ++expected;
    EXPECT_EQ(counter.Fills, expected);
    EXPECT_EQ(counter.Astray, 0);
    EXPECT_EQ(p.r.RenderLog, "");
  }
}

// A token of any length costs a window at most: a longer string,
// hexadecimal string, dictionary or word keeps its first kMaxTokenBytes
// bytes (closed again) and the rest is passed over, in one stream or over
// several, without any of it running as content; the render log says so in
// a line of its own.
TEST(ContentStreams, TokenLongerThanAWindowIsCutAndPassedOver) {
  const size_t n = engine::kMaxTokenBytes + 700000;
  // Operators inside the token, before and past the cut, that must not run.
  const auto inside = [&](char Fill) {
    std::string t(n, Fill);
    t.replace(100, 14, " 1 1 5 5 re f ");
    t.replace(engine::kMaxTokenBytes + 100, 14, " 2 2 5 5 re f ");
    return t;
  };
  const std::string after = " 0 0 10 10 re f";
  const size_t cap = engine::kMaxTokenBytes;
  struct Case {
    const char* name;
    std::vector<std::string> streams;  // the Contents array's streams
    const char* kind;                  // nullptr: nothing is cut
    size_t bytes;                      // of the token
    size_t start;                      // its position in the content, from 1
  } cases[] = {
      // At the cap the token is whole; one byte more and it is cut.
      {"string at the cap", {"(" + std::string(cap - 2, 'a') + ")" + after}, nullptr, cap, 1},
      {"string one byte past the cap", {"(" + std::string(cap - 1, 'a') + ")" + after}, "a string", cap + 1, 1},
      {"word at the cap", {std::string(cap, 'w') + after}, nullptr, cap, 1},
      {"string in one stream", {"(" + inside('a') + ")" + after}, "a string", n + 2, 1},
      // Begun where a window ends: read on window by window. The blank that
      // joins the streams is part of it.
      {"string over two streams",
       {std::string(engine::kContentWindowBytes, ' ') + "(" + inside('a').substr(0, 3000000),
        inside('a').substr(3000000) + ")" + after},
       "a string", n + 3, engine::kContentWindowBytes + 1},
      // An escaped backslash, then an escaped parenthesis: the string goes on.
      {"escapes", {"(\\\\\\)" + inside('a') + ")" + after}, "a string", n + 6, 1},
      {"hexadecimal string", {"<" + std::string(n, '4') + ">" + after}, "a hexadecimal string", n + 2, 1},
      {"dictionary", {"/Tag << /A (" + inside('b') + ") >> BDC" + after + " EMC"}, "a dictionary", n + 11, 6},
      {"word", {std::string(n, 'w') + after}, "a word", n, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < c.streams.size(); ++i) {
      p.Add(static_cast<int32_t>(10 + i), c.streams[i]);
      numbers.push_back(static_cast<int32_t>(10 + i));
    }
    p.Contents(numbers);
    EXPECT_EQ(p.Run({"MoveTo", "Fill"}), "MoveTo 0 0\nFill\n");
    const std::string log = !c.kind ? std::string()
                                    : "Operand cut at token position " + std::to_string(c.start) + ": " + c.kind +
                                          " of " + std::to_string(c.bytes) + " bytes, its first " +
                                          std::to_string(cap) + " kept";
    EXPECT_EQ(p.r.RenderLog, log);
  }
}

// Content runs up to kMaxRenderContentBytes in a render: the page at the
// cap is drawn whole; one byte more stops it there, with a message. Each
// stream counts with the blank that follows it in the joined text.
TEST(ContentStreams, RenderStopsAtTheContentCap) {
  constexpr size_t kPiece = size_t{1} << 20;
  static_assert(engine::kMaxRenderContentBytes % kPiece == 0);
  const int32_t pieces = static_cast<int32_t>(engine::kMaxRenderContentBytes / kPiece);
  Page p;
  p.Add(5, std::string(kPiece - 1 - 12, ' ') + "0 0 1 1 re f");
  p.Add(6, "");
  p.Add(7, "0 0 5 5 re f");
  p.Contents(std::vector<int32_t>(pieces, 5));
  p.Run({});
  EXPECT_EQ(p.Count("Fill"), pieces);
  EXPECT_EQ(p.r.RenderLog, "");

  std::vector<int32_t> past(pieces, 5);
  past.push_back(6);  // one blank
  past.push_back(7);
  p.Contents(past);
  p.Run({});
  EXPECT_EQ(p.Count("Fill"), pieces);
  EXPECT_NE(p.r.RenderLog.find("Too much content on the page"), std::string::npos) << p.r.RenderLog;
  EXPECT_NE(p.r.RenderLog.find("Token position " + std::to_string(engine::kMaxRenderContentBytes + 1)),
            std::string::npos)
      << p.r.RenderLog;
}

// One page whose Contents names one stream References times; the stream
// inflates through three Flate filters to 1,000,000 digits (one number
// that no operator takes).
std::string SharedDigitsPDF(int References) {
  std::string contents;
  for (int i = 0; i < References; ++i) contents += "4 0 R ";
  const std::string data = ThreeTimesDeflated(std::string(1000000, '3'));
  return testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents [" + contents + "] >>",
       "<< /Filter [/Fl /Fl /Fl] /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream"},
      "%PDF-1.7\n");
}

bool White(const rendertest::Grey& G) {
  for (double v : G.P)
    if (v < 250) return false;
  return !G.P.empty();
}

TEST(ContentStreams, StreamSharedFourThousandTimesEndsOnEveryRoad) {
  const fs::path dir = fs::temp_directory_path() / ("shared_content_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path pdf = dir / "shared.pdf";
  std::ofstream(pdf, std::ios::binary) << SharedDigitsPDF(4000);
  // The peers on the same page with 40 references (with 4,000 they take a
  // minute each): one page, no text, nothing drawn.
  if (testsupport::HaveTool("qpdf") && testsupport::HaveTool("pdftotext") && testsupport::HaveTool("pdftoppm")) {
    const fs::path few = dir / "few.pdf";
    std::ofstream(few, std::ios::binary) << SharedDigitsPDF(40);
    EXPECT_EQ(testsupport::RunProcess({"qpdf", "--show-npages", pdf.string()}).out, "1\n");
    EXPECT_EQ(testsupport::PageTexts(few), "|");
    ASSERT_EQ(
        testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", few.string(), (dir / "ref").string()}).status,
        0);
    rendertest::Grey ref;
    ASSERT_TRUE(rendertest::ReadPPM(dir / "ref.ppm", ref));
    EXPECT_TRUE(White(ref));
  }

  const auto render =
      testsupport::RunProcess({PDFPROBE_EXE, "render", pdf.string(), "1", "72", (dir / "cairo.ppm").string(),
                               "--canvas", "cairo"});
  EXPECT_EQ(render.status, 0);
  EXPECT_NE(render.out.find("Too much content on the page"), std::string::npos) << render.out;
  rendertest::Grey cairo;
  EXPECT_TRUE(rendertest::ReadPPM(dir / "cairo.ppm", cairo) && White(cairo));
  rendertest::ProbeRenderRoads(pdf, dir, "shared", [](const std::string& Road, const rendertest::Grey& G) {
    EXPECT_TRUE(White(G)) << Road;
  });
  const auto text = testsupport::RunProcess({PDFPROBE_EXE, "text", pdf.string(), "1"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "{\"blocks\": []}\n");
  for (const std::string format : {"eps", "emf", "html"}) {
    const auto r = testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                            (dir / ("shared_%d." + format)).string(), "--format", format, "--jobs",
                                            "1"});
    EXPECT_EQ(r.status, 0) << format << ": " << r.out;
  }
  const auto thumb = testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                              (dir / "thumb_%d.bmp").string(), "--format", "bmp", "--thumb", "100",
                                              "--jobs", "1"});
  EXPECT_EQ(thumb.status, 0) << thumb.out;
  rendertest::Grey small;
  EXPECT_TRUE(rendertest::ReadBMP(dir / "thumb_1.bmp", small) && White(small));
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
