// Small types shared across the application: the reference-counted memory
// streams in which the workspace keeps each page (a one-page PDF and its
// thumbnail), the property records of the data-object kinds and the
// language-table entry.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatGraphics.h"
#include "platform/PlatStreams.h"

namespace app {

using TColor = uint32_t;
// "No colour": a rectangle without fill, a control without frame.
constexpr TColor clNone = 0x1FFFFFFF;

// The bytes of the workspace's page streams held in memory, counted across
// the process against one budget: a page whose bytes would pass it keeps
// them in a file of the temporary folder instead, so that a long document
// costs memory up to the budget, not in proportion to its pages. A charge
// gives its bytes back when it goes. Move-only; thread-safe.
class TPageMemory {
 public:
  // The most the page streams hold in memory (tests lower it).
  static inline int64_t Budget = int64_t{32} << 20;
  // The bytes charged now.
  static int64_t Held();
  // A charge of Bytes when they fit the budget; an empty one when not.
  static TPageMemory Take(int64_t Bytes);

  TPageMemory() = default;
  ~TPageMemory();
  TPageMemory(TPageMemory&& Other) noexcept;
  TPageMemory& operator=(TPageMemory&& Other) noexcept;
  bool Taken() const { return taken_; }

 private:
  int64_t bytes_ = 0;
  bool taken_ = false;
};

// A memory stream shared by several holders. The creator holds the first
// reference; a holder that keeps a stream it did not create calls AddRef, and
// every holder lets go through Release, never by deleting the stream.
// Single-threaded: all holders run on the user-interface thread.
class TVoMemoryStream : public plat::TMemoryStream {
 public:
  TVoMemoryStream() = default;
  virtual void AddRef() { ++RefCount; }
  // Drops one reference of Stream and frees it when fewer than 1 remain;
  // nullptr is ignored.
  static void Release(TVoMemoryStream* Stream);

  int32_t RefCount = 1;
  // What its bytes count against the page streams' budget (nothing unless
  // it was charged).
  TPageMemory Charge;

 protected:
  ~TVoMemoryStream() override = default;
};

// A page thumbnail as a bitmap file (160 x 160, 24 bits).
class TBMPMemoryStream final : public TVoMemoryStream {
 protected:
  ~TBMPMemoryStream() override = default;
};

// A complete one-page PDF document.
class TPDFMemoryStream final : public TVoMemoryStream {
 protected:
  ~TPDFMemoryStream() override = default;
};

// One text of the language table.
struct TNLSEntry {
  int32_t Id = 0;
  std::string Text;
};

// Kind numbers of data objects; 6 names no kind.
enum : uint8_t { dkMark = 0, dkSign = 1, dkRect = 2, dkText = 3, dkNote = 4, dkStamp = 5, dkCard = 7 };

// Property records of the data-object kinds. The texts the user types
// (contents and titles) are UTF-16, whatever their script; font names are
// 8-bit ANSI text (Windows-1252); picture paths are UTF-8.
struct TPropFont {
  std::string Name;
  int16_t Size = 0;
  bool Bold = false;
  bool Italic = false;
  TColor Color = 0;
};

struct TPropMark {
  std::string ImageFile;
  uint8_t Alpha = 0;
  int16_t Ratio = 0;
  double AspectRatio = 0;
};

struct TPropSign {
  std::string Name;
  int16_t Size = 0;
  bool Bold = false;
  bool Italic = false;
  TColor Color = 0;
  std::u16string Content;
  std::string ImageFile;
  uint8_t Alpha = 0;
  int16_t Ratio = 0;
  double AspectRatio = 0;
  // Layout values computed when the object is placed; not stored in files.
  int32_t PictureWidth = 0;
  int32_t TextTop = 0;
  int32_t PictureLeft = 0;
  int32_t LineHeight = 0;
};

struct TPropRect {
  int32_t PenWidth = 0;  // hundredths of a point
  int32_t Reserved = 0;
  TColor BorderColor = 0;
  TColor FillColor = clNone;
  uint8_t Alpha = 0;
  int32_t PenPixels = 0;  // computed at placement; not stored
};

struct TPropText {
  std::string Name;
  int16_t Size = 0;
  bool Bold = false;
  bool Italic = false;
  TColor Color = 0;
  std::u16string Content;
  uint8_t Alpha = 0;
  int32_t LineHeight = 0;  // computed at placement; not stored
};

struct TPropNote {
  uint8_t NoteType = 0;
  TColor Color = 0;
  bool Date = false;
  bool Show = false;
  std::u16string Title;
  std::u16string Content;
};

struct TPropStamp {
  std::string Name;
  int16_t Size = 0;
  bool Bold = false;
  bool Italic = false;
  TColor Color = 0;
  TColor BackColor = 0;
  std::u16string Title;
  std::u16string Content;
  uint8_t Alpha = 0;
};

struct TPropCard {
  std::string Text1;
  std::string Text2;
  uint8_t Flag = 0;
  uint8_t Block[16] = {};
};

}  // namespace app
