/*
 * Turns the entries of a resource dictionary into font, colour space, graphics state and external
 * objects and finds them by name. Fonts are made one entry at a time through a cache, while the
 * other three categories are loaded whole at the first lookup or addition. Objects added by a
 * caller join these lists without being written to the dictionary, so a new name is checked
 * against both. Update drops the fonts and colour spaces, so pointers to them handed out earlier
 * must not be used after it.
 */
#include "PDResource.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "PDColorSpace.h"
#include "PDFont.h"
#include "PDGState.h"
#include "PDXObject.h"
#include "platform/PlatSystem.h"

namespace toolkit {

namespace {

// Both tables are indexed by the resource kind, so their order must match: kind 5 gives the prefix
// QZFnt and the category Font.
constexpr std::array<std::string_view, 8> kPrefixes = {"QZGS",  "QZCS", "QZPtrn",  "QZShd",
                                                       "QZXbj", "QZFnt", "QZProS", "QZProp"};
constexpr std::array<std::string_view, 8> kCategories = {"ExtGState", "ColorSpace", "Pattern", "Shading",
                                                         "XObject",   "Font",       "ProcSet", "Properties"};
// A name is drawn again at most this often; a clash needs 2^31 names.
constexpr int32_t kMaxDraws = 1000;

// A number from 0 to 2147483646, uniform, from the output random source.
int32_t DrawNumber() {
  for (;;) {
    uint32_t v = 0;
    plat::OutputRandomBytes(&v, sizeof v);
    v &= 0x7FFFFFFFu;
    // The one value left out is drawn again; folding it onto another number would make that number
    // twice as likely.
    if (v != 0x7FFFFFFFu) return static_cast<int32_t>(v);
  }
}

// An unset list gives nullptr, and empty places are passed over. When two items share a name the
// earlier one wins, so a loaded entry comes before an object added after it.
template <typename List, typename NameOf>
auto* FindByName(const List& list, const std::string& name, NameOf nameOf) {
  using Item = typename List::value_type::value_type::element_type;
  if (!list) return static_cast<Item*>(nullptr);
  for (const auto& item : *list)
    if (item && nameOf(*item) == name) return item.get();
  return static_cast<Item*>(nullptr);
}

}  // namespace

std::string_view ResourceNamePrefix(int32_t Kind) {
  return Kind >= 0 && Kind < 8 ? kPrefixes[static_cast<size_t>(Kind)] : std::string_view();
}

std::string_view ResourceCategoryKey(int32_t Kind) {
  return Kind >= 0 && Kind < 8 ? kCategories[static_cast<size_t>(Kind)] : std::string_view();
}

TznPDResource::TznPDResource(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Owner)
    : TznPDElement(Document_, Dictionary_, Owner) {}

TznPDResource::~TznPDResource() = default;

TznPDDictionary* TznPDResource::Category(std::string_view Key) const {
  TznPDBaseObject* value = Dictionary ? Dictionary->GetValue(Key) : nullptr;
  return value && value->IsDictionary() ? static_cast<TznPDDictionary*>(value) : nullptr;
}

TznPDFont* TznPDResource::ReadFont(const std::string& Name) {
  if (auto it = ReadFonts.find(Name); it != ReadFonts.end()) return it->second;
  TznPDDictionary* fonts = Category("Font");
  TznPDBaseObject* value = fonts ? fonts->GetValue(Name) : nullptr;
  TznPDFont* font = nullptr;
  if (value) {
    if (auto made = TznPDFont::CreateFromDictionary(Document, this, value, Name)) {
      font = made.get();
      ReadFontObjects.push_back(std::move(made));
    }
  }
  // A failed lookup is stored too, as nullptr, so a missing or unusable entry is not tried again
  // until FontEntryAdded or Update clears it.
  ReadFonts.emplace(Name, font);
  return font;
}

void TznPDResource::ListFonts() {
  if (FontList) return;
  FontList.emplace();
  if (TznPDDictionary* fonts = Category("Font")) {
    // Each name once, the entry a lookup finds.
    std::unordered_set<const TznPDFont*> listed;
    for (int32_t i = 0; i < fonts->GetCount(); ++i)
      if (TznPDFont* f = ReadFont(fonts->GetKey(i)); f && listed.insert(f).second) FontList->push_back(f);
  }
  for (const auto& f : AddedFonts)
    if (f) FontList->push_back(f.get());
}

void TznPDResource::LoadColorSpaces() {
  if (ColorSpaces) return;
  ColorSpaces.emplace();
  TznPDDictionary* spaces = Category("ColorSpace");
  if (!spaces) return;
  for (int32_t i = 0; i < spaces->GetCount(); ++i)
    ColorSpaces->push_back(CreateColorSpace(Document, spaces->GetValueByIndex(i), spaces->GetKey(i)));
}

void TznPDResource::LoadGStates() {
  if (GStates) return;
  TznPDDictionary* states = Category("ExtGState");
  // Without the category the list stays unset, unlike those of colour spaces and external objects,
  // so the next call looks for the category again. AddGState therefore has to create the list
  // itself.
  if (!states) return;
  GStates.emplace();
  for (int32_t i = 0; i < states->GetCount(); ++i) {
    TznPDDictionary* dict = DictionaryOf(states->GetValueByIndex(i));
    GStates->push_back(std::make_unique<TznPDGState>(Document, states->GetKey(i), dict, this));
  }
}

void TznPDResource::LoadXObjects() {
  if (XObjects) return;
  XObjects.emplace();
  TznPDDictionary* objects = Category("XObject");
  if (!objects) return;
  for (int32_t i = 0; i < objects->GetCount(); ++i) {
    // Entries the factory refuses stay as empty places.
    XObjects->push_back(CreateXObject(Document, this, objects->GetKey(i), objects->GetValueByIndex(i)));
  }
}

void TznPDResource::AddFont(std::unique_ptr<TznPDFont> Font) {
  // The raw pointer has to be taken before the move below, which leaves Font null. A list not
  // built yet needs nothing here, as ListFonts picks up AddedFonts.
  if (FontList && Font) FontList->push_back(Font.get());
  AddedFonts.push_back(std::move(Font));
}

void TznPDResource::FontEntryAdded(const std::string& Name) {
  // A lookup made before the entry was there found nothing.
  if (auto it = ReadFonts.find(Name); it != ReadFonts.end() && !it->second) ReadFonts.erase(it);
  // In a list already built the new font goes to the end, behind the added fonts, so its place can
  // differ from the dictionary's order until Update drops the list. A name already read as a font
  // keeps its object and is not listed twice.
  if (!FontList) return;
  if (TznPDFont* f = ReadFont(Name); f && std::find(FontList->begin(), FontList->end(), f) == FontList->end())
    FontList->push_back(f);
}

void TznPDResource::AddColorSpace(std::unique_ptr<TznPDColorSpace> Space) {
  LoadColorSpaces();
  ColorSpaces->push_back(std::move(Space));
}

void TznPDResource::AddGState(std::unique_ptr<TznPDGState> State) {
  LoadGStates();
  if (!GStates) GStates.emplace();
  GStates->push_back(std::move(State));
}

void TznPDResource::AddXObject(std::unique_ptr<TznPDXObject> Object) {
  LoadXObjects();
  XObjects->push_back(std::move(Object));
}

TznPDFont* TznPDResource::GetFont(const std::string& Name) {
  // The dictionary's entry comes before a font added under the same name.
  if (TznPDFont* f = ReadFont(Name)) return f;
  for (const auto& f : AddedFonts)
    if (f && f->GetResourceName() == Name) return f.get();
  return nullptr;
}

TznPDColorSpace* TznPDResource::GetColorSpace(const std::string& Name) {
  LoadColorSpaces();
  return FindByName(ColorSpaces, Name, [](const TznPDColorSpace& c) -> const std::string& { return c.GetName(); });
}

TznPDGState* TznPDResource::GetGState(const std::string& Name) {
  LoadGStates();
  return FindByName(GStates, Name, [](const TznPDGState& g) -> const std::string& { return g.GetName(); });
}

TznPDXObject* TznPDResource::GetXObject(const std::string& Name) {
  LoadXObjects();
  return FindByName(XObjects, Name, [](const TznPDXObject& x) -> const std::string& { return x.GetName(); });
}

int32_t TznPDResource::GetFontCount() {
  ListFonts();
  FontCount = static_cast<int32_t>(FontList->size());
  return FontCount;
}

TznPDFont* TznPDResource::GetFontAt(int32_t Index) {
  ListFonts();
  if (Index < 0 || static_cast<size_t>(Index) >= FontList->size()) return nullptr;
  return (*FontList)[static_cast<size_t>(Index)];
}

bool TznPDResource::NameTaken(int32_t Kind, const std::string& Name) {
  if (TznPDDictionary* category = Category(ResourceCategoryKey(Kind)); category && category->GetRawValue(Name))
    return true;
  // These checks catch objects that were added but have no entry in the dictionary. Kinds without
  // a list here are decided by the dictionary alone.
  switch (static_cast<TznPDResourceKind>(Kind)) {
    case TznPDResourceKind::Font:
      // The dictionary was asked above: only the fonts added are left, and
      // no entry is made into a font for it.
      for (const auto& f : AddedFonts)
        if (f && f->GetResourceName() == Name) return true;
      return false;
    case TznPDResourceKind::ColorSpace:
      return GetColorSpace(Name) != nullptr;
    case TznPDResourceKind::GraphicsState:
      return GetGState(Name) != nullptr;
    case TznPDResourceKind::XObject:
      return GetXObject(Name) != nullptr;
    default:
      return false;
  }
}

// The name is tested but not reserved: the caller has to enter it in the dictionary, or list an
// object under it, before a later call sees it as taken. When every draw clashes it throws, so a
// returned empty string can only mean an unknown kind.
std::string TznPDResource::GenerateName(int32_t Kind) {
  const std::string_view prefix = ResourceNamePrefix(Kind);
  if (prefix.empty()) return {};
  std::string name;
  for (int32_t i = 0; i < kMaxDraws; ++i) {
    name = std::string(prefix) + std::to_string(DrawNumber());
    if (!NameTaken(Kind, name)) return name;
  }
  throw EPressane("No free resource name");
}

void TznPDResource::Update() {
  for (auto& f : ReadFontObjects) f->Update();
  for (auto& f : AddedFonts)
    if (f) f->Update();
  // ReadFonts and FontList point at fonts owned by the two vectors, so all four are emptied
  // together; clearing the owners alone would leave dangling pointers. An added font is found
  // afterwards only if the dictionary has an entry for it. Graphics states and external objects
  // stay loaded.
  ReadFontObjects.clear();
  ReadFonts.clear();
  AddedFonts.clear();
  FontList.reset();
  if (ColorSpaces) {
    for (auto& c : *ColorSpaces)
      if (c) c->Update();
    ColorSpaces.reset();
  }
}

}  // namespace toolkit
