/*
 * Draws form fields as PDF content text and hangs the result on their widgets as appearance
 * streams. RebuildFieldAppearance gathers value, font and colours, then for each widget with a
 * usable Rect gets a font from CreateFontResource, fills a TznAppearanceInput, and lets
 * NewAppearanceStream wrap the text of AppearanceContent in a form object. The font comes first
 * because the content and the stream's resources both refer to it by its resource name. Fonts are
 * shared through the page's list of output fonts, so fields and page text draw from the same
 * objects. ApplyDefaultAppearance works the other way, reading a default-appearance text into a
 * TznFont, and RotateRect and AppearanceMatrix hold the geometry of turned widgets.
 */
#include "PDFieldAppearance.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "PD8bitFont.h"
#include "PDContentStream.h"
#include "PDDocument.h"
#include "PDFormField.h"
#include "PDObjectLayer.h"
#include "PDPage.h"
#include "PDResource.h"
#include "toolkit/objects/znMethods.h"
#include "platform/PlatText.h"

namespace toolkit {

namespace {

// Gives null for a null object as well as for one of another type, so lookups such as MK or AP can
// be chained with a single check at the end.
TznPDDictionary* Dict(TznPDBaseObject* Obj) {
  return Obj && Obj->IsDictionary() ? static_cast<TznPDDictionary*>(Obj) : nullptr;
}

// A colour's first three components; all zero when never set.
std::string Components(const TznPDColor& C) {
  // The streams set colours with rg and RG, which take three operands, so a grey level is
  // repeated: 0.5 becomes "0.5 0.5 0.5".
  if (C.Kind == TznPDColorKind::Gray) {
    const std::string g = AppearanceNumber(C.Components[0]);
    return g + " " + g + " " + g;
  }
  return AppearanceNumber(C.Components[0]) + " " + AppearanceNumber(C.Components[1]) + " " +
         AppearanceNumber(C.Components[2]);
}

// The colour is packed with red in the lowest byte, then green, then blue: 0x0000FF is pure red.
// ApplyDefaultAppearance packs in the same order, and the two must stay in step.
std::string FontColor(uint32_t C) {
  return FixedStr((C & 0xFF) / 255.0, 4) + " " + FixedStr(((C >> 8) & 0xFF) / 255.0, 4) + " " +
         FixedStr(((C >> 16) & 0xFF) / 255.0, 4);
}

bool AllZero(const TznPDColor& C) { return C.Components[0] == 0 && C.Components[1] == 0 && C.Components[2] == 0; }

// CR, LF and CR LF each count as one break, so "a\r\nb" gives two lines. The result has at least
// one line, empty for an empty text, and a break at the very end adds an empty last line.
std::vector<std::string> SplitAtLineEnds(const std::string& Text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// The bytes must already be in the font's encoding; only the escaping for a parenthesised PDF
// string happens here.
std::string Literal(const std::string& Bytes) { return "(" + EscapePDFLiteral(Bytes) + ")"; }

// Short names of the standard fonts in default-appearance texts.
std::string StandardAbbreviation(const std::string& Name) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"Helv", "Helvetica"}, {"HeBo", "Helvetica-Bold"}, {"TiRo", "Times-Roman"}, {"TiBo", "Times-Bold"},
      {"Cour", "Courier"},   {"CoBo", "Courier-Bold"},   {"ZaDb", "ZapfDingbats"}, {"Symb", "Symbol"}};
  for (const auto& [k, v] : kNames)
    if (Name == k) return v;
  // An empty result tells the caller that the name is not one of these, and ApplyDefaultAppearance
  // then leaves the font name as it was.
  return {};
}

// A PDF rectangle may give its opposite corners in either order, so the side is the absolute
// difference: 180 and 100 give 80 just as 100 and 180 do.
double RectSide(TznPDArray* R, int32_t A, int32_t B) {
  double a = 0, b = 0;
  NumberValue(R->GetItem(A), a);
  NumberValue(R->GetItem(B), b);
  return std::fabs(b - a);
}

