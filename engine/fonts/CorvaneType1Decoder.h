// The glyph producer of Type 1 and CFF font programs. PostScript and
// charstrings are never executed: the clear text is rewritten into PDF
// dictionary syntax and parsed by the object parser, CFF DICTs are rewritten
// the same way under the Type 1 key names, and each charstring becomes a
// glyph program, a list of short text lines ("rmoveto(10,20)") that one
// drawing routine turns into a cached shape.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/canvas/CorvaneGenericCanvas.h"
#include "engine/core/CorvaneLists.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/fonts/CorvaneFontRasterizer.h"
#include "engine/fonts/CorvaneGlyphTables.h"
#include "engine/fonts/CorvaneGlyphNames.h"
#include "platform/PlatStreams.h"

namespace engine {

using TType1EncodingNames = TGlyphNames;
// FD number per glyph index of a CID-keyed CFF font (a Card8 in the font).
using TFDSelect = std::vector<uint8_t>;

enum class TCFFDictKind { Top, Private };

// The StandardEncoding glyph name of a code; empty where it assigns none.
std::string StandardEncodingGlyphName(int32_t Code);

// A decoded Private DICT's values that drawing needs, per Font DICT.
struct TCFFPrivateValues {
  double DefaultWidthX = 0;
  double NominalWidthX = 0;
};

class TPDFType1Decoder : public TPDFFontRasterizer {
 public:
  TPDFType1Decoder();
  ~TPDFType1Decoder() override;

  // ---- glyph producer ----

  // Adds the glyph's outline, translated by (X, Y) in glyph space and mapped
  // by the font matrix scale and then Matrix. GlyphName is a name, or "GID:"
  // or "CID:" and a decimal number. True when the program held endchar, and
  // always for a shape that came from the cache.
  bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphName) override;
  // FontMatrix[0] x 1000 of the font (1.0 for the usual 1/1000 matrix).
  double GetFontMatrixScale() override;
  // The font's FontMatrix as a map from glyph-program units to thousandths
  // of text space (the identity for the usual 1/1000 matrix); a glyph of a
  // CID-keyed font uses its Font DICT's matrix.
  TPDFMatrix GlyphMatrix(int32_t FD = -1) const;

  // ---- Type 1 loading ----

  // Splits a FontFile stream by Length1, Length2 and Length3. False, with
  // nothing stored, when Length1 or Length2 is not positive; false with the
  // parts cut short when the data is shorter than declared.
  bool LoadFontFile(TPDFStream* FontFile);
  // The same over a FontFile stream's decoded bytes and its three lengths.
  bool LoadFontFileParts(std::string_view Data, int64_t Length1, int64_t Length2, int64_t Length3);
  // PFB bytes: false for empty data or a broken segment.
  bool LoadPFB(std::string_view Data);
  bool ReadPFBSegments(plat::TStream& Stream);
  // A whole font file: PFB when it starts with the segment marker, else PFA
  // or a raw file with binary or hexadecimal eexec data, split where the
  // clear text says "eexec" and before the closing zeros.
  bool LoadType1File(std::string_view Data);
  bool ParseClearText();
  bool ParsePrivate();
  void GetEncoding(TType1EncodingNames& Names) const;

  // The eexec and charstring decryption: every byte from the start, the
  // first Skip plain bytes dropped.
  static std::string Decrypt(uint16_t Key, uint16_t Skip, std::string_view Data);
  // The private part in plain text: starts after a clear-text "eexec" that
  // stands before the encrypted bytes, reads hexadecimal eexec data as its
  // bytes, then decrypts with key 55665.
  static std::string DecryptPrivatePart(std::string_view Data);
  // Tokenizes PostScript text into List; also fills Subrs and the RD, ND and
  // NP names.
  void Tokenize(std::string_view Text, TCorvaneStringList& List);

  // ---- CFF loading ----

  bool LoadCFFStream(TPDFStream* FontFile3);
  // A bare CFF font, or an OpenType font with a "CFF " table, from the
  // stream position. False when the data is an OpenType font without a
  // usable "CFF " table.
  bool LoadCFF(plat::TStream& Stream);
  // The same over bytes held in memory.
  bool LoadCFFData(std::string_view Data);
  // The DICT bytes as PDF dictionary text under the Type 1 key names.
  std::string DecodeDict(std::string_view Bytes, TCFFDictKind Kind) const;
  std::string SIDToString(int32_t Id) const;
  void SetStandardEncoding(int32_t Id);

