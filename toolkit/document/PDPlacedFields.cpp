/*
 * Builds interactive form fields (check boxes, push buttons, choice lists, signatures and radio
 * groups) as dictionaries with ready-drawn appearance streams. AddPlacedField drives the work: it
 * finds or creates the form, lets a Builder write the entries shared by widgets, adds what the
 * kind needs, and then links the result into the form and the page. The Builder keeps a reference
 * to the caller's field, so a default font or a size shrunk to fit is written back into that
 * field. Its font resource name ties the drawn content, the default appearance string and the
 * form's default resources together. Actions, flags and signature lines come from functions that
 * can be called on their own.
 */
#include "PDPlacedFields.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "PD8bitFont.h"
#include "PDContentStream.h"
#include "PDDocument.h"
#include "PDEnvelope.h"
#include "PDFieldAppearance.h"
#include "PDPage.h"
#include "PDResource.h"
#include "platform/PlatFonts.h"
#include "platform/PlatText.h"

namespace toolkit {
namespace {

const char* const kEOL = "\r\n";

// Gives the three operands without an operator, so the caller appends rg for filling or RG for
// stroking.
std::string Colour(const double C[3]) {
  return GeneralNumber(C[0]) + " " + GeneralNumber(C[1]) + " " + GeneralNumber(C[2]);
}

TznPDColor RGB(const double C[3]) {
  TznPDColor c;
  c.Kind = TznPDColorKind::RGB;
  for (int i = 0; i < 3; ++i) c.Components[i] = C[i];
  return c;
}

// Red sits in the lowest byte, so 0x000080FF gives red 1, green 128/255 and blue 0, in the order
// that rg expects.
std::string FontColour(uint32_t C) {
  return FixedStr((C & 0xFF) / 255.0, 4) + " " + FixedStr(((C >> 8) & 0xFF) / 255.0, 4) + " " +
         FixedStr(((C >> 16) & 0xFF) / 255.0, 4);
}

// A text entry: as it stands when plain ASCII, else UTF-16 with its mark.
std::unique_ptr<TznPDString> TextString(const std::string& Utf8) {
  bool ascii = true;
  for (unsigned char c : Utf8) ascii = ascii && c < 0x80;
  if (ascii) return TznPDString::Create(Utf8, false);
  // The mark U+FEFF goes first and the loop writes the high byte before the low one, so the bytes
  // begin FE FF, which tells a reader that the string is big-endian UTF-16. A lone U+00E9 becomes
  // FE FF 00 E9.
  std::u16string wide = u"\xFEFF" + plat::Utf8ToUtf16(Utf8);
  std::string bytes;
  for (char16_t c : wide) bytes += static_cast<char>(c >> 8), bytes += static_cast<char>(c & 0xFF);
  return TznPDString::Create(bytes, false);
}

// A name from a value; blanks and delimiters are the name writer's to escape.
std::unique_ptr<TznPDName> NameOf(const std::string& Value) { return TznPDName::Create(Value.empty() ? "Off" : Value); }

// Returns the array under Key, putting a new empty one there when the entry is missing or is
// something else. The new array is moved into the dictionary, so it is looked up again for the
// pointer to return. It is marked modified because callers ask for it in order to append.
TznPDArray* ArrayEntry(TznPDBaseDoc& Base, TznPDDictionary* D, const char* Key) {
  TznPDBaseObject* a = D->GetValue(Key);
  if (!a || !a->IsArray()) {
    D->SetValue(Key, TznPDArray::Create(&Base));
    a = D->GetValue(Key);
  }
  a->SetModified(true);
  return static_cast<TznPDArray*>(a);
}

// The counterpart of ArrayEntry for dictionaries. Calls can be nested, as with DR and then Font,
// since the result is the dictionary held by D.
TznPDDictionary* DictEntry(TznPDBaseDoc& Base, TznPDDictionary* D, const char* Key) {
  TznPDDictionary* d = DictionaryOf(D->GetValue(Key));
  if (!d) {
    D->SetValue(Key, TznPDDictionary::Create(&Base));
    d = DictionaryOf(D->GetValue(Key));
  }
  return d;
}

// Days since 1899-12-30 as "YYYYMMDDHHmmSS" in local time.
std::string SigningDate(double Days) {
  // 25569 is the number of days from 1899-12-30 to 1970-01-01. Rounding keeps a day fraction that
  // is not exact in binary from losing a second. Days is already local time, so gmtime_r is used
  // to split it without a second zone shift: 25569.5 gives 43200 seconds and "19700101120000".
  const std::time_t t = static_cast<std::time_t>(std::llround((Days - 25569.0) * 86400.0));
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// Everything one placing needs: document, page, the font in use.
struct Builder {
  TznPDDocument& Doc;
  TznPDBaseDoc& Base;
  TznPDPage& Page;
  TznPlacedField& Field;
  TznPD8bitFont* Font = nullptr;
  std::string FontName;

  // Fills in the font before creating its resource: Arial when no name is set, and size 16 for a
  // check box of size 0. Other kinds keep size 0. Font can stay null, in which case FontName is
  // empty, Encode passes the text through, Width gives 0 and Stream lists no font.
  Builder(TznPDDocument& D, TznPDPage& P, TznPlacedField& F) : Doc(D), Base(*D.GetBaseDoc()), Page(P), Field(F) {
    TznFont font = Field.Font;
    if (font.GetName().empty()) font.SetName("Arial");
    if (font.GetSize() == 0 && Field.Kind == TznPDFieldKind::CheckBox) font.SetSize(16);
    Field.Font = font;
    Font = CreateFontResource(&Doc, &Page, font);
    if (Font) FontName = Font->GetResourceName();
  }

  std::string Encode(const std::string& Utf8) const {
    return Font ? Font->EncodeText(plat::Utf8ToUtf16(Utf8)) : Utf8;
  }
  // Measures codes that Encode has already produced, at the size Field.Font has now and not the
  // one it had in the constructor. SignatureContent relies on this when it tries smaller sizes.
  // Callers multiply the result by 0.75 to get points.
  double Width(const std::string& Encoded) const {
    if (!Font) return 0;
    plat::TFont pf;
    pf.Name = Field.Font.GetName();
    pf.Size = Field.Font.GetSize();
    pf.Style = Field.Font.GetStyle();
    return Font->TextWidth(Encoded, pf);
  }

  // One form external object over the rotated box W x H.
  std::unique_ptr<TznPDIndirectRef> Stream(const std::string& Content, double W, double H, int32_t Rotation,
                                           bool WithFont) {
    auto sd = TznPDDictionary::Create(&Base);
    if (Field.Kind == TznPDFieldKind::Signature) sd->Add("Type", TznPDName::Create("XObject"));
    sd->Add("Subtype", TznPDName::Create("Form"));
    sd->Add("BBox", Numbers(Base, {0, 0, W, H}));
    // The double modulo also brings negative turns into 0 to 3, so -1 counts as 3. Each matrix
    // turns the box and shifts it back to start at the origin: with W 100 and H 20, case 1 maps
    // (0, 0) to (20, 0) and (100, 20) to (0, 100).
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
    // The resource key has to equal the name that the content gives to Tf, otherwise the text has
    // no font to be shown with.
    if (WithFont && Font && Font->GetDictionary()) {
      auto f = TznPDDictionary::Create(&Base);
      f->Add(FontName, RefOf(Font->GetDictionary()));
      res->Add("Font", std::move(f));
    }
    sd->Add("Resources", std::move(res));
    sd->Add("Length", TznPDInteger::Create(static_cast<int32_t>(Content.size())));
    std::unique_ptr<TznPDIndirectRef> ref;
    CreateIndirectStream(Base, MemoryDataStream(Content), std::move(sd), false, &ref);
    return ref;
  }

  // Fills what the kinds have in common. The caller adds the rest, such as the check code, the
  // text or the caption position.
  TznAppearanceInput Input(double W, double H) const {
    TznAppearanceInput in;
    in.Kind = Field.Kind;
    in.W = W;
    in.H = H;
    in.FontName = FontName;
    in.FontSize = Field.Font.GetSize();
    in.FontColor = Field.Font.GetColor();
    in.Background = RGB(Field.BackgroundColor);
    in.Border = RGB(Field.BorderColor);
    return in;
  }

  // Names is false for the buttons of a radio group, because the field name and tooltip belong to
  // their parent.
  void Widget(TznPDDictionary* D, const TznRectD& Rect, int32_t Rotation, bool Names) {
    TznRectD r;
    RotateRect(Rect, Rotation, r);
    D->Add("Type", TznPDName::Create("Annot"));
    D->Add("Subtype", TznPDName::Create("Widget"));
    // Flipping from top-down to bottom-up coordinates exchanges lower and upper edges, so Rect is
    // put in order with min and max afterwards.
    const double y1 = Page.FlipY(r.Bottom), y2 = Page.FlipY(r.Top);
    D->Add("Rect", Numbers(Base, {std::min(r.Left, r.Right), std::min(y1, y2), std::max(r.Left, r.Right),
                                  std::max(y1, y2)}));
    auto bs = TznPDDictionary::Create(&Base);
    bs->Add("Type", TznPDName::Create("Border"));
    static const char* const kStyles[] = {"S", "D", "B", "I", "U"};
    // A style beyond the five known ones falls back to solid instead of reading past the table.
    bs->Add("S", TznPDName::Create(kStyles[Field.BorderStyle < 5 ? Field.BorderStyle : 0]));
    bs->Add("W", TznPDReal::Create(Field.BorderWidth));
    D->Add("BS", std::move(bs));
    if (Names) {
      D->Add("T", TextString(Field.FieldName));
      D->Add("TU", TextString(Field.ToolTip));
    }
  }

  std::unique_ptr<TznPDDictionary> MK(const double BG[3], const double BC[3], int32_t Rotation, TznPDDictionary* Form) {
    auto mk = TznPDDictionary::Create(&Base);
    // An empty BG array means no background colour. NeedAppearances is switched on here, so this
    // must run after AddPlacedField has set it to false.
    if (Field.IsTransparent()) {
      mk->Add("BG", TznPDArray::Create(&Base));
      if (Form) Form->SetValue("NeedAppearances", TznPDBoolean::Create(true));
    } else {
      mk->Add("BG", Numbers(Base, {BG[0], BG[1], BG[2]}));
    }
    mk->Add("BC", Numbers(Base, {BC[0], BC[1], BC[2]}));
    mk->Add("R", TznPDInteger::Create((((Rotation % 4) + 4) % 4) * 90));
    if (Field.Kind == TznPDFieldKind::PushButton) {
      mk->Add("AC", TextString(Field.DownCaption));
      mk->Add("RC", TextString(Field.RolloverCaption));
      mk->Add("CA", TextString(Field.Caption));
    } else if (Field.Kind == TznPDFieldKind::CheckBox || Field.Kind == TznPDFieldKind::RadioButton) {
      // The same character that the appearance draws, so that a viewer which rebuilds the
      // appearance shows the same mark.
      mk->Add("CA", TznPDString::Create(std::string(1, CheckCharacter(Field.CheckStyle)), false));
    }
    return mk;
  }

  // The default appearance from which a viewer redraws edited text. The size is turned into whole
  // points, with halves going to the even number in the usual rounding mode: 16 gives 12, 10 gives
  // 7.5 and so 8, 14 gives 10.5 and so 10. Size 0 stays 0, which lets the viewer choose the size.
  void DA(TznPDDictionary* D) {
    D->Add("DA", TznPDString::Create("/" + FontName + " " +
                                         std::to_string(static_cast<int64_t>(std::nearbyint(Field.Font.GetSize() * 0.75))) +
                                         " Tf " + FontColour(Field.Font.GetColor()) + " rg",
                                     false));
  }

  void AA(TznPDDictionary* D) {
    if (Field.HasAction) D->Add("AA", BuildAdditionalActions(Base, Page, Field.Action, Field.Trigger));
  }

  void Flags(TznPDDictionary* D) {
    int32_t ff = 0, f = 0;
    GetFieldFlags(Field, ff, f);
    D->Add("Ff", TznPDInteger::Create(ff));
    D->Add("F", TznPDInteger::Create(f));
  }

  // A widget is shown on a page through the page's Annots, so the array and the page dictionary
  // are both marked as modified.
  void Annots(const TznPDBaseObject* D) {
    TznPDDictionary* pageDict = Page.GetDictionary();
    ArrayEntry(Base, pageDict, "Annots")->Add(RefOf(D));
    pageDict->SetModified(true);
  }
};

// Draws one radio button. Down 0 is the normal look and any other value the pressed one; State 0
// adds the check character, and any other state leaves the button empty.
std::string RadioContent(const Builder& B, const TznPlacedRadioItem& Item, double W, double H, int32_t Down,
                         int32_t State) {
  auto N = GeneralNumber;
  const std::string BG = Colour(Item.BackgroundColor), BC = Colour(Item.BorderColor);
  const std::string S = std::to_string(B.Field.Font.GetSize());
  const std::string FC = FontColour(B.Field.Font.GetColor());
  const std::string check = "(" + EscapePDFLiteral(std::string(1, CheckCharacter(B.Field.CheckStyle))) + ")";
  std::string c = BG + " rg 0 w 0.6 0.6 " + N(W - 2) + " " + N(H - 2) + " re f " + BC + " RG ";
  // The normal look strokes the border in the item's own colour, while the pressed one fills out
  // to the edges and strokes in black.
  if (Down == 0)
    c += "1 w 0.5 0.5 " + N(W - 1) + " " + N(H - 1) + " re s";
  else
    c += "0 0 " + N(W) + " " + N(H) + " re f 0 G 1 w 0.5 0.5 " + N(W - 1) + " " + N(H - 1) + " re s";
  // The check is clipped to a box one point inside the edges, and q and Q keep that clip from
  // outlasting it.
  if (State == 0)
    c += " q 1 1 " + N(W - 2) + " " + N(H - 2) + " re W n BT /" + B.FontName + " " + S + " Tf " + FC +
         " rg  1 0 0 1 0.77 1.405 Tm " + check + " Tj ET Q";
  return c;
}

// Lines cut to Limit points wide: a wider line is split before its last word.
bool FitLinesByWidth(const Builder& B, const std::vector<std::string>& L, std::vector<std::string>& O, double Limit) {
  // The result says whether the lines fitted as they came. A split line makes it false even if
  // both halves would now fit, since the halves are not measured again. Widths are rounded first,
  // so 100.4 points still pass a limit of 100.
  bool ok = true;
  for (const std::string& line : L) {
    if (std::nearbyint(B.Width(B.Encode(line)) * 0.75) <= Limit) {
      O.push_back(line);
      continue;
    }
    ok = false;
    const size_t cut = line.find_last_of(' ');
    if (cut == std::string::npos) {
      O.push_back(line);
      continue;
    }
    std::string head = line.substr(0, cut);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    O.push_back(head);
    O.push_back(line.substr(cut + 1));
  }
  return ok;
}

// Draws background and text lines for a signature. It lowers the size in B.Field.Font until the
// text fits, and that smaller size stays in the caller's field.
std::string SignatureContent(Builder& B, double W, double H, const std::string& SignerName) {
  auto N = GeneralNumber;
  const TznRectD& r = B.Field.Rect;
  // The text is fitted to the box before rotation, rounded to whole points, while the background
  // is filled by W and H.
  const double c = std::fabs(std::nearbyint(r.Right - r.Left));
  const double m = std::fabs(std::nearbyint(r.Top - r.Bottom));
  const std::vector<std::string> L = GetSignatureLines(B.Field.Signature, B.Field.SignatureDisplay, SignerName);
  std::vector<std::string> O;
  // Smaller sizes until the lines fit the box's width and height.
  for (;;) {
    O.clear();
    const int32_t size = B.Field.Font.GetSize();
    bool ok = FitLinesByWidth(B, L, O, c - 4);
    if (ok) {
      // Counts 0.75 of the size for each line plus one full size between lines. Three lines at
      // size 12 need 27 + 24 = 51, so the box must be at least 55 high to leave the margin of 4.
      const double total = size * 0.75 * static_cast<double>(O.size()) + size * (O.empty() ? 0.0 : O.size() - 1.0);
      ok = total <= m - 4 || O.empty();
    }
    // The lower bound ends the loop for text that fits at no size: from 12 it tries 10, 8, 6, 4
    // and 2 and then takes what it has. Split lines survive only in that last case, since a larger
    // size is retried with an emptied list.
    if (ok || size <= 3) break;
    B.Field.Font.SetSize(size - 2);
  }
  const std::string S75 = std::to_string(static_cast<int64_t>(std::nearbyint(B.Field.Font.GetSize() * 0.75)));
  std::string T = Colour(B.Field.BackgroundColor) + " rg 0 0 " + N(W) + " " + N(H) + " re f " +
                  Colour(B.Field.BorderColor) + " RG" + kEOL;
  // The first baseline one line below the top of the box.
  T += " BT /" + B.FontName + " " + S75 + " Tf " + FontColour(B.Field.Font.GetColor()) + " rg  1 0 0 1 0 " +
       N(m - 2) + " Tm 0 -" + S75 + " TD " + S75 + " TL" + kEOL;
  // Empty lines are left out of the drawing, though they were counted in the height above.
  std::vector<std::string> lines;
  for (const auto& l : O)
    if (!l.empty()) lines.push_back(l);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Escaping comes after encoding, because the font's codes may themselves be parentheses or
    // backslashes. T* moves down by the leading set with TL and is left out after the last line.
    T += "(" + EscapePDFLiteral(B.Encode(lines[i])) + ") Tj" + kEOL;
    if (i + 1 < lines.size()) T += std::string("T*") + kEOL;
  }
  T += "ET";
  (void)H;
  return T;
}

}  // namespace

// The table follows the order of the style enumeration, so a new style needs its character at the
// same position. A value outside the table gives '4'.
char CheckCharacter(TznPDCheckStyle Style) {
  static const char kChars[] = {'4', 'l', '8', 'u', 'n', 'H'};
  const auto i = static_cast<size_t>(Style);
  return i < sizeof kChars ? kChars[i] : '4';
}

// Combines the caller's flags with the bits that the kind requires. Ff starts from read-only,
// required and no export, so a sorted, required combo box gets 0x2 + 0x20000 + 0x80000 = 0xA0002.
void GetFieldFlags(const TznPlacedField& Field, int32_t& Ff, int32_t& F) {
  // The print bit 4 is set whatever the caller passes, and bits above the ninth are dropped: 0x202
  // gives 6.
  F = 4 | (Field.AnnotFlags & 0x1FF);
  Ff = Field.FieldFlags & 7;
  switch (Field.Kind) {
    case TznPDFieldKind::PushButton: Ff |= 0x10000; break;
    case TznPDFieldKind::ComboBox:
      Ff |= 0x20000;
      if (Field.Sorted) Ff |= 0x80000;
      if (Field.Editable) Ff |= 0x40000;
      break;
    case TznPDFieldKind::ListBox:
      if (Field.Sorted) Ff |= 0x80000;
      if (Field.MultiSelect) Ff |= 0x200000;
      break;
    case TznPDFieldKind::Text: {
      // These are the bits that text fields may pass through: password, multi-line, file
      // selection, no spell check and no scrolling.
      Ff |= Field.FieldFlags & (0x2000 | 0x1000 | 0x100000 | 0x400000 | 0x800000);
      break;
    }
    default: break;
  }
}

// Turns A into an action dictionary. A kind that is not handled gives a dictionary with Type but
// no S entry.
std::unique_ptr<TznPDDictionary> BuildAction(TznPDBaseDoc& Base, TznPDPage& Page, TznPlacedAction& A) {
  auto d = TznPDDictionary::Create(&Base);
  d->Add("Type", TznPDName::Create("Action"));
  // Builds the destination array for both kinds of jump. First names the target page, and the fit
  // name after it decides which of the places follow.
  auto destination = [&](std::unique_ptr<TznPDBaseObject> First) {
    TznPlacedDestination& dst = A.Destination;
    auto arr = TznPDArray::Create(&Base);
    // An unknown fit gives an empty array and leaves the places untouched.
    if (dst.FitKind < 1 || dst.FitKind > 8) return arr;
    const double ph = (dst.Page ? dst.Page : &Page)->GetHeight();
    dst.Places[1] = ph - dst.Places[1];
    dst.Places[3] = ph - dst.Places[3];
    const double* p = dst.Places;
    arr->Add(std::move(First));
    static const char* const kFits[] = {"", "XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
    arr->Add(TznPDName::Create(kFits[dst.FitKind]));
    switch (dst.FitKind) {
      case 1: for (double v : {p[0], p[1], p[2]}) arr->Add(TznPDReal::Create(v)); break;
      case 3: case 7: arr->Add(TznPDReal::Create(p[1])); break;
      case 4: case 8: arr->Add(TznPDReal::Create(p[0])); break;
      // FitR wants left, bottom, right, top, while the places hold left, top, right, bottom, hence
      // the order 0, 3, 2, 1.
      case 5: for (double v : {p[0], p[3], p[2], p[1]}) arr->Add(TznPDReal::Create(v)); break;
      default: break;
    }
    return arr;
  };
  switch (A.Kind) {
    case 1:
      d->Add("S", TznPDName::Create("GoTo"));
      d->Add("D", destination(RefOf((A.Destination.Page ? A.Destination.Page : &Page)->GetDictionary())));
      break;
    case 2:
      d->Add("S", TznPDName::Create("GoToR"));
      // A page of another document cannot be referenced as an object from here, so it is given by
      // its number, where GoTo uses a reference to the page.
      d->Add("D", destination(TznPDInteger::Create(A.Destination.RemotePage)));
      d->Add("F", TextString(A.FileName));
      d->Add("NewWindow", TznPDBoolean::Create(A.NewWindow));
      break;
    case 4: {
      d->Add("S", TznPDName::Create("Launch"));
      d->Add("NewWindow", TznPDBoolean::Create(A.NewWindow));
      auto win = TznPDDictionary::Create(&Base);
      win->Add("F", TextString(A.FileName));
      // Any other operation leaves O out, so the viewer applies its default.
      if (A.Operation == 0) win->Add("O", TznPDString::Create("Open", false));
      if (A.Operation == 1) win->Add("O", TznPDString::Create("print", false));
      d->Add("Win", std::move(win));
      break;
    }
    case 6:
      d->Add("S", TznPDName::Create("URI"));
      d->Add("URI", TznPDString::Create(A.URI, false));
      d->Add("IsMap", TznPDBoolean::Create(A.IsMap));
      break;
    case 11:
      d->Add("S", TznPDName::Create("SubmitForm"));
      d->Add("F", TextString(A.URL));
      // 12 is 4 for HTML form format plus 8 for the GET method, 32 asks for XFDF, and 0 sends FDF.
      d->Add("Flags", TznPDInteger::Create(A.SubmitFormat == 0 ? 12 : A.SubmitFormat == 2 ? 32 : 0));
      break;
    case 12:
      d->Add("S", TznPDName::Create("ResetForm"));
      // Without a Fields entry the reset covers the whole form.
      d->Add("Flags", TznPDInteger::Create(0));
      break;
    case 14:
      d->Add("S", TznPDName::Create("JavaScript"));
      d->Add("JS", TextString(A.Script));
      break;
    default: break;
  }
  return d;
}

// Trigger is an index into the event keys, so 3 gives "U", the release of the mouse button. From
// 10 upwards the dictionary stays empty.
std::unique_ptr<TznPDDictionary> BuildAdditionalActions(TznPDBaseDoc& Base, TznPDPage& Page, TznPlacedAction& Action,
                                                        uint8_t Trigger) {
  static const char* const kKeys[] = {"E", "X", "D", "U", "Fo", "Bl", "K", "F", "V", "C"};
  auto d = TznPDDictionary::Create(&Base);
  if (Trigger < 10) d->Add(kKeys[Trigger], BuildAction(Base, Page, Action));
  return d;
}

// The lines come in the order of the calls below, not in the order of their bits. Display 0x13
// gives the signer and the reason, both with labels, since 0x10 switches the labels on.
std::vector<std::string> GetSignatureLines(const TznSignature& S, uint8_t Display, const std::string& SignerName) {
  const bool labels = (Display & 0x10) != 0;
  std::vector<std::string> out;
  auto add = [&](uint8_t Bit, const char* Label, const std::string& Text) {
    // A chosen line is added even when its text is empty: with labels it shows the bare label,
    // without them it is an empty string that SignatureContent skips.
    if (Display & Bit) out.push_back((labels ? std::string(Label) : std::string()) + Text);
  };
  add(2, "Digitally signed by: ", SignerName);
  add(1, "Reason: ", S.Reason);
  add(0x20, "Location: ", S.Location);
  add(4, "Date: ", S.SigningTime != 0 ? SigningDate(S.SigningTime) : std::string());
  return out;
}

// Makes just the appearance stream, without a widget or any entry in the form or page. The
// signer's name must already be known, as no certificate is opened here.
std::unique_ptr<TznPDIndirectRef> BuildSignatureAppearance(TznPDDocument& Document, TznPDPage& Page,
                                                           TznPlacedField& Field, const std::string& SignerName) {
  Builder b(Document, Page, Field);
  TznRectD r;
  RotateRect(Field.Rect, Field.Rotation, r);
  const double W = std::fabs(r.Right - r.Left), H = std::fabs(r.Top - r.Bottom);
  return b.Stream(SignatureContent(b, W, H, SignerName), W, H, Field.Rotation, true);
}

TznPDDictionary* AddPlacedField(TznPDDocument& Document, TznPDPage& Page, TznPlacedField& Field) {
  using K = TznPDFieldKind;
  // Text fields and stamps are turned away before the document is touched, so the caller must be
  // ready for a null result.
  if (Field.Kind == K::Text || Field.Kind == K::Stamp) return nullptr;
  TznPDBaseDoc& base = *Document.GetBaseDoc();
  TznPDDictionary* catalog = Document.GetCatalog()->GetDictionary();

  // The signer's name is read before anything is added, so that a
  // certificate that cannot be opened leaves the document as it was.
  std::string signer = Field.Signature.Name;
  // The certificate is opened only when the name line will be shown, and its name then replaces
  // the one given in the field.
  if (Field.Kind == K::Signature && !Field.Signature.CertificateFile.empty() && (Field.SignatureDisplay & 2)) {
    std::string password = Field.Signature.CertificatePassword;
    TznSigningCertificatePtr cert = TznPKCS7::GetSigningCertificate(Field.Signature.CertificateFile, password);
    signer = TznPKCS7::GetCertificateName(*cert);
  }

  TznPDDictionary* form = DictionaryOf(catalog->GetValue("AcroForm"));
  if (!form) {
    std::unique_ptr<TznPDIndirectRef> ref;
    form = CreateIndirectDictionary(base, &ref);
    catalog->SetValue("AcroForm", std::move(ref));
    catalog->SetModified(true);
  }
  TznPDArray* fields = ArrayEntry(base, form, "Fields");
  // Tells viewers to use the appearances written here. It comes before the kinds are handled
  // because MK may turn it on again for a transparent field.
  form->SetValue("NeedAppearances", TznPDBoolean::Create(false));

  Builder b(Document, Page, Field);
  TznRectD r;
  RotateRect(Field.Rect, Field.Rotation, r);
  // Sizes of the box whichever way round its edges were given: a negative
  // box would clip the whole appearance away.
  const double W = std::fabs(r.Right - r.Left), H = std::fabs(r.Top - r.Bottom);
  // Created as an indirect object before it is filled, so that the radio buttons, the page and the
  // form can refer to it.
  TznPDDictionary* d = CreateIndirectDictionary(base);

  switch (Field.Kind) {
    case K::CheckBox: {
      b.Widget(d, Field.Rect, Field.Rotation, true);
      d->Add("Q", TznPDInteger::Create(Field.Quadding));
      b.Flags(d);
      d->Add("FT", TznPDName::Create("Btn"));
      b.AA(d);
      d->Add("H", TznPDName::Create("N"));
      const char* state = Field.Checked ? "Yes" : "Off";
      // The value, the shown state and the default agree, so a form reset returns to the state as
      // placed. The names must match the keys Yes and Off in the normal appearance below.
      for (const char* key : {"V", "AS", "DV"}) d->Add(key, TznPDName::Create(state));
      TznAppearanceInput in = b.Input(W, H);
      in.CheckCode = CheckCharacter(Field.CheckStyle);
      auto ap = TznPDDictionary::Create(&base);
      auto n = TznPDDictionary::Create(&base);
      n->Add("Yes", b.Stream(AppearanceContent(in, 0), W, H, Field.Rotation, true));
      n->Add("Off", b.Stream(AppearanceContent(in, 1), W, H, Field.Rotation, true));
      ap->Add("N", std::move(n));
      ap->Add("D", b.Stream(AppearanceContent(in, 2), W, H, Field.Rotation, true));
      d->Add("AP", std::move(ap));
      d->Add("MK", b.MK(Field.BackgroundColor, Field.BorderColor, Field.Rotation, form));
      b.DA(d);
      break;
    }
    case K::PushButton: {
      b.Widget(d, Field.Rect, Field.Rotation, true);
      d->Add("Q", TznPDInteger::Create(Field.Quadding));
      d->Add("FT", TznPDName::Create("Btn"));
      b.Flags(d);
      // A push button takes its action as A, the one run on activation, so Field.Trigger has no
      // effect here.
      if (Field.HasAction) d->Add("A", BuildAction(base, Page, Field.Action));
      d->Add("MK", b.MK(Field.BackgroundColor, Field.BorderColor, Field.Rotation, form));
      d->Add("H", TznPDName::Create("P"));
      auto ap = TznPDDictionary::Create(&base);
      const int32_t size = Field.Font.GetSize();
      // Keys and captions run in step, and the same index tells AppearanceContent which look to
      // draw: normal, rollover, then pressed.
      const char* keys[] = {"N", "R", "D"};
      const std::string* captions[] = {&Field.Caption, &Field.RolloverCaption, &Field.DownCaption};
      for (int32_t s = 0; s < 3; ++s) {
        TznAppearanceInput in = b.Input(W, H);
        if (Field.IsTransparent()) in.Background.Kind = TznPDColorKind::None;
        in.Text = b.Encode(*captions[s]);
        // Centred by the caption's width in points at the size it is shown in.
        in.CaptionX = b.Font ? (W - b.Width(in.Text) * 0.75) / 2 : 0;
        // The baseline is measured from the top. For H 30 and size 16 that is 12 + floor(14 / 2) =
        // 19 down, so y is 11.
        in.CaptionY = b.Font ? H - (size * 0.75 + std::floor(std::fabs(H - size) / 2)) : 0;
        ap->Add(keys[s], b.Stream(AppearanceContent(in, s), W, H, Field.Rotation, true));
      }
      d->Add("AP", std::move(ap));
      b.DA(d);
      break;
    }
    case K::ComboBox:
    case K::ListBox: {
      b.Widget(d, Field.Rect, Field.Rotation, true);
      d->Add("Q", TznPDInteger::Create(Field.Quadding));
      b.AA(d);
      // Sorts the caller's own list by byte order, before Opt is written and SelectedIndex is
      // applied. With "Pear" and "Apple", index 0 therefore means "Apple".
      if (Field.Sorted) std::sort(Field.Items.begin(), Field.Items.end());
      auto opt = TznPDArray::Create(&base);
      for (const auto& item : Field.Items) opt->Add(TextString(item));
      d->Add("Opt", std::move(opt));
      d->Add("FT", TznPDName::Create("Ch"));
      d->Add("MK", b.MK(Field.BackgroundColor, Field.BorderColor, Field.Rotation, form));
      std::string value = Field.Value;
      // A list box, or a combo box whose index is out of range, such as -1, keeps Field.Value.
      if (Field.Kind == K::ComboBox && Field.SelectedIndex >= 0 &&
          Field.SelectedIndex < static_cast<int32_t>(Field.Items.size()))
        value = Field.Items[static_cast<size_t>(Field.SelectedIndex)];
      TznAppearanceInput in = b.Input(W, H);
      in.Text = b.Encode(value);
      auto ap = TznPDDictionary::Create(&base);
      ap->Add("N", b.Stream(AppearanceContent(in, 0), W, H, Field.Rotation, true));
      d->Add("AP", std::move(ap));
      b.DA(d);
      d->Add("V", TextString(value));
      d->Add("DV", TextString(Field.DefaultValue));
      b.Flags(d);
      break;
    }
    case K::Signature: {
      b.Widget(d, Field.Rect, Field.Rotation, true);
      d->Add("MK", b.MK(Field.BackgroundColor, Field.BorderColor, Field.Rotation, form));
      auto ap = TznPDDictionary::Create(&base);
      ap->Add("N", b.Stream(SignatureContent(b, W, H, signer), W, H, Field.Rotation, true));
      d->Add("AP", std::move(ap));
      d->Add("FT", TznPDName::Create("Sig"));
      d->Add("P", RefOf(Page.GetDictionary()));
      // Without a certificate file the field is placed with no V entry, which leaves it an empty
      // signature field.
      if (!Field.Signature.CertificateFile.empty()) {
        // The value reserves the space the signing step fills on save.
        std::unique_ptr<TznPDIndirectRef> valueRef;
        TznPDDictionary* value = CreateIndirectDictionary(base, &valueRef);
        value->Add(kSignatureMarkerKey,
                   TznPDName::Create(std::string(static_cast<size_t>(kSignatureMarkerLength), 'x')));
        d->Add("V", std::move(valueRef));
        TznSignature& pending = base.GetSignature();
        pending = Field.Signature;
        pending.ContactInfo = Field.Signature.Name;
        base.SignOnSave = true;
      }
      b.Flags(d);
      break;
    }
    case K::RadioButton: {
      const int32_t count = static_cast<int32_t>(Field.RadioItems.size());
      const bool selected = Field.NoToggleToOff && Field.SelectedIndex >= 0 && Field.SelectedIndex < count;
      d->Add("DV", NameOf(Field.DefaultValue));
      d->Add("V", TznPDName::Create(selected ? NameOf(Field.RadioItems[static_cast<size_t>(Field.SelectedIndex)].Value)
                                                   ->GetValue()
                                             : std::string("Off")));
      d->Add("FT", TznPDName::Create("Btn"));
      d->Add("T", TextString(Field.FieldName));
      d->Add("TU", TextString(Field.ToolTip));
      // The group dictionary has no rectangle of its own. Each button becomes a separate widget
      // that points back through Parent and is listed in Kids.
      auto kids = TznPDArray::Create(&base);
      int32_t ff = 0, f = 0;
      GetFieldFlags(Field, ff, f);
      for (int32_t i = 0; i < count; ++i) {
        const TznPlacedRadioItem& item = Field.RadioItems[static_cast<size_t>(i)];
        TznPDDictionary* w = CreateIndirectDictionary(base);
        b.Widget(w, item.Rect, item.Rotation, false);
        w->Add("Ff", TznPDInteger::Create(ff));
        w->Add("F", TznPDInteger::Create(f));
        w->Add("Parent", RefOf(d));
        w->Add("MK", b.MK(item.BackgroundColor, item.BorderColor, item.Rotation, form));
        b.AA(w);
        w->Add("AS", i == Field.SelectedIndex ? NameOf(item.Value) : TznPDName::Create("Off"));
        w->Add("H", TznPDName::Create("P"));
        TznRectD ir;
        RotateRect(item.Rect, item.Rotation, ir);
        const double iw = std::fabs(ir.Right - ir.Left), ih = std::fabs(ir.Top - ir.Bottom);
        auto ap = TznPDDictionary::Create(&base);
        // The normal and pressed looks each hold two states, keyed by the item's value and by Off.
        // The key goes through NameOf just as AS does, so the two names agree.
        for (int32_t down = 0; down < 2; ++down) {
          auto states = TznPDDictionary::Create(&base);
          states->Add(NameOf(item.Value)->GetValue(),
                      b.Stream(RadioContent(b, item, iw, ih, down, 0), iw, ih, item.Rotation, true));
          // The off state draws no text, so its resources need no font.
          states->Add("Off", b.Stream(RadioContent(b, item, iw, ih, down, 1), iw, ih, item.Rotation, false));
          ap->Add(down == 0 ? "N" : "D", std::move(states));
        }
        w->Add("AP", std::move(ap));
        b.DA(w);
        kids->Add(RefOf(w));
        b.Annots(w);
      }
      d->Add("Kids", std::move(kids));
      d->Add("F", TznPDInteger::Create(4));
      // 0x8000 marks a radio group, and 0x4000 is added when clicking the chosen button must not
      // clear it.
      d->Add("Ff", TznPDInteger::Create(Field.NoToggleToOff ? 0xC000 : 0x8000));
      break;
    }
    default: break;
  }

  // Radio buttons are reached through the group's Kids, so the form lists just the group.
  fields->Add(RefOf(d));
  // The font name in DA is looked up in these default resources, so a viewer needs the entry to
  // redraw the field.
  TznPDDictionary* drFonts = DictEntry(base, DictEntry(base, form, "DR"), "Font");
  // The radio buttons were listed on the page one by one above, and their group has nothing to
  // show.
  if (Field.Kind != K::RadioButton) b.Annots(d);
  // SetValue replaces an entry of the same name, so fields that share a font resource share one
  // entry.
  if (b.Font && b.Font->GetDictionary()) drFonts->SetValue(b.FontName, RefOf(b.Font->GetDictionary()));
  form->SetModified(true);
  Document.MarkChanged();
  return d;
}

}  // namespace toolkit
