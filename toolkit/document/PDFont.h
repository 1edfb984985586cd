// The base of the model's fonts: a font dictionary of a page's resources,
// read from a file or written for output, with its descriptor's values.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "PDCMapParser.h"
#include "PDElement.h"
#include "PDMatrix.h"
#include "PDRect.h"

namespace toolkit {

// Font kinds; the names are the Subtype names the writer uses.
enum TznPDFontKind : uint8_t {
  fkOther,
  fkType1,
  fkType1C,
  fkType1COT,
  fkType3,
  fkTrueType,
  fkTrueTypeOT,
  fkCIDFontType0,
  fkCIDFontType0C,
  fkCIDFontType0COT,
  fkCIDFontType2,
  fkCIDFontType2OT
};
// The Subtype name of a kind ("" for kinds that have none).
std::string_view FontKindName(uint8_t Kind);

// Flags of a font descriptor: bit n has the value 2 to the power n-1.
enum : int32_t {
  ffFixedPitch = 1,
  ffSerif = 2,
  ffSymbolic = 4,
  ffScript = 8,
  ffNonsymbolic = 32,
  ffItalic = 64,
  ffForceBold = 1 << 18
};

enum TznPDEmbedding : uint8_t { emNone, emEmbedded, emSubset };

// What one code of a shown string gives.
struct TznCharInfo {
  uint16_t Value = 0;  // Unicode value, glyph or CID, as the font kind says
  std::string GlyphName;
  double Width = 0;  // text space units
  double DX = 0, DY = 0;
  int32_t Used = 1;  // bytes of the string
  bool OK = false;
};

class TznPDFont : public TznPDElement {
 public:
  TznPDFont(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Resource, std::string ResourceName_);
  ~TznPDFont() override;

  // The font of a font dictionary (simple or composite by "Subtype");
  // nullptr without a dictionary or a Subtype.
  static std::unique_ptr<TznPDFont> CreateFromDictionary(TznPDDocument* Document, TznPDElement* Resource,
                                                         TznPDBaseObject* Obj, const std::string& ResourceName);

  void Update() override {}
  // Writes the font's dictionary (and descriptor, program, ToUnicode) into
  // the document; nothing when it has one.
  virtual void BuildDictionary() {}
  // Output fonts whose glyphs are known only later (the stamps of a page
  // share one font per face): the font's dictionary is made now, empty, so
  // that resources can name it, and BuildDictionary fills it in.
  TznPDDictionary* Reserve();
  TznPDDictionary* GetReserved() const { return Reserved; }
  virtual bool IsComposite() const { return false; }
  virtual int32_t Query() const { return 0; }
  // The code at Position (1-based) of Text, one byte per character.
  virtual TznCharInfo GetCharInfo(const std::string& Text, int32_t Position) const = 0;
  virtual double GetCodeWidth(int32_t /*Code*/) const { return 0.0; }

  // Flags, FontName, font file, MissingWidth, Ascent, Descent and FontBBox
  // of Dict's "FontDescriptor".
  void ReadDescriptor(TznPDDictionary* Dict);
  // The font program: the kept bytes, else the referenced font file's
  // decoded bytes (kept from then on); nothing without either.
  const std::optional<std::string>& GetFontData() const;
  void SetFontData(std::string Bytes) { FontData = std::move(Bytes); }

  bool IsFixedPitch() const { return Flags & ffFixedPitch; }
  bool IsSerif() const { return Flags & ffSerif; }
  bool IsSymbolic() const { return Flags & ffSymbolic; }
  bool IsItalic() const { return Italic || (Flags & ffItalic); }
  bool IsBold() const { return Bold || (Flags & ffForceBold); }

  const std::string& GetResourceName() const { return ResourceName; }
  void SetResourceName(std::string Name) { ResourceName = std::move(Name); }
  uint8_t GetKind() const { return Kind; }
  const std::string& GetBaseFont() const { return BaseFont; }
  const std::string& GetFontName() const { return FontName; }
  int32_t GetFlags() const { return Flags; }
  double GetAscent() const { return Ascent; }
  double GetDescent() const { return Descent; }
  const TznPDRect& GetBBox() const { return *BBox; }
  const TznPDMatrix& GetFontMatrix() const { return *FontMatrix; }
  int32_t GetMissingWidth() const { return MissingWidth; }
  int32_t GetItalicAngle() const { return ItalicAngle; }
  uint8_t GetEmbedding() const { return Embedding; }
  bool HasFontFile() const { return FontFileNum > 0; }
  const TznPDCMapParser* GetToUnicode() const { return ToUnicode.get(); }
  // What the font had to settle for (a face that was not found ...).
  const std::string& GetLog() const { return Log; }

 protected:
  // A ToUnicode stream's decoded bytes parsed; nothing for anything else.
  void ReadToUnicode(TznPDBaseObject* Obj);
  void SetBBox(double Left, double Bottom, double Right, double Top) {
    BBox = TznPDRect::CreateFromValues(Left, Bottom, Right, Top);
  }

  std::string ResourceName;
  uint8_t Kind = fkOther;
  std::unique_ptr<TznPDMatrix> FontMatrix = std::make_unique<TznPDMatrix>();
  double Descent = 0;
  double Ascent = 0;
  std::unique_ptr<TznPDRect> BBox = TznPDRect::CreateFromValues(0, 0, 0, 0);
  std::string FontName;
  mutable std::optional<std::string> FontData;
  int32_t Flags = 0;
  std::string BaseFont;
  int32_t MissingWidth = 0;
  // Object number of the font file stream, 0 for none.
  int32_t FontFileNum = 0;
  bool Bold = false;
  bool Italic = false;
  int32_t ItalicAngle = 0;
  uint8_t Embedding = emNone;
  std::unique_ptr<TznPDCMapParser> ToUnicode;
  std::string Log;
  // The dictionary Reserve made; owned by the document.
  TznPDDictionary* Reserved = nullptr;
};

// All decoded bytes of a stream object.
std::string StreamBytes(TznPDStream* Stream);

}  // namespace toolkit
