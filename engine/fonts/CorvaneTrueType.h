// Reader of sfnt font programs (TrueType, OpenType with CFF outlines, and
// faces of TrueType collections). Keeps what the glyph producers need: the
// table directory, head/maxp/hhea values, loca offsets, glyph outlines
// (decoded on first request), post glyph names, cmap subtables of formats
// 0, 4 and 6 as code/glyph lists and hmtx advances. Malformed input never
// raises: every count and offset is bounded by the table it lies in, and
// what cannot be read stays empty or at its default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/PlatStreams.h"

namespace engine {

struct TPDFTTDirectoryEntry {
  uint32_t Tag = 0;
  std::string TagText;
  uint32_t CheckSum = 0;
  uint32_t Offset = 0;  // the file's offset minus TableOffsetBase
  uint32_t Length = 0;
  int64_t OffsetPosition = 0;  // where this entry's offset field lies in the data
};

struct TPDFTTComponent {
  int32_t Flags = 0;
  int32_t GlyphIndex = 0;
  int32_t Arg1 = 0, Arg2 = 0;  // offsets, or point numbers when ARGS_ARE_XY_VALUES is clear
  double XScale = 1, YScale = 1, Scale01 = 0, Scale10 = 0;
};

struct TPDFTTPoint {
  int32_t X = 0, Y = 0;
};

// One glyph. NumberOfContours is 0 for composite and empty glyphs.
struct TPDFTTglyfTable {
  int32_t NumberOfContours = 0;
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  std::vector<uint16_t> EndPoints;
  std::vector<TPDFTTPoint> Points;  // absolute, in font units
  std::vector<uint8_t> PointFlags;
  std::vector<TPDFTTComponent> Components;
};

// Composite glyph flags.
inline constexpr int32_t kArgsAreWords = 0x0001;
inline constexpr int32_t kArgsAreXYValues = 0x0002;
inline constexpr int32_t kWeHaveAScale = 0x0008;
inline constexpr int32_t kMoreComponents = 0x0020;
inline constexpr int32_t kWeHaveAnXAndYScale = 0x0040;
inline constexpr int32_t kWeHaveATwoByTwo = 0x0080;

struct TPDFTTEncodingRecord {
  uint16_t PlatformID = 0, EncodingID = 0;
  uint32_t Offset = 0;
  uint16_t Language = 0, Format = 0;
  std::vector<uint16_t> Codes, GlyphIds;  // parallel
};

struct TPDFTTHeader {
  double HeadTableVersion = 0, FontRevision = 0;
  int16_t HeadFlags = 0;
  uint16_t UnitsPerEm = 2048;
  uint32_t Created = 0, Modified = 0;
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  uint16_t MacStyle = 0;
  int32_t IndexToLocFormat = 0, GlyphDataFormat = 0;
};

class TPDFTrueTypeParser {
 public:
  TPDFTrueTypeParser() = default;
  TPDFTrueTypeParser(const TPDFTrueTypeParser&) = delete;
  TPDFTrueTypeParser& operator=(const TPDFTrueTypeParser&) = delete;

  // Loads the font from the stream's start (the whole stream is read).
  void LoadFromStream(plat::TStream& Stream);
  void LoadFromString(const std::string& Bytes);

