// Page copies through `pdfprobe copy` and `facade-split` of generated files
// whose streams the copy must read or pass on with care: content streams
// whose Filter or DecodeParms are references, a form drawing with the
// page's resources, a picture the copy writes as it was read, and objects
// read out of their object streams' order. Each output passes qpdf --check,
// opens in pikepdf and keeps the page's text and pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::AsciiHexText;
using testsupport::PageTexts;
using testsupport::Quote;
using testsupport::RunCommand;
using testsupport::StreamObject;

using Objects = std::map<int, std::string>;

// Rows of columns bytes, each behind a PNG None tag (predictor 12), the
// last one padded with blanks.
std::string PngRows(std::string data, size_t columns) {
  data.resize((data.size() + columns - 1) / columns * columns, ' ');
  std::string out;
  for (size_t at = 0; at < data.size(); at += columns) out += '\0' + data.substr(at, columns);
  return out;
}

std::string Text(const std::string& font, const std::string& text) {
  return "BT /" + font + " 18 Tf 20 40 Td (" + text + ") Tj ET";
}

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const std::string kPicture = StreamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                                    "/BitsPerComponent 8",
                                    std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12));

// A file of the objects with a classic table.
std::string Classic(const Objects& objects) {
  std::string bytes = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> at;
  for (const auto& [n, body] : objects) {
    at[n] = bytes.size();
    bytes += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int size = objects.rbegin()->first + 1;
  const size_t xref = bytes.size();
  bytes += "xref\n0 " + std::to_string(size) + "\n";
  char line[32];
  for (int n = 0; n < size; ++n) {
    const auto it = at.find(n);
    if (it == at.end())
      std::snprintf(line, sizeof line, "0000000000 %05d f \n", n == 0 ? 65535 : 0);
    else
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
    bytes += line;
  }
  return bytes + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
}

// The objects in object streams of `per` objects, stream k holding the
// objects whose position is k modulo the number of streams, so that the
// catalog's Filler array, which lists them in order, leads from stream to
// stream; page 3, its content 4 and the font 5 are plain objects.
std::string Compressed(int fillers, int per) {
  const int streams = (fillers + per - 1) / per;
  const int first = 10, firstStream = first + fillers;
  std::string bytes = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, std::pair<int, long>> rows;  // number -> (type, offset or holding stream)
  std::map<int, int> index;                 // number -> place in its stream
  auto plain = [&](int n, const std::string& body) {
    rows[n] = {1, static_cast<long>(bytes.size())};
    bytes += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string refs;
  for (int i = 0; i < fillers; ++i) refs += std::to_string(first + i) + " 0 R ";
  plain(1, "<< /Type /Catalog /Pages 2 0 R /Filler [" + refs + "] >>");
  plain(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>");
  plain(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  plain(4, StreamObject("", Text("F1", "Jumping")));
  plain(5, kFont);
  for (int k = 0; k < streams; ++k) {
    std::string head, body;
    int i = 0;
    for (int m = k; m < fillers; m += streams, ++i) {
      const int n = first + m;
      head += std::to_string(n) + " " + std::to_string(body.size()) + " ";
      body += "<< /Index " + std::to_string(m) + " >>\n";
      rows[n] = {2, firstStream + k};
      index[n] = i;
    }
    const std::string dict = "/Type /ObjStm /N " + std::to_string(i) + " /First " + std::to_string(head.size()) +
                             " /Filter /FlateDecode";
    plain(firstStream + k, StreamObject(dict, engine::FlateCompressText(head + body)));
  }
  const int xrefNumber = firstStream + streams;
  rows[xrefNumber] = {1, static_cast<long>(bytes.size())};
  std::string data;
  for (int n = 0; n <= xrefNumber; ++n) {
    const auto it = rows.find(n);
    const int type = it == rows.end() ? 0 : it->second.first;
    const long f2 = it == rows.end() ? 0 : it->second.second;
    const int f3 = type == 2 ? index[n] : (n == 0 ? 65535 : 0);
    data += static_cast<char>(type);
    for (int b = 3; b >= 0; --b) data += static_cast<char>((f2 >> (8 * b)) & 0xFF);
    data += static_cast<char>((f3 >> 8) & 0xFF);
    data += static_cast<char>(f3 & 0xFF);
  }
  const size_t xref = bytes.size();
  bytes += std::to_string(xrefNumber) + " 0 obj\n" +
           StreamObject("/Type /XRef /Size " + std::to_string(xrefNumber + 1) + " /W [1 4 2] /Root 1 0 R", data) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return bytes;
}

struct Case {
  const char* name;
  std::string bytes;
  std::string text;  // pdftotext of the copied page, "|"-ended
  int pictures;      // pictures pdfimages lists on it
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Page 3 with content 4; fonts F1 (used) and F2 (not) in 5 and 6.
  auto page = [](const std::string& extraResources = "") {
    Objects o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> " +
           extraResources + " >> >>";
    o[5] = kFont;
    o[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    return o;
  };
  {
    Objects o = page();
    o[4] = StreamObject("/Filter 9 0 R", AsciiHexText(Text("F1", "HexText")));
    o[9] = "/ASCIIHexDecode";
    cases.push_back({"hex content, its Filter a reference", Classic(o), "HexText|", 0});
  }
  {
    // A short text: its compressed bytes hold nothing that reads as a name.
    Objects o = page();
    o[4] = StreamObject("/Filter 9 0 R /DecodeParms 10 0 R",
                        engine::FlateCompressText(PngRows(Text("F1", "Hello"), 8)));
    o[9] = "/FlateDecode";
    o[10] = "<< /Predictor 12 /Columns 8 >>";
    cases.push_back({"flate content, its Filter and DecodeParms references", Classic(o), "Hello|", 0});
  }
  {
    Objects o = page("/XObject << /Im1 7 0 R >>");
    o[4] = StreamObject("/Filter 9 0 R", AsciiHexText(Text("F1", "Picture") + " q 20 0 0 20 150 40 cm /Im1 Do Q"));
    o[7] = kPicture;
    o[9] = "/ASCIIHexDecode";
    cases.push_back({"picture drawn by content whose Filter is a reference", Classic(o), "Picture|", 1});
  }
  {
    // The form has no resources of its own: it draws with the page's.
    Objects o = page("/XObject << /Fm1 8 0 R /Im1 7 0 R >>");
    o[4] = StreamObject("", "/Fm1 Do");
    o[7] = kPicture;
    o[8] = StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Filter 9 0 R",
                  AsciiHexText(Text("F1", "InForm") + " q 20 0 0 20 150 40 cm /Im1 Do Q"));
    o[9] = "/ASCIIHexDecode";
    cases.push_back({"form with the page's resources, its Filter a reference", Classic(o), "InForm|", 1});
  }
  {
    // Samples that read as an unterminated string: a copy that scanned
    // them for names would keep every resource.
    Objects o = page("/XObject << /Im1 7 0 R >>");
    o[4] = StreamObject("", Text("F1", "Kept") + " q 20 0 0 20 150 40 cm /Im1 Do Q");
    o[7] = StreamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                  "/Filter /FlateDecode",
                  engine::FlateCompressText("(((("));
    cases.push_back({"picture written as it was read", Classic(o), "Kept|", 1});
  }
  cases.push_back({"objects read out of their streams' order", Compressed(3000, 250), "Jumping|", 0});
  return cases;
}

class ProbeCopyStreams : public testsupport::ProbeFixture {
 protected:
  ProbeCopyStreams() : ProbeFixture({"pdftotext", "qpdf", "pdfimages"}) {}

  // qpdf --check and pikepdf accept the file; its text and pictures.
  static void Check(const fs::path& file, const Case& c) {
    const auto check = RunCommand("qpdf --check " + Quote(file.string()) + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf' 2>/dev/null").status == 0) {
      const auto pike = RunCommand("/usr/bin/python3 -c 'import pikepdf,sys; p = pikepdf.open(sys.argv[1]); "
                                   "print(len(p.pages))' " + Quote(file.string()) + " 2>&1");
      EXPECT_EQ(pike.out, "1\n");
    }
    EXPECT_EQ(PageTexts(file), c.text);
    const std::string list = RunCommand("pdfimages -list " + Quote(file.string()) + " 2>/dev/null").out;
    int pictures = 0;
    for (size_t at = list.find("\n", list.find("----")); at != std::string::npos && at + 1 < list.size();
         at = list.find('\n', at + 1))
      ++pictures;
    EXPECT_EQ(pictures, c.pictures);
  }
};

TEST_F(ProbeCopyStreams, CopyAndSplitKeepWhatThePageDraws) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path in = Write("in.pdf", c.bytes);
    // The source as the oracles read it.
    ASSERT_EQ(PageTexts(in), c.text);
    const fs::path copied = dir_ / "copy.pdf";
    fs::remove(copied);
    const auto copy = Probe("copy " + Quote(in.string()) + " 1 " + Quote(copied.string()));
    ASSERT_EQ(copy.status, 0) << copy.out;
    {
      SCOPED_TRACE("copy");
      Check(copied, c);
    }
    const fs::path split = dir_ / "split";
    fs::remove_all(split);
    fs::create_directories(split);
    const auto facade = Probe("facade-split " + Quote(in.string()) + " " + Quote(split.string()));
    ASSERT_EQ(facade.status, 0) << facade.out;
    {
      SCOPED_TRACE("facade-split");
      Check(split / "page-0001.pdf", c);
    }
  }
}

// The trimmed copy drops the font the page does not use, also where the
// content's Filter is a reference; and the picture's stored bytes are
// written unchanged.
TEST_F(ProbeCopyStreams, TrimmedCopyKeepsThePictureBytes) {
  const std::vector<Case> cases = Cases();
  const Case& hex = cases[0];
  const Case& c = cases[4];
  ASSERT_EQ(std::string(c.name), "picture written as it was read");
  const fs::path in = Write("in.pdf", c.bytes);
  const fs::path copied = dir_ / "copy.pdf";
  ASSERT_EQ(Probe("copy " + Quote(in.string()) + " 1 " + Quote(copied.string())).status, 0);
  auto raw = [](const fs::path& file, int number) {
    return RunCommand("qpdf --show-object=" + std::to_string(number) + " --raw-stream-data " + Quote(file.string()) +
                      " 2>/dev/null")
        .out;
  };
  EXPECT_FALSE(raw(in, 7).empty());
  EXPECT_EQ(raw(copied, 7), raw(in, 7));
  for (const Case* k : {&hex, &c}) {
    SCOPED_TRACE(k->name);
    const fs::path source = Write("trim.pdf", k->bytes);
    const fs::path out = dir_ / "trim-copy.pdf";
    ASSERT_EQ(Probe("copy " + Quote(source.string()) + " 1 " + Quote(out.string())).status, 0);
    const std::string resources =
        RunCommand("qpdf --show-object=3 " + Quote(out.string()) + " 2>/dev/null").out;
    EXPECT_NE(resources.find("/F1 5 0 R"), std::string::npos) << resources;
    EXPECT_EQ(resources.find("/F2"), std::string::npos) << resources;
  }
}

// A large picture is copied without being decoded: the copy's peak memory
// stays below the picture's decoded size (48 MB), on both roads.
TEST_F(ProbeCopyStreams, LargePictureIsNotDecoded) {
  if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "GNU time missing";
  constexpr int kSide = 4000;
  const std::string samples(size_t{kSide} * kSide * 3, '\x7F');
  Objects o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
         "/XObject << /Im1 6 0 R >> >> >>";
  o[4] = StreamObject("", Text("F1", "Large") + " q 50 0 0 50 150 40 cm /Im1 Do Q");
  o[5] = kFont;
  o[6] = StreamObject("/Type /XObject /Subtype /Image /Width 4000 /Height 4000 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8 /Filter /FlateDecode",
                engine::FlateCompressText(samples));
  const fs::path in = Write("large.pdf", Classic(o));
  const fs::path split = dir_ / "split";
  fs::create_directories(split);
  const std::string roads[] = {"copy " + Quote(in.string()) + " 1 " + Quote((dir_ / "copy.pdf").string()),
                               "facade-split " + Quote(in.string()) + " " + Quote(split.string())};
  for (const std::string& road : roads) {
    SCOPED_TRACE(road);
    const auto run = RunCommand("/usr/bin/time -f 'peak %M' " + Quote(PDFPROBE_EXE) + " " + road + " 2>&1", 120);
    ASSERT_EQ(run.status, 0) << run.out;
    const size_t at = run.out.rfind("peak ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const long peakKiB = std::atol(run.out.c_str() + at + 5);
    EXPECT_LT(peakKiB, static_cast<long>(samples.size() / 1024)) << run.out;
  }
  EXPECT_EQ(PageTexts(dir_ / "copy.pdf"), "Large|");
  EXPECT_EQ(PageTexts(split / "page-0001.pdf"), "Large|");
}

}  // namespace
