// The bytes of the file a document was loaded from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CorvaneXRef.h"

namespace plat {
class TStream;
}

namespace engine {

// A document loaded from bytes in memory keeps them here; one loaded from a
// file keeps the file open and reads the pieces it parses when it parses
// them, a few recently read blocks kept, so that a long file is never held
// whole in memory (nor once per document that reads it). Offsets count from
// the base, where the header stands when junk comes before it. Reads past
// the end give what there is (a file cut short while it is read gives
// less). Not for use from two threads at once.
class TPDFFileData final : public TPDFByteSource {
 public:
  TPDFFileData();
  ~TPDFFileData() override;
  TPDFFileData(TPDFFileData&&) noexcept;
  TPDFFileData& operator=(TPDFFileData&&) noexcept;

  void Assign(std::string Bytes);
  // Takes the stream (owned; a file, read from now on).
  void Assign(std::unique_ptr<plat::TStream> File);
  void Clear();
  bool empty() const { return size() == 0; }
  int64_t size() const;
  // Offsets count from Base bytes into the file from now on.
  void SetBase(int64_t Base);
  int64_t Base() const { return base_; }
  // True when the bytes are held in memory (not read from a file).
  bool InMemory() const { return !file_; }

  // Up to Count bytes from Position; empty outside the data.
  std::string substr(int64_t Position, int64_t Count) const;
  // The bytes at Position equal Text.
  bool At(int64_t Position, std::string_view Text) const;
  // Offset of the first Needle at or after From; -1 when none.
  int64_t Find(std::string_view Needle, int64_t From) const;

  int64_t Size() const override { return size(); }
  std::string Read(int64_t Position, int64_t Count) const override { return substr(Position, Count); }

 private:
  std::string bytes_;
  std::unique_ptr<plat::TStream> file_;
  int64_t fileSize_ = 0;
  int64_t base_ = 0;
  TPDFKeptBlocks blocks_;
};

}  // namespace engine
