#include "PDPageStamp.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <deque>
#include <set>

#include "PD8bitFont.h"
#include "PDCIDFont.h"
#include "PDContentStream.h"
#include "PDDocument.h"
#include "PDPage.h"
#include "PDRect.h"
#include "PDResource.h"
#include "znCstPDFDoc.h"
#include "toolkit/objects/znMethods.h"
#include "platform/PlatFontMetrics.h"
#include "platform/PlatFontRuns.h"
#include "platform/PlatShaping.h"
#include "platform/PlatFonts.h"
#include "platform/PlatText.h"

namespace toolkit {
namespace {

const char* const kEOL = "\r\n";

// The dictionary of a Form appearance stream of W x H points, turned by the
// widget's quarter turns, with its ProcSet and the graphics state and font
// it uses (either may be absent).
using TFontResources = std::vector<std::pair<std::string, const TznPDDictionary*>>;

std::unique_ptr<TznPDDictionary> AppearanceDictionary(TznPDBaseDoc& Base, double W, double H, int32_t Rotation,
                                                      bool WithType, const std::string& GsName,
                                                      const TznPDDictionary* Gs, const TFontResources& Fonts,
                                                      size_t Length) {
  auto sd = TznPDDictionary::Create(&Base);
  if (WithType) sd->Add("Type", TznPDName::Create("XObject"));
  sd->Add("Subtype", TznPDName::Create("Form"));
  sd->Add("BBox", Numbers(Base, {0, 0, W, H}));
  switch (((Rotation % 4) + 4) % 4) {
    case 1: sd->Add("Matrix", Numbers(Base, {0, 1, -1, 0, H, 0})); break;
    case 2: sd->Add("Matrix", Numbers(Base, {-1, 0, 0, -1, W, H})); break;
    case 3: sd->Add("Matrix", Numbers(Base, {0, -1, 1, 0, 0, W})); break;
    default: sd->Add("Matrix", Numbers(Base, {1, 0, 0, 1, 0, 0})); break;
  }
  auto res = TznPDDictionary::Create(&Base);
  auto procs = TznPDArray::Create(&Base);
  procs->Add(TznPDName::Create("PDF"));
  procs->Add(TznPDName::Create("Text"));
  res->Add("ProcSet", std::move(procs));
  if (Gs) {
    auto e = TznPDDictionary::Create(&Base);
    e->Add(GsName, RefOf(Gs));
    res->Add("ExtGState", std::move(e));
  }
  if (!Fonts.empty()) {
    auto f = TznPDDictionary::Create(&Base);
    for (const auto& [name, dict] : Fonts) f->Add(name, RefOf(dict));
    res->Add("Font", std::move(f));
  }
  sd->Add("Resources", std::move(res));
  sd->Add("Length", TznPDInteger::Create(static_cast<int32_t>(Length)));
  return sd;
}

std::string Colour(const double C[3]) {
  return GeneralNumber(C[0]) + " " + GeneralNumber(C[1]) + " " + GeneralNumber(C[2]);
}

std::string Hex4(uint32_t V) {
  static const char* digits = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, V >>= 4) s[static_cast<size_t>(i)] = digits[V & 15];
  return s;
}

bool IsAscii(const std::string& S) {
  for (unsigned char c : S)
    if (c >= 0x80) return false;
  return true;
}

// A text entry: as it stands when plain ASCII, else UTF-16 with its mark.
std::unique_ptr<TznPDString> TextString(const std::string& Utf8) {
  if (IsAscii(Utf8)) return TznPDString::Create(Utf8, false);
  std::u16string wide = u"\xFEFF" + plat::Utf8ToUtf16(Utf8);
  std::string bytes;
  for (char16_t c : wide) bytes += static_cast<char>(c >> 8), bytes += static_cast<char>(c & 0xFF);
  return TznPDString::Create(bytes, false);
}

}  // namespace

