// Trees that lead back to themselves (fields, outlines, page tree, structure
// tree, name and number trees) through every saving road of the harness,
// each run under a memory and a time limit: the road ends, and what it
// writes passes qpdf --check with both pages, their texts and, for the
// form, the same fields with the same values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/CyclicTrees.h"
#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// A road may take this much address space (kilobytes) and time (seconds):
// far more than these small files need, far less than a walk that loops.
constexpr int kMemoryLimitKB = 1536 * 1024;
constexpr int kTimeLimit = 120;

// Runs a harness command under the limits, with a temporary folder of its
// own in dir (the facade's work files have fixed names there).
testsupport::RunResult Limited(const fs::path& dir, const std::string& command) {
  fs::create_directories(dir / "tmp");
  return RunCommand("env TMPDIR=" + Quote((dir / "tmp").string()) + " bash -c " +
                        Quote("ulimit -v " + std::to_string(kMemoryLimitKB) + "; exec " + command),
                    kTimeLimit);
}

// Each terminal field's partial name and value ("u:" and the text), as
// qpdf reads the form.
std::multimap<std::string, std::string> Fields(const fs::path& file) {
  std::multimap<std::string, std::string> out;
  const auto r = RunCommand("qpdf --json=2 --json-key=acroform " + Quote(file.string()) + " 2>/dev/null");
  const auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains("acroform")) return out;
  for (const auto& f : j["acroform"]["fields"])
    out.emplace(f.value("partialname", ""), f["value"].is_string() ? f["value"].get<std::string>() : "");
  return out;
}

// qpdf --check accepts the file (no warning either) and counts as many
// pages as texts has; each page's text holds what texts gives it.
void ExpectAccepted(const fs::path& out, const std::vector<std::string>& texts) {
  SCOPED_TRACE(out.filename().string());
  ASSERT_TRUE(fs::exists(out));
  const auto check = RunCommand("qpdf --check --show-npages " + Quote(out.string()) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);
  std::string last = check.out;
  while (!last.empty() && last.back() == '\n') last.pop_back();
  EXPECT_EQ(std::atoi(last.substr(last.find_last_of('\n') + 1).c_str()), static_cast<int>(texts.size()))
      << check.out.substr(0, 2000);
  for (size_t p = 0; p < texts.size(); ++p) {
    const std::string page = std::to_string(p + 1);
    const auto text =
        RunCommand("pdftotext -f " + page + " -l " + page + " " + Quote(out.string()) + " - 2>/dev/null");
    EXPECT_NE(text.out.find(texts[p]), std::string::npos) << "page " << page << ": " << text.out.substr(0, 200);
  }
}

