// Hand-built TIFF files for the reader tests: data blocks and IFDs appended
// in order, each IFD linked after the previous one (or from the header).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tifftest {

struct Entry {
  uint16_t tag, type;
  std::vector<uint32_t> values;  // RATIONAL: numerator, denominator pairs
};

class TiffBuilder {
 public:
  explicit TiffBuilder(bool big = false) : big_(big) {
    out_ = big ? "MM" : "II";
    Put(42, 2);
    Put(0, 4);
  }
  // Appends bytes at an even offset; returns the offset.
  uint32_t AddData(const std::string& bytes) {
    if (out_.size() % 2) out_ += '\0';
    const auto at = static_cast<uint32_t>(out_.size());
    out_ += bytes;
    return at;
  }
  // Appends an IFD and links it into the chain; returns its offset.
  uint32_t AddIFD(const std::vector<Entry>& entries) {
    std::vector<std::string> fields(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string bytes = Encode(entries[i]);
      fields[i] = bytes.size() <= 4 ? bytes + std::string(4 - bytes.size(), '\0') : Word(AddData(bytes), 4);
    }
    if (out_.size() % 2) out_ += '\0';
    const auto at = static_cast<uint32_t>(out_.size());
    Set(link_, at, 4);
    Put(entries.size(), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      Put(e.tag, 2);
      Put(e.type, 2);
      Put(e.type == 5 ? e.values.size() / 2 : e.values.size(), 4);
      out_ += fields[i];
    }
    link_ = out_.size();
    Put(0, 4);
    return at;
  }
  // Points the last IFD's next link somewhere (for example back to itself).
  void SetLastLink(uint32_t offset) { Set(link_, offset, 4); }
  const std::string& Bytes() const { return out_; }

 private:
  std::string Encode(const Entry& e) const {
    std::string s;
    const int size = e.type == 3 || e.type == 8 ? 2 : (e.type == 1 || e.type == 2 || e.type == 7) ? 1 : 4;
    for (uint32_t v : e.values) s += Word(v, size);
    return s;
  }
  std::string Word(uint64_t v, int n) const {
    std::string s(n, '\0');
    for (int i = 0; i < n; ++i) s[big_ ? n - 1 - i : i] = static_cast<char>(v >> (8 * i));
    return s;
  }
  void Put(uint64_t v, int n) { out_ += Word(v, n); }
  void Set(size_t at, uint64_t v, int n) { out_.replace(at, n, Word(v, n)); }

  bool big_;
  std::string out_;
  size_t link_ = 4;
};

}  // namespace tifftest
