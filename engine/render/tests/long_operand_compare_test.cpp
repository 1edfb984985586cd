// Pages that cost the renderer out of all proportion before: a Tj of
// hundreds of kilobytes, a string and a hexadecimal string past the cut on
// one operand, an inline picture followed by megabytes of data it does not
// read, and a page of isolated transparency groups with boxes of 65,536
// units under small clips. On every road they look as pdftoppm and mutool
// draw them, the exports stay small, the text road reads what pdftotext
// reads, and the render log says what was cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "engine/render/RenderLimits.h"
#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A one-page PDF of W x H points whose content is Flate-compressed.
std::string FlatePage(int W, int H, const std::string& Content, const std::string& Resources,
                      const std::vector<std::string>& Objects = {}) {
  const std::string data = engine::FlateCompressText(Content);
  std::vector<std::string> all = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(W) + " " + std::to_string(H) +
          "] /Resources << " + Resources + " >> /Contents 4 0 R >>",
      "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
  };
  all.insert(all.end(), Objects.begin(), Objects.end());
  return testsupport::AssemblePDF(all, "%PDF-1.7\n");
}

const char* const kHelvetica = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

std::string Repeat(const std::string& Unit, size_t Bytes) {
  std::string out;
  out.reserve(Bytes + Unit.size());
  while (out.size() < Bytes) out += Unit;
  out.resize(Bytes);
  return out;
}

// Words of a text, blanks and line ends between them made one blank.
std::string Words(const std::string& Text) {
  std::istringstream in(Text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The text of the first block of `pdfprobe text`'s line ("" without one).
std::string FirstBlockText(const std::string& Json) {
  const std::string key = "{\"text\": \"";
  const size_t at = Json.find(key);
  if (at == std::string::npos) return {};
  const size_t end = Json.find('"', at + key.size());
  return Json.substr(at + key.size(), end - at - key.size());
}

struct Fixture {
  const char* name;
  std::string pdf;
  const char* cut;   // what the render log says was cut ("" for nothing)
  bool textFirst;    // pdftotext's words begin our first block (else: are found in it)
};

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> out;
  const std::string rect = " 0 0 1 rg 230 10 60 20 re f";
  // About 300 KB in one Tj: below the cut, painted in pieces, mostly off
  // the page.
  out.push_back({"long Tj",
                 FlatePage(300, 80, "BT /F1 14 Tf 5 50 Td (" + Repeat("Hello world ", 300000) + ") Tj ET" + rect,
                           kHelvetica),
                 "", true});
  // Past the cut: the first kMaxTokenBytes bytes are shown, the rest passed
  // over, and what follows the string runs.
  out.push_back({"Tj past the cut",
                 FlatePage(300, 80,
                           "BT /F1 14 Tf 5 50 Td (" + Repeat("Hello world ", engine::kMaxTokenBytes + 300000) +
                               ") Tj ET" + rect,
                           kHelvetica),
                 "a string of 4494306 bytes", true});
  out.push_back({"hexadecimal string past the cut",
                 FlatePage(300, 80,
                           "BT /F1 14 Tf 5 50 Td <" +
                               Repeat("48656C6C6F20776F726C6420", engine::kMaxTokenBytes + 300000) + "> Tj ET" + rect,
                           kHelvetica),
                 "a hexadecimal string of 4494306 bytes", true});
  // 200 x 40 samples, then 12 MB the picture does not read before EI; the
  // text after it runs.
  std::string samples;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) samples += static_cast<char>(x + (y / 10) * 10);
  out.push_back({"inline picture with data to spare",
                 FlatePage(300, 80,
                           "q 200 0 0 40 10 5 cm BI /W 200 /H 40 /CS /G /BPC 8 ID " + samples +
                               std::string(12 << 20, '\0') + "\nEI Q BT /F1 14 Tf 220 60 Td (After) Tj ET",
                           kHelvetica),
                 "", false});
  // Pictures whose data alone is longer than a window: samples without
  // filters (2,400 x 2,000), and a zlib stream of noise that holds "EI"
  // many times over; both are read window by window and drawn.
  std::string big(2400 * 2000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i % 2400) / 10 + (i / 2400 / 200) * 20);
  out.push_back({"inline picture longer than a window",
                 FlatePage(300, 80,
                           "q 240 0 0 60 10 5 cm BI /W 2400 /H 2000 /CS /G /BPC 8 ID " + big +
                               "\nEI Q BT /F1 14 Tf 260 60 Td (After) Tj ET",
                           kHelvetica),
                 "", false});
  std::string noise(5 << 20, '\0');
  uint32_t seed = 7;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  out.push_back({"inline zlib picture longer than a window",
                 FlatePage(300, 80,
                           "q 240 0 0 60 10 5 cm BI /W 2560 /H 2048 /CS /G /BPC 8 /F /Fl ID " +
                               engine::FlateCompressText(noise) + "\nEI Q BT /F1 14 Tf 260 60 Td (After) Tj ET",
                           kHelvetica),
                 "", false});
  // 200 isolated groups with boxes of +-32768 units, each under a clip of
  // 20 x 20 points and an opacity, most of them empty (as a print driver
  // writes them), every tenth painting inside its cell (the device-context
  // canvas paints unclipped).
  std::string grid, resources = "/ExtGState << /GS0 << /ca 0.5 >> >> /XObject << /Fm0 5 0 R /Fm1 6 0 R >>";
  for (int i = 0; i < 200; ++i) {
    const int x = 10 + (i % 20) * 28, y = 10 + (i / 20) * 28;
    grid += "q " + std::to_string(x) + " " + std::to_string(y) + " 20 20 re W n q /GS0 gs 1 0 0 1 " +
            std::to_string(x) + " " + std::to_string(y) + " cm /Fm" + (i % 10 ? "0" : "1") + " Do Q Q\n";
  }
  const std::string group = "/Type /XObject /Subtype /Form /Group << /S /Transparency /I true /CS /DeviceRGB >> ";
  out.push_back({"empty groups with huge boxes",
                 FlatePage(580, 300, grid + " BT /F1 14 Tf 10 290 Td (Groups) Tj ET", resources + " " + kHelvetica,
                           {testsupport::StreamObject(group + "/BBox [32768 32768 -32768 -32768]", "0 TL q Q"),
                            testsupport::StreamObject(group + "/BBox [-32768 -32768 32768 32768]",
                                                      "0 0 1 rg 2 2 16 16 re f")}),
                 "", true});
  return out;
}

