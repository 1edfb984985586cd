/*
 * Reads one annotation at a time out of a page's Annots array into three tables of code and value
 * pairs: integers, numbers and texts. A caller sets the list, loads an index, then asks for
 * properties by code. Loading empties the tables and refills them from the annotation's
 * dictionary, with the entries of its action added by a separate step. A code with nothing stored
 * reads as 0 or empty text, so only the tables themselves tell a missing value from a zero.
 */
#include "engine/core/CorvaneAnnots.h"

#include <algorithm>
#include <exception>

#include "engine/core/CorvaneObjects.h"

namespace engine {

namespace {

// Subtypes whose T entry is not an author's name.
constexpr std::string_view kNoTitleSubtypes = "*Link*Popup*Movie*Widget*Screen*PrinterMark*TrapNet";

TPDFObject* Resolved(TPDFObject* obj) { return PDFResolve(obj); }

TPDFObject* Get(const TPDFDictionary* dict, std::string_view key) { return Resolved(dict->GetValue(key, false)); }

template <class T>
T* GetAs(const TPDFDictionary* dict, std::string_view key) {
  // Accepts a null dictionary, so the result of a failed cast can be passed straight in. A value
  // of another type gives null as well.
  return dict ? dynamic_cast<T*>(Get(dict, key)) : nullptr;
}

// Names, URIs and plain file strings: one character per byte, bytes beyond
// ASCII as the replacement character.
std::u16string Widen(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // The loop variable is unsigned so that bytes from 128 up compare as large numbers, not negative
  // ones. Byte 127 is replaced too.
  for (unsigned char c : bytes) out.push_back(c > 126 ? u'\uFFFD' : static_cast<char16_t>(c));
  return out;
}

double NumberOr0(const TPDFArray* array, int32_t index) {
  auto* n = dynamic_cast<TPDFNumeric*>(Resolved(array->ItemAt(index)));
  return n ? n->Value() : 0.0;
}

}  // namespace

void TPDFAnnots::SetList(TPDFArray* list) {
  List_ = list;
  // Without this reset, loading the same index from the new list would count as already done.
  Index_ = -1;
}

void TPDFAnnots::Clear() {
  List_ = nullptr;
  Index_ = -1;
  ClearTables();
}

void TPDFAnnots::ClearTables() {
  Ints_.clear();
  Floats_.clear();
  Texts_.clear();
}

int32_t TPDFAnnots::Count() const { return List_ ? List_->Count() : 0; }

void TPDFAnnots::LoadAnnotation(int32_t index) {
  if (index == Index_ || !List_) return;
  ClearTables();
  // An index outside the list still empties the tables and is remembered, so the properties then
  // read as 0 or empty.
  if (index >= 0 && index < Count()) {
    auto* annot = dynamic_cast<TPDFDictionary*>(Resolved(List_->ItemAt(index)));
    if (annot) {
      auto* type = Get(annot, "Type");
      auto* typeName = dynamic_cast<TPDFName*>(type);
      try {
        // Type may be absent, but when present it must be the name Annot; otherwise no properties
        // are loaded.
        if (!type || (typeName && typeName->Value() == "Annot")) LoadProperties(annot);
      } catch (const std::exception&) {
        // An entry that cannot be written for comparison (IRT): the
        // properties read so far stay.
      }
    }
  }
  // Set even when nothing was loaded or the load broke off, so asking for the same index again
  // does not repeat the work.
  Index_ = index;
}

double TPDFAnnots::FloatProperty(int32_t code) const {
  for (const auto& p : Floats_)
    if (p.Code == code) return p.Value;
  return 0.0;
}

int32_t TPDFAnnots::IntProperty(int32_t code) const {
  for (const auto& p : Ints_)
    if (p.Code == code) return p.Value;
  return 0;
}

std::u16string TPDFAnnots::TextProperty(int32_t code) const {
  for (const auto& p : Texts_)
    if (p.Code == code) return p.Value;
  return {};
}

void TPDFAnnots::LoadProperties(TPDFDictionary* annot) {
  std::string subtype;
  if (auto* name = GetAs<TPDFName>(annot, "Subtype")) {
    subtype = name->Value();
    AddText(apSubtype, Widen(subtype));
  }
  if (auto* s = GetAs<TPDFString>(annot, "Contents")) AddText(apContents, s->AsUnicode());
  if (auto* s = GetAs<TPDFString>(annot, "NM")) AddText(apName, s->AsUnicode());
  if (auto* s = GetAs<TPDFString>(annot, "Subj")) AddText(apSubject, s->AsUnicode());
  // Taken unresolved, because the reference itself is what gets looked up in the list. The first
  // annotation gives 1. An exception here ends the load, so entries read further down, from M on,
  // are then absent.
  if (auto* irt = dynamic_cast<TPDFIndRef*>(annot->GetValue("IRT", false))) {
    AddInt(apInReplyTo, List_->IndexOfEqual(irt) + 1);
  }
  if (auto* s = GetAs<TPDFString>(annot, "M")) AddText(apModified, s->AsUnicode());
  // The corners may come in either order: [100 700 50 650] gives left 50, top 700, width 50 and
  // height 50.
  if (auto* rect = GetAs<TPDFArray>(annot, "Rect")) {
    const double x0 = NumberOr0(rect, 0), y0 = NumberOr0(rect, 1);
    const double x1 = NumberOr0(rect, 2), y1 = NumberOr0(rect, 3);
    AddFloat(apLeft, std::min(x0, x1));
    AddFloat(apTop, std::max(y0, y1));
    AddFloat(apWidth, std::max(x0, x1) - std::min(x0, x1));
    AddFloat(apHeight, std::max(y0, y1) - std::min(y0, y1));
  }
  if (auto* bs = GetAs<TPDFDictionary>(annot, "BS")) {
    auto* w = GetAs<TPDFNumeric>(bs, "W");
    // A BS dictionary without W counts as width 1; with no BS at all nothing is stored and the
    // width reads as 0.
    AddFloat(apBorderWidth, w ? w->Value() : 1.0);
  }
  if (auto* f = GetAs<TPDFNumeric>(annot, "F")) AddInt(apFlags, f->AsInteger());
  if (auto* t = GetAs<TPDFString>(annot, "T")) {
    // The asterisk ties the match to the start of a listed name. With no Subtype the search is for
    // a bare asterisk, which is found, so T is left out.
    if (kNoTitleSubtypes.find("*" + subtype) == std::string_view::npos) AddText(apTitle, t->AsUnicode());
  }
  if (auto* action = GetAs<TPDFDictionary>(annot, "A")) LoadAction(action);

  if (auto* c = GetAs<TPDFArray>(annot, "C")) {
    struct Space {
      int32_t count;
      const char16_t* name;
      int32_t firstCode;
    };
    // The number of components selects the colour space; other counts, including an empty array,
    // store nothing. Codes within a space must stay consecutive: for RGB, k = 2 gives 120 + 2 =
    // 122, apBlue.
    static constexpr Space kSpaces[] = {{1, u"Gray", apGray}, {3, u"RGB", apRed}, {4, u"CMYK", apCyan}};
    for (const Space& space : kSpaces) {
      if (c->Count() != space.count) continue;
      AddText(apColorSpace, space.name);
      for (int32_t k = 0; k < space.count; ++k) {
        if (auto* n = dynamic_cast<TPDFNumeric*>(Resolved(c->ItemAt(k)))) AddFloat(space.firstCode + k, n->Value());
      }
    }
  }
}

// Without an S name kind stays empty and none of the branches below applies.
void TPDFAnnots::LoadAction(TPDFDictionary* action) {
  std::string kind;
  if (auto* s = GetAs<TPDFName>(action, "S")) {
    kind = s->Value();
    AddText(apActionType, Widen(kind));
  }
  if (kind == "URI") {
    if (auto* uri = GetAs<TPDFString>(action, "URI")) AddText(apURI, Widen(uri->Value()));
  }
  if (kind == "Launch") {
    if (auto* win = GetAs<TPDFDictionary>(action, "Win")) {
      if (auto* f = GetAs<TPDFString>(win, "F")) AddText(apLaunchWinFile, Widen(f->Value()));
    }
    auto* file = Get(action, "F");
    if (auto* fileDict = dynamic_cast<TPDFDictionary*>(file)) {
      if (auto* f = GetAs<TPDFString>(fileDict, "F")) AddText(apLaunchFile, Widen(f->Value()));
    } else if (auto* f = dynamic_cast<TPDFString*>(file)) {
      AddText(apLaunchFile, f->AsUnicode());
    }
    if (auto* uf = GetAs<TPDFString>(dynamic_cast<TPDFDictionary*>(file), "UF")) {
      AddText(apLaunchUnicodeFile, uf->AsUnicode());
    }
  }
  if (kind == "Launch" || kind == "GoToR") {
    if (auto* b = GetAs<TPDFBoolean>(action, "NewWindow"); b && b->Value()) AddInt(apNewWindow, 1);
  }
  // OnPageNumberNeeded has to be set before the annotation is loaded, as the page number is worked
  // out here and not on request. The page item stays unresolved because the callback takes the
  // reference.
  if (kind == "GoTo" && OnPageNumberNeeded) {
    if (auto* d = GetAs<TPDFArray>(action, "D")) {
      if (auto* page = dynamic_cast<TPDFIndRef*>(d->ItemAt(0))) AddInt(apGoToPage, OnPageNumberNeeded(page));
    }
  }
  if (kind == "GoToR") {
    auto* file = Get(action, "F");
    if (auto* fileDict = dynamic_cast<TPDFDictionary*>(file)) {
      if (auto* f = GetAs<TPDFString>(fileDict, "F")) AddText(apRemoteFile, Widen(f->Value()));
      if (auto* uf = GetAs<TPDFString>(fileDict, "UF")) AddText(apRemoteUnicodeFile, uf->AsUnicode());
    } else if (auto* f = dynamic_cast<TPDFString*>(file)) {
      AddText(apRemoteFile, Widen(f->Value()));
    }
    if (auto* d = GetAs<TPDFArray>(action, "D")) {
      // The destination counts pages from 0, so a stored 0 becomes page 1.
      if (auto* n = dynamic_cast<TPDFNumeric*>(Resolved(d->ItemAt(0)))) AddInt(apRemotePage, n->AsInteger() + 1);
    }
  }
}

}  // namespace engine