void RotateRect(const TznRectD& R, int32_t Rotation, TznRectD& Out) {
  const double w = R.Right - R.Left, h = R.Top - R.Bottom;
  switch (((Rotation % 4) + 4) % 4) {
    case 1: Out = {R.Left, R.Bottom - w, R.Left + h, R.Bottom}; break;
    case 2: Out = {R.Left - w, R.Bottom - h, R.Left, R.Bottom}; break;
    case 3: Out = {R.Left - h, R.Bottom, R.Left, R.Bottom + w}; break;
    default: Out = R; break;
  }
}

std::string GeneralNumber(double Value) {
  if (std::fabs(Value) < 1e-12) return "0";
  // Beyond the 32-bit range a fixed form can overflow its buffer or read as
  // an integer no reader holds: the shared real text keeps its point.
  if (std::isfinite(Value) && std::fabs(Value) >= 2147483648.0) return FloatToPDFStr(Value);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 6);
  std::string s(buf, r.ptr);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string LocalPDFDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%S", &local);
  std::string out = buf;
  const long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  const long a = std::labs(offset) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld'%02ld'", offset < 0 ? '-' : '+', a / 60, a % 60);
  return out + buf;
}

void TznAdvPDFStamp::SetBackgroundColor(uint32_t C) {
  ModelField.BackgroundColor[0] = (C & 0xFF) / 255.0;
  ModelField.BackgroundColor[1] = ((C >> 8) & 0xFF) / 255.0;
  ModelField.BackgroundColor[2] = ((C >> 16) & 0xFF) / 255.0;
}

void TznAdvPDFStamp::SetBorderColor(uint32_t C) {
  ModelField.BorderColor[0] = (C & 0xFF) / 255.0;
  ModelField.BorderColor[1] = ((C >> 8) & 0xFF) / 255.0;
  ModelField.BorderColor[2] = ((C >> 16) & 0xFF) / 255.0;
}

void TznAdvPDFStamp::ApplyMeasurementUnit(uint8_t Unit) {
  if (Converted) return;
  const auto u = static_cast<TznMeasurementUnit>(Unit);
  TznRectD& r = ModelField.Rect;
  r = {UnitToPoints(u, r.Left), UnitToPoints(u, r.Bottom), UnitToPoints(u, r.Right), UnitToPoints(u, r.Top)};
  ModelField.BorderWidth = UnitToPoints(u, ModelField.BorderWidth);
  Converted = true;
}

std::string BuildStampContent(const TznAdvPDStamp& Stamp, double W, double H, const std::string& FontName,
                              const std::string& EncodedText, double TextWidth, const std::string& GState,
                              int32_t State, double TextHeight) {
  return BuildStampContent(Stamp, W, H, {{FontName, "(" + EscapePDFLiteral(EncodedText) + ")", {}}}, TextWidth, GState,
                           State, TextHeight);
}

