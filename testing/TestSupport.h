// Helpers shared by the test binaries: running outside tools and the harness,
// reading files, walking a data folder and reading the corpus manifest.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// A PDF file made of the given object bodies, numbered from 1, with a
// cross-reference table and a trailer whose Root is object 1.
// A stream object's text: dict's entries (may be empty) with the Length of
// data, then the data.
inline std::string StreamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + (dict.empty() ? "" : " ") + "/Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

// data as ASCIIHex: two digits a byte, then the end marker.
inline std::string AsciiHexText(const std::string& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

inline std::string AssemblePDF(const std::vector<std::string>& objects, const std::string& header = "%PDF-1.4\n") {
  std::string pdf = header;
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// qpdf --check's warnings with the file name and every digit taken out, so
// that the same fault in a source and in a file written from it reads the same.
inline std::set<std::string> QpdfWarnings(const std::string& CheckOutput, const std::string& File) {
  std::set<std::string> out;
  std::istringstream lines(CheckOutput);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("WARNING", 0) != 0) continue;
    for (size_t at; (at = line.find(File)) != std::string::npos;) line.erase(at, File.size());
    std::string plain;
    for (char c : line)
      if (!std::isdigit(static_cast<unsigned char>(c))) plain += c;
    out.insert(plain);
  }
  return out;
}

// Single-quotes a word for the shell.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct RunResult {
  int status = -1;  // exit status; -1 when the command did not run or was killed
  std::string out;  // standard output
  // RunCommand's limit ended the command: 124 after the terminate signal,
  // 137 after the kill that follows when the command ignores it.
  bool TimedOut() const { return status == 124 || status == 137; }
};

// Runs a shell command under a time limit, capturing standard output (and
// standard error when the command redirects it there). A command that
// ignores the terminate signal at the limit, or leaves children that do, is
// killed with them ten seconds later, so the call always returns.
inline RunResult RunCommand(const std::string& command, int seconds = 300) {
  RunResult r;
  FILE* pipe = ::popen(("timeout -k 10 " + std::to_string(seconds) + " " + command).c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// The text of each page of a PDF from page From on, as pdftotext reads it,
// lines joined and each page ended by "|": "Page 1|Page 2|".
inline std::string PageTexts(const std::filesystem::path& file, int from = 1) {
  const std::string text =
      RunCommand("pdftotext -q -f " + std::to_string(from) + " " + Quote(file.string()) + " - 2>/dev/null").out;
  std::string result, page;
  for (char c : text) {
    if (c == '\f') {
      result += page + "|";
      page.clear();
    } else if (c != '\n') {
      page += c;
    }
  }
  return result;
}

// Runs argv[0] (looked up on PATH) without a shell: standard input from
// `input` (through a temporary file), standard output collected, standard
// error dropped. Safe to call from several threads at once.
inline RunResult RunProcess(const std::vector<std::string>& argv, const std::string& input = {}) {
  static std::atomic<int> serial{0};
  const auto inPath = std::filesystem::temp_directory_path() /
                      ("testsupport_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".in");
  std::ofstream(inPath, std::ios::binary) << input;

  RunResult run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned == 0) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(fds[0]);
  std::filesystem::remove(inPath);
  return run;
}

// Whether a program is on PATH.
inline bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A whole file's bytes; false (and `out` empty) when it cannot be opened.
inline bool ReadFile(const std::filesystem::path& path, std::string& out) {
  out.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A whole file's bytes; empty when it cannot be opened.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::string out;
  ReadFile(path, out);
  return out;
}

// The regular files directly in a folder, in name order; none when the
// folder is absent.
inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

// One row of the corpus MANIFEST.tsv.
struct ManifestEntry {
  std::string path;           // relative to the corpus folder, e.g. "pdf/name.pdf"
  std::string split;          // "public"
  std::string category;       // what kind of file: "crypt", "damaged", "fonts", ...
  std::string exercises;      // free text: what the file tests
  std::string userPassword;   // from "user=..."; empty when none or ''
  std::string ownerPassword;  // from "owner=..."; empty when none

  bool IsPdf() const { return path.rfind("pdf/", 0) == 0; }
};

namespace detail {
// The word after `key` in a passwords column, "''" read as empty.
inline std::string PasswordAfter(const std::string& column, const std::string& key) {
  const size_t at = column.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  std::string word = column.substr(from, column.find(' ', from) - from);
  return word == "''" ? std::string() : word;
}
}  // namespace detail

// Every row of the manifest in a corpus folder; none when it is absent.
inline std::vector<ManifestEntry> ReadManifest(const std::string& corpusDir) {
  std::vector<ManifestEntry> entries;
  std::ifstream manifest(corpusDir + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.empty() || cols[0].empty()) continue;
    cols.resize(std::max<size_t>(cols.size(), 11));
    ManifestEntry e;
    e.path = cols[0];
    e.split = cols[1];
    e.category = cols[2];
    e.exercises = cols[10];
    e.userPassword = detail::PasswordAfter(cols[9], "user=");
    e.ownerPassword = detail::PasswordAfter(cols[9], "owner=");
    entries.push_back(std::move(e));
  }
  return entries;
}

#ifdef CORVANE_CORPUS_DIR
// The PDF rows of the public corpus's manifest.
inline std::vector<ManifestEntry> CorpusPdfs() {
  std::vector<ManifestEntry> pdfs;
  for (auto& e : ReadManifest(CORVANE_CORPUS_DIR))
    if (e.IsPdf()) pdfs.push_back(std::move(e));
  return pdfs;
}
#endif

}  // namespace testsupport