  int32_t FindTable(std::string_view TagText) const;
  TPDFTTHeader GetHeader() const;
  int32_t GlyphCount() const;
  // True when the font has TrueType outlines to draw (a glyf table).
  bool HasGlyphs() const { return !Glyphs.empty(); }
  // A copy of the glyph record; out of range gives an empty record.
  void GetGlyph(int32_t GlyphIndex, TPDFTTglyfTable& Record) const;
  // The same record without copying; decoded on first request and kept.
  const TPDFTTglyfTable& Glyph(int32_t GlyphIndex) const;
  int32_t FindEncoding(uint16_t PlatformID, uint16_t EncodingID) const;
  // Out of range gives platform 0, encoding 0 and empty lists.
  void GetEncoding(int32_t Index, TPDFTTEncodingRecord& Record) const;
  const TPDFTTEncodingRecord* Encoding(int32_t Index) const;
  int32_t GlyphNameCount() const { return static_cast<int32_t>(GlyphNames.size()); }
  // The last glyph whose post name equals Name exactly; -1 when none. The
  // empty name names no glyph.
  int32_t GlyphIndexOfName(std::string_view Name) const;
  // The hmtx advance in thousandths of the em: the last one for indices past
  // the metrics, 750 when there are none.
  int32_t AdvanceWidth(int32_t GlyphIndex) const;
  // The same advance in font units, as hmtx holds it (0 when none).
  int32_t AdvanceWidthUnits(int32_t GlyphIndex) const;
  uint32_t CFFTableOffset() const;
  // Reads the directory of Bytes and writes every table offset back as
  // (Offset - FaceStart), so that a face cut out of a collection stands
  // alone.
  void RebaseTableOffsets(std::string& Bytes, uint32_t FaceStart);
  // Faces in the data: the collection's count, 1 for a plain font, 0 when
  // nothing was accepted.
  int32_t FaceCount() const { return faceCount_; }
  // The bytes of the font the parser holds.
  size_t DataSize() const { return data_.size(); }

  double Version = 0;
  uint16_t NumTables = 0, SearchRange = 0, EntrySelector = 0, RangeShift = 0;
  std::vector<TPDFTTDirectoryEntry> Directory;
  double MaxpVersion = 0;
  int32_t NumGlyphs = 0;
  double HeadTableVersion = 0, FontRevision = 0;
  int16_t HeadFlags = 0;
  uint16_t UnitsPerEm = 2048;
  uint32_t Created = 0, Modified = 0;
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  uint16_t MacStyle = 0;
  int32_t IndexToLocFormat = 0, GlyphDataFormat = 0;
  std::vector<uint32_t> Loca;
  // One slot per glyph when the font has a glyf table; filled on first use.
  mutable std::vector<std::unique_ptr<TPDFTTglyfTable>> Glyphs;
  double PostVersion = 0, ItalicAngle = 0;
  int32_t UnderlinePosition = 0, UnderlineThickness = 0;
  uint32_t IsFixedPitch = 0;
  std::vector<std::string> GlyphNames;
  uint16_t CmapVersion = 0, NumEncodings = 0;
  std::vector<TPDFTTEncodingRecord> Encodings;
  int32_t Ascender = 0, Descender = 0, LineGap = 0, AdvanceWidthMax = 0, MinLeftSideBearing = 0,
          MinRightSideBearing = 0, XMaxExtent = 0;
  int32_t CaretSlopeRise = 0, CaretSlopeRun = 0, CaretOffset = 0;
  int32_t NumberOfHMetrics = 0;
  std::vector<uint16_t> AdvanceWidths;
  // When set, loading stops after the directory.
  bool DirectoryOnly = false;
  // Subtracted from every table offset when the directory is read: the
  // position of the face's offset table when the data starts there but its
  // table offsets count from the start of a collection.
  uint32_t TableOffsetBase = 0;
  // The face read from a collection ("ttcf" data), counted from 0.
  int32_t FaceIndex = 0;

 private:
  void Clear();
  std::string_view Table(std::string_view TagText) const;
  bool ReadDirectory(size_t at);
  void ReadHead(std::string_view t);
  void ReadMaxp(std::string_view t);
  void ReadLoca(std::string_view t);
  void ReadPost(std::string_view t);
  void ReadCmap(std::string_view t);
  void ReadHhea(std::string_view t);
  void ReadHmtx(std::string_view t);
  void DecodeGlyph(int32_t GlyphIndex, TPDFTTglyfTable& Record) const;

  std::string data_;
  std::string_view glyf_;
  std::vector<uint16_t> rawAdvances_;
  int32_t faceCount_ = 0;
  // Post name -> last glyph with it; rebuilt when GlyphNames changes size.
  mutable std::unordered_map<std::string, int32_t> nameIndex_;
  mutable size_t nameIndexSize_ = SIZE_MAX;
};

// The 258 glyph names of the standard Macintosh glyph order.
extern const char* const kMacGlyphNames[258];

}  // namespace engine