std::string BuildStampContent(const TznAdvPDStamp& Stamp, double W, double H,
                              const std::vector<TznStampPiece>& Pieces, double TextWidth, const std::string& GState,
                              int32_t State, double TextHeight) {
  // The font size is in points: the stamp's box was measured for text of
  // that size, and the text fills it as the editor shows it.
  const int32_t size = Stamp.Font.GetSize();
  const uint32_t fc = Stamp.Font.GetColor();
  const std::string FC = FixedStr((fc & 0xFF) / 255.0, 4) + " " + FixedStr(((fc >> 8) & 0xFF) / 255.0, 4) + " " +
                         FixedStr(((fc >> 16) & 0xFF) / 255.0, 4);
  // The border lies wholly inside the box (the annotation clips to it).
  const double in = std::max(0.5, Stamp.BorderWidth / 2);
  const std::string first = Pieces.empty() ? std::string() : Pieces.front().FontName;
  std::string c;
  if (!GState.empty()) c += "/" + GState + " gs" + kEOL;
  c += Colour(Stamp.BackgroundColor) + " rg 0 0 " + GeneralNumber(W) + " " + GeneralNumber(H) + " re f " +
       Colour(Stamp.BorderColor) + " RG " + GeneralNumber(Stamp.BorderWidth) + " w " + GeneralNumber(in) + " " +
       GeneralNumber(in) + " " + GeneralNumber(W - 2 * in) + " " + GeneralNumber(H - 2 * in) +
       " re S /Tx BMC q 0 0 " + GeneralNumber(W - 2) + " " + GeneralNumber(H - 2) + " re W n BT /" + first + " " +
       std::to_string(size) + " Tf " + FC + " rg ";
  // The first piece in the first font; each further piece names its font
  // and follows on from where the one before it ended.
  auto show = [](const TznStampPiece& P) { return P.Show.empty() ? P.Operand + " Tj" : P.Show; };
  std::string text = Pieces.empty() ? std::string("() Tj") : show(Pieces.front());
  for (size_t i = 1; i < Pieces.size(); ++i)
    text += " /" + Pieces[i].FontName + " " + std::to_string(size) + " Tf " + show(Pieces[i]);
  if (State == 0) {
    c += " 2 " + GeneralNumber(H - size - 2) + " Td " + text + " ET Q EMC";
  } else {
    // Centred by the text's width in points at the size it is shown in, and
    // by the height of its line's cell, as the editor shows it.
    const double x = (W - TextWidth) / 2;
    const double y = (H - TextHeight * std::fabs(static_cast<double>(size))) / 2;
    c += GeneralNumber(x) + " " + GeneralNumber(y) + " Td " + text + " ET Q EMC";
  }
  return c;
}