TEST(ProbeCyclicTrees, EveryRoadEndsAndWritesWhatOtherReadersAccept) {
  for (const char* tool : {"qpdf", "pdftotext"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  const testsupport::ScratchFolder topFolder("probe_cyclic");
  const fs::path& top = topFolder.path();
  const std::string probe = Quote(PDFPROBE_EXE) + " ";
  std::multimap<std::string, std::string> widgets;
  for (int i = 1; i <= testsupport::kCyclicWidgets; ++i)
    widgets.emplace("w" + std::to_string(i), "u:v" + std::to_string(i));
  auto twice = [](std::multimap<std::string, std::string> m) {
    auto copy = m;
    m.insert(copy.begin(), copy.end());
    return m;
  };

  auto runCase = [&](const testsupport::TCyclicCase& c) {
    SCOPED_TRACE(c.Name);
    const fs::path dir = top / c.Name;
    fs::create_directories(dir);
    const fs::path in = dir / "in.pdf";
    std::ofstream(in, std::ios::binary) << testsupport::CyclicTreesPDF(c.Trees);
    const bool form = c.Trees & testsupport::kCyclicFields;
    // (qpdf reads no form where the page tree loops too.)
    if (c.Trees == testsupport::kCyclicFields) ASSERT_EQ(Fields(in), widgets);
    const fs::path out = dir / "out.pdf";
    const std::string I = Quote(in.string()), O = Quote(out.string());
    const std::vector<std::string> two = {"Page 1", "Page 2"};
    const std::vector<std::string> four = {"Page 1", "Page 2", "Page 1", "Page 2"};
    struct Road {
      std::string name, args;
      std::vector<std::string> texts;
    };
    const Road roads[] = {
        {"save", "save " + I + " " + O, two},
        {"copy", "copy " + I + " 1-2 " + O, two},
        {"copy of page 1", "copy " + I + " 1 " + O, {"Page 1"}},
        {"merge", "merge " + I + " " + I + " " + O, four},
        {"facade-merge", "facade-merge " + O + " " + I + " " + I, four},
        {"save-merge", "save-merge " + O + " " + I + " " + I, four},
        {"tk-save", "tk-save " + I + " " + O, two},
        {"tk-stamp", "tk-stamp " + I + " " + O + " --page 2 --at 20 70 --title Seen", two},
    };
    for (const Road& r : roads) {
      SCOPED_TRACE(r.name);
      fs::remove(out);
      const auto run = Limited(dir, probe + r.args + " 2>&1");
      ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
      ExpectAccepted(out, r.texts);
      if (!form) continue;
      // Every widget sits on page 1, so each copy of it keeps all fields.
      EXPECT_EQ(Fields(out), r.texts.size() == 4 ? twice(widgets) : widgets);
    }
    const fs::path split = dir / "split";
    fs::create_directories(split);
    const auto run = Limited(dir, probe + "facade-split " + I + " " + Quote(split.string()) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
    ExpectAccepted(split / "page-0001.pdf", {"Page 1"});
    ExpectAccepted(split / "page-0002.pdf", {"Page 2"});
    if (form) EXPECT_EQ(Fields(split / "page-0001.pdf"), widgets);
  };
  std::vector<std::future<void>> running;
  for (const auto& c : testsupport::kCyclicCases) running.push_back(std::async(std::launch::async, runCase, std::cref(c)));
  for (auto& r : running) r.get();
  fs::remove_all(top);
}

// One page with thousands of top-level text fields: every road keeps each
// field with its value (twice over where the file is merged with itself).
TEST(ProbeLargeForm, EveryRoadKeepsEveryField) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const testsupport::ScratchFolder dirFolder("probe_large_form");
  const fs::path& dir = dirFolder.path();
  fs::create_directories(dir / "split");
  const int count = 3000, first = 5;
  std::string refs;
  for (int i = 0; i < count; ++i) refs += std::to_string(first + i) + " 0 R ";
  const std::string text = "BT /F1 24 Tf 72 740 Td (Page 1) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 << "
      "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Annots [" + refs + "] >>",
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream"};
  for (int i = 0; i < count; ++i) {
    const int x = 20 + (i % 40) * 14, y = 20 + (i / 40) % 50 * 14;
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) + ") /V (" +
                      std::to_string(i * 7) + ") /P 3 0 R /F 4 /Rect [" + std::to_string(x) + " " + std::to_string(y) +
                      " " + std::to_string(x + 12) + " " + std::to_string(y + 12) + "] >>");
  }
  const fs::path in = dir / "in.pdf", out = dir / "out.pdf";
  std::ofstream(in, std::ios::binary) << testsupport::AssemblePDF(objects);
  const auto fields = Fields(in);
  ASSERT_EQ(fields.size(), static_cast<size_t>(count));
  auto doubled = fields;
  doubled.insert(fields.begin(), fields.end());
  const std::string probe = Quote(PDFPROBE_EXE) + " ", I = Quote(in.string()), O = Quote(out.string());
  const struct {
    const char* name;
    std::string args;
    bool twice;
  } roads[] = {
      {"save", "save " + I + " " + O, false},
      {"copy", "copy " + I + " 1 " + O, false},
      {"merge", "merge " + I + " " + I + " " + O, true},
      {"save-merge", "save-merge " + O + " " + I + " " + I, true},
      {"tk-save", "tk-save " + I + " " + O, false},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.name);
    fs::remove(out);
    const auto run = Limited(dir, probe + r.args + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
    ExpectAccepted(out, r.twice ? std::vector<std::string>{"Page 1", "Page 1"} : std::vector<std::string>{"Page 1"});
    EXPECT_EQ(Fields(out), r.twice ? doubled : fields);
  }
  const auto split = Limited(dir, probe + "facade-split " + I + " " + Quote((dir / "split").string()) + " 2>&1");
  ASSERT_EQ(split.status, 0) << split.out.substr(0, 2000);
  EXPECT_EQ(Fields(dir / "split" / "page-0001.pdf"), fields);
  fs::remove_all(dir);
}

}  // namespace