TEST(LongOperands, PagesLookAndReadAsThePeersShowThemOnEveryRoad) {
  const fs::path dir = fs::temp_directory_path() / ("long_operands_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const bool poppler = testsupport::HaveTool("pdftoppm") && testsupport::HaveTool("pdftotext");
  const bool mutool = testsupport::HaveTool("mutool");
  if (!poppler) std::printf("[ NOTE ] pdftoppm or pdftotext missing: pictures and text not compared\n");
  int n = 0;
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    const std::string tag = "f" + std::to_string(n++);
    const fs::path pdf = dir / (tag + ".pdf");
    std::ofstream(pdf, std::ios::binary) << f.pdf;

    // The render log: a line for what was cut, and nothing else.
    const auto render =
        testsupport::RunProcess({PDFPROBE_EXE, "render", pdf.string(), "1", "72", (dir / (tag + ".ppm")).string()});
    EXPECT_EQ(render.status, 0);
    if (*f.cut) {
      EXPECT_NE(render.out.find("\"log\": \"Operand cut at token position "), std::string::npos) << render.out;
      EXPECT_NE(render.out.find(f.cut), std::string::npos) << render.out;
    } else {
      EXPECT_NE(render.out.find("\"log\": \"\""), std::string::npos) << render.out;
    }

    // Pictures: every road against each peer.
    std::vector<std::pair<std::string, rendertest::Grey>> peers;
    rendertest::Grey g;
    if (poppler && testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdf.string(),
                                            (dir / (tag + "_poppler")).string()})
                               .status == 0 &&
        rendertest::ReadPPM(dir / (tag + "_poppler.ppm"), g))
      peers.emplace_back("pdftoppm", g);
    if (mutool && testsupport::RunProcess({"mutool", "draw", "-q", "-c", "rgb", "-r", "72", "-o",
                                           (dir / (tag + "_mutool.pnm")).string(), pdf.string(), "1"})
                              .status == 0 &&
        rendertest::ReadPPM(dir / (tag + "_mutool.pnm"), g))
      peers.emplace_back("mutool", g);
    rendertest::ProbeRenderRoads(pdf, dir, tag, [&](const std::string& Road, const rendertest::Grey& Ours) {
      for (const auto& [peer, theirs] : peers) {
        ASSERT_EQ(Ours.W, theirs.W) << Road << " / " << peer;
        EXPECT_LE(rendertest::LowPass(Ours, theirs), 0.02) << Road << " / " << peer;
      }
    });

    // The exports that run the content: whole, and of a size the page
    // shows, not the size of the string.
    for (const std::string format : {"eps", "html", "wmf", "emf", "emfplus"}) {
      const fs::path out = dir / (tag + "_1." + format);
      const auto r = testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                              (dir / (tag + "_%d." + format)).string(), "--format", format,
                                              "--jobs", "1"});
      EXPECT_EQ(r.status, 0) << format;
      EXPECT_TRUE(fs::exists(out)) << format;
      if (fs::exists(out)) {
        EXPECT_LT(fs::file_size(out), 4u << 20) << format;
      }
    }

    // Text: what pdftotext reads of the page opens our first block (a block
    // runs on past the page where the string does), or stands in it.
    const auto text = testsupport::RunProcess({PDFPROBE_EXE, "text", pdf.string(), "1"});
    EXPECT_EQ(text.status, 0);
    if (poppler) {
      const std::string theirs = Words(testsupport::RunProcess({"pdftotext", "-q", pdf.string(), "-"}).out);
      ASSERT_FALSE(theirs.empty());
      if (f.textFirst) {
        const std::string ours = Words(FirstBlockText(text.out));
        EXPECT_EQ(ours.substr(0, theirs.size()), theirs);
      } else {
        EXPECT_NE(text.out.find(theirs), std::string::npos) << theirs;
      }
    }
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