TznPDDictionary* AddStampAnnotation(TznPDDocument& Document, TznPDPage& Page, const TznAdvPDStamp& Stamp) {
  TznPDBaseDoc& base = *Document.GetBaseDoc();
  TznRectD r;
  RotateRect(Stamp.Rect, Stamp.Rotation, r);
  const double W = r.Right - r.Left, H = r.Top - r.Bottom;

  // The fonts: the stamp's face draws what it holds, the installed face
  // that holds a character draws it where the stamp's face lacks it, as the
  // editor shows the text, in reading order. Characters of the code page go
  // into a simple output font of their face, as they always have; any other
  // into the face's composite font of glyph codes, with its ToUnicode map,
  // and a piece whose glyphs shaping changes (or that runs right to left)
  // into that font as HarfBuzz shaped it; kerned pairs keep their font,
  // placed as shaped. The stamps of a page share one font of each face
  // and kind, named once in the page's resources and in each appearance's
  // own, and written when the page is saved: a subset of the glyphs all of
  // them drew.
  TznFont font = Stamp.Font;
  if (font.GetName().empty()) font.SetName("Arial");
  const int32_t shownSize = font.GetSize();
  const std::u16string text = plat::Utf8ToUtf16(Stamp.FieldName);
  plat::TFont pf;
  pf.Name = font.GetName();
  pf.Size = font.GetSize();
  pf.Style = font.GetStyle();
  struct TPieceFont {
    std::string Name;
    TznPDFont* Font = nullptr;
  };
  std::deque<TPieceFont> used;
  // The page's shared font for Family (empty: the stamp's own face), made
  // on first use; nullptr when it cannot be made.
  auto fontFor = [&](const std::string& Family, bool Composite) -> TPieceFont* {
    TznFont face = font;
    if (!Family.empty()) face.SetName(Family);
    const std::string key = "stamp|" + face.GetName() + "|" + std::to_string(face.GetStyle()) + "|" +
                            (Composite ? "c" : "s");
    TPieceFont found;
    for (auto& f : Page.OutputFonts())
      if (f.Key == key && f.Font && f.Font->GetReserved() && !f.Font->GetDictionary()) found = {f.ResourceName, f.Font.get()};
    if (!found.Font) {
      std::unique_ptr<TznPDFont> made;
      if (Composite) {
        made = TznPDCIDFont::CreateFromFont(&Document, face, Page.GetResources());
      } else if (auto simple = TznPD8bitFont::CreateFromFont(&Document, face, Page.GetResources())) {
        simple->SetSubset(true);
        made = std::move(simple);
      }
      if (!made || !made->Reserve()) return nullptr;
      found = {Page.GetResources()->GenerateName(5), made.get()};
      made->SetResourceName(found.Name);
      Page.AddResource(5, found.Name, made->GetReserved());
      Page.OutputFonts().push_back({key, found.Name, std::move(made)});
    }
    for (TPieceFont& u : used)
      if (u.Font == found.Font) return &u;
    used.push_back(found);
    return &used.back();
  };
  std::vector<TznStampPiece> pieces;
  double textWidth = 0;
  auto addPiece = [&](const std::string& Family, bool Composite, const std::u16string& Part) {
    TPieceFont* f = fontFor(Family, Composite);
    if (!f) return;
    std::string operand;
    if (Composite) {
      auto* cid = static_cast<TznPDCIDFont*>(f->Font);
      operand = "<" + BytesToHexStr(cid->EncodeText(Part)) + ">";
      textWidth += cid->TextWidth(Part, shownSize);
    } else {
      auto* simple = static_cast<TznPD8bitFont*>(f->Font);
      const std::string encoded = simple->EncodeText(Part);
      simple->UseCodes(encoded);
      operand = "(" + EscapePDFLiteral(encoded) + ")";
      // Measured at the font's own size, then taken to the size it is shown in.
      plat::TFont face = pf;
      if (!Family.empty()) face.Name = Family;
      if (font.GetSize() != 0) textWidth += simple->TextWidth(encoded, face) * shownSize / font.GetSize();
    }
    pieces.push_back({f->Name, operand, std::string()});
  };
  // A shaped run: its glyphs in visual order, placed as shaped (a mark off
  // the baseline by the text rise), in a span whose ActualText holds the
  // run's characters in the order shown (ISO 32000-1, 14.9.4;
  // plat::ShownOrder), which text extraction reads back as typed.
  auto addShaped = [&](const std::string& Family, const std::u16string& Part, bool RightToLeft) {
    TPieceFont* f = fontFor(Family, true);
    if (!f) return;
    auto* cid = static_cast<TznPDCIDFont*>(f->Font);
    std::vector<plat::TShapedGlyph> glyphs;
    if (!cid->ShapingFace() || !plat::ShapeText(*cid->ShapingFace(), Part, RightToLeft, glyphs)) {
      addPiece(Family, true, Part);
      return;
    }
    std::vector<uint16_t> ids;
    for (const plat::TShapedGlyph& g : glyphs) ids.push_back(static_cast<uint16_t>(g.Glyph));
    const std::string codes = cid->EncodeGlyphs(ids, plat::GlyphCharacters(*cid->ShapingFace(), Part, glyphs));
    std::string show = "/Span <</ActualText <FEFF";
    for (char16_t c : plat::ShownOrder(Part, RightToLeft)) show += Hex4(c);
    show += ">>> BDC [";
    double pen = 0, at = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const plat::TShapedGlyph& g = glyphs[i];
      const double target = pen + g.XOffset * 1000;
      const double rise = g.YOffset * shownSize;
      if (rise != 0) show += "] TJ " + GeneralNumber(rise) + " Ts [";
      if (std::fabs(target - at) >= 0.01) show += GeneralNumber(at - target) + " ";
      at = target + cid->GlyphWidth(ids[i]);
      show += "<" + BytesToHexStr(codes.substr(i * 2, 2)) + ">";
      if (rise != 0) show += "] TJ 0 Ts [";
      pen += g.XAdvance * 1000;
    }
    show += "] TJ EMC";
    pieces.push_back({f->Name, std::string(), show});
    textWidth += plat::ShapedAdvance(glyphs) * shownSize;
  };
  // A kerned run of the code page: its characters' codes in the simple
  // font, each placed at its shaped advance by the adjustments of one TJ
  // (written once the text position is half a thousandth of the em off, so
  // the widths' rounding adds none of its own). False when it cannot be
  // written so.
  auto addPlaced = [&](const std::string& Family, const std::u16string& Part) {
    plat::TFont face = pf;
    if (!Family.empty()) face.Name = Family;
    std::vector<plat::TShapedGlyph> glyphs;
    if (!plat::ShapeText(face, Part, false, glyphs) || glyphs.size() != Part.size()) return false;
    TPieceFont* f = fontFor(Family, false);
    if (!f) return false;
    auto* simple = static_cast<TznPD8bitFont*>(f->Font);
    if (!simple->CanEncode(Part)) return false;
    const std::string encoded = simple->EncodeText(Part);
    if (encoded.size() != Part.size()) return false;
    simple->UseCodes(encoded);
    std::string show = "[", pending;
    double pen = 0, at = 0;
    for (size_t i = 0; i < encoded.size(); ++i) {
      if (std::fabs(pen - at) >= 0.5) {
        if (!pending.empty()) show += "(" + EscapePDFLiteral(pending) + ") ";
        pending.clear();
        show += GeneralNumber(at - pen) + " ";
        at = pen;
      }
      pending.push_back(encoded[i]);
      at += simple->GetOutputWidth(static_cast<uint8_t>(encoded[i]));
      pen += glyphs[i].XAdvance * 1000;
    }
    if (!pending.empty()) show += "(" + EscapePDFLiteral(pending) + ")";
    pieces.push_back({f->Name, std::string(), show + "] TJ"});
    textWidth += plat::ShapedAdvance(glyphs) * shownSize;
    return true;
  };
  // A run of one face goes whole into its composite font when any of its
  // characters lies outside the code page (so a face of East Asian scripts
  // does not also go in whole as a simple font for its blanks and digits);
  // so does a kerned run of a face whose other runs need that font.
  auto outsideCodePage = [](std::u16string_view Part) {
    uint8_t byte = 0;
    for (char16_t c : Part)
      if (!plat::WideCharToAnsi(c, byte)) return true;
    return false;
  };
  const std::vector<plat::TLinePiece> runs = plat::LayOutLine(pf, text);
  std::set<std::string> compositeFaces;
  for (const plat::TLinePiece& run : runs)
    if (outsideCodePage(std::u16string_view(text).substr(run.Start, run.Length))) compositeFaces.insert(run.Family);
  for (const plat::TLinePiece& run : runs) {
    const std::u16string part = text.substr(run.Start, run.Length);
    const bool composite = outsideCodePage(part);
    if (run.Shaped && run.OwnGlyphs && !compositeFaces.count(run.Family) && addPlaced(run.Family, part)) continue;
    if (run.Shaped) {
      addShaped(run.Family, part, run.RightToLeft);
      continue;
    }
    addPiece(run.Family, composite, part);
  }
  // An empty text still names the stamp's font.
  if (pieces.empty()) addPiece(std::string(), false, std::u16string());
  TFontResources fonts;
  for (const TPieceFont& u : used) fonts.emplace_back(u.Name, u.Font->GetReserved());

  // The line's cell: ascent less descent of the installed face.
  double textHeight = 0.7;
  {
    plat::TFont pf;
    pf.Name = font.GetName();
    pf.Size = font.GetSize();
    pf.Style = font.GetStyle();
    plat::TFontMetrics m;
    if (plat::GetFontMetrics(pf, m) && m.Ascent > 0 && m.Ascent + m.Descent > 0)
      textHeight = (m.Ascent + m.Descent) / 1000.0;
  }

  // Transparency as a graphics state.
  std::string gsName;
  TznPDDictionary* gs = nullptr;
  if (Stamp.Transparency != 0) {
    const double a = Stamp.Transparency < 100 ? (100 - Stamp.Transparency) / 100.0 : 0.0;
    gsName = Page.GetResources()->GenerateName(0);
    gs = CreateIndirectDictionary(base);
    gs->Add("Type", TznPDName::Create("ExtGState"));
    gs->Add("ca", TznPDReal::Create(a));
    gs->Add("CA", TznPDReal::Create(a));
    gs->Add("AIS", TznPDBoolean::Create(true));
    Page.AddResource(0, gsName, gs);
  }

  // The appearance stream.
  const int32_t state = Stamp.IsMultiline() ? 0 : 1;
  const std::string content = BuildStampContent(Stamp, W, H, pieces, textWidth, gsName, state, textHeight);
  auto sd = AppearanceDictionary(base, W, H, Stamp.Rotation, true, gsName, gs, fonts, content.size());
  std::unique_ptr<TznPDIndirectRef> apRef;
  TznStream* data = MemoryDataStream(content);
  CreateIndirectStream(base, data, std::move(sd), false, &apRef);

  // The annotation. Its rectangle is the stamp's, flipped to PDF space from
  // the top of the page's visible box and moved by that box's origin, with
  // the lower-left corner first.
  double ox = 0, top = Page.GetHeight();
  double pw = 0, ph = 0;
  if (TznPDRect* box = Page.GetSize(pw, ph)) {
    ox = std::min(box->GetLeft(), box->GetRight());
    top = std::max(box->GetBottom(), box->GetTop());
  }
  const double x1 = ox + Stamp.Rect.Left, x2 = ox + Stamp.Rect.Right;
  const double y1 = top - Stamp.Rect.Bottom, y2 = top - Stamp.Rect.Top;
  std::unique_ptr<TznPDIndirectRef> annotRef;
  TznPDDictionary* annot = CreateIndirectDictionary(base, &annotRef);
  annot->Add("Type", TznPDName::Create("Annot"));
  annot->Add("Subtype", TznPDName::Create("Stamp"));
  annot->Add("Rect", Numbers(base, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}));
  annot->Add("Name", TznPDName::Create("Draft"));
  annot->Add("M", TznPDString::Create(LocalPDFDate(), false));
  annot->Add("T", TextString(Stamp.FieldName));
  annot->Add("Contents", TextString(Stamp.Value));
  auto ap = TznPDDictionary::Create(&base);
  ap->Add("N", std::move(apRef));
  annot->Add("AP", std::move(ap));
  annot->Add("F", TznPDInteger::Create(Stamp.AnnotFlags));

  TznPDDictionary* pageDict = Page.GetDictionary();
  TznPDBaseObject* annots = pageDict->GetValue("Annots");
  if (!annots || !annots->IsArray()) {
    pageDict->SetValue("Annots", TznPDArray::Create(&base));
    annots = pageDict->GetValue("Annots");
  }
  static_cast<TznPDArray*>(annots)->Add(std::move(annotRef));
  annots->SetModified(true);
  pageDict->SetModified(true);
  Document.MarkChanged();
  return annot;
}