// Reads a colour array from the widget's MK dictionary, where the count of numbers selects the
// colour space. The fallback, the field's own colour, applies when MK or the entry is absent or is
// not an array.
TznPDColor WidgetColor(TznPDDictionary* Widget, std::string_view Key, const TznPDColor& Fallback) {
  TznPDDictionary* mk = Dict(Widget->GetValue("MK"));
  TznPDBaseObject* c = mk ? mk->GetValue(Key) : nullptr;
  if (!c || !c->IsArray()) return Fallback;
  auto* a = static_cast<TznPDArray*>(c);
  TznPDColor out;
  for (int32_t i = 0; i < a->GetCount() && i < 4; ++i) NumberValue(a->GetItem(i), out.Components[i]);
  const int32_t n = a->GetCount();
  out.Kind = n == 1 ? TznPDColorKind::Gray : n == 4 ? TznPDColorKind::CMYK : TznPDColorKind::RGB;
  if (n == 4) {
    // Device CMYK shown as RGB for the fill operators the streams use.
    const double k = out.Components[3];
    // Cyan 0, magenta 1, yellow 1 and black 0 give 1, 0, 0, which is red. Kind stays CMYK although
    // the first three components now hold RGB, so this result must not be converted a second time.
    for (int32_t i = 0; i < 3; ++i) out.Components[i] = (1 - out.Components[i]) * (1 - k);
  }
  return out;
}

// Brings the angle into 0 to 359 before dividing by 90: -90 becomes 270 and so the fourth
// rotation, 450 becomes 90. An angle that is no multiple of 90, such as 45, gives the fallback.
// The cast relies on the enumerators running from 0 to 3 in quarter turns.
TznPDWidgetRotation WidgetRotation(TznPDDictionary* Widget, TznPDWidgetRotation Fallback) {
  TznPDDictionary* mk = Dict(Widget->GetValue("MK"));
  double r = 0;
  if (!mk || !NumberValue(mk->GetValue("R"), r)) return Fallback;
  int32_t a = static_cast<int32_t>(r) % 360;
  if (a < 0) a += 360;
  return a % 90 == 0 ? static_cast<TznPDWidgetRotation>(a / 90) : Fallback;
}

// The widgets of a field: its kids that are dictionaries with a Rect, else
// the field itself.
std::vector<TznPDDictionary*> FieldWidgets(TznPDDictionary* Field) {
  std::vector<TznPDDictionary*> out;
  auto* kids = Field->GetValue("Kids");
  if (kids && kids->IsArray()) {
    auto* a = static_cast<TznPDArray*>(kids);
    for (int32_t i = 0; i < a->GetCount(); ++i)
      if (TznPDDictionary* k = Dict(a->GetItem(i)); k && k->GetValue("Rect")) out.push_back(k);
  }
  // A field merged with its single widget has no such kids and serves as its own widget, so
  // callers get at least one entry.
  if (out.empty()) out.push_back(Field);
  return out;
}

// The first state other than "Off" of a widget's normal appearances.
std::string OnState(TznPDDictionary* Widget) {
  TznPDDictionary* ap = Dict(Widget->GetValue("AP"));
  TznPDDictionary* n = ap ? Dict(ap->GetValue("N")) : nullptr;
  // Keys are tried in dictionary order, and an empty result means that no state name is known yet.
  if (n)
    for (int32_t i = 0; i < n->GetCount(); ++i)
      if (n->GetKey(i) != "Off") return n->GetKey(i);
  return {};
}

}  // namespace

