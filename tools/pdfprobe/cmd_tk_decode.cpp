// pdfprobe tk-decode FILTERS [PARMS]: decodes standard input through the
// toolkit's filter manager, with FILTERS as the /Filter value and PARMS as
// the /DecodeParms value (PDF syntax), and writes the result to standard
// output. A Flate stream that ended early or failed its checks is reported
// on standard error; the bytes decoded before the fault are still written.
#include <charconv>
#include <iostream>
#include <memory>

#include "Probe.h"
#include "toolkit/objects/FlateDecode.h"
#include "toolkit/objects/FlateStream.h"
#include "toolkit/objects/MemoryStream.h"
#include "toolkit/objects/PDArray.h"
#include "toolkit/objects/PDBoolean.h"
#include "toolkit/objects/PDDictionary.h"
#include "toolkit/objects/PDFilterManager.h"
#include "toolkit/objects/PDIndirectRef.h"
#include "toolkit/objects/PDInteger.h"
#include "toolkit/objects/PDName.h"
#include "toolkit/objects/PDNull.h"
#include "toolkit/objects/PDReal.h"
#include "toolkit/objects/PDString.h"
#include "toolkit/objects/znMethods.h"
#include "platform/PlatStreams.h"

namespace {

using namespace toolkit;

// A small reader of PDF object syntax for the command's arguments: names,
// numbers, booleans, null, strings, references, arrays and dictionaries.
class ArgParser {
 public:
  // Keeps a view and no copy, so the text must outlive the parser.
  explicit ArgParser(std::string_view text) : s_(text) {}

  // Reads one object at pos_ and leaves pos_ just behind it, choosing the kind by the first
  // character. Arrays and dictionaries call it again for their contents. Null means the text is
  // empty, malformed or nested too deeply, and a null from any inner object makes the whole result
  // null.
  TznPDBaseObjectPtr Parse(int depth = 0) {
    SkipSpace();
    // The outermost object has depth 0, so depth 64 is still read and 65 refused. This bounds the
    // recursion for input such as a long run of "[".
    if (pos_ >= s_.size() || depth > 64) return nullptr;
    const char c = s_[pos_];
    if (c == '/') {
      ++pos_;
      std::string name;
      // Class 0 marks the characters that may continue a name or word. The cast keeps bytes from
      // 0x80 up from becoming negative indexes.
      while (pos_ < s_.size() && PDFCharClass[static_cast<uint8_t>(s_[pos_])] == 0) {
        // "/A#42" gives the name "AB": the three characters "#42" become one byte. A "#" without
        // two hex digits after it is kept as it stands.
        if (s_[pos_] == '#' && pos_ + 2 < s_.size() && IsHexText(s_.substr(pos_ + 1, 2))) {
          uint8_t v = 0;
          HexTextToByte(s_.substr(pos_ + 1, 2), v);
          name += static_cast<char>(v);
          pos_ += 3;
        } else {
          name += s_[pos_++];
        }
      }
      return TznPDName::Create(name);
    }
    if (c == '[') {
      ++pos_;
      auto array = TznPDArray::Create(nullptr);
      for (;;) {
        SkipSpace();
        if (pos_ >= s_.size()) return nullptr;
        if (s_[pos_] == ']') {
          ++pos_;
          return array;
        }
        auto item = Parse(depth + 1);
        if (!item) return nullptr;
        array->Add(std::move(item));
      }
    }
    // Has to be tested before the single "<" below, which would take a dictionary for a hex
    // string.
    if (s_.substr(pos_, 2) == "<<") {
      pos_ += 2;
      auto dict = TznPDDictionary::Create(nullptr);
      for (;;) {
        SkipSpace();
        // At the end of the text substr gives an empty view, so an unclosed dictionary goes on to
        // Parse, which returns null and ends the loop.
        if (s_.substr(pos_, 2) == ">>") {
          pos_ += 2;
          return dict;
        }
        auto key = Parse(depth + 1);
        auto value = Parse(depth + 1);
        if (!key || !value || !key->IsName()) return nullptr;
        // The cast relies on the IsName test just above.
        dict->Add(static_cast<TznPDName&>(*key).GetValue(), std::move(value));
      }
    }
    if (c == '<') {
      const size_t end = s_.find('>', pos_);
      if (end == std::string_view::npos) return nullptr;
      std::string digits(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      // The digits are passed on undecoded, with true marking them as hex; the literal form below
      // passes false.
      return TznPDString::Create(digits, true);
    }
    if (c == '(') {
      // Counts open parentheses, including the first, so "(a(b)c)" ends at its last character. A
      // backslash skips the character after it, so "\)" closes nothing.
      int level = 0;
      const size_t start = pos_;
      for (; pos_ < s_.size(); ++pos_) {
        if (s_[pos_] == '\\') {
          ++pos_;
        } else if (s_[pos_] == '(') {
          ++level;
        } else if (s_[pos_] == ')' && --level == 0) {
          break;
        }
      }
      if (pos_ >= s_.size()) return nullptr;
      ++pos_;
      // pos_ is already behind the closing parenthesis, so the 2 takes off both: for "(ab)" start
      // is 0, pos_ is 4 and the length is 2.
      return TznPDString::Create(UnescapePDFString(s_.substr(start + 1, pos_ - start - 2)), false);
    }
    std::string word;
    while (pos_ < s_.size() && PDFCharClass[static_cast<uint8_t>(s_[pos_])] == 0) word += s_[pos_++];
    if (word == "true" || word == "false") return TznPDBoolean::Create(word == "true");
    if (word == "null") return TznPDNull::Create();
    // Reached when the character fits no branch above and cannot be part of a word, such as a
    // stray "]".
    if (word.empty()) return nullptr;
    if (word.find('.') != std::string::npos) {
      double v = 0;
      auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
      if (ec != std::errc() || ptr != word.data() + word.size()) return nullptr;
      return TznPDReal::Create(v);
    }
    int32_t v = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over.
    auto [ptr, ec] = std::from_chars(word.data() + (word[0] == '+'), word.data() + word.size(), v);
    // Also refuses trailing characters, as in "12x", and values that do not fit in 32 bits.
    if (ec != std::errc() || ptr != word.data() + word.size()) return nullptr;
    // "N G R" is a reference.
    const size_t save = pos_;
    SkipSpace();
    std::string gen;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) gen += s_[pos_++];
    SkipSpace();
    if (!gen.empty() && pos_ < s_.size() && s_[pos_] == 'R') {
      ++pos_;
      return TznPDIndirectRef::Create(v, std::stoi(gen));
    }
    // Not a reference after all, so the look-ahead is undone. In "[1 2 3]" the 2 was read as a
    // possible generation number and must be read again as the next item.
    pos_ = save;
    return TznPDInteger::Create(v);
  }

