/*
 * Reads and changes form fields and their annotation properties straight in the PDF dictionaries.
 * Many getters re-read the dictionary and refresh a member, which answers alone when the key or
 * the dictionary is missing; flags, font, page, check box states, radio items and choice options
 * are kept once read. Values, flags and some other keys may come from a parent field, found
 * through Inherited. CreateFormField picks the class by field type and flags. Setting a value
 * stores it and writes "V"; except for radio buttons, the widgets' appearances are then rebuilt
 * where possible and NeedAppearances is set.
 */
#include "PDFormField.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "PDDocument.h"
#include "PDFieldAppearance.h"
#include "PDPage.h"
#include "platform/PlatText.h"

namespace toolkit {

namespace {

// Parent chains of fields are followed no further than this.
constexpr int32_t kMaxFieldDepth = 64;

TznPDDictionary* Dict(TznPDBaseObject* Obj) {
  return Obj && Obj->IsDictionary() ? static_cast<TznPDDictionary*>(Obj) : nullptr;
}

// A name's value is taken as it is, a string is converted from its wide text to UTF-8; null and
// other objects give an empty string. Both are needed because check boxes write "V" as a name and
// text fields as a string.
std::string StringText(TznPDBaseObject* V) {
  if (!V) return {};
  if (V->IsName()) return static_cast<TznPDName*>(V)->GetValue();
  if (V->IsString()) return plat::Utf16ToUtf8(static_cast<TznPDString*>(V)->GetWideText());
  return {};
}

std::string Lower(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// Keys of a widget's normal appearance dictionary.
std::vector<std::string> AppearanceStates(TznPDDictionary* Widget) {
  std::vector<std::string> out;
  TznPDDictionary* ap = Widget ? Dict(Widget->GetValue("AP")) : nullptr;
  TznPDDictionary* n = ap ? Dict(ap->GetValue("N")) : nullptr;
  if (n)
    for (int32_t i = 0; i < n->GetCount(); ++i) out.push_back(n->GetKey(i));
  return out;
}

// The widgets of a field: its kids that are dictionaries, else itself.
std::vector<TznPDDictionary*> Widgets(TznPDDictionary* Field) {
  std::vector<TznPDDictionary*> out;
  auto* kids = Field ? Field->GetValue("Kids") : nullptr;
  if (kids && kids->IsArray()) {
    auto* a = static_cast<TznPDArray*>(kids);
    for (int32_t i = 0; i < a->GetCount(); ++i)
      if (TznPDDictionary* k = Dict(a->GetItem(i))) out.push_back(k);
  }
  // A field with a single widget may be merged with it in one dictionary; then there are no "Kids"
  // and the field itself carries "AP", "AS" and "MK".
  if (out.empty() && Field) out.push_back(Field);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Annotation

TznPDAnnot::TznPDAnnot(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Parent_)
    : TznPDElement(Document_, Dictionary_, Parent_) {}

TznPDAnnot::~TznPDAnnot() = default;

// Replaces "Parent" with an indirect reference to the parent's object. A parent without an object
// number can't be referred to, so the entry is left alone; a negative generation is written as 0.
void TznPDAnnot::Update() {
  if (!Dictionary || !Parent || !Parent->GetDictionary()) return;
  const TznPDDictionary* p = Parent->GetDictionary();
  if (p->GetObjNum() <= 0) return;
  Dictionary->Remove("Parent");
  Dictionary->SetValue("Parent", TznPDIndirectRef::Create(p->GetObjNum(), std::max(p->GetGenNum(), 0)));
}

TznPDAction* TznPDAnnot::GetAction() {
  if (!Action && Dictionary)
    if (TznPDDictionary* a = Dict(Dictionary->GetValue("A"))) Action = CreateAction(Document, this, a);
  return Action.get();
}

TznPDAnnotFlags TznPDAnnot::GetAnnotFlags() {
  TznPDBaseObject* f = Dictionary ? Dictionary->GetValue("F") : nullptr;
  if (f && f->IsInteger()) AnnotFlags = static_cast<TznPDAnnotFlags>(static_cast<TznPDInteger*>(f)->GetValue() & 0x3FF);
  return AnnotFlags;
}

TznPDBorderStyle TznPDAnnot::GetBorderStyle() {
  TznPDDictionary* bs = Dictionary ? Dict(Dictionary->GetValue("BS")) : nullptr;
  TznPDBaseObject* s = bs ? bs->GetValue("S") : nullptr;
  // The index of the matching name becomes the enum value, so kBorderStyleNames must keep the
  // enum's order. An unknown name leaves the earlier style.
  if (s && s->IsName())
    for (size_t i = 0; i < kBorderStyleNames.size(); ++i)
      if (s->IsNameEqual(kBorderStyleNames[i])) BorderStyle = static_cast<TznPDBorderStyle>(i);
  return BorderStyle;
}

void TznPDAnnot::SetBorderStyle(TznPDBorderStyle Style) {
  BorderStyle = Style;
  if (!Dictionary) return;
  auto name = TznPDName::Create(std::string(kBorderStyleNames[static_cast<size_t>(Style)]));
  // An existing "BS" is updated in place so that its other entries, such as the width, survive;
  // only a missing one is created.
  if (TznPDDictionary* bs = Dict(Dictionary->GetValue("BS"))) {
    bs->SetValue("S", std::move(name));
  } else {
    auto d = TznPDDictionary::Create(Dictionary->GetDocument());
    d->Add("S", std::move(name));
    Dictionary->SetValue("BS", std::move(d));
  }
}

double TznPDAnnot::GetBorderWidth() {
  TznPDDictionary* bs = Dictionary ? Dict(Dictionary->GetValue("BS")) : nullptr;
  double w = 0;
  if (bs && NumberValue(bs->GetValue("W"), w)) BorderWidth = w;
  return BorderWidth;
}

void TznPDAnnot::SetBorderWidth(double Width) {
  BorderWidth = Width;
  if (!Dictionary) return;
  if (TznPDDictionary* bs = Dict(Dictionary->GetValue("BS"))) {
    bs->SetValue("W", TznPDReal::Create(Width));
  } else {
    auto d = TznPDDictionary::Create(Dictionary->GetDocument());
    d->Add("W", TznPDReal::Create(Width));
    Dictionary->SetValue("BS", std::move(d));
  }
}

// The "P" reference is tried first; if it gives no page, a parent that is a page serves. A found
// page is kept, a failure is tried again on the next call.
TznPDPage* TznPDAnnot::GetPage() {
  if (Page) return Page;
  TznPDBaseObject* p = Dictionary ? Dictionary->GetRawValue("P") : nullptr;
  if (p && p->IsIndirectRef() && Document) Page = Document->GetPageByRef(p->GetObjNum());
  if (!Page) Page = dynamic_cast<TznPDPage*>(Parent);
  return Page;
}

TznPDRect* TznPDAnnot::GetRect() {
  const bool unread = !Rect || Rect->GetLeft() == -1 || Rect->GetBottom() == -1 || Rect->GetRight() == -1 ||
                      Rect->GetTop() == -1;
  if (Dictionary && unread) {
    TznPDBaseObject* r = Dictionary->GetValue("Rect");
    if (!r || !r->IsArray()) {
      r = nullptr;
      // A field without its own "Rect" borrows one from its kids, searched from the last to the
      // first. Kids whose "P" leads to another page than this field's are passed over; a kid
      // without a usable "P" reference is accepted.
      TznPDPage* page = GetPage();
      const int32_t pageNum = page && page->GetDictionary() ? page->GetDictionary()->GetObjNum() : -1;
      auto* kids = Dictionary->GetValue("Kids");
      if (kids && kids->IsArray()) {
        auto* a = static_cast<TznPDArray*>(kids);
        for (int32_t i = a->GetCount() - 1; i >= 0 && !r; --i) {
          TznPDDictionary* k = Dict(a->GetItem(i));
          if (!k) continue;
          TznPDBaseObject* kp = k->GetRawValue("P");
          // The page the kid names, through however many references.
          const TznPDBaseObject* kidPage = kp && kp->IsIndirectRef() ? k->GetValue("P") : nullptr;
          if (kidPage && kidPage->GetObjNum() != pageNum) continue;
          TznPDBaseObject* kr = k->GetValue("Rect");
          if (kr && kr->IsArray()) r = kr;
        }
      }
    }
    if (r) {
      auto read = TznPDRect::CreateFromArray(static_cast<TznPDArray*>(r));
      TznPDPage* page = GetPage();
      const double h = page ? page->GetHeight() : 0;
      // Turns y over from PDF's bottom-up axis to one measured from the page's top: on a page 800
      // high, a rectangle from 100 to 150 gets Bottom 700 and Top 650. Without a page the height
      // is 0, so y values just change sign.
      Rect = TznPDRect::CreateFromValues(read->GetLeft(), h - read->GetBottom(), read->GetRight(), h - read->GetTop());
    }
  }
  if (!Rect) Rect = std::make_unique<TznPDRect>();
  return Rect.get();
}

// ---------------------------------------------------------------------------
// Field base

TznPDFormField::TznPDFormField(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Parent_,
                               TznPDFieldKind Kind)
    : TznPDAnnot(Document_, Dictionary_, Parent_), FieldKind(Kind) {}

// Walks up the "Parent" chain from the field and returns the first value found, so a nearer entry
// overrides a farther one. The set of visited dictionaries ends a chain that loops back, and the
// depth limit ends an overlong one.
TznPDBaseObject* TznPDFormField::Inherited(std::string_view Key) const {
  std::unordered_set<const TznPDDictionary*> seen;
  TznPDDictionary* d = Dictionary;
  for (int32_t depth = 0; d && depth < kMaxFieldDepth && seen.insert(d).second; ++depth) {
    if (TznPDBaseObject* v = d->GetValue(Key)) return v;
    d = Dict(d->GetValue("Parent"));
  }
  return nullptr;
}

std::string TznPDFormField::GetFieldName() {
  if (!Dictionary) return FieldName;
  std::vector<std::string> parts;
  std::unordered_set<const TznPDDictionary*> seen;
  TznPDDictionary* d = Dictionary;
  // Collects partial names from the field upwards; they are then joined in reverse, so "city"
  // under "address" gives "address.city". Levels without a "T" string add nothing.
  for (int32_t depth = 0; d && depth < kMaxFieldDepth && seen.insert(d).second; ++depth) {
    if (TznPDBaseObject* t = d->GetValue("T"); t && t->IsString()) parts.push_back(StringText(t));
    d = Dict(d->GetValue("Parent"));
  }
  std::string name;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) name += (name.empty() ? "" : ".") + *it;
  if (!name.empty()) FieldName = name;
  return FieldName;
}

// Writes only this field's own part of the name; the next GetFieldName puts the parents' parts in
// front again.
void TznPDFormField::SetFieldName(const std::string& Name) {
  FieldName = Name;
  if (Dictionary) Dictionary->SetValue("T", TznPDString::Create(Name, false));
  if (!GetNeedAppearances()) SetNeedAppearances(true);
}

std::string TznPDFormField::ValueText(std::string_view Key) {
  TznPDBaseObject* v = Dictionary ? Inherited(Key) : nullptr;
  return v ? StringText(v) : std::string();
}

std::string TznPDFormField::GetValue() {
  // An empty "V" still replaces the held value; only a missing one leaves it.
  if (Dictionary && Inherited("V")) Value = ValueText("V");
  return Value;
}

std::string TznPDFormField::GetToolTip() {
  TznPDBaseObject* v = Dictionary ? Dictionary->GetValue("TU") : nullptr;
  return v ? StringText(v) : std::string();
}

TznPDQuadding TznPDFormField::GetQuadding() {
  TznPDBaseObject* q = Dictionary ? Inherited("Q") : nullptr;
  if (q && q->IsInteger()) {
    const int32_t v = static_cast<TznPDInteger*>(q)->GetValue();
    if (v >= 0 && v <= 2) Quadding = static_cast<TznPDQuadding>(v);
  }
  return Quadding;
}

TznPDDictionary* TznPDFormField::MK() const { return Dictionary ? Dict(Dictionary->GetValue("MK")) : nullptr; }

TznPDWidgetRotation TznPDFormField::GetRotation() {
  if (!Dictionary) return Rotation;
  TznPDDictionary* mk = MK();
  double r = 0;
  if (mk) NumberValue(mk->GetValue("R"), r);
  const int32_t a = static_cast<int32_t>(r);
  // Only quarter turns are taken: 270 gives enum value 3, while 45 keeps the rotation held so far.
  // Without an "MK" dictionary the angle is 0.
  if (a == 0 || a == 90 || a == 180 || a == 270) Rotation = static_cast<TznPDWidgetRotation>(a / 90);
  return Rotation;
}

TznPDColor TznPDFormField::ReadColor(std::string_view Key, TznPDColor& Held) {
  TznPDDictionary* mk = MK();
  TznPDBaseObject* c = mk ? mk->GetValue(Key) : nullptr;
  if (c && c->IsArray()) {
    auto* a = static_cast<TznPDArray*>(c);
    // At most four components are read. Their count decides the colour space: 1 is gray, 3 RGB, 4
    // CMYK; with another count the kind stays as it was.
    for (int32_t i = 0; i < a->GetCount() && i < 4; ++i) NumberValue(a->GetItem(i), Held.Components[i]);
    const int32_t n = a->GetCount();
    if (n == 1) Held.Kind = TznPDColorKind::Gray;
    else if (n == 3) Held.Kind = TznPDColorKind::RGB;
    else if (n == 4) Held.Kind = TznPDColorKind::CMYK;
  }
  return Held;
}

void TznPDFormField::WriteColor(std::string_view Key, const TznPDColor& C) {
  if (!Dictionary) return;
  TznPDBaseDoc* base = Dictionary->GetDocument();
  const int32_t n = C.Kind == TznPDColorKind::Gray ? 1 : C.Kind == TznPDColorKind::CMYK ? 4 : 3;
  auto a = TznPDArray::Create(base);
  for (int32_t i = 0; i < n; ++i) a->Add(TznPDReal::Create(C.Components[i]));
  TznPDDictionary* mk = MK();
  if (!mk) {
    Dictionary->SetValue("MK", TznPDDictionary::Create(base));
    mk = MK();
  }
  mk->SetValue(Key, std::move(a));
  Dictionary->SetModified(true);
}

int32_t TznPDFormField::GetFlags() {
  if (!Ff) {
    // Read from the field (or its parents) the first time: the kinds'
    // flags come from the file, not only from what was set here.
    TznPDBaseObject* f = Dictionary ? Inherited("Ff") : nullptr;
    Ff = f && f->IsInteger() ? static_cast<TznPDInteger*>(f)->GetValue() : 0;
  }
  return *Ff;
}

void TznPDFormField::SetFlag(int32_t Bit, bool On) {
  // Starting from GetFlags matters: inherited bits are copied into the field's own "Ff", which
  // from then on hides the parent's.
  const int32_t flags = On ? (GetFlags() | Bit) : (GetFlags() & ~Bit);
  Ff = flags;
  if (!Dictionary) return;
  Dictionary->SetValue("Ff", TznPDInteger::Create(flags));
  Dictionary->SetModified(true);
}

// The low three bits are the flags common to all field types: read-only 1, required 2 and
// no-export 4.
uint8_t TznPDFormField::GetFieldFlagBits() { return static_cast<uint8_t>(GetFlags() & 7); }

TznPDDictionary* TznPDFormField::Form() const {
  TznPDCatalog* c = Document ? Document->GetCatalog() : nullptr;
  return c ? c->GetAcroForm() : nullptr;
}

bool TznPDFormField::GetNeedAppearances() {
  if (Dictionary)
    if (TznPDDictionary* f = Form()) {
      TznPDBaseObject* n = f->GetValue("NeedAppearances");
      if (n && n->IsBoolean() && static_cast<TznPDBoolean*>(n)->GetValue()) NeedAppearances = true;
    }
  return NeedAppearances;
}

void TznPDFormField::SetNeedAppearances(bool Flag) {
  NeedAppearances = Flag;
  if (Dictionary)
    if (TznPDDictionary* f = Form()) f->SetValue("NeedAppearances", TznPDBoolean::Create(Flag));
}

// The default appearance is parsed just once, so changes made through the returned reference are
// not overwritten by a later call. The field's or a parent's "DA" comes first, then the form's;
// font names in it are looked up in the form's "DR" fonts.
TznFont& TznPDFormField::GetFont() {
  if (!FontRead && Dictionary) {
    FontRead = true;
    TznPDDictionary* form = Form();
    TznPDBaseObject* da = Inherited("DA");
    if (!da && form) da = form->GetValue("DA");
    TznPDDictionary* dr = form ? Dict(form->GetValue("DR")) : nullptr;
    if (da && da->IsString()) ApplyDefaultAppearance(static_cast<TznPDString*>(da)->GetValue(), dr ? Dict(dr->GetValue("Font")) : nullptr, Font);
  }
  return Font;
}

// The new value must already be stored, since the appearance is drawn from it. If none can be
// built, the old "AP" is removed, because it would go on showing the previous value;
// NeedAppearances leaves the drawing to the viewer.
void TznPDFormField::ValueChanged() {
  if (Dictionary && !RebuildFieldAppearance(*this)) Dictionary->Remove("AP");
  if (!GetNeedAppearances()) SetNeedAppearances(true);
}

bool TznPDFormField::SetValue(const std::string& Text) {
  Value = Text;
  if (Dictionary) Dictionary->SetValue("V", TznPDString::Create(Text, false));
  ValueChanged();
  return true;
}

// ---------------------------------------------------------------------------
// Kinds

int32_t TznPDFormTextField::GetMaxLen() {
  TznPDBaseObject* m = Dictionary ? Inherited("MaxLen") : nullptr;
  return m && m->IsInteger() ? static_cast<TznPDInteger*>(m)->GetValue() : 0;
}

// Codes of the ZapfDingbats font, in which '4' is a check mark and 'l' a filled circle.
// GetCheckStyle compares the "CA" caption with them, so both directions share this table.
char CheckStyleCode(TznPDCheckStyle Style) {
  switch (Style) {
    case TznPDCheckStyle::Check: return '4';
    case TznPDCheckStyle::Circle: return 'l';
    case TznPDCheckStyle::Cross: return '8';
    case TznPDCheckStyle::Diamond: return 'u';
    case TznPDCheckStyle::Square: return 'n';
    case TznPDCheckStyle::Star: return 'H';
  }
  return '4';
}

const std::vector<std::string>& TznPDFormCheckBox::States() {
  // Collected on the first call and kept. Widgets may use different on states: one with "Yes" and
  // "Off" and one with "Yes" and "1" give Yes, Off, 1.
  if (!StateNames) {
    StateNames.emplace();
    // The states of every widget, each once.
    for (TznPDDictionary* w : Widgets(Dictionary))
      for (const auto& s : AppearanceStates(w))
        if (std::find(StateNames->begin(), StateNames->end(), s) == StateNames->end()) StateNames->push_back(s);
  }
  return *StateNames;
}

std::string TznPDFormCheckBox::GetStateName(int32_t Index) {
  const auto& s = States();
  return Index >= 0 && Index < static_cast<int32_t>(s.size()) ? s[static_cast<size_t>(Index)] : std::string();
}

// The value decides when there is one, and every value but "Off" counts as on. Only an empty value
// falls back to the "AS" state of the field's own dictionary.
bool TznPDFormCheckBox::IsChecked() {
  const std::string v = GetValue();
  if (!v.empty()) return v != "Off";
  TznPDBaseObject* as = Dictionary ? Dictionary->GetValue("AS") : nullptr;
  return as && as->IsName() && !as->IsNameEqual("Off");
}

TznPDCheckStyle TznPDFormCheckBox::GetCheckStyle() {
  const std::vector<TznPDDictionary*> w = Widgets(Dictionary);
  TznPDDictionary* mk = w.empty() ? nullptr : Dict(w.front()->GetValue("MK"));
  TznPDBaseObject* ca = mk ? mk->GetValue("CA") : nullptr;
  if (ca && ca->IsString()) {
    const std::string t = static_cast<TznPDString*>(ca)->GetValue();
    for (auto s : {TznPDCheckStyle::Check, TznPDCheckStyle::Circle, TznPDCheckStyle::Cross, TznPDCheckStyle::Diamond,
                   TznPDCheckStyle::Square, TznPDCheckStyle::Star})
      if (t == std::string(1, CheckStyleCode(s))) CheckStyle = s;
  }
  return CheckStyle;
}

bool TznPDFormCheckBox::SetValue(const std::string& Text) {
  std::string state = Text;
  // Maps Text to a state the widgets really have, ignoring case, so that "yes" is stored as "Yes".
  // For "Off", or with no known states, the text is used as given.
  if (Text != "Off" && !States().empty()) {
    state.clear();
    for (const auto& s : States())
      if (s != "Off" && Lower(s) == Lower(Text)) {
        state = s;
        break;
      }
    // A value the box has no state for changes nothing.
    if (state.empty()) return false;
  }
  Value = state;
  if (Dictionary) {
    Dictionary->SetValue("V", TznPDName::Create(state));
    for (TznPDDictionary* w : Widgets(Dictionary)) {
      const auto states = AppearanceStates(w);
      // A widget is switched on only if it has that state itself; one with a different on name
      // goes to "Off".
      const bool has = std::find(states.begin(), states.end(), state) != states.end();
      w->SetValue("AS", TznPDName::Create(has ? state : "Off"));
    }
  }
  // New on and off appearances, the on state keeping the box's own name.
  if (Dictionary) RebuildFieldAppearance(*this);
  if (!GetNeedAppearances()) SetNeedAppearances(true);
  return true;
}

TznPDFormRadioButton::TznPDFormRadioButton(TznPDDocument* D, TznPDDictionary* Dict_, TznPDElement* P)
    : TznPDFormCheckBox(D, Dict_, P) {
  FieldKind = TznPDFieldKind::RadioButton;
}

// Items and ItemStates are filled in step, one entry for each kid dictionary, so one index serves
// both. Without "Kids" both stay empty, and SetValue can then accept nothing but "Off".
void TznPDFormRadioButton::ReadItems() {
  if (Items) return;
  Items.emplace();
  auto* kids = Dictionary ? Dictionary->GetValue("Kids") : nullptr;
  if (!kids || !kids->IsArray()) return;
  auto* a = static_cast<TznPDArray*>(kids);
  for (int32_t i = 0; i < a->GetCount(); ++i) {
    TznPDDictionary* k = Dict(a->GetItem(i));
    if (!k) continue;
    Items->push_back(std::make_unique<TznPDRadioItem>(Document, k, this));
    // With several states besides "Off" the last one is taken; a kid with none gets an empty name.
    std::string on;
    for (const auto& s : AppearanceStates(k))
      if (s != "Off") on = s;
    ItemStates.push_back(on);
  }
}

int32_t TznPDFormRadioButton::GetItemCount() {
  ReadItems();
  return static_cast<int32_t>(Items->size());
}

TznPDRadioItem* TznPDFormRadioButton::GetItem(int32_t Index) {
  ReadItems();
  return Index >= 0 && Index < static_cast<int32_t>(Items->size()) ? (*Items)[static_cast<size_t>(Index)].get()
                                                                    : nullptr;
}

int32_t TznPDFormRadioButton::GetSelectedIndex() {
  ReadItems();
  const std::string v = GetValue();
  for (size_t i = 0; i < ItemStates.size(); ++i)
    if (ItemStates[i] == v) return static_cast<int32_t>(i);
  return -1;
}

bool TznPDFormRadioButton::SetValue(const std::string& Text) {
  ReadItems();
  // Unlike in the check box, the text must match a state exactly, case included. "Off" is refused
  // when the field forbids clearing the choice. The kids' existing appearances are only switched
  // through "AS", so nothing is rebuilt.
  const bool off = Text == "Off";
  if (!off && std::find(ItemStates.begin(), ItemStates.end(), Text) == ItemStates.end()) return false;
  if (off && IsNoToggleToOff()) return false;
  Value = Text;
  if (Dictionary) {
    Dictionary->SetValue("V", TznPDName::Create(Text));
    for (size_t i = 0; i < Items->size(); ++i)
      (*Items)[i]->GetDictionary()->SetValue("AS", TznPDName::Create(!off && ItemStates[i] == Text ? Text : "Off"));
  }
  return true;
}

std::string TznPDFormPushButton::Caption(std::string_view Key, const char* Default) {
  TznPDDictionary* mk = MK();
  TznPDBaseObject* c = mk ? mk->GetValue(Key) : nullptr;
  // An entry that is present but empty gives an empty caption; Default is only for a missing entry
  // or one that is no string.
  return c && c->IsString() ? StringText(c) : std::string(Default);
}

bool TznPDFormPushButton::IsTransparent() {
  if (!Dictionary) return Transparent;
  TznPDDictionary* mk = MK();
  if (!mk) return false;
  const auto colour = [mk](std::string_view Key) {
    TznPDBaseObject* c = mk->GetValue(Key);
    return c && c->IsArray() && static_cast<TznPDArray*>(c)->GetCount() > 0;
  };
  return !colour("BG") && !colour("BC");
}

const std::vector<std::pair<std::string, std::string>>& TznPDFormChoiceBox::Options() {
  if (!Items) {
    Items.emplace();
    TznPDBaseObject* opt = Dictionary ? Inherited("Opt") : nullptr;
    if (opt && opt->IsArray()) {
      auto* a = static_cast<TznPDArray*>(opt);
      // Each option is kept with the shown text first and the export value second, the reverse of
      // the file's order; a plain string serves as both. Entries of other shapes are skipped.
      for (int32_t i = 0; i < a->GetCount(); ++i) {
        TznPDBaseObject* e = a->GetItem(i);
        if (e && e->IsArray() && static_cast<TznPDArray*>(e)->GetCount() >= 2) {
          auto* pair = static_cast<TznPDArray*>(e);
          // [export display]: the item shown is the second.
          Items->emplace_back(StringText(pair->GetItem(1)), StringText(pair->GetItem(0)));
        } else if (e && e->IsString()) {
          const std::string t = StringText(e);
          Items->emplace_back(t, t);
        }
      }
    }
  }
  return *Items;
}

std::string TznPDFormChoiceBox::GetItem(int32_t Index) {
  const auto& o = Options();
  return Index >= 0 && Index < static_cast<int32_t>(o.size()) ? o[static_cast<size_t>(Index)].first : std::string();
}

std::string TznPDFormChoiceBox::GetExportValue(int32_t Index) {
  const auto& o = Options();
  return Index >= 0 && Index < static_cast<int32_t>(o.size()) ? o[static_cast<size_t>(Index)].second : std::string();
}

bool TznPDFormChoiceBox::SetValue(const std::string& Text) {
  const auto& o = Options();
  int32_t index = -1;
  // Text may be the shown or the export text. There is no early exit, so of several matches the
  // last wins.
  for (size_t i = 0; i < o.size(); ++i)
    if (o[i].first == Text || o[i].second == Text) index = static_cast<int32_t>(i);
  // The cast is valid only because the kind is tested first; the && keeps a list box from reaching
  // it.
  const bool editable = FieldKind == TznPDFieldKind::ComboBox && static_cast<TznPDFormComboBox*>(this)->IsEditable();
  if (index < 0 && !editable) return false;
  // The export value is stored, not the shown text: choosing "Red" from ["r" "Red"] writes "r".
  Value = index >= 0 ? o[static_cast<size_t>(index)].second : Text;
  if (Dictionary) {
    Dictionary->SetValue("V", TznPDString::Create(Value, false));
    if (index >= 0) {
      auto i = TznPDArray::Create(Dictionary->GetDocument());
      i->Add(TznPDInteger::Create(index));
      Dictionary->SetValue("I", std::move(i));
    } else {
      // A typed text has no place in the option list, so an old index would contradict "V".
      Dictionary->Remove("I");
    }
  }
  ValueChanged();
  return true;
}

std::unique_ptr<TznPDFormField> CreateFormField(TznPDDocument* Document, TznPDDictionary* Field, TznPDElement* Parent) {
  if (!Field) return nullptr;
  // The probe is a temporary plain field whose GetFlags reads "Ff" with inheritance; the flags are
  // needed before the real class is known.
  TznPDFormField probe(Document, Field, Parent, TznPDFieldKind::Text);
  TznPDBaseObject* ft = nullptr;
  {
    std::unordered_set<const TznPDDictionary*> seen;
    TznPDDictionary* d = Field;
    for (int32_t depth = 0; d && depth < kMaxFieldDepth && seen.insert(d).second && !ft; ++depth) {
      ft = d->GetValue("FT");
      d = Dict(d->GetValue("Parent"));
    }
  }
  if (!ft || !ft->IsName()) return nullptr;
  const int32_t flags = probe.GetFlags();
  if (ft->IsNameEqual("Tx")) return std::make_unique<TznPDFormTextField>(Document, Field, Parent);
  if (ft->IsNameEqual("Btn")) {
    // Push button is tested before radio, so a field with both bits set becomes a push button.
    if (flags & ffPushButton) return std::make_unique<TznPDFormPushButton>(Document, Field, Parent);
    if (flags & ffRadio) return std::make_unique<TznPDFormRadioButton>(Document, Field, Parent);
    return std::make_unique<TznPDFormCheckBox>(Document, Field, Parent);
  }
  if (ft->IsNameEqual("Ch")) {
    if (flags & ffCombo) return std::make_unique<TznPDFormComboBox>(Document, Field, Parent);
    return std::make_unique<TznPDFormListBox>(Document, Field, Parent);
  }
  if (ft->IsNameEqual("Sig"))
    return std::make_unique<TznPDFormField>(Document, Field, Parent, TznPDFieldKind::Signature);
  return nullptr;
}

}  // namespace toolkit