std::string AppearanceNumber(double Value) {
  if (!std::isfinite(Value)) return "0";
  // Beyond the 32-bit range a fixed form can overflow its buffer or read as
  // an integer no reader holds: the shared real text keeps its point.
  if (std::isfinite(Value) && std::fabs(Value) >= 2147483648.0) return FloatToPDFStr(Value);
  // Rounding to fifteen digits first removes binary noise: 0.1 + 0.2 is printed as 0.3 and not as
  // 0.30000000000000004. The second conversion uses the fixed form because PDF numbers have no
  // exponent.
  char buf[64];
  // Fifteen significant digits, then the shortest text of that value.
  std::snprintf(buf, sizeof buf, "%.15g", Value);
  double rounded = 0;
  std::from_chars(buf, buf + std::char_traits<char>::length(buf), rounded);
  // Catches negative zero too, which would otherwise be printed with a minus sign.
  if (rounded == 0) return "0";
  auto r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Turns the box around its lower left corner, so that point stays a corner of the result, and a
// quarter turn exchanges the sides. The box 100, 200, 180, 220 is 80 wide and 20 high; R90 gives
// 100, 120, 120, 200.
void RotateRect(const TznPDRect& Rect, TznPDWidgetRotation Rotation, TznPDRect& Out) {
  const double l = Rect.GetLeft(), b = Rect.GetBottom(), r = Rect.GetRight(), t = Rect.GetTop();
  const double w = r - l, h = t - b;
  std::unique_ptr<TznPDRect> out;
  switch (Rotation) {
    case TznPDWidgetRotation::R0: out = TznPDRect::CreateFromValues(l, b, r, t); break;
    case TznPDWidgetRotation::R90: out = TznPDRect::CreateFromValues(l, b - w, l + h, b); break;
    case TznPDWidgetRotation::R180: out = TznPDRect::CreateFromValues(l - w, b - h, l, b); break;
    case TznPDWidgetRotation::R270: out = TznPDRect::CreateFromValues(l - h, b, l, b + w); break;
  }
  Out.SetRect(out->GetLeft(), out->GetBottom(), out->GetRight(), out->GetTop());
}

// W and H are the sides of the upright box, before the turn. The last two numbers shift the turned
// box back so that its lower left corner is at the origin: with W 80 and H 20, R90 gives "0 1 -1 0
// 20 0", which takes the corner 80, 20 to 0, 80. NewAppearanceStream keeps the same six numbers in
// a table, so change both together.
std::string AppearanceMatrix(TznPDWidgetRotation Rotation, double W, double H) {
  const std::string w = AppearanceNumber(W), h = AppearanceNumber(H);
  switch (Rotation) {
    case TznPDWidgetRotation::R90: return "0 1 -1 0 " + h + " 0";
    case TznPDWidgetRotation::R180: return "-1 0 0 -1 " + w + " " + h;
    case TznPDWidgetRotation::R270: return "0 -1 1 0 0 " + w;
    default: return "1 0 0 1 0 0";
  }
}

// The returned font belongs to the page's output fonts and must not be deleted by the caller. Null
// means that no usable font could be made, and in that case nothing is added to the page's font
// list. The size is part of the key, so one face at 8 and at 12 makes two fonts; the colour is
// not, since the content stream sets it.
TznPD8bitFont* CreateFontResource(TznPDDocument* Document, TznPDPage* Page, const TznFont& Font) {
  if (!Document || !Page) return nullptr;
  // One font per description and page, shared with the page's text output:
  // its widths and ToUnicode map cover the whole encoding, so every field
  // can use it, and a program is embedded once.
  const std::string key = Font.GetName() + "|" + std::to_string(Font.GetSize()) + "|" +
                          std::to_string(Font.GetStyle()) + "|" + std::to_string(Font.GetEncoding()) + "|" +
                          (Font.GetFontData() ? "e" : "");
  for (auto& f : Page->OutputFonts())
    if (f.Key == key && !f.Font->IsComposite() && f.Font->GetDictionary()) {
      auto* font = static_cast<TznPD8bitFont*>(f.Font.get());
      // An entry may carry its resource name only in the list; the font needs it as well, because
      // the content text takes the name from the font.
      if (font->GetResourceName().empty()) font->SetResourceName(f.ResourceName);
      return font;
    }
  TznPDResource* res = Page->GetResources();
  auto made = TznPD8bitFont::CreateFromFont(Document, Font, res);
  if (!made || made->GetBaseFont().empty()) return nullptr;
  const std::string name = res->GenerateName(5);
  made->SetResourceName(name);
  // The plain pointer is taken before ownership moves into the page's list, and it remains valid
  // because the font object itself does not move.
  TznPD8bitFont* font = made.get();
  font->BuildDictionary();
  if (!font->GetDictionary()) return nullptr;
  Page->OutputFonts().push_back({key, name, std::move(made)});
  Page->AddResource(5, name, font->GetDictionary());
  return font;
}

// Changes only what the text states and leaves the rest of the font alone. Operators follow their
// operands, so each one looks back in the token list, and where several set the same thing the
// last wins. "/Helv 12 Tf 1 0 0 rg" sets Helvetica, size 12 and red.
void ApplyDefaultAppearance(const std::string& DA, TznPDDictionary* FormFonts, TznFont& Font) {
  std::vector<std::string> ops;
  // Tokens: names, numbers and operators; strings and arrays are skipped.
  size_t i = 0;
  while (i < DA.size()) {
    const char c = DA[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // A slash ends the current token and starts the next one, so "0 g/Helv 12 Tf" splits correctly
    // without a space after the g.
    size_t j = i + 1;
    while (j < DA.size() && !std::isspace(static_cast<unsigned char>(DA[j])) && DA[j] != '/') ++j;
    ops.push_back(DA.substr(i, j - i));
    i = j;
  }
  auto number = [](const std::string& s, double& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole token has to be a number; "12pt" is refused and the operator after it is ignored.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  // Values outside 0 to 1 are clamped before scaling, so a component cannot spill into its
  // neighbour's byte: 0.5 gives 128, and 1.7 gives 255.
  auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  for (size_t k = 0; k < ops.size(); ++k) {
    const std::string& op = ops[k];
    double a = 0, b = 0, c = 0, d = 0;
    if (op == "Tf" && k >= 2 && ops[k - 2].size() > 1 && ops[k - 2][0] == '/' && number(ops[k - 1], a)) {
      const std::string res = ops[k - 2].substr(1);
      std::string face;
      TznPDDictionary* f = FormFonts ? Dict(FormFonts->GetValue(res)) : nullptr;
      TznPDBaseObject* base = f ? f->GetValue("BaseFont") : nullptr;
      if (base && base->IsName()) face = static_cast<TznPDName*>(base)->GetValue();
      // The form's own font resource takes precedence, since a resource name can stand for any
      // font; the short names serve only when it yields no BaseFont.
      if (face.empty()) face = StandardAbbreviation(res);
      if (!face.empty()) Font.SetName(face);
      // Sizes are whole numbers here, so 9.5 becomes 10. Zero is let through because
      // RebuildFieldAppearance reads it as a request for a fitting size.
      if (a >= 0 && a < 1000) Font.SetSize(static_cast<int32_t>(std::lround(a)));
    } else if (op == "g" && k >= 1 && number(ops[k - 1], a)) {
      Font.SetColor(byte(a) | byte(a) << 8 | byte(a) << 16);
    } else if (op == "rg" && k >= 3 && number(ops[k - 3], a) && number(ops[k - 2], b) && number(ops[k - 1], c)) {
      Font.SetColor(byte(a) | byte(b) << 8 | byte(c) << 16);
    } else if (op == "k" && k >= 4 && number(ops[k - 4], a) && number(ops[k - 3], b) && number(ops[k - 2], c) &&
               number(ops[k - 1], d)) {
      Font.SetColor(byte((1 - a) * (1 - d)) | byte((1 - b) * (1 - d)) << 8 | byte((1 - c) * (1 - d)) << 16);
    }
  }
}

// State matters for two groups of kinds: for texts and stamps 0 draws several lines and other
// values a single one; for a check box 0 is on, 1 is off and 2 is empty. Radio buttons and
// signatures give an empty text. Coordinates run from 0, 0 to W, H in the upright box, as the
// stream's Matrix does the turning.
std::string AppearanceContent(const TznAppearanceInput& In, int32_t State) {
  const double W = In.W, H = In.H;
  auto N = AppearanceNumber;
  // A background never set is none: white, so that the black value or
  // caption on it stays readable.
  const std::string BG = In.Background.Kind == TznPDColorKind::None ? "1 1 1" : Components(In.Background);
  const std::string BC = Components(In.Border);
  const std::string FC = FontColor(In.FontColor);
  const std::string S = std::to_string(In.FontSize);
  // Halves round to the even number in the default rounding mode: size 10 gives 7.5 and so 8,
  // while size 6 gives 4.5 and so 4.
  const std::string S75 = std::to_string(static_cast<int64_t>(std::nearbyint(In.FontSize * 0.75)));
  const std::string F = In.FontName;
  std::string out;
  switch (In.Kind) {
    case TznPDFieldKind::Text:
    case TznPDFieldKind::Stamp: {
      // For texts and stamps three zero components count as no colour and are painted white, for
      // the border as well as the background.
      const std::string BGt = AllZero(In.Background) ? "1 1 1" : BG;
      const std::string BCt = AllZero(In.Border) ? "1 1 1" : BC;
      // The border is stroked half a unit inside the edge, so a line one unit wide stays within
      // the box, and the clip one unit in keeps the text off it. The /Tx BMC and EMC pair encloses
      // the variable text, the part a viewer replaces when it draws a new value.
      out = BGt + " rg 0 0 " + N(W) + " " + N(H) + " re f " + BCt + " RG 0.5 0.5 " + N(W - 1) + " " + N(H - 1) +
            " re S /Tx BMC q 1 1 " + N(W - 2) + " " + N(H - 2) + " re W n BT /" + F + " " + S + " Tf " + FC +
            " rg ";
      if (State != 0) {
        // The baseline lies one font size and two units below the top: height 20 and size 12 put
        // it at 6.
        out += " 2 " + N(H - In.FontSize - 2) + " Td " + Literal(In.Text) + " Tj ET Q EMC";
      } else {
        out += S + " TL  2 " + N(H - In.FontSize - 2) + " TD ";
        const auto lines = SplitAtLineEnds(In.Text);
        for (size_t i = 0; i < lines.size(); ++i) {
          out += Literal(lines[i]) + " Tj ";
          if (i + 1 < lines.size()) out += "T* ";
        }
        out += "ET Q EMC";
      }
      break;
    }
    case TznPDFieldKind::CheckBox: {
      if (State == 2) break;
      out = BG + " rg 0 w 0.6 0.6 " + N(W - 2) + " " + N(H - 2) + " re f " + BC + " RG 1 w 0.5 0.5 " + N(W - 1) +
            " " + N(H - 1) + " re s";
      // On and off share the same box, and only the on state adds the check character. The q and Q
      // pair keeps its clip from outlasting it.
      if (State == 0)
        out += " q 1 1 " + N(W - 2) + " " + N(H - 2) + " re W n BT /" + F + " " + S + " Tf " + FC +
               " rg  1 0 0 1 0.77 1.405 Tm " + Literal(std::string(1, In.CheckCode)) + " Tj ET Q";
      break;
    }
    case TznPDFieldKind::PushButton:
      // The white polygon runs along the left and top edges and the grey one along the right and
      // bottom, which makes the button look raised. The caption is clipped to the area inside
      // both, four units from each side.
      out = BG + " rg 0 0 " + N(W) + " " + N(H) + " re f " + BC + " RG 0 w 1 1 " + N(W - 2) + " " + N(H - 2) +
            " re s 1 g 2 2 m 2 " + N(H - 2) + " l " + N(W - 2) + " " + N(H - 2) + " l " + N(W - 4) + " " +
            N(H - 4) + " l 4 " + N(H - 4) + " l 4 4 l f 0.502 g " + N(W - 2) + " " + N(H - 2) + " m " + N(W - 2) +
            " 2 l 2 2 l 4 4 l " + N(W - 4) + " 4 l " + N(W - 4) + " " + N(H - 4) + " l f q 4 4 " + N(W - 8) + " " +
            N(H - 8) + " re W n BT /" + F + " " + S75 + " Tf " + FC + " rg  1 0 0 1 " + N(In.CaptionX) + " " +
            N(In.CaptionY) + " Tm " + Literal(In.Text) + " Tj ET Q";
      break;
    case TznPDFieldKind::ListBox:
    case TznPDFieldKind::ComboBox:
      // The darker grey lies at the left and top and the lighter one at the right and bottom, the
      // reverse of the button, so the box looks sunken. Only In.Text is drawn, on one line; the
      // list of options is not.
      out = BG + " rg 0 0 " + N(W) + " " + N(H) + " re f " + BC + " RG 1 w 0.5 0.5 " + N(W - 1) + " " + N(H - 1) +
            " re s 0.502 g 1 1 m 1 " + N(H - 1) + " l " + N(W - 1) + " " + N(H - 1) + " l " + N(W - 2) + " " +
            N(H - 2) + " l 2 " + N(H - 2) + " l 2 2 l f 0.7529 g " + N(W - 1) + " " + N(H - 1) + " m " + N(W - 1) +
            " 1 l 1 1 l 2 2 l " + N(W - 2) + " 2 l " + N(W - 2) + " " + N(H - 2) + " l f /Tx BMC q 2 2 " + N(W - 4) +
            " " + N(H - 4) + " re W n BT /" + F + " " + S75 + " Tf " + FC + " rg  1 0 0 1 4 4.59 Tm " +
            Literal(In.Text) + " Tj ET Q EMC";
      break;
    default: break;
  }
  return out;
}

namespace {

// One new form external object: the content over the widget's rotated box,
// with the font as its one resource.
std::unique_ptr<TznPDIndirectRef> NewAppearanceStream(TznPDBaseDoc& Base, const TznAppearanceInput& In,
                                                      TznPDWidgetRotation Rotation, TznPD8bitFont* Font,
                                                      int32_t State) {
  const std::string content = AppearanceContent(In, State);
  auto dict = TznPDDictionary::Create(&Base);
  dict->Add("Subtype", TznPDName::Create("Form"));
  auto bbox = TznPDArray::Create(&Base);
  // The box is given upright, with W and H as the content uses them; a viewer applies Matrix to it
  // before fitting it to the widget's Rect.
  for (double v : {0.0, 0.0, In.W, In.H}) bbox->Add(TznPDReal::Create(v));
  dict->Add("BBox", std::move(bbox));
  auto matrix = TznPDArray::Create(&Base);
  const double w = In.W, h = In.H;
  const double m[4][6] = {{1, 0, 0, 1, 0, 0}, {0, 1, -1, 0, h, 0}, {-1, 0, 0, -1, w, h}, {0, -1, 1, 0, 0, w}};
  for (double v : m[static_cast<int32_t>(Rotation) & 3]) matrix->Add(TznPDReal::Create(v));
  dict->Add("Matrix", std::move(matrix));
  auto res = TznPDDictionary::Create(&Base);
  auto procs = TznPDArray::Create(&Base);
  procs->Add(TznPDName::Create("PDF"));
  procs->Add(TznPDName::Create("Text"));
  res->Add("ProcSet", std::move(procs));
  auto fonts = TznPDDictionary::Create(&Base);
  const TznPDDictionary* fd = Font->GetDictionary();
  // The font is referred to and not copied, so it needs a dictionary with an object number by now,
  // which CreateFontResource sees to. A negative generation number is written as 0.
  fonts->Add(Font->GetResourceName(), TznPDIndirectRef::Create(fd->GetObjNum(), std::max(fd->GetGenNum(), 0)));
  res->Add("Font", std::move(fonts));
  dict->Add("Resources", std::move(res));
  dict->Add("Length", TznPDInteger::Create(static_cast<int32_t>(content.size())));
  std::unique_ptr<TznPDIndirectRef> ref;
  CreateIndirectStream(Base, MemoryDataStream(content), std::move(dict), false, &ref);
  return ref;
}

}  // namespace

// False means that the kind is not drawn here, that the field lacks its dictionary, document or
// page, or that no font could be made. In the last case widgets handled earlier in the loop
// already have their new appearance. Widgets without a Rect of four entries are skipped and do not
// change the result.
bool RebuildFieldAppearance(TznPDFormField& Field) {
  const TznPDFieldKind kind = Field.GetFieldKind();
  if (kind == TznPDFieldKind::RadioButton || kind == TznPDFieldKind::Signature) return false;
  TznPDDictionary* field = Field.GetDictionary();
  TznPDDocument* doc = Field.GetDocument();
  TznPDPage* page = Field.GetPage();
  if (!field || !doc || !page || !doc->GetBaseDoc()) return false;
  TznPDBaseDoc& base = *doc->GetBaseDoc();

  TznFont font = Field.GetFont();
  if (font.GetName().empty()) font.SetName("Arial");
  char checkCode = '4';
  if (kind == TznPDFieldKind::CheckBox) {
    // The check characters are codes of the dingbats font.
    font.SetName("ZapfDingbats");
    if (font.GetSize() == 0) font.SetSize(16);
    checkCode = CheckStyleCode(static_cast<TznPDFormCheckBox&>(Field).GetCheckStyle());
  }
  const std::u16string value = plat::Utf8ToUtf16(Field.GetValue());
  std::u16string shown = value;
  bool multiline = false;
  if (kind == TznPDFieldKind::Text) {
    auto& t = static_cast<TznPDFormTextField&>(Field);
    multiline = t.IsMultiline();
    // A password is never drawn in the clear.
    if (t.IsPassword()) shown.assign(value.size(), u'*');
  }

  for (TznPDDictionary* widget : FieldWidgets(field)) {
    TznPDBaseObject* r = widget->GetValue("Rect");
    if (!r || !r->IsArray() || static_cast<TznPDArray*>(r)->GetCount() < 4) continue;
    auto* ra = static_cast<TznPDArray*>(r);
    // The widget's own rotation goes before the field's, so the widgets of one field can be turned
    // differently.
    const TznPDWidgetRotation rot = WidgetRotation(widget, Field.GetRotation());
    double W = RectSide(ra, 0, 2), H = RectSide(ra, 1, 3);
    // Rect describes the box after the turn, while the content is drawn upright: a Rect 20 wide
    // and 80 high at 90 degrees is drawn as 80 by 20.
    if (rot == TznPDWidgetRotation::R90 || rot == TznPDWidgetRotation::R270) std::swap(W, H);

    // Each widget works on its own copy, so a size fitted to one box does not carry over to the
    // next.
    TznFont wf = font;
    if (kind != TznPDFieldKind::CheckBox && wf.GetSize() == 0) {
      // Size 0 asks for a size that fits the box.
      wf.SetSize(static_cast<int32_t>(std::clamp(std::floor((multiline ? 12.0 : H - 4) * 0.9), 4.0, 12.0)));
    }
    TznPD8bitFont* out = CreateFontResource(doc, page, wf);
    if (!out) return false;

    TznAppearanceInput in;
    in.Kind = kind;
    in.W = W;
    in.H = H;
    in.FontName = out->GetResourceName();
    in.FontSize = wf.GetSize();
    in.FontColor = wf.GetColor();
    in.Background = WidgetColor(widget, "BG", Field.GetBackgroundColor());
    in.Border = WidgetColor(widget, "BC", Field.GetBorderColor());
    in.CheckCode = checkCode;

    auto ap = TznPDDictionary::Create(&base);
    // The lambda holds the input by reference, so the text and caption position must be set before
    // each call.
    auto stream = [&](int32_t State) { return NewAppearanceStream(base, in, rot, out, State); };
    switch (kind) {
      case TznPDFieldKind::Text:
      case TznPDFieldKind::Stamp:
        in.Text = out->EncodeText(shown);
        ap->Add("N", stream(multiline ? 0 : 1));
        break;
      case TznPDFieldKind::CheckBox: {
        // The on state keeps the box's own name, so V and AS still match it.
        std::string on = OnState(widget);
        if (on.empty()) on = OnState(field);
        const std::string v = Field.GetValue();
        if (on.empty()) on = v.empty() || v == "Off" ? "Yes" : v;
        auto n = TznPDDictionary::Create(&base);
        n->Add(on, stream(0));
        n->Add("Off", stream(1));
        ap->Add("N", std::move(n));
        ap->Add("D", stream(2));
        // AS has to name one of the states just added under N, so a value that differs from the on
        // state selects Off.
        widget->SetValue("AS", TznPDName::Create(v == on ? on : "Off"));
        break;
      }
      case TznPDFieldKind::PushButton: {
        auto& b = static_cast<TznPDFormPushButton&>(Field);
        const std::string captions[3] = {b.GetCaption(), b.GetRolloverCaption(), b.GetDownCaption()};
        const char* keys[3] = {"N", "R", "D"};
        plat::TFont pf;
        pf.Name = wf.GetName();
        pf.Size = wf.GetSize();
        pf.Style = wf.GetStyle();
        const int32_t size = wf.GetSize();
        for (int32_t s : {0, 2, 1}) {
          in.Text = out->EncodeText(plat::Utf8ToUtf16(captions[s]));
          const double width = out->TextWidth(in.Text, pf);
          in.CaptionX = width > 0 ? (W - width) / 2 : 0;
          // With height 24 and size 12 the baseline is 24 - (6 + 9) = 9. An empty caption has no
          // width and leaves both coordinates at 0.
          in.CaptionY = width > 0 ? H - (std::floor(std::fabs(H - size) / 2) + size * 0.75) : 0;
          ap->Add(keys[s], stream(s));
        }
        break;
      }
      case TznPDFieldKind::ListBox:
      case TznPDFieldKind::ComboBox:
        in.Text = out->EncodeText(shown);
        ap->Add("N", stream(0));
        break;
      default: break;
    }
    // The old entry goes as a whole, so a text field that had rollover or down appearances keeps
    // only the new N. OnState must have read the check box's state name from it before this point.
    widget->Remove("AP");
    widget->SetValue("AP", std::move(ap));
    widget->SetModified(true);
  }
  return true;
}

}  // namespace toolkit
