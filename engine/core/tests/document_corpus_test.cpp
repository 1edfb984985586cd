// Public-corpus comparison of the document loader and writer with other PDF
// tools: for every file that qpdf checks clean, the harness's page count,
// MediaBox and Rotate per page match qpdf's, and the file written back by
// the document writer checks clean and renders exactly as the original.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct CorpusFile {
  std::string Path;      // relative to the corpus folder
  std::string Password;  // user password, empty when none
  std::string TestName;
};

// gtest finds this overload by argument-dependent lookup and uses it to show a parameter as its
// path instead of raw bytes.
void PrintTo(const CorpusFile& f, std::ostream* os) { *os << f.Path; }

std::string Corpus() { return CORVANE_CORPUS_DIR; }

// Reads the tab-separated manifest: column 0 is the path, and column 9, when the row has one, may
// carry a "user=" note. Rows whose first column does not end in ".pdf" are dropped.
std::vector<CorpusFile> ReadManifest() {
  std::vector<CorpusFile> files;
  std::ifstream in(Corpus() + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.empty() || cols[0].size() < 4 || cols[0].compare(cols[0].size() - 4, 4, ".pdf") != 0) continue;
    CorpusFile f;
    f.Path = cols[0];
    if (cols.size() > 9) {
      const size_t at = cols[9].find("user=");
      if (at != std::string::npos) {
        // The password runs to the next space: "user=abc x" gives find 8 and length 8 - 0 - 5 = 3,
        // so "abc". Without a space, find returns npos, the length becomes huge and substr stops
        // at the end of the column.
        f.Password = cols[9].substr(at + 5, cols[9].find(' ', at) - at - 5);
        if (f.Password == "''") f.Password.clear();
      }
    }
    // gtest accepts only letters, digits and underscores in test names, so "a/b-1.pdf" becomes
    // "b_1_pdf". The names must also be unique within the suite. A path without a slash is used
    // whole, because npos + 1 wraps to 0.
    for (char c : f.Path.substr(f.Path.rfind('/') + 1)) f.TestName += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    files.push_back(f);
  }
  // With no manifest or no usable rows, one entry with an empty Path remains, so the suite still
  // has an instance, which the test then skips.
  if (files.empty()) files.push_back({"", "", "CorpusAbsent"});
  return files;
}

// Makes one shell word of s. A single quote cannot be escaped inside single quotes, so each one
// closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command under a time limit; returns its exit status and
// standard output.
int RunTool(const std::string& command, std::string* out = nullptr, int seconds = 60) {
  const std::string full = "timeout " + std::to_string(seconds) + " " + command + " 2>/dev/null";
  FILE* p = ::popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = ::pclose(p);
  if (out) *out = text;
  // A time limit that runs out appears as the exit status 124 of timeout, and an abnormal end as
  // -1, so callers need only compare with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Every number in text, in order.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> v;
  const char* p = text.c_str();
  while (*p) {
    // A sign or point starts a number only when a digit follows directly. This also guarantees
    // that strtod consumes at least one character, so the loop advances.
    if ((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '.') && p[1] >= '0' && p[1] <= '9')) {
      char* end = nullptr;
      v.push_back(std::strtod(p, &end));
      p = end;
    } else {
      ++p;
    }
  }
  return v;
}

// Per page "x0 y0 x1 y1 rotate" from qpdf's JSON, inheritance resolved.
const char* kQpdfBoxes = R"PY(
import json, sys
d = json.load(sys.stdin)
objs = {}
for part in d["qpdf"][1:]:
    for k, v in part.items():
        if k.startswith("obj:"):
            objs[k[4:]] = v.get("value", v.get("stream", {}).get("dict"))
def res(v):
    seen = set()
    while isinstance(v, str) and v.endswith(" R") and v not in seen:
        seen.add(v); v = objs.get(v)
    return v
for p in d["pages"]:
    node = res(p["object"]); box = None; rot = None; seen = set()
    while isinstance(node, dict) and id(node) not in seen:
        seen.add(id(node))
        if box is None and "/MediaBox" in node: box = res(node["/MediaBox"])
        if rot is None and "/Rotate" in node: rot = res(node["/Rotate"])
        node = res(node.get("/Parent"))
    box = [res(x) for x in box] if isinstance(box, list) else [0, 0, 612, 792]
    print(*box, rot if rot is not None else 0)
)PY";

// The password's characters as single Latin-1 bytes, as some tools expect
// them; unchanged when a character lies outside Latin-1.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // Lead bytes C2 and C3 cover U+0080 to U+00FF. For C3 A9, (3 << 6) | 0x29 gives the single
      // byte E9.
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      return utf8;
    }
  }
  return out;
}

class DocumentCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(DocumentCorpus, InfoMatchesAndSaveRendersTheSame) {
  const CorpusFile& f = GetParam();
  if (f.Path.empty()) GTEST_SKIP() << "public corpus absent at " << Corpus();
  // The system interpreter starts far faster than a version-manager shim.
  const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  for (const char* tool : {"qpdf", "pdftoppm", "python3", "timeout"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  const std::string src = Corpus() + "/" + f.Path;
  const std::string pw = Quote(f.Password);
  // Only exit status 0 passes; qpdf reports warnings with a nonzero status, so files that merely
  // draw warnings are skipped too.
  if (RunTool("qpdf --password=" + pw + " --check " + Quote(src) + " >/dev/null") != 0)
    GTEST_SKIP() << "qpdf --check does not accept " << f.Path;

  // Page count, MediaBox and Rotate against qpdf.
  std::string info, npages, boxes;
  ASSERT_EQ(RunTool(std::string(PDFPROBE_EXE) + " info " + Quote(src) + " --password " + pw, &info), 0) << info;
  ASSERT_EQ(RunTool("qpdf --password=" + pw + " --show-npages " + Quote(src), &npages), 0);
  const size_t pagesAt = info.find("\"pages\": ");
  ASSERT_NE(pagesAt, std::string::npos);
  // 9 is the length of the searched key, including its quotes, colon and trailing space.
  const int pages = std::atoi(info.c_str() + pagesAt + 9);
  EXPECT_EQ(pages, std::atoi(npages.c_str()));

  // The script needs a file of its own because Python's standard input carries the JSON. mkstemp
  // fills in the X's in place, hence a writable array.
  char script[] = "/tmp/corvane_qpdf_boxes_XXXXXX";
  const int fd = ::mkstemp(script);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, kQpdfBoxes, std::strlen(kQpdfBoxes)), static_cast<ssize_t>(std::strlen(kQpdfBoxes)));
  ::close(fd);
  // A pipeline's status is that of its last command, here Python, which fails by itself when the
  // JSON is empty or cut short.
  const int jsonStatus = RunTool("qpdf --json --password=" + pw + " " + Quote(src) + " | " + python + " " + script, &boxes);
  ::unlink(script);
  ASSERT_EQ(jsonStatus, 0);
  const std::vector<double> ours = Numbers(info.substr(info.find("\"pageBoxes\"")));
  const std::vector<double> theirs = Numbers(boxes);
  // The probe gives nine numbers per page, the box first and the rotation last; the script gives
  // five. For the second page, ours[9..12] meets theirs[5..8] and ours[17] meets theirs[9]. Both
  // sizes must hold before the loop indexes them.
  ASSERT_EQ(ours.size(), static_cast<size_t>(pages) * 9);
  ASSERT_EQ(theirs.size(), static_cast<size_t>(pages) * 5);
  for (int p = 0; p < pages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(ours[p * 9 + i], theirs[p * 5 + i], 1e-6);
    EXPECT_EQ(ours[p * 9 + 8], theirs[p * 5 + 4]);
  }

  // Saved through the writer: checks clean and renders the same.
  char dir[] = "/tmp/corvane_corpus_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/saved.pdf";
  EXPECT_EQ(RunTool(std::string(PDFPROBE_EXE) + " save " + Quote(src) + " " + Quote(out) + " --password " + pw), 0);
  std::string check;
  EXPECT_EQ(RunTool("qpdf --password=" + pw + " --check " + Quote(out), &check), 0) << check;
  // Both renders must end alike (a file without pages renders nothing) and
  // give the same pixels.
  std::string renderPw = pw;
  int srcRender = RunTool("pdftoppm -r 30 -upw " + renderPw + " " + Quote(src) + " " + dir + "/a", nullptr, 120);
  // The retry happens only if the conversion changes the password. renderPw keeps the form used
  // last, so both files are rendered with the same bytes.
  if (srcRender != 0 && Latin1(f.Password) != f.Password) {
    renderPw = Quote(Latin1(f.Password));
    srcRender = RunTool("pdftoppm -r 30 -upw " + renderPw + " " + Quote(src) + " " + dir + "/a", nullptr, 120);
  }
  const int outRender = RunTool("pdftoppm -r 30 -upw " + renderPw + " " + Quote(out) + " " + dir + "/b", nullptr, 120);
  EXPECT_EQ(srcRender, outRender);
  if (pages > 0) {
    EXPECT_EQ(srcRender, 0);
  }
  std::string diff;
  // timeout starts a program and cannot run the builtin cd, so the script goes through sh -c as
  // one quoted word. Each a-1.ppm is compared with b-1.ppm; a differing or missing partner prints
  // the name. The -e test skips the unexpanded pattern when nothing was rendered.
  EXPECT_EQ(RunTool("sh -c " + Quote("cd " + std::string(dir) +
                                     " && for a in a*.ppm; do [ -e \"$a\" ] || continue; "
                                     "cmp -s \"$a\" \"b${a#a}\" || echo \"$a\"; done; "
                                     "echo pages $(ls | grep -c '^a.*ppm$') $(ls | grep -c '^b.*ppm$')"),
                    &diff),
            0);
  EXPECT_EQ(diff.find(".ppm"), std::string::npos) << "pages rendered differently: " << diff;
  // Cutting at "pages " keeps digits in listed file names out of the counts.
  const std::vector<double> counts = Numbers(diff.substr(diff.find("pages ")));
  ASSERT_EQ(counts.size(), 2u) << diff;
  EXPECT_EQ(counts[0], counts[1]);
  // When no full render is expected, the count is compared with itself and the check passes
  // trivially.
  EXPECT_EQ(counts[0], pages > 0 && srcRender == 0 ? pages : counts[0]);
  RunTool("rm -rf " + Quote(dir));
}

// The manifest is read while tests are registered, before any of them runs, and each row becomes
// its own test.
INSTANTIATE_TEST_SUITE_P(Corpus, DocumentCorpus, ::testing::ValuesIn(ReadManifest()),
                         [](const ::testing::TestParamInfo<CorpusFile>& info) { return info.param.TestName; });

}  // namespace
