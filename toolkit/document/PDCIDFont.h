// Composite fonts: Type0 fonts of a loaded file with a CIDFontType0 or
// CIDFontType2 descendant, read for character codes and widths; and the
// Identity-H output font for text that no one-byte encoding carries (codes
// are glyph indices of the embedded face, with W and ToUnicode written from
// the glyphs used).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FontProcessor.h"
#include "PDCMap.h"
#include "PDFont.h"
#include "znFont.h"

namespace toolkit {

struct TCIDWidths {
  uint16_t First;
  uint16_t Last;
  double Width;
};

class TznPDCIDFont : public TznPDFont {
 public:
  using TznPDFont::TznPDFont;
  ~TznPDCIDFont() override;

  static std::unique_ptr<TznPDCIDFont> CreateFromDictionary(TznPDDocument* Document, const std::string& BaseFont,
                                                            const std::string& ResourceName,
                                                            TznPDDictionary* Type0, TznPDElement* Owner);
  // An output font over an installed face; nullptr when the face is not
  // installed (the caller then falls back to a simple standard font).
  static std::unique_ptr<TznPDCIDFont> CreateFromFont(TznPDDocument* Document, const TznFont& Font,
                                                      TznPDElement* Owner);

  bool IsComposite() const override { return true; }
  TznCharInfo GetCharInfo(const std::string& Text, int32_t Position) const override;
  double GetCodeWidth(int32_t Code) const override;
  // Output fonts: the Type0 font, its descendant, descriptor, embedded
  // program and ToUnicode map; nothing when the font has its dictionary.
  void BuildDictionary() override;

  // Output fonts: the two-byte codes (glyph indices) of a text, recording
  // the glyphs used for the widths and the ToUnicode map.
  std::string EncodeText(const std::u16string& Text);
  // Width of a text in points at Size.
  double TextWidth(const std::u16string& Text, double Size) const;
  // Output fonts: the codes of glyphs of the font's face as HarfBuzz shaped
  // them (a shaped glyph may stand for no character of its own, or for
  // several); Texts gives each glyph the characters it stands for, which
  // the ToUnicode map then gives it (empty for none).
  std::string EncodeGlyphs(const std::vector<uint16_t>& Glyphs, const std::vector<std::u32string>& Texts);
  // Advance of a glyph used so far, in thousandths of the em.
  int32_t GlyphWidth(uint16_t Glyph) const;
  // The installed face the font's glyph indices belong to; nullptr for a
  // font read from a file.
  const plat::TFont* ShapingFace() const { return Processor ? &Processor->GetFont() : nullptr; }

  const TznPDCMap* GetCMap() const { return CMap.get(); }
  double GetDW() const { return DW; }
  const std::vector<TCIDWidths>& GetWidths() const { return Widths; }
  const std::vector<uint16_t>* GetCIDToGID() const { return CIDToGID ? &*CIDToGID : nullptr; }

 private:
  std::unique_ptr<TznPDCMap> CMap;
  double DW = 1.0;
  std::vector<TCIDWidths> Widths;
  std::optional<std::vector<uint16_t>> CIDToGID;
  double StemV = 0;
  // Output fonts.
  std::unique_ptr<TznFontProcessor> Processor;
  // Written without its font program (the description asked for that).
  bool WithoutProgram = false;
  std::map<uint16_t, std::u32string> UsedGlyphs;
  std::map<uint16_t, int32_t> GlyphAdvance;
};

// The output font for Text: a simple font when its one-byte encoding
// carries every character, else the composite Identity-H font.
std::unique_ptr<TznPDFont> CreateOutputFont(TznPDDocument* Document, const TznFont& Font, TznPDElement* Owner,
                                            const std::u16string& Text);

}  // namespace toolkit
