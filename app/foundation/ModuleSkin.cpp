/*
 * Holds the skin in effect as a bound XML document and copies its values into controls. InitSkin
 * and LoadSkin fill AppSkin from a skin file or from the built-in text; either way the text is
 * parsed, its root is checked and the typed view lands in Root. The Apply routines then read
 * sections of Root, convert the texts to colours and flags, and assign them to the control they
 * are given. Root must be bound before an Apply routine runs, which the constructor ensures by
 * loading the built-in text.
 */
#include "ModuleSkin.h"

#include <sys/stat.h>

#include <cstdlib>

#include "VoUtilsUnit.h"
#include "platform/PlatText.h"

namespace app {

using namespace plat;

// This text is parsed in every TModuleSkin constructor and on each fallback, so a malformed edit
// would stop skins from being created at all. The root has to stay XMLModuleSkin, because
// BindSkinDocument refuses other names. The spelling DefautFont matches the accessors used further
// down.
const char* const DefaultSkinText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><XMLModuleSkin>"
    "\t<Header>\t"
    "\t<Version>1.00</Version>\t"
    "\t<Caption>Default</Caption>\t"
    "\t<DefautFont>Arial</DefautFont>\t"
    "\t<DefautFontSize>8</DefautFontSize>\t</Header>"
    "\t<General>\t"
    "\t<TitleColor>#984807</TitleColor>\t"
    "\t<DescriptionColor>#707170</DescriptionColor>\t"
    "\t<RoundedPanelColor>#EEDDBA</RoundedPanelColor>\t"
    "\t<BottomTextColor>#984807</BottomTextColor>\t"
    "\t<RequiredColor>#FAE39D</RequiredColor>\t\t<HelpColor1>#984807</HelpColor1>\t\t<HelpColor2>#77933C</HelpColor2>\t"
    "\t<LabelValidationColor>#339966</LabelValidationColor>\t"
    "\t<LabelWarningColor>#FF0000</LabelWarningColor>\t</General>"
    "\t<Office>\t\t<Style/>\t"
    "\t<Transparent>false</Transparent>\t"
    "\t<Use>True</Use>\t</Office>"
    "\t<Background>\t"
    "\t<Gradient>false</Gradient>\t"
    "\t<Color>#F3E0A9</Color>\t"
    "\t<ColorTo>#F3E0A9</ColorTo>\t"
    "\t<Picture>Fond640b.png</Picture>\t</Background>"
    "\t<Button>\t"
    "\t<BorderColor>#808080</BorderColor>\t"
    "\t<BorderColorHot>#808080</BorderColorHot>\t"
    "\t<BorderColorDown>#808080</BorderColorDown>\t"
    "\t<BorderColorChecked>#808080</BorderColorChecked>\t"
    "\t<Color>#EEDDBA</Color>\t"
    "\t<ColorTo>#F7F0E0</ColorTo>\t"
    "\t<ColorChecked>#E4A22D</ColorChecked>\t"
    "\t<ColorCheckedTo>#F0BB53</ColorCheckedTo>\t"
    "\t<ColorDisabled>#D1D1D1</ColorDisabled>\t"
    "\t<ColorDisabledTo>#F2F2F2</ColorDisabledTo>\t"
    "\t<ColorDown>#E4A22D</ColorDown>\t"
    "\t<ColorDownTo>#F0BB53</ColorDownTo>\t"
    "\t<ColorHot>#E4A22D</ColorHot>\t"
    "\t<ColorHotTo>#F0BB53</ColorHotTo>\t"
    "\t<ColorMirror>#EEDDBA</ColorMirror>\t"
    "\t<ColorMirrorTo>#F7F0E0</ColorMirrorTo>\t"
    "\t<ColorMirrorHot>#FBD479</ColorMirrorHot>\t"
    "\t<ColorMirrorHotTo>#F0BB53</ColorMirrorHotTo>\t"
    "\t<ColorMirrorDown>#FBD479</ColorMirrorDown>\t"
    "\t<ColorMirrorDownTo>#F0BB53</ColorMirrorDownTo>\t"
    "\t<ColorMirrorChecked>#FBD479</ColorMirrorChecked>\t"
    "\t<ColorMirrorCheckedTo>#F0BB53</ColorMirrorCheckedTo>\t"
    "\t<ColorMirrorDisabled>#D1D1D1</ColorMirrorDisabled>\t"
    "\t<ColorMirrorDisabledTo>#F2F2F2</ColorMirrorDisabledTo>\t"
    "\t<TextColor>#000000</TextColor>\t"
    "\t<DescriptionText>#000000</DescriptionText>\t"
    "\t<TextFontSize>8</TextFontSize>\t"
    "\t<DescriptionTextFontSize>8</DescriptionTextFontSize>\t"
    "\t<BorderWidth>1</BorderWidth>\t</Button>"
    "\t<Caption>\t"
    "\t<BorderColor>clnone</BorderColor>\t"
    "\t<Color>#E4A22D</Color>\t"
    "\t<ColorTo>#F0BB53</ColorTo>\t"
    "\t<ColorMirror>#F0BB53</ColorMirror>\t"
    "\t<ColorMirrorTo>#FBD479</ColorMirrorTo>\t"
    "\t<TextColor>#000000</TextColor>\t</Caption>"
    "\t<Panel>\t"
    "\t<Color>#FFFFFF</Color>\t"
    "\t<ColorTo>#FFFFFF</ColorTo>\t"
    "\t<BorderColor>#808080</BorderColor>\t"
    "\t<BorderColorHot>#808080</BorderColorHot>\t</Panel>"
    "\t<Label>\t"
    "\t<TextColor>#000000</TextColor>\t</Label>"
    "\t<InfoPanel>\t"
    "\t<Color>#FFFFCC</Color>\t"
    "\t<TextColor>#000000</TextColor>\t</InfoPanel>"
    "\t<Grid>\t"
    "\t<FixedColor>#83CDFF</FixedColor>\t"
    "\t<FixedColorTo>#FFFFFF</FixedColorTo>\t"
    "\t<Color>#FFFFFF</Color>\t"
    "\t<ColorTo>#FFFFFF</ColorTo>\t"
    "\t<LineColor>#7195C5</LineColor>\t"
    "\t<HeaderTextColor>#000000</HeaderTextColor>\t"
    "\t<TextColor>#000000</TextColor>\t"
    "\t<SelectedRowColor>#FED9B4</SelectedRowColor>\t</Grid></XMLModuleSkin>";

// ---- the typed view ----

std::u16string AsWide(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

// Exceptions from the node or the conversion pass through here. TextOf and IntOf turn them into a
// fallback value, while GeneralOf lets them reach its caller.
std::u16string TXMLSectionNode::RawTextOf(const char* Name) const {
  return Utf8ToUtf16(node_.ChildNode(Name).Text());
}

// A failed read looks the same as an empty element to the caller.
std::u16string TXMLSectionNode::TextOf(const char* Name) const {
  try {
    return RawTextOf(Name);
  } catch (const std::exception&) {
    return {};
  }
}

// The trimmed text must be a decimal number from end to end: " 8 " gives 8, while "8pt", a blank
// text or a failed read gives Default.
int32_t TXMLSectionNode::IntOf(const char* Name, int32_t Default) const {
  try {
    const std::string t = Utf16ToUtf8(RawTextOf(Name));
    const size_t a = t.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return Default;
    const size_t b = t.find_last_not_of(" \t\r\n");
    const std::string s = t.substr(a, b - a + 1);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover value would be
    // mistaken for a failure.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The comparison with the 32-bit limits matters where long has 64 bits, since strtol accepts
    // larger numbers there without an error.
    if (end == s.c_str() || *end || errno || v < INT32_MIN || v > INT32_MAX) return Default;
    return static_cast<int32_t>(v);
  } catch (const std::exception&) {
    return Default;
  }
}

// Stores UTF-8, the reverse of the conversion in RawTextOf. Failures are not caught, so a value
// that could not be stored is reported to the caller.
void TXMLSectionNode::SetTextOf(const char* Name, const std::u16string& Value) {
  node_.ChildNode(Name).SetText(Utf16ToUtf8(Value));
}

std::u16string TXMLGeneralType::GeneralOf(const char* Name, const char16_t* Default) const {
  const std::u16string t = RawTextOf(Name);
  const size_t a = t.find_first_not_of(u" \t\r\n");
  // Blank text counts as absent. Any other text is returned as it stands, with its surrounding
  // blanks.
  return a == std::u16string::npos ? std::u16string(Default) : t;
}

// Both ways of loading end here, so a document with a missing or foreign root is refused before it
// can become the skin in effect.
IXMLXMLModuleSkinType BindSkinDocument(std::shared_ptr<TXMLDocument> Doc) {
  TXMLNode root = Doc->DocumentElement();
  if (!root.Assigned() || root.NodeName() != "XMLModuleSkin")
    throw EXMLDocError("The root element is not XMLModuleSkin");
  return std::make_shared<TXMLXMLModuleSkinType>(Doc, root);
}

// Errors from reading, parsing and the root check all leave as exceptions; a view is returned only
// for a complete document.
IXMLXMLModuleSkinType LoadSkinFile(const std::string& FileName) {
  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadFromFile(FileName);
  return BindSkinDocument(doc);
}

namespace {

// Accepts regular files only, so a folder of that name counts as missing.
bool FileExists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Weaker than FileExists: a folder passes too. If InitSkin picks one, LoadFromXML returns without
// loading and the built-in skin from the constructor remains.
bool AttributesReadable(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0;
}

}  // namespace

// The common folder wins over the program folder, and the built-in text is the last resort. Both
// folder variables are joined directly to "Skins/", so they must end with a slash.
void InitSkin() {
  AppSkin = std::make_shared<TModuleSkin>();
  std::string candidate = CommonFolder + "Skins/Default.skin";
  if (!AttributesReadable(candidate)) candidate = ProgramFolder + "Skins/Default.skin";
  if (!AttributesReadable(candidate)) {
    AppSkin->LoadFromString(Utf8ToUtf16(DefaultSkinText));
    return;
  }
  LoadSkin(candidate);
}

// A missing file and a damaged one end differently. LoadFromXML ignores the missing file, so the
// skin in effect stays, while a file that exists but cannot be loaded gives way to the built-in
// skin.
void LoadSkin(const std::string& FileName) {
  if (!AppSkin) AppSkin = std::make_shared<TModuleSkin>();
  // No name: the skin in effect stays.
  if (FileName.empty()) return;
  try {
    AppSkin->LoadFromXML(FileName);
  } catch (const std::exception&) {
    // LoadFromXML has already emptied Root when loading fails. Without this reload the next Apply
    // routine would use a null Root.
    AppSkin->LoadFromString(Utf8ToUtf16(DefaultSkinText));
  }
}

// ---- the skin object ----

TModuleSkin::TModuleSkin() {
  try {
    // Makes Root usable as soon as the object exists, so controls can be skinned before a file is
    // chosen.
    LoadFromString(Utf8ToUtf16(DefaultSkinText));
  } catch (const EVoError& e) {
    throw EVoError(std::string("[TModuleSkin.Create]..") + e.what());
  }
}

void TModuleSkin::LoadFromXML(const std::string& FileName) {
  if (!FileExists(FileName)) return;
  try {
    // The old view is released before the new file is read, so after an exception Root is null. A
    // direct caller has to load another skin before applying one; LoadSkin does this itself.
    Root.reset();
    Root = LoadSkinFile(FileName);
  } catch (const EVoError& e) {
    // Only exceptions of the EVoError family get the method's name; others go on unchanged.
    throw EVoError(std::string("[TModuleSkin.LoadFromXML]..") + e.what());
  }
}

void TModuleSkin::LoadFromString(const std::u16string& Text) {
  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadFromXML(Utf16ToUtf8(Text));
  // Root is assigned last, after parsing and binding have succeeded, so a failure leaves the
  // previous skin in place.
  Root = BindSkinDocument(doc);
}

TColor TModuleSkin::TextToColor(const std::u16string& Text) { return TextToColor(WideToAnsi(Text)); }

// Produces a colour with red in the lowest byte. "#984807" is read as red, green, blue and becomes
// 0x074898. The "$" form has blue first after two leading digits, so "$00D87733" becomes
// 0x00D87733. Texts under six characters give 0 and other beginnings give 0xFFFFFF.
TColor TModuleSkin::TextToColor(const std::string& Text) {
  auto pair = [&](size_t Pos) -> uint32_t {  // 1-based position of the pair
    std::string p;
    // The bound keeps short texts from being read past their end. In "#12345" the third pair is
    // just "5" and gives 5.
    for (size_t i = Pos; i < Pos + 2 && i <= Text.size(); ++i) p += Text[i - 1];
    if (p.empty()) return 0;
    // One bad digit clears only its own channel: "#GG4807" has red 0 and keeps green and blue.
    for (char c : p)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
    return static_cast<uint32_t>(std::strtoul(p.c_str(), nullptr, 16));
  };
  TColor c;
  if (Text.size() < 6) {
    c = 0;
  } else if (Text[0] == '#') {
    c = pair(2) + 256 * pair(4) + 65536 * pair(6);
  } else if (Text[0] == '$') {
    c = pair(8) + 256 * pair(6) + 65536 * pair(4);
  } else {
    c = 0xFFFFFF;
  }
  std::string lower;
  for (char ch : Text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Tested last because "clnone" is six characters long without a prefix and has just been taken
  // as 0xFFFFFF.
  if (lower == "clnone") c = clNone;
  return c;
}

// Letter case is ignored, so the built-in "True" and "false" both work. Other texts must be whole
// numbers, with nonzero meaning true: "1" is true, "1x" and "yes" are false. Blanks are not
// trimmed, so "true " is false.
bool TModuleSkin::TextToBool(const std::u16string& Text) {
  std::string t;
  for (char ch : WideToAnsi(Text)) t += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (t == "true") return true;
  if (t == "false" || t.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  // Anything left after the number, or no number at all, makes the text false.
  if (*end) return false;
  return v != 0;
}

// One face name from the Header section serves the controls that take a font here; sizes come from
// other entries or stay as they are.
std::string TModuleSkin::FontName() { return WideToAnsi(Root->Header().GetDefautFont()); }

// A template because glow buttons, the office styler and TKRVBCButtonV2 each bring an appearance
// object with these field names. It is private and used only in this source, so its definition can
// stay here.
template <class A>
void TModuleSkin::ApplyAppearance(A& a) {
  const TXMLButtonType b = Root->Button();
// N names both the target field and the getter, so a new colour needs the same name on both sides.
#define SET(N) a.N = TextToColor(b.Get##N())
  SET(BorderColor); SET(BorderColorHot); SET(BorderColorDown); SET(BorderColorChecked);
  SET(Color); SET(ColorTo); SET(ColorChecked); SET(ColorCheckedTo); SET(ColorDisabled); SET(ColorDisabledTo);
  SET(ColorDown); SET(ColorDownTo); SET(ColorHot); SET(ColorHotTo); SET(ColorMirror); SET(ColorMirrorTo);
  SET(ColorMirrorHot); SET(ColorMirrorHotTo); SET(ColorMirrorDown); SET(ColorMirrorDownTo);
  SET(ColorMirrorChecked); SET(ColorMirrorCheckedTo); SET(ColorMirrorDisabled); SET(ColorMirrorDisabledTo);
#undef SET
}

void TModuleSkin::ApplyGlowButton(TAdvGlowButton& B) {
  ApplyAppearance(B.Appearance);
  B.Rounded = TextToBool(Root->Office().GetUse());
  // The skin has no entry for these directions; they are fixed to vertical after the colours are
  // copied.
  B.Appearance.GradientHot = B.Appearance.GradientMirrorHot = B.Appearance.GradientDown =
      B.Appearance.GradientMirrorDown = B.Appearance.GradientChecked = gdVertical;
  B.FontColor = TextToColor(Root->Button().GetTextColor());
  B.Font.Name = FontName();
  B.Font.Size = Root->Button().GetTextFontSize();
  // The repaint is requested last, when colours and font are complete.
  B.Invalidate();
}

// Spreads the Caption, Panel and Button sections over the styler: captions take Caption, pages and
// backgrounds take Panel, and tabs mix Panel with Button.
void TModuleSkin::ApplyOfficeStyler(TAdvToolBarOfficeStyler& S) {
  const auto cap = Root->Caption();
  const auto pan = Root->Panel();
  const auto btn = Root->Button();
  S.Style = bsCustom;
  S.PagerCaption.BorderColor = TextToColor(cap.GetBorderColor());
  S.PagerCaption.Color = TextToColor(cap.GetColor());
  S.PagerCaption.ColorTo = TextToColor(cap.GetColorTo());
  S.PagerCaption.ColorMirror = TextToColor(cap.GetColorMirror());
  S.PagerCaption.ColorMirrorTo = TextToColor(cap.GetColorMirrorTo());
  S.PageAppearance.BorderColor = TextToColor(pan.GetBorderColor());
  S.PageAppearance.Color = TextToColor(pan.GetColor());
  S.PageAppearance.ColorTo = TextToColor(pan.GetColorTo());
  // The Panel section of the built-in skin has no mirror colours, so its two colours are used
  // again in reverse order.
  S.PageAppearance.ColorMirror = TextToColor(pan.GetColorTo());
  S.PageAppearance.ColorMirrorTo = TextToColor(pan.GetColor());
  auto& t = S.TabAppearance;
  t.BackGround.Color = TextToColor(pan.GetColor());
  t.BackGround.ColorTo = TextToColor(pan.GetColorTo());
  t.BorderColor = TextToColor(pan.GetBorderColor());
  t.BorderColorDisabled = TextToColor(pan.GetColorTo());
  t.BorderColorDown = TextToColor(btn.GetBorderColorDown());
  t.BorderColorHot = TextToColor(btn.GetBorderColorHot());
  t.BorderColorSelected = TextToColor(pan.GetBorderColor());
  t.BorderColorSelectedHot = TextToColor(btn.GetBorderColorHot());
// The macro is defined anew with another target and section, which the #undef in ApplyAppearance
// makes possible.
#define SET(N) t.N = TextToColor(btn.Get##N())
  SET(Color); SET(ColorTo); SET(ColorDisabled); SET(ColorDisabledTo); SET(ColorHot); SET(ColorHotTo);
  SET(ColorMirror); SET(ColorMirrorTo); SET(ColorMirrorDisabled); SET(ColorMirrorDisabledTo);
  SET(ColorMirrorHot); SET(ColorMirrorHotTo);
#undef SET
  // A selected tab shows the button's normal colours, not its checked ones.
  t.ColorMirrorSelected = TextToColor(btn.GetColorMirror());
  t.ColorMirrorSelectedTo = TextToColor(btn.GetColorMirrorTo());
  t.ColorSelected = TextToColor(btn.GetColor());
  t.ColorSelectedTo = TextToColor(btn.GetColorTo());
  // The tab text keeps one colour in all four states.
  t.TextColor = t.TextColorDisabled = t.TextColorHot = t.TextColorSelected = TextToColor(btn.GetTextColor());
  S.Color.Direction = gdVertical;
  S.BorderColor = TextToColor(pan.GetBorderColor());
  S.BorderColorHot = TextToColor(pan.GetBorderColorHot());
  S.Color.Color = TextToColor(pan.GetColor());
  S.Color.ColorTo = TextToColor(pan.GetColorTo());
  S.ColorHot.Color = TextToColor(pan.GetColor());
  S.ColorHot.ColorTo = TextToColor(pan.GetColorTo());
  S.PagerCaption.TextColor = TextToColor(cap.GetTextColor());
  // Of the fonts set in this routine, only the pager caption's gets a size, taken from the Header
  // section.
  S.PagerCaption.Font.Size = Root->Header().GetDefautFontSize();
  const std::string font = FontName();
  S.PagerCaption.Font.Name = S.Font.Name = S.CaptionFont.Name = t.Font.Name = S.GroupAppearance.Font.Name = font;
  auto& ca = S.CaptionAppearance;
  ca.CaptionBorderColor = ca.CaptionBorderColorHot = TextToColor(cap.GetBorderColor());
  ca.CaptionColor = ca.CaptionColorHot = TextToColor(cap.GetColor());
  ca.CaptionColorHotTo = ca.CaptionColorTo = TextToColor(cap.GetColorTo());
  ca.CaptionTextColor = ca.CaptionTextColorHot = TextToColor(cap.GetTextColor());
  ApplyAppearance(S.GlowButtonAppearance);
  auto& g = S.GlowButtonAppearance;
  g.GradientHot = g.GradientMirrorHot = g.GradientDown = g.GradientMirrorDown = g.GradientChecked = gdVertical;
  // The copy has to follow the gradient settings above, or the compact buttons would miss them.
  S.CompactGlowButtonAppearance = S.GlowButtonAppearance;
}

// Rounded exists on the button and on its appearance; both get the same flag from the Office
// section so that they agree.
void TModuleSkin::ApplyKRVBCButton(TKRVBCButtonV2& B) {
  ApplyAppearance(B.Appearance);
  const bool use = TextToBool(Root->Office().GetUse());
  B.Appearance.Rounded = use;
  B.Rounded = use;
  B.BorderWidth = Root->Button().GetBorderWidth();
  B.Transparent = TextToBool(Root->Office().GetTransparent());
  B.TitleFontColor = TextToColor(Root->Button().GetTextColor());
  B.TitleFont.Name = FontName();
  B.TitleFont.Size = Root->Button().GetTextFontSize();
  B.DescriptionFont.Name = FontName();
  B.DescriptionFontColor = TextToColor(Root->Button().GetDescriptionText());
  // Title and description share the face name but have separate colours and sizes in the Button
  // section.
  B.DescriptionFont.Size = Root->Button().GetDescriptionTextFontSize();
}

// The label is made transparent whatever the skin says, so a skin cannot give it a background of
// its own.
void TModuleSkin::ApplyLabel(TLabel& L) {
  L.Font.Name = FontName();
  L.FontColor = TextToColor(Root->Label().GetTextColor());
  L.SetTransparent(true);
}

void TModuleSkin::ApplyPanel(TPanel& P) { P.SetColor(TextToColor(Root->Panel().GetColor())); }

// The skin has no check box section, so the caption takes the label colour. ApplyMemo does the
// same for its text.
void TModuleSkin::ApplyCheckBox(TAdvOfficeCheckBox& C) {
  C.Font.Name = FontName();
  C.FontColor = TextToColor(Root->Label().GetTextColor());
  C.Invalidate();
}

void TModuleSkin::ApplyMemo(TMemo& M) {
  M.Font.Name = FontName();
  M.FontColor = TextToColor(Root->Label().GetTextColor());
}

// Only the face name changes; size and colours of the edit field stay as they were set.
void TModuleSkin::ApplyEdit(TEdit& E) { E.Font.Name = FontName(); }

void TModuleSkin::ApplyNavBar(TAdvNavBar& N) {
  const auto b = Root->Button();
  const auto p = Root->Panel();
  N.Style = esCustom;
  N.ActiveColor = TextToColor(b.GetColorDown());
  N.ActiveColorTo = TextToColor(b.GetColorDownTo());
  N.BorderColor = TextToColor(p.GetBorderColor());
  N.CaptionColor = TextToColor(p.GetColor());
  N.CaptionColorTo = TextToColor(p.GetColorTo());
  N.DefaultTabColor = TextToColor(b.GetColor());
  N.DefaultTabColorTo = TextToColor(b.GetColorTo());
  // The pressed tab uses the same two colours as the active one above, in reverse order.
  N.DownTabColor = TextToColor(b.GetColorDownTo());
  N.DownTabColorTo = TextToColor(b.GetColorDown());
  N.HoverTabColor = TextToColor(b.GetColorHot());
  N.HoverTabColorTo = TextToColor(b.GetColorHotTo());
  N.SectionColor = TextToColor(p.GetColor());
  N.SectionColorTo = TextToColor(p.GetColorTo());
  N.SplitterColor = TextToColor(p.GetBorderColor());
  // The splitter fades from the panel's border colour into its background colour.
  N.SplitterColorTo = TextToColor(p.GetColor());
  N.Invalidate();
}

void TModuleSkin::ApplyComboBox(TAdvOfficeComboBox& C) {
  const auto b = Root->Button();
  C.Button.Color = TextToColor(b.GetColor());
  C.Button.ColorTo = TextToColor(b.GetColorTo());
  C.Button.ColorDown = TextToColor(b.GetColorDown());
  C.Button.ColorDownTo = TextToColor(b.GetColorDownTo());
  C.Button.ColorHot = TextToColor(b.GetColorHot());
  C.Button.ColorHotTo = TextToColor(b.GetColorHotTo());
  C.FontColor = TextToColor(Root->Label().GetTextColor());
  // The selection is drawn in panel colours and the label's text colour, so these two skin entries
  // have to remain readable together.
  C.SelectionColor = TextToColor(Root->Panel().GetColor());
  C.SelectionColorTo = TextToColor(Root->Panel().GetColorTo());
  C.SelectionTextColor = TextToColor(Root->Label().GetTextColor());
  C.SelectionGradient = gdVertical;
  // Applies only to a box that is disabled at this moment; an enabled one keeps the border it has.
  if (!C.Enabled()) C.BorderColor = clBtnShadow;
  C.Invalidate();
}

void TModuleSkin::ApplySelector(TAdvCustomSelector& S) {
  const auto b = Root->Button();
  S.SetColor(TextToColor(b.GetColor()));
  S.ColorDown = TextToColor(b.GetColorDown());
  S.ColorDownTo = TextToColor(b.GetColorDownTo());
  S.ColorHot = TextToColor(b.GetColorHot());
  S.ColorHotTo = TextToColor(b.GetColorHotTo());
  // As in ApplyComboBox, the border is touched only while the control is disabled.
  if (!S.Enabled()) S.BorderColor = clBtnShadow;
}

}  // namespace app
