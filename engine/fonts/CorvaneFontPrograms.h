// Parsed font programs shared between the documents one facade renders. A
// long document split into one-page documents, or distinct copies of one
// file, carries the same program bytes again and again; found again by
// their content, they are parsed once, and the glyph programs and outlines
// built from them serve every document that draws with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/fonts/CorvaneFontRasterizer.h"
#include "platform/PlatFonts.h"

namespace engine {

// Every font program parsed since the program started (embedded Type 1,
// CFF and TrueType programs, installed fonts read as bytes): what tests and
// the harness read to see that a shared program was not parsed again.
uint64_t FontProgramsParsed();
void CountFontProgramParsed();
// Every embedded font file decoded (inflated) for its program: a file met
// before is found by its stored bytes instead.
uint64_t FontFilesDecoded();
void CountFontFileDecoded();

// What embedded font program bytes hold, by their own header, whichever key
// of the font descriptor they came under.
enum class TFontProgramBytes {
  Unknown,
  Type1,     // PFB segments, or PostScript text ("%!")
  BareCFF,   // a CFF font (major version 1)
  SfntGlyf,  // an sfnt (or collection) with TrueType outlines
  SfntCFF,   // an sfnt with a "CFF " table
};
TFontProgramBytes SniffFontProgram(std::string_view Data);
// True when Data starts like an sfnt or an sfnt collection.
bool IsSfntHeader(std::string_view Data);

// One facade's documents are drawn from one thread at a time, so the cache
// takes no lock. Bounded by an estimate of what its programs hold and by
// their number: the least recently used leave first. A program a document
// still draws with stays alive with that document; it is only no longer
// found by later ones.
class TFontProgramCache {
 public:
  static constexpr size_t kMaxBytes = size_t{16} << 20;
  static constexpr size_t kMaxPrograms = 64;

  struct TProgram {
    std::shared_ptr<TPDFFontRasterizer> Producer;
    // An installed font: the font whose bytes were read (the default family
    // when the one asked for could not be).
    plat::TFont Font;
    // What the embedded bytes it was made from were read as: a program
    // found by the key of its file as stored is read the same way.
    TFontProgramBytes Read = TFontProgramBytes::Unknown;
  };

  explicit TFontProgramCache(size_t MaxBytes = kMaxBytes, size_t MaxPrograms = kMaxPrograms)
      : maxBytes_(MaxBytes), maxPrograms_(MaxPrograms) {}
  TFontProgramCache(const TFontProgramCache&) = delete;
  TFontProgramCache& operator=(const TFontProgramCache&) = delete;

  // The program kept under Key (or one of its other keys), made the most
  // recently used; null when none.
  const TProgram* Find(const std::string& Key);
  // Keeps Program under Key at a cost of Bytes. A program costing more than
  // a quarter of the budget is not kept: it would push out many others.
  void Add(const std::string& Key, TProgram Program, size_t Bytes);
  // Makes Other find the program kept under Key as well (nothing when none
  // is): a key of the program's stored bytes beside that of its content,
  // so that a file stored alike is found before it is inflated again.
  void AddKey(const std::string& Key, const std::string& Other);

  // The identities of producers that left the cache with nobody else
  // holding them (they are freed): what names glyphs by producer lets
  // them go too.
  std::function<void(const std::vector<uint64_t>&)> OnRelease;

  size_t Bytes() const { return bytes_; }
  size_t Count() const { return entries_.size(); }

  // A key for program bytes read in the way Kind names (with whatever else
  // decides how they are read): Kind and the bytes' SHA-256 digest. Equal
  // keys are equal programs, whichever document the bytes came from.
  static std::string ContentKey(std::string_view Kind, std::string_view Data);

 private:
  struct TEntry {
    std::vector<std::string> Keys;
    TProgram Program;
    size_t Cost = 0;
  };
  // A program's keys beyond its first are bounded: each file stored
  // otherwise adds one.
  static constexpr size_t kMaxKeysPerProgram = 8;
  void Trim();
  void Erase(std::list<TEntry>::iterator Entry);

  std::list<TEntry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<TEntry>::iterator> index_;
  size_t bytes_ = 0;
  size_t maxBytes_;
  size_t maxPrograms_;
};

}  // namespace engine