std::string BuildTextContent(const TznPlacedTextField& F, double W, double H, const std::string& FontName,
                             const std::string& EncodedValue, int32_t State) {
  const int32_t size = F.Font.GetSize();
  const auto s75 = static_cast<int64_t>(std::nearbyint(size * 0.75));
  const uint32_t fc = F.Font.GetColor();
  const std::string FC = FixedStr((fc & 0xFF) / 255.0, 4) + " " + FixedStr(((fc >> 8) & 0xFF) / 255.0, 4) + " " +
                         FixedStr(((fc >> 16) & 0xFF) / 255.0, 4);
  std::string c = Colour(F.BackgroundColor) + " rg 0 0 " + GeneralNumber(W) + " " + GeneralNumber(H) + " re f " +
                  Colour(F.BorderColor) + " RG 0.5 0.5 " + GeneralNumber(W - 1) + " " + GeneralNumber(H - 1) +
                  " re S /Tx BMC q 1 1 " + GeneralNumber(W - 2) + " " + GeneralNumber(H - 2) + " re W n BT /" +
                  FontName + " " + std::to_string(s75) + " Tf " + FC + " rg ";
  const std::string text = "(" + EscapePDFLiteral(EncodedValue) + ")";
  if (State == 0) {
    c += " 2 " + GeneralNumber(H - size - 2) + " Td " + text + " Tj ET Q EMC";
  } else {
    const double y = size * 3.0 / 20 + (H - std::fabs(static_cast<double>(size))) / 2;
    c += "2 " + GeneralNumber(y) + " Td " + text + " Tj ET Q EMC";
  }
  return c;
}