  // ---- glyph programs ----

  bool GetGlyphProgram(const std::string& GlyphName);
  bool BuildType1Program(const std::string& GlyphName);
  bool BuildType2Program(const std::string& GlyphName);
  // The charstring of a glyph name or "GID:"/"CID:" key; sets CurrentFD.
  std::string GetCharstring(const std::string& GlyphKey);
  // A Type 1 subroutine, decrypted: the first item of Subrs whose object
  // holds the number; empty when the font has none by that number.
  std::string GetType1Subr(int32_t Number);
  std::string GetLocalSubr(int32_t Index);
  std::string GetGlobalSubr(int32_t Index);
  // The charstring in plain bytes: decrypted with LenIV, or as it stands
  // when LenIV is negative (unencrypted charstrings).
  std::string DecryptCharstring(std::string_view Data) const;

  // The glyph's outline in glyph-program units (cached; built on first
  // request). Drawn receives whether the program held endchar.
  const TPDFGenericShape& GetGlyphShape(const std::string& GlyphName, bool* Drawn = nullptr);
  // The advance width of the glyph last built, in glyph-program units: the
  // hsbw/sbw width of a Type 1 glyph, the charstring width (or defaultWidthX)
  // of a CFF glyph.
  double GlyphAdvance() const { return glyphAdvance_; }
  // Glyph units to thousandths of text space from a FontMatrix array (ISO
  // 32000-1, 9.2.4): the whole matrix when it has six numbers, else the
  // scale of its first. False, with Out untouched, when there is no array
  // or no first number; a matrix that maps everything to a point gives the
  // identity.
  static bool GlyphMatrixFrom(TPDFObject* Matrix, TPDFMatrix& Out);

  // ---- fields ----

  // Type 1 subroutines carry their numbers as objects; a CFF font's local
  // subroutines of its Top DICT are numbered by position.
  TCorvaneStringList Subrs;
  TPackedStrings GlobalSubrs;
  std::vector<TPackedStrings> FDSubrs;
  TFDSelect FDSelect;
  TPDFStructure Structure;
  TPDFDictionary* FontDict = nullptr;
  std::string ClearText, PrivateText, TrailerText;
  TCorvaneStringList GlyphProgram;
  // One key and one charstring per glyph, in glyph index order.
  TGlyphKeys GlyphNames;
  TPackedStrings Charstrings;
  int32_t CurrentFD = -1;
  std::string RDName = "RD", NDName = "ND", NPName = "NP";
  int32_t FontKind = 1;
  TType1EncodingNames Encoding;
  TPDFObject* FontBBox = nullptr;
  double MatrixScale = 1.0;
  // See GlyphMatrix; MatrixScale is its first value.
  TPDFMatrix FontGlyphMatrix;
  struct TCachedProgram {
    std::vector<std::string> Lines;
    bool Built = false;  // the build found a charstring
    double Advance = 0;
  };
  // Glyph name -> its glyph program; bounded (see kMaxCachedGlyphs).
  std::map<std::string, TCachedProgram> ProgramCache;
  bool IsCIDFont = false;
  int32_t LenIV = 4;
  struct TCachedShape {
    TPDFGenericShape Shape;
    bool Drawn = false;
    TPDFMatrix Matrix;  // the glyph matrix of the glyph's FD
    double Advance = 0;
  };
  std::map<std::string, std::unique_ptr<TCachedShape>> ShapeCache;

  // Private DICT values of the Top DICT and of each Font DICT.
  TCFFPrivateValues PrivateValues;
  std::vector<TCFFPrivateValues> FDPrivateValues;
  // The glyph matrix per Font DICT (CID-keyed fonts).
  std::vector<TPDFMatrix> FDGlyphMatrices;

 private:
  friend class TType1Interpreter;
  friend class TType2Interpreter;

  void RebuildSubrIndex();
  // The "CFF " table of an OpenType font in Data; false when it has none.
  static bool SkipToCFFTable(std::string_view Data, std::string_view& Cff);
  // Sets FontGlyphMatrix and MatrixScale from a FontMatrix array, when it
  // gives one.
  void SetGlyphMatrixFrom(TPDFObject* Matrix);

  // Subroutine number -> index in Subrs (first entry for a number wins).
  std::unordered_map<int32_t, int32_t> subrIndex_;
  int32_t subrIndexCount_ = -1;
  double glyphAdvance_ = 0;
  // The CFF String INDEX.
  TCorvaneStringList cffStrings_;
};

}  // namespace engine
