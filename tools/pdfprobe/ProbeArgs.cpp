/*
 * Helpers the subcommands share for reading their arguments and reporting failures. Args sorts the
 * command line once, in its constructor: options and switches go into one map, everything else
 * into an ordered list, and later queries only look there. Unknown options are not rejected here
 * but land among the positional arguments, where a command can refuse them.
 */
#include <charconv>
#include <fstream>
#include <iostream>

#include "Probe.h"

namespace probe {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool ParseInt(const std::string& text, int32_t& value) {
  const char* end = text.data() + text.size();
  // from_chars takes no leading space or plus sign and stops at the first foreign character, so
  // "12x" fails only on the end test, with value already set to 12. Empty or out-of-range text
  // fails through ec and leaves value alone.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

int Fail(const char* cmd, const std::string& message) {
  std::cerr << "pdfprobe " << cmd << ": " << message << "\n";
  return 1;
}

std::string SmartCodeText(int32_t code) {
  // Stands for every code without a case below; the number is appended either way.
  const char* text = "the write failed";
  switch (code) {
    case 401:
      text = "an input cannot be opened or read";
      break;
    case 402:
      text = "the file under the output's name cannot be removed";
      break;
    case 403:
      text = "the output cannot be created or written";
      break;
    case 404:
      text = "the password opens the document neither as user nor as owner";
      break;
    case 409:
      text = "an input is not a readable PDF (no header, cross-reference table, trailer or page)";
      break;
    case 410:
      text = "encrypted input: the streaming copy and merge read unencrypted files only";
      break;
    case 412:
      text = "the page range selects no page";
      break;
    case 414:
      text = "the output would number objects past 8388607, the highest number a PDF file may use";
      break;
  }
  return std::string(text) + " (code " + std::to_string(code) + ")";
}

const std::string Args::Empty_;

Args::Args(const std::vector<std::string>& args, std::initializer_list<std::string_view> valueOptions,
           std::initializer_list<std::string_view> switches) {
  auto among = [](std::initializer_list<std::string_view> names, const std::string& a) {
    for (std::string_view n : names)
      if (a == n) return true;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    // The next argument is taken whatever it looks like, even another option's name, and skipped
    // so that it is not sorted again.
    if (among(valueOptions, args[i]) && i + 1 < args.size()) {
      Values_[args[i]] = args[i + 1];
      ++i;
    } else if (among(switches, args[i])) {
      // Creates an empty entry, which is enough for Has.
      Values_[args[i]];
    } else {
      Positional_.push_back(args[i]);
    }
  }
}

std::string Args::Value(std::string_view name, const std::string& fallback) const {
  const auto found = Values_.find(std::string(name));
  return found == Values_.end() ? fallback : found->second;
}

}  // namespace probe