TznPDDictionary* AddTextField(TznPDDocument& Document, TznPDPage& Page, const TznPlacedTextField& Field) {
  TznPDBaseDoc& base = *Document.GetBaseDoc();
  TznPDDictionary* catalog = Document.GetCatalog()->GetDictionary();

  // The form dictionary and its field list.
  TznPDDictionary* form = DictionaryOf(catalog->GetValue("AcroForm"));
  if (!form) {
    std::unique_ptr<TznPDIndirectRef> ref;
    form = CreateIndirectDictionary(base, &ref);
    catalog->SetValue("AcroForm", std::move(ref));
    catalog->SetModified(true);
  }
  TznPDBaseObject* fields = form->GetValue("Fields");
  if (!fields || !fields->IsArray()) {
    form->SetValue("Fields", TznPDArray::Create(&base));
    fields = form->GetValue("Fields");
  }
  form->SetValue("NeedAppearances", TznPDBoolean::Create(false));

  TznRectD r;
  RotateRect(Field.Rect, Field.Rotation, r);
  const double W = r.Right - r.Left, H = r.Top - r.Bottom;

  // The font, in the page's resources and the appearance's own.
  TznFont font = Field.Font;
  if (font.GetName().empty()) font.SetName("Arial");
  std::unique_ptr<TznPD8bitFont> made = TznPD8bitFont::CreateFromFont(&Document, font, Page.GetResources());
  std::string fontName, encoded;
  TznPDDictionary* fontDict = nullptr;
  if (made) {
    fontName = Page.GetResources()->GenerateName(5);
    made->SetResourceName(fontName);
    encoded = made->EncodeText(plat::Utf8ToUtf16(Field.Value));
    made->BuildDictionary();
    fontDict = made->GetDictionary();
    if (fontDict) Page.AddResource(5, fontName, fontDict);
    Page.OutputFonts().push_back({std::string(), fontName, std::move(made)});
  }

  // Field flags.
  int32_t ff = Field.FieldFlags & 7;
  const int32_t textBits = 0x2000 | 0x1000 | 0x100000 | 0x400000 | 0x800000;
  ff |= Field.FieldFlags & textBits;
  if ((Field.FieldFlags & 0x1000000) && Field.MaxLen > 0) {
    ff &= ~(0x1000 | 0x2000 | 0x100000);
    ff |= 0x1000000;
  }
  const bool multiline = (ff & 0x1000) != 0;

  // The appearance: drawn for the turned rectangle and turned back by its
  // matrix, so it fills the widget's rectangle.
  const std::string content = BuildTextContent(Field, W, H, fontName, encoded, multiline ? 0 : 1);
  TFontResources fonts;
  if (fontDict) fonts.emplace_back(fontName, fontDict);
  auto sd = AppearanceDictionary(base, W, H, Field.Rotation, false, "", nullptr, fonts, content.size());
  std::unique_ptr<TznPDIndirectRef> apRef;
  CreateIndirectStream(base, MemoryDataStream(content), std::move(sd), false, &apRef);

  // The widget.
  std::unique_ptr<TznPDIndirectRef> fieldRef;
  TznPDDictionary* d = CreateIndirectDictionary(base, &fieldRef);
  d->Add("Type", TznPDName::Create("Annot"));
  d->Add("Subtype", TznPDName::Create("Widget"));
  const double y1 = Page.FlipY(r.Bottom), y2 = Page.FlipY(r.Top);
  d->Add("Rect", Numbers(base, {std::min(r.Left, r.Right), std::min(y1, y2), std::max(r.Left, r.Right),
                                std::max(y1, y2)}));
  auto bs = TznPDDictionary::Create(&base);
  bs->Add("Type", TznPDName::Create("Border"));
  static const char* const kStyles[] = {"S", "D", "B", "I", "U"};
  bs->Add("S", TznPDName::Create(kStyles[Field.BorderStyle < 5 ? Field.BorderStyle : 0]));
  bs->Add("W", TznPDReal::Create(Field.BorderWidth));
  d->Add("BS", std::move(bs));
  d->Add("T", TextString(Field.FieldName));
  d->Add("TU", TextString(Field.ToolTip));
  d->Add("Q", TznPDInteger::Create(Field.Quadding));
  auto mk = TznPDDictionary::Create(&base);
  mk->Add("BG", Numbers(base, {Field.BackgroundColor[0], Field.BackgroundColor[1], Field.BackgroundColor[2]}));
  mk->Add("BC", Numbers(base, {Field.BorderColor[0], Field.BorderColor[1], Field.BorderColor[2]}));
  mk->Add("R", TznPDInteger::Create((((Field.Rotation % 4) + 4) % 4) * 90));
  d->Add("MK", std::move(mk));
  auto ap = TznPDDictionary::Create(&base);
  ap->Add("N", std::move(apRef));
  d->Add("AP", std::move(ap));
  d->Add("FT", TznPDName::Create("Tx"));
  const uint32_t fc = Field.Font.GetColor();
  d->Add("DA", TznPDString::Create("/" + fontName + " " +
                                       std::to_string(static_cast<int64_t>(std::nearbyint(Field.Font.GetSize() * 0.75))) +
                                       " Tf " + FixedStr((fc & 0xFF) / 255.0, 4) + " " +
                                       FixedStr(((fc >> 8) & 0xFF) / 255.0, 4) + " " +
                                       FixedStr(((fc >> 16) & 0xFF) / 255.0, 4) + " rg",
                                   false));
  d->Add("V", TextString(Field.Value));
  d->Add("DV", TextString(Field.DefaultValue));
  if (Field.MaxLen > 0) d->Add("MaxLen", TznPDInteger::Create(Field.MaxLen));
  d->Add("Ff", TznPDInteger::Create(ff));
  d->Add("F", TznPDInteger::Create(4 | (Field.AnnotFlags & 0x1FF)));
  d->Add("P", RefOf(Page.GetDictionary()));

  // The form's list, its default font, the page's annotations.
  static_cast<TznPDArray*>(fields)->Add(RefOf(d));
  fields->SetModified(true);
  TznPDDictionary* dr = DictionaryOf(form->GetValue("DR"));
  if (!dr) {
    form->SetValue("DR", TznPDDictionary::Create(&base));
    dr = DictionaryOf(form->GetValue("DR"));
  }
  TznPDDictionary* drFonts = DictionaryOf(dr->GetValue("Font"));
  if (!drFonts) {
    dr->SetValue("Font", TznPDDictionary::Create(&base));
    drFonts = DictionaryOf(dr->GetValue("Font"));
  }
  if (fontDict) drFonts->SetValue(fontName, RefOf(fontDict));
  form->SetModified(true);

  TznPDDictionary* pageDict = Page.GetDictionary();
  TznPDBaseObject* annots = pageDict->GetValue("Annots");
  if (!annots || !annots->IsArray()) {
    pageDict->SetValue("Annots", TznPDArray::Create(&base));
    annots = pageDict->GetValue("Annots");
  }
  static_cast<TznPDArray*>(annots)->Add(std::move(fieldRef));
  annots->SetModified(true);
  pageDict->SetModified(true);
  Document.MarkChanged();
  return d;
}

}  // namespace toolkit
