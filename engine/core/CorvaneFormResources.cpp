/*
 * Joins the default resources (DR) of one PDF form into those of another and carries the resulting
 * name changes into the incoming fields. TFormResourceMerge loads the receiving DR in its
 * constructor; Add compares incoming entries with it, takes them in under their own or a fresh
 * name and returns a TFormRenames; Apply writes the joined DR back. TFormRenames then rewrites DA
 * strings, extends DRs that fields carry and gives top fields the DA or Q they used to inherit.
 * SmartJoinFormResources runs these steps in that order. Resources are held as copies in Own_, and
 * an origin number picks the reader that follows their references.
 */
#include "engine/core/CorvaneFormResources.h"

#include <set>
#include <tuple>
#include <utility>

#include "PDFLimits.h"
#include "engine/core/CorvaneUtils.h"

namespace engine {

namespace {

TPDFDictionary* AsDict(TPDFObject* obj) { return dynamic_cast<TPDFDictionary*>(obj); }
TPDFIndRef* AsRef(TPDFObject* obj) { return dynamic_cast<TPDFIndRef*>(obj); }

// Fresh names tried for one clashing name before the entry is given up.
constexpr int32_t kMaxFreshNames = 1000;
// Objects compared, over a whole join, when deciding whether two resources
// are the same; past it they count as different (the incoming one is then
// renamed, which is always safe), so a hostile DR costs time in proportion
// to its size only.
constexpr int64_t kMaxCompared = 200000;
// Bounds the recursion of the comparison in Same; a pair nested deeper than this counts as
// different.
constexpr int32_t kMaxCompareDepth = 64;

// The DR category a content operator takes its name operand from, and which
// operand (counted from the last) that is; empty for other operators.
std::pair<std::string_view, size_t> NamedOperand(std::string_view op) {
  // In "/Helv 12 Tf" the font name is the second operand from the end, hence 2; the other
  // operators listed take their name last. The caller still checks that the operand is a name,
  // since scn may follow plain numbers.
  if (op == "Tf") return {"Font", 2};
  if (op == "cs" || op == "CS") return {"ColorSpace", 1};
  if (op == "gs") return {"ExtGState", 1};
  if (op == "Do") return {"XObject", 1};
  if (op == "sh") return {"Shading", 1};
  if (op == "scn" || op == "SCN") return {"Pattern", 1};
  return {{}, 0};
}

// Tells numbers and the three keyword values from operators. The token must not be empty, because
// its first character is read unchecked.
bool IsOperand(std::string_view token) {
  const char c = token[0];
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || token == "true" || token == "false" ||
         token == "null";
}

// Writing goes through a name object in a throwaway structure, so the spelling of special
// characters is left to the object's own writer.
std::string NameToken(const std::string& value) {
  TPDFStructure s;
  return s.NewName(value)->WriteToString();
}

std::string StringValue(TPDFObject* value) {
  auto* text = dynamic_cast<TPDFString*>(value);
  return text ? text->Value() : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
// TFormRenames

bool TFormRenames::RewriteDA(std::string& da) const {
  // Scans da once, collecting operands until an operator arrives, and notes an edit where that
  // operator's name operand has a new name. On false, da is untouched.
  if (Names.empty()) return false;
  struct TToken {
    size_t Start, End;
    bool Name;
  };
  struct TEdit {
    size_t Start, End;
    std::string Text;
  };
  std::vector<TToken> operands;
  std::vector<TEdit> edits;
  size_t pos = 0;
  for (;;) {
    const TPDFTextToken t = NextPDFToken(da, pos);
    if (t.Kind == TPDFTextToken::kEnd) break;
    // A string that does not end hides nothing after it; what stands before
    // it is renamed all the same.
    if (t.Kind == TPDFTextToken::kBroken) break;
    const std::string_view token = std::string_view(da).substr(t.Start, t.End - t.Start);
    if (t.Kind != TPDFTextToken::kRegular || IsOperand(token)) {
      operands.push_back({t.Start, t.End, t.Kind == TPDFTextToken::kName});
      continue;
    }
    const auto [category, back] = NamedOperand(token);
    if (back > 0 && operands.size() >= back && operands[operands.size() - back].Name) {
      const TToken& name = operands[operands.size() - back];
      auto names = Names.find(std::string(category));
      if (names != Names.end()) {
        // The map is keyed by name values, not by their spelling in the string, so the token is
        // converted before the lookup.
        auto renamed = names->second.find(PDFNameValue(std::string_view(da).substr(name.Start, name.End - name.Start)));
        if (renamed != names->second.end()) edits.push_back({name.Start, name.End, NameToken(renamed->second)});
      }
    }
    // Operands belong to one operator only. Clearing them here also keeps the edits in ascending
    // order without overlap, which the splice below relies on.
    operands.clear();
  }
  if (edits.empty()) return false;
  std::string out;
  size_t at = 0;
  // With Helv renamed to Helv_1, "/Helv 12 Tf 0 g" has one edit covering positions 0 to 5: nothing
  // is copied before it, "/Helv_1" is put in, and " 12 Tf 0 g" follows as the tail.
  for (const TEdit& e : edits) {
    out.append(da, at, e.Start - at);
    out += e.Text;
    at = e.End;
  }
  out.append(da, at, std::string::npos);
  da.swap(out);
  return true;
}

// Judges an object by its number and raw text, without parsing it. True is only a maybe: "/DA"
// also matches a longer key that starts that way. Objects in FieldResources are matched by number
// because a category dictionary need hold neither key.
bool TFormRenames::MayChange(int32_t number, std::string_view text) const {
  if ((GiveDA || GiveQ) && Tops.count(number)) return true;
  if (Names.empty()) return false;
  return FieldResources.count(number) || text.find("/DA") != std::string_view::npos ||
         text.find("/DR") != std::string_view::npos;
}

// Gives a dictionary that already serves some field the new names too, beside the old ones, which
// stay. A name that is already present is skipped, so a second run adds nothing.
bool TFormRenames::AddNewNames(TPDFDictionary* entries, const std::string& category) const {
  auto names = Names.find(category);
  if (!entries || names == Names.end()) return false;
  bool changed = false;
  for (const auto& [from, to] : names->second) {
    if (entries->IndexOfKey(to) >= 0) continue;
    TPDFObject* copy = nullptr;
    if (TPDFObject* value = entries->GetValue(from, false)) {
      // The dictionary's own entry wins over the form's, because a field's DR may use the same
      // name for another resource, and the renamed DA must still reach that one.
      copy = SmartCopyValue(*entries->Owner, value);
    } else if (auto values = FormValues.find(category); values != FormValues.end()) {
      // The form's value is kept as text and parsed into this dictionary's owner. The wrapper lets
      // a dictionary parser read any kind of value: a text of 12 0 R becomes << /V 12 0 R >>, and
      // V is taken out again.
      if (auto text = values->second.find(from); text != values->second.end())
        if (TPDFDictionary* holder = SmartParseDictionaryText(*entries->Owner, "<< /V " + text->second + " >>"))
          copy = holder->GetValue("V", false);
    }
    if (copy) {
      entries->SetValue(to, copy);
      changed = true;
    }
  }
  return changed;
}

bool TFormRenames::AddNewNamesToDR(TPDFDictionary* dr) const {
  if (!dr) return false;
  bool changed = false;
  for (const auto& names : Names) {
    TPDFObject* value = dr->GetValue(names.first, false);
    // A category dictionary standing apart is changed as an object of its own.
    if (AsRef(value)) continue;
    if (TPDFDictionary* entries = AsDict(value)) {
      // The call stands first so that an earlier change does not short-circuit it away; the same
      // holds for the DR call in Apply.
      changed = AddNewNames(entries, names.first) || changed;
    } else if (!value) {
      TPDFDictionary* entries = dr->Owner->NewDictionary();
      // The new category dictionary is attached only when it received an entry, so no empty one is
      // left in the DR.
      if (AddNewNames(entries, names.first)) {
        dr->SetValue(names.first, entries);
        changed = true;
      }
    }
  }
  return changed;
}

// The field's own DA is rewritten before an inherited one is given. The DA to give was already
// renamed in TFormResourceMerge::Add and does not pass through RewriteDA again here. Only a
// missing DA or Q is filled in; a field's own value stays.
bool TFormRenames::Apply(TPDFDictionary* dict, bool top) const {
  if (!dict) return false;
  bool changed = false;
  if (auto* da = dynamic_cast<TPDFString*>(dict->GetValue("DA", false))) {
    std::string text = da->Value();
    if (RewriteDA(text)) {
      da->SetValue(text);
      changed = true;
    }
  }
  changed = AddNewNamesToDR(AsDict(dict->GetValue("DR", false))) || changed;
  if (top && GiveDA && dict->IndexOfKey("DA") < 0) {
    dict->SetValue("DA", dict->Owner->NewString(DA));
    changed = true;
  }
  if (top && GiveQ && dict->IndexOfKey("Q") < 0) {
    dict->SetValue("Q", dict->Owner->NewNumeric(Q));
    changed = true;
  }
  return changed;
}

bool TFormRenames::ApplyObject(int32_t number, TPDFDictionary* dict) const {
  if (!dict) return false;
  // An object found in FieldResources is not treated as a field: recorded without a category it is
  // a whole DR, otherwise it is the entry dictionary of that category. Any other number is handled
  // as a field, and as a top one when Tops holds it.
  auto resources = FieldResources.find(number);
  if (resources == FieldResources.end()) return Apply(dict, Tops.count(number) != 0);
  return resources->second.empty() ? AddNewNamesToDR(dict) : AddNewNames(dict, resources->second);
}

// ---------------------------------------------------------------------------
// TFormResourceMerge

TFormResourceMerge::TFormResourceMerge(TPDFDictionary* receiving, TFormObjectReader read)
    : Receiving_(receiving), Own_(std::make_unique<TPDFStructure>()) {
  // Same gives its scratch structure the same number setting, since scalars from both structures
  // are compared in written form.
  Own_->Precision = kSmartNumberDecimals;
  // The receiving form's reader takes index 0, which is the origin of its entries; each Add that
  // goes ahead appends the next one. Without a receiving form the object stays inert: Add returns
  // no renames and Apply returns false.
  Readers_.push_back(std::move(read));
  if (!Receiving_) return;
  if (auto* da = dynamic_cast<TPDFString*>(Resolve(0, Receiving_->GetValue("DA", false)))) {
    HasDA_ = true;
    DA_ = da->Value();
  }
  if (auto* q = dynamic_cast<TPDFNumeric*>(Resolve(0, Receiving_->GetValue("Q", false)))) Q_ = q->AsInteger();
  TPDFDictionary* dr = AsDict(Resolve(0, Receiving_->GetValue("DR", false)));
  if (!dr) return;
  for (const TPDFDictEntry& e : dr->Entries()) {
    if (!e.Key || !e.Value) continue;
    TCategory& category = Category(e.Key->Value());
    TPDFDictionary* entries = AsDict(Resolve(0, e.Value));
    if (!entries) {
      // A category that is not a dictionary, such as the array of ProcSet, cannot be joined name
      // by name. It is kept whole, Add leaves it alone, and Apply writes it back.
      category.Other = SmartCopyValue(*Own_, e.Value);
      continue;
    }
    for (const TPDFDictEntry& r : entries->Entries()) {
      if (!r.Key || !r.Value || category.Index.count(r.Key->Value())) continue;
      TPDFObject* copy = SmartCopyValue(*Own_, r.Value);
      if (!copy) continue;
      category.Index.emplace(r.Key->Value(), category.Entries.size());
      // Value and Out are one object here, because references of the receiving form keep their
      // numbers. For incoming entries they differ. Of duplicate names the first one copied counts.
      category.Entries.push_back({r.Key->Value(), 0, copy, copy});
    }
  }
}

TFormResourceMerge::~TFormResourceMerge() = default;

// Follows a single reference with the reader of the file it came from; the same number means
// another object under another origin. What is read goes into Own_ and so outlives the call.
TPDFObject* TFormResourceMerge::Resolve(int origin, TPDFObject* value) {
  TPDFIndRef* ref = AsRef(value);
  if (!ref) return value;
  return Readers_[static_cast<size_t>(origin)](ref->ObjectNumber, *Own_);
}

TFormResourceMerge::TCategory& TFormResourceMerge::Category(const std::string& name) {
  // A linear search that keeps the categories in the order first seen, which is also the order
  // Apply writes them in.
  for (TCategory& c : Categories_)
    if (c.Name == name) return c;
  Categories_.push_back({});
  Categories_.back().Name = name;
  return Categories_.back();
}

// Whether two values name the same resource: equal values, references
// followed through each one's file, streams equal in dictionary and stored
// data. A pair of references met again while it is compared counts as equal
// (a cycle that holds no difference).
bool TFormResourceMerge::Same(int originX, TPDFObject* x, int originY, TPDFObject* y) {
  // Objects fetched for a comparison live here and go with the call, so Own_ does not grow with
  // each one.
  TPDFStructure scratch;
  scratch.Precision = kSmartNumberDecimals;
  std::set<std::tuple<int, int32_t, int, int32_t>> assumed;
  auto read = [&](int origin, TPDFIndRef* ref) {
    return Readers_[static_cast<size_t>(origin)](ref->ObjectNumber, scratch);
  };
  std::function<bool(TPDFObject*, TPDFObject*, int32_t)> equal = [&](TPDFObject* a, TPDFObject* b,
                                                                      int32_t depth) -> bool {
    // Compared_ is a member and is not reset here, so the budget is shared by all comparisons of
    // this merge.
    if (++Compared_ > kMaxCompared || depth > kMaxCompareDepth) return false;
    TPDFIndRef* ra = AsRef(a);
    TPDFIndRef* rb = AsRef(b);
    if (ra && rb) {
      if (originX == originY && ra->ObjectNumber == rb->ObjectNumber) return true;
      // Any difference ends the whole comparison, so a pair already in the set was either found
      // equal or is still being compared further up.
      if (!assumed.emplace(originX, ra->ObjectNumber, originY, rb->ObjectNumber).second) return true;
    }
    if (ra) a = read(originX, ra);
    if (rb) b = read(originY, rb);
    // Two references that both lead to nothing count as equal; one that does and one that does not
    // are different.
    if (!a || !b) return !a && !b;
    if (auto* da = AsDict(a)) {
      auto* db = AsDict(b);
      if (!db || da->Count() != db->Count()) return false;
      for (const TPDFDictEntry& e : da->Entries()) {
        if (!e.Key) return false;
        TPDFObject* other = db->GetValue(e.Key->Value(), false);
        if (!other || !e.Value || !equal(e.Value, other, depth + 1)) return false;
      }
      return true;
    }
    if (auto* aa = dynamic_cast<TPDFArray*>(a)) {
      auto* ab = dynamic_cast<TPDFArray*>(b);
      if (!ab || aa->Count() != ab->Count()) return false;
      for (int32_t i = 0; i < aa->Count(); ++i) {
        TPDFObject* ia = aa->ItemAt(i);
        TPDFObject* ib = ab->ItemAt(i);
        if (!ia || !ib ? ia != ib : !equal(ia, ib, depth + 1)) return false;
      }
      return true;
    }
    if (auto* sa = dynamic_cast<TPDFStream*>(a)) {
      auto* sb = dynamic_cast<TPDFStream*>(b);
      return sb && sa->Data == sb->Data && equal(sa->Dictionary(), sb->Dictionary(), depth + 1);
    }
    if (AsDict(b) || dynamic_cast<TPDFArray*>(b) || dynamic_cast<TPDFStream*>(b)) return false;
    // Only scalars are left on both sides, and they are equal when they are written alike.
    return a->WriteToString() == b->WriteToString();
  };
  try {
    return equal(x, y, 0);
  } catch (const std::exception&) {
    // An object that cannot be read or written counts as different, which leads to a fresh name
    // instead of a wrong match.
    return false;
  }
}

// A copy of value in Own_ with every reference turned into the output's;
// nullptr when some reference names nothing the output holds.
TPDFObject* TFormResourceMerge::MapCopy(TPDFObject* value, const TFormRefMap& map) {
  // The copy comes first because the map changes references in place. The original must keep the
  // incoming file's numbers, which Same and the text in FormValues still need.
  TPDFObject* copy = SmartCopyValue(*Own_, value);
  if (!copy) return nullptr;
  std::vector<std::pair<TPDFObject*, int32_t>> walk{{copy, 0}};
  while (!walk.empty()) {
    auto [o, depth] = walk.back();
    walk.pop_back();
    if (!o) continue;
    if (depth > kMaxNestingDepth) return nullptr;
    if (auto* ref = AsRef(o)) {
      if (!map(*ref)) return nullptr;
    } else if (auto* dict = AsDict(o)) {
      for (const TPDFDictEntry& e : dict->Entries()) walk.push_back({e.Value, depth + 1});
    } else if (auto* array = dynamic_cast<TPDFArray*>(o)) {
      for (TPDFObject* item : array->Items()) walk.push_back({item, depth + 1});
    }
  }
  return copy;
}

// Walks the incoming form's field tree (from renames.Tops) for the DRs its
// fields carry: those standing apart as objects go into
// renames.FieldResources; the names of every category are returned.
std::map<std::string, std::unordered_set<std::string>> TFormResourceMerge::FieldResourceNames(int origin,
                                                                                             TFormRenames& renames) {
  std::map<std::string, std::unordered_set<std::string>> names;
  auto scratch = std::make_unique<TPDFStructure>();
  auto read = [&](int32_t number) { return Readers_[static_cast<size_t>(origin)](number, *scratch); };
  std::vector<std::pair<int32_t, int32_t>> walk;
  for (int32_t top : renames.Tops) walk.emplace_back(top, 0);
  std::unordered_set<int32_t> visited;
  while (!walk.empty()) {
    const auto [number, depth] = walk.back();
    walk.pop_back();
    if (!visited.insert(number).second) continue;
    // Replacing the structure frees what earlier fields read, which bounds memory on large forms.
    // It has to happen before this round's first read, as the pointers below point into it.
    if (scratch->ObjectCount() > 200) scratch = std::make_unique<TPDFStructure>();
    TPDFDictionary* field = AsDict(read(number));
    if (!field) continue;
    TPDFObject* value = field->GetValue("DR", false);
    if (TPDFIndRef* ref = AsRef(value)) {
      renames.FieldResources.emplace(ref->ObjectNumber, std::string());
      value = read(ref->ObjectNumber);
    }
    if (TPDFDictionary* dr = AsDict(value))
      for (const TPDFDictEntry& e : dr->Entries()) {
        if (!e.Key) continue;
        TPDFObject* entries = e.Value;
        if (TPDFIndRef* ref = AsRef(entries)) {
          // The category is stored with the number, so that ApplyObject later knows which renames
          // this dictionary takes. An object already recorded keeps its first role.
          renames.FieldResources.emplace(ref->ObjectNumber, e.Key->Value());
          entries = read(ref->ObjectNumber);
        }
        if (TPDFDictionary* dict = AsDict(entries))
          for (const TPDFDictEntry& r : dict->Entries())
            if (r.Key) names[e.Key->Value()].insert(r.Key->Value());
      }
    if (depth >= kMaxNestingDepth) continue;
    TPDFObject* kids = field->GetValue("Kids", false);
    if (TPDFIndRef* ref = AsRef(kids)) kids = read(ref->ObjectNumber);
    if (auto* array = dynamic_cast<TPDFArray*>(kids))
      for (TPDFObject* item : array->Items())
        if (TPDFIndRef* ref = AsRef(item)) walk.emplace_back(ref->ObjectNumber, depth + 1);
  }
  return names;
}

TFormRenames TFormResourceMerge::Add(TPDFDictionary* incoming, TFormObjectReader read, const TFormRefMap& map) {
  TFormRenames renames;
  if (!Receiving_ || !incoming) return renames;
  // The index is taken before the reader is appended, so it is that reader's position: 1 for the
  // first incoming form.
  const int origin = static_cast<int>(Readers_.size());
  Readers_.push_back(std::move(read));
  // Tops must be filled before FieldResourceNames runs, since its walk starts from them.
  if (auto* fields = dynamic_cast<TPDFArray*>(Resolve(origin, incoming->GetValue("Fields", false))))
    for (TPDFObject* item : fields->Items())
      if (TPDFIndRef* ref = AsRef(item)) renames.Tops.insert(ref->ObjectNumber);
  // The names the fields' own DRs use: a fresh name is new to them too.
  const std::map<std::string, std::unordered_set<std::string>> fieldNames = FieldResourceNames(origin, renames);

  if (TPDFDictionary* dr = AsDict(Resolve(origin, incoming->GetValue("DR", false)))) {
    for (const TPDFDictEntry& e : dr->Entries()) {
      TPDFDictionary* entries = e.Key && e.Value ? AsDict(Resolve(origin, e.Value)) : nullptr;
      if (!entries) continue;
      const std::string& categoryName = e.Key->Value();
      std::unordered_set<std::string> theirs;
      for (const TPDFDictEntry& r : entries->Entries())
        if (r.Key) theirs.insert(r.Key->Value());
      if (auto used = fieldNames.find(categoryName); used != fieldNames.end())
        theirs.insert(used->second.begin(), used->second.end());
      for (const TPDFDictEntry& r : entries->Entries()) {
        if (!r.Key || !r.Value) continue;
        // Category may add to Categories_: the reference is taken anew for
        // every entry.
        TCategory* category = &Category(categoryName);
        if (category->Other) break;  // the receiving form keeps its own value here
        TPDFObject* value = SmartCopyValue(*Own_, r.Value);
        if (!value) continue;
        const std::string& name = r.Key->Value();
        // The name itself, else the first fresh one that neither form uses
        // for another resource.
        std::string target;
        bool add = true;
        // If both forms have a different Helv, Helv_1 is tried next. It is passed over when the
        // incoming form or its fields use that name, giving Helv_2, but reused when the receiving
        // side already holds the same resource there, so nothing is added twice.
        for (int32_t n = 0; n <= kMaxFreshNames && target.empty(); ++n) {
          std::string candidate = n == 0 ? name : name + "_" + std::to_string(n);
          if (n > 0 && theirs.count(candidate)) continue;
          auto known = category->Index.find(candidate);
          if (known == category->Index.end()) {
            target = std::move(candidate);
          } else if (Same(category->Entries[known->second].Origin, category->Entries[known->second].Value, origin,
                          value)) {
            target = std::move(candidate);
            add = false;
          }
        }
        if (target.empty()) continue;
        if (add) {
          TPDFObject* out = MapCopy(value, map);
          // A resource that refers to something the output lacks is left out, and no rename is
          // recorded for it.
          if (!out) continue;
          category->Index.emplace(target, category->Entries.size());
          category->Entries.push_back({target, origin, value, out});
          Changed_ = true;
        }
        if (target != name) {
          renames.Names[categoryName][name] = target;
          try {
            // The text is written from value, not from the mapped copy, because it ends up in
            // objects of the incoming file, where its own numbering applies. If writing fails, the
            // rename stands, and only dictionaries holding the old name themselves can receive the
            // new one.
            renames.FormValues[categoryName][name] = value->WriteToString();
          } catch (const EPDFWriteError&) {
          }
        }
      }
    }
  }

  // What the incoming fields inherited from their own form.
  if (auto* da = dynamic_cast<TPDFString*>(Resolve(origin, incoming->GetValue("DA", false)))) {
    std::string text = da->Value();
    // Needs the complete Names, so it follows the DR loop. Comparing after the rewrite matters:
    // equal DA strings can differ once Helv has become Helv_1, and the top fields must then carry
    // their own.
    renames.RewriteDA(text);
    if (!HasDA_ || text != DA_) {
      renames.GiveDA = true;
      renames.DA = text;
    }
  }
  int32_t q = 0;
  if (auto* value = dynamic_cast<TPDFNumeric*>(Resolve(origin, incoming->GetValue("Q", false)))) q = value->AsInteger();
  // An incoming form without Q counts as 0. If the receiving form has 1, the incoming top fields
  // are given an explicit 0 so that they do not take over the 1.
  if (q != Q_) {
    renames.GiveQ = true;
    renames.Q = q;
  }
  return renames;
}

bool TFormResourceMerge::Apply() {
  if (!Changed_ || !Receiving_) return false;
  TPDFStructure& owner = *Receiving_->Owner;
  // The DR is rebuilt from Categories_ instead of being patched, so category dictionaries that
  // were references become direct ones. Empty categories are dropped.
  TPDFDictionary* dr = owner.NewDictionary();
  for (const TCategory& c : Categories_) {
    if (c.Other) {
      if (TPDFObject* copy = SmartCopyValue(owner, c.Other)) dr->SetValue(c.Name, copy);
      continue;
    }
    if (c.Entries.empty()) continue;
    TPDFDictionary* entries = owner.NewDictionary();
    for (const TEntry& e : c.Entries)
      if (TPDFObject* copy = SmartCopyValue(owner, e.Out)) entries->SetValue(e.Name, copy);
    dr->SetValue(c.Name, entries);
  }
  Receiving_->SetValue("DR", dr);
  // A further call does nothing until another Add brings in a new entry.
  Changed_ = false;
  return true;
}

// ---------------------------------------------------------------------------

void SmartJoinFormResources(TSmartPDFDocument& a, TSmartPDFDocument& b, const TSmartNumberMap& outNumber) {
  if (!a.AcroForm || !b.AcroForm) return;
  TFormResourceMerge merge(a.AcroForm, [&a](int32_t n, TPDFStructure& into) { return a.GetObject(n, &into); });
  const TFormRenames renames = merge.Add(
      b.AcroForm, [&b](int32_t n, TPDFStructure& into) { return b.GetObject(n, &into); },
      [&outNumber](TPDFIndRef& ref) {
        // A number of 0 or less means the output does not hold the object; MapCopy then drops the
        // whole resource.
        const int32_t number = outNumber(ref.ObjectNumber);
        ref.ObjectNumber = number;
        return number > 0;
      });
  // The merge is applied in either case; recording the form needs an object number, which it has
  // only when reached through a reference.
  if (merge.Apply() && a.AcroFormRef) a.RecordObject(a.AcroFormRef->ObjectNumber, a.AcroForm);
  if (renames.Empty()) return;
  // b's field tree, each field once: the DA strings renamed, the top fields
  // given what they inherited.
  std::vector<std::pair<int32_t, int32_t>> walk;
  for (int32_t top : renames.Tops) walk.emplace_back(top, 0);
  std::unordered_set<int32_t> visited;
  while (!walk.empty()) {
    const auto [number, depth] = walk.back();
    walk.pop_back();
    // Marked before reading, so a Kids array that points back to an ancestor ends here and no
    // field is changed twice.
    if (!visited.insert(number).second) continue;
    TPDFDictionary* field = AsDict(b.GetObject(number, nullptr));
    if (!field) continue;
    if (renames.ApplyObject(number, field)) b.RecordObject(number, field);
    if (depth >= kMaxNestingDepth) continue;
    if (auto* kids = dynamic_cast<TPDFArray*>(b.Resolve(field->GetValue("Kids", false))))
      for (TPDFObject* item : kids->Items())
        if (TPDFIndRef* ref = AsRef(item)) walk.emplace_back(ref->ObjectNumber, depth + 1);
  }
  // The fields' own DRs and their category dictionaries that stand apart.
  for (const auto& resources : renames.FieldResources) {
    // Objects the walk has reached already went through ApplyObject, which also handles DRs and
    // category dictionaries by number.
    if (visited.count(resources.first)) continue;
    TPDFDictionary* dict = AsDict(b.GetObject(resources.first, nullptr));
    if (renames.ApplyObject(resources.first, dict)) b.RecordObject(resources.first, dict);
  }
}

}  // namespace engine
