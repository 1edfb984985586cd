// Subcommand registry of the test harness. Each subcommand lives in a file of
// its own and registers itself with PDFPROBE_COMMAND, so subcommands can be
// added without touching the dispatcher.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class TznPDBaseDoc;
}

namespace probe {

// args excludes the program and subcommand names. Returns the exit status.
using Command = int (*)(const std::vector<std::string>& args);

struct Registrar {
  Registrar(const char* name, const char* usage, Command fn);
};

// Reads all of standard input as bytes.
std::string ReadStdin();
// Reads a whole file as bytes; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& out);
// Writes bytes to standard output unchanged.
void WriteStdout(const std::string& bytes);
// Bytes as a quoted JSON string: quotes and backslashes escaped, control
// bytes (and with EscapeNonAscii every byte from 0x7F up) as \u00XX.
std::string JsonString(const std::string& s, bool EscapeNonAscii = false);

// Writes bytes to a file, replacing it; false when it cannot be written.
bool WriteFile(const std::string& path, const std::string& bytes);
// The whole text as a decimal integer; false for anything else.
bool ParseInt(const std::string& text, int32_t& value);
// Prints "pdfprobe CMD: MESSAGE" to standard error; returns 1.
int Fail(const char* cmd, const std::string& message);

// What a failure code of the facade's streaming copy and merge means, for
// standard error: "encrypted input: ... (code 410)".
std::string SmartCodeText(int32_t code);

// Pages the object-at-a-time reader finds in a file (-1: none can be read,
// -2: it is encrypted), and how many of them a page range selects.
int32_t FoundPages(const std::string& path);
int32_t CopiedPages(const std::string& in, const std::string& range);
// Whether the file a saving road wrote holds at least read pages in a page
// tree whose every node counts the pages below it. When it does not, the
// file is removed and the failure printed on standard error. A read below 0
// (not known) and an encrypted output always pass.
bool WrittenKeepsPages(const char* cmd, const std::string& out, int32_t read);
// The file a saving road writes first, beside OUT: it is moved over OUT only
// once it passed WrittenKeepsPages, so that a failed road leaves OUT as it
// was. Keep moves it over OUT (false when that fails); Drop removes it.
std::string TwinOf(const std::string& out);
bool KeepTwin(const char* cmd, const std::string& out);
void DropTwin(const std::string& out);

// The pages the document engine's loader reads in a file's bytes, opened
// with password (UTF-8); -1 when it cannot load them. The toolkit's saving
// roads keep at least that many pages or write nothing.
int32_t LoaderPages(std::string data, const std::string& password);
// The same for a file, read from disk as the loader asks for its parts
// (not held whole).
int32_t LoaderPagesOfFile(const std::string& path, const std::string& password);
// Why a toolkit save is refused: it holds saved pages, fewer than the
// toolkit read (toolkitRead) or than the loader reads (loaderRead).
std::string ShortOfPages(int32_t saved, int32_t toolkitRead, int32_t loaderRead);

// The pages of the tree under the catalog of a toolkit document, walked
// depth first: each node entered once, a page counted each time a Kids
// array lists it. Unless Strict, a kid that the table lists but that cannot
// be read counts too (other readers may find it where the toolkit does not).
int32_t ToolkitPages(toolkit::TznPDBaseDoc& Doc, bool Strict);

// A subcommand's arguments: options that take the next argument as their
// value ("--password P"), switches ("--incremental") and, in order, every
// other argument. An option given twice keeps its last value; an option
// that stands last without its value counts as an ordinary argument.
class Args {
 public:
  Args(const std::vector<std::string>& args, std::initializer_list<std::string_view> valueOptions,
       std::initializer_list<std::string_view> switches = {});

  bool Has(std::string_view name) const { return Values_.count(std::string(name)) > 0; }
  // The option's value, or fallback when it was not given (a copy: the
  // fallback may be a temporary of the caller's).
  std::string Value(std::string_view name, const std::string& fallback = Empty_) const;
  const std::vector<std::string>& Positional() const { return Positional_; }

 private:
  static const std::string Empty_;
  std::map<std::string, std::string> Values_;
  std::vector<std::string> Positional_;
};

}  // namespace probe

#define PDFPROBE_CAT2(a, b) a##b
#define PDFPROBE_CAT(a, b) PDFPROBE_CAT2(a, b)
#define PDFPROBE_COMMAND(name, usage, fn) \
  static ::probe::Registrar PDFPROBE_CAT(probe_registrar_, __LINE__)(name, usage, fn)