  bool AtEnd() {
    SkipSpace();
    return pos_ >= s_.size();
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size() && PDFCharClass[static_cast<uint8_t>(s_[pos_])] == 1) ++pos_;
  }
  std::string_view s_;
  size_t pos_ = 0;
};

TznPDBaseObjectPtr ParseArg(const std::string& text) {
  ArgParser parser(text);
  auto obj = parser.Parse();
  // Text left over after the object counts as an error, so two names without brackets around them
  // are refused.
  return obj && parser.AtEnd() ? std::move(obj) : nullptr;
}

// The Flate decoders of a chain, outermost first.
void ReportFlate(TznStream* stream) {
  // Walks inward from filter to source and stops at the first stream that is not a filter, or at
  // null.
  while (auto* filter = dynamic_cast<TznFilterStream*>(stream)) {
    if (auto* flate = dynamic_cast<TznFlateStream*>(filter)) {
      switch (flate->GetFlateDecoder()->GetStatus()) {
        case engine::FlateStatus::Ok: break;
        case engine::FlateStatus::Truncated: std::cerr << "pdfprobe tk-decode: Flate data ends early\n"; break;
        case engine::FlateStatus::DataError: std::cerr << "pdfprobe tk-decode: Flate data is corrupt\n"; break;
        default: std::cerr << "pdfprobe tk-decode: Flate data could not be decoded\n"; break;
      }
    }
    stream = filter->GetSource();
  }
}

int TkDecode(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::cerr << "usage: pdfprobe tk-decode FILTERS [PARMS]\n";
    return 2;
  }
  auto dictionary = TznPDDictionary::Create(nullptr);
  for (size_t i = 0; i < args.size(); ++i) {
    auto value = ParseArg(args[i]);
    if (!value) {
      std::cerr << "pdfprobe tk-decode: cannot read " << args[i] << "\n";
      return 2;
    }
    dictionary->Add(i == 0 ? "Filter" : "DecodeParms", std::move(value));
  }
  auto* platform = new plat::TMemoryStream();
  platform->SetBytes(probe::ReadStdin());
  auto* window = new TznMemoryStream(platform, 0, platform->Size(), true, true);
  std::unique_ptr<TznPDStream> stream = TznPDFilterManager::BuildStream(dictionary, window);
  if (!stream) {
    // Without a stream object the window is still this function's to release; after success it is
    // not released here.
    ReleaseStream(window);
    std::cerr << "pdfprobe tk-decode: no stream object for these filters\n";
    return 1;
  }
  stream->Reset();
  std::string out;
  std::string chunk(64 * 1024, '\0');
  TznStream* data = stream->GetStream();
  for (int64_t n; (n = data->ReadBytes(reinterpret_cast<uint8_t*>(chunk.data()), 64 * 1024)) > 0;) {
    out.append(chunk, 0, static_cast<size_t>(n));
    // A short read is taken as the end. 150000 bytes arrive as 65536, 65536 and 18928; an exact
    // multiple of the chunk size needs one more read that returns 0.
    if (n < 64 * 1024) break;
  }
  probe::WriteStdout(out);
  // Asked only after the data has been read, since the decoders meet a fault while decoding. A
  // reported fault does not change the exit status.
  ReportFlate(data);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("tk-decode", "FILTERS [PARMS] < encoded data > decoded data (toolkit filters)", TkDecode);
