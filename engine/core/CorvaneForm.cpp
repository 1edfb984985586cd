#include "engine/core/CorvaneForm.h"

#include <algorithm>
#include <utility>

#include "engine/core/PDFLimits.h"

namespace engine {

namespace {

// Field flags (ISO 32000-1, 12.7.4.2): Radio is bit 16, Pushbutton bit 17.
constexpr int32_t kFlagRadio = 1 << 15;
constexpr int32_t kFlagPushButton = 1 << 16;

TPDFObject* ResolveWith(const TPDFFormResolveEvent& onResolve, TPDFObject* obj) {
  if (!onResolve) return PDFResolve(obj);
  return PDFResolve(obj, [&onResolve](TPDFIndRef* ref) { return onResolve(ref); });
}

// One key per indirect object: its number and generation.
uint64_t ObjectKey(int32_t number, int32_t generation) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32) | static_cast<uint32_t>(generation);
}

}  // namespace

TPDFObject* TPDFField::Resolve(TPDFObject* obj) const { return ResolveWith(OnResolve, obj); }

TPDFObject* TPDFField::InheritedValue(TPDFDictionary* dictionary, std::string_view key) const {
  // Parents are told apart by object number: a parent that the streaming
  // reader parsed again sits at a new address, so addresses miss a loop.
  std::unordered_set<uint64_t> seen;
  if (dictionary && dictionary->IsIndirect) seen.insert(ObjectKey(dictionary->ObjectNumber, dictionary->Generation));
  TPDFDictionary* current = dictionary;
  for (size_t depth = 0; current && depth <= kMaxInheritanceDepth; ++depth) {
    if (TPDFObject* value = current->GetValue(key, false)) return value;
    TPDFObject* parent = current->GetValue("Parent", false);
    if (auto* ref = dynamic_cast<TPDFIndRef*>(parent);
        ref && !seen.insert(ObjectKey(ref->ObjectNumber, ref->Generation)).second)
      break;
    current = dynamic_cast<TPDFDictionary*>(Resolve(parent));
  }
  return nullptr;
}

uint8_t TPDFField::GetKind() {
  if (KindCache == KindNone && FieldDictionary) {
    auto* ft = dynamic_cast<TPDFName*>(Resolve(InheritedValue(FieldDictionary, "FT")));
    uint8_t kind = KindNone;
    if (ft) {
      const std::string& type = ft->Value();
      if (type == "Tx") {
        kind = KindText;
      } else if (type == "Ch") {
        kind = KindChoice;
      } else if (type == "Sig") {
        kind = KindSignature;
      } else if (type == "Btn") {
        auto* ff = dynamic_cast<TPDFNumeric*>(Resolve(InheritedValue(FieldDictionary, "Ff")));
        const int32_t flags = ff ? ff->AsInteger() : 0;
        if (flags & kFlagPushButton) {
          kind = KindPushButton;
        } else if (flags & kFlagRadio) {
          kind = KindRadio;
        } else {
          // A check box with several widgets behaves as a radio group.
          HasKids = FieldDictionary->GetValue("Kids", false) != nullptr;
          kind = HasKids ? KindRadio : KindCheckBox;
        }
      }
    }
    KindCache = kind;
  }
  if (KindCache == KindNone && HasKids) return KindNonTerminal;
  return KindCache;
}

void TPDFField::Load(TPDFDictionary* dictionary) {
  if (!dictionary) return;
  ParentField = nullptr;
  HasKids = false;
  Index = -1;
  Structure = dictionary->Owner;
  FieldDictionary = dictionary;
  Flag = false;
  KindCache = KindNone;
  GetKind();

  if (auto* rect = dynamic_cast<TPDFArray*>(Resolve(dictionary->GetValue("Rect", false)))) {
    auto numberAt = [&](int32_t index) {
      auto* n = dynamic_cast<TPDFNumeric*>(Resolve(rect->ItemAt(index)));
      return n ? n->Value() : 0.0;
    };
    const double x1 = numberAt(0), y1 = numberAt(1);
    const double x2 = numberAt(2), y2 = numberAt(3);
    Left = std::min(x1, x2);
    Width = std::max(x1, x2) - Left;
    Top = std::max(y1, y2);
    Height = Top - std::min(y1, y2);
  }
  auto* t = dynamic_cast<TPDFString*>(Resolve(dictionary->GetValue("T", false)));
  Name = t ? t->AsUnicode() : std::u16string();
  Values = std::make_unique<TCorvaneStringList>();
}

TPDFObject* TPDFForm::Resolve(TPDFObject* obj) const { return ResolveWith(OnResolve, obj); }

void TPDFForm::LoadFromDictionary(TPDFDictionary* dictionary) {
  if (!dictionary) return;
  Structure = dictionary->Owner;
  FormDictionary = dictionary;
  FieldList.clear();
  Entered_.clear();
  FieldsArray = nullptr;
  CalculationOrder = nullptr;
  DefaultResources = nullptr;

  if (auto* fields = dynamic_cast<TPDFArray*>(Resolve(dictionary->GetValue("Fields", false)))) {
    FieldsArray = fields;
    for (TPDFObject* item : fields->Items()) {
      if (dynamic_cast<TPDFIndRef*>(item)) AddField(nullptr, item);
    }
  }

  TPDFObject* co = dictionary->GetValue("CO", false);
  if (!co) {
    co = Structure->NewArray();
    dictionary->SetValue("CO", co);
  }
  CalculationOrder = dynamic_cast<TPDFArray*>(Resolve(co));

  TPDFObject* dr = dictionary->GetValue("DR", false);
  if (!dr) {
    dr = Structure->NewDictionary();
    dictionary->SetValue("DR", dr);
  }
  DefaultResources = dynamic_cast<TPDFDictionary*>(Resolve(dr));
}

// Adds the field a reference names and, depth first in array order, the
// fields among its kids. Walked with an explicit stack and the form's set of
// entered objects, so a Kids tree that refers back to an ancestor, or one
// nested very deeply, neither loops nor exhausts the stack, and loading all
// fields costs time linear in their number.
void TPDFForm::AddField(TPDFField* parent, TPDFObject* reference) {
  std::vector<std::pair<TPDFField*, TPDFObject*>> pending{{parent, reference}};
  while (!pending.empty()) {
    auto [owner, ref] = pending.back();
    pending.pop_back();
    auto* indirect = dynamic_cast<TPDFIndRef*>(ref);
    if (!indirect || !Entered_.insert(ObjectKey(indirect->ObjectNumber, indirect->Generation)).second) continue;
    auto* dict = dynamic_cast<TPDFDictionary*>(Resolve(ref));
    if (!dict) continue;

    FieldList.push_back(std::make_unique<TPDFField>());
    TPDFField* field = FieldList.back().get();
    field->OnResolve = OnResolve;
    field->Load(dict);
    field->Reference = ref;
    field->Form = this;
    field->ParentField = owner;

    const uint8_t kind = field->GetKind();
    // The kids of a button group are its widgets, not fields.
    if (kind == TPDFField::KindCheckBox || kind == TPDFField::KindRadio) continue;
    auto* kids = dynamic_cast<TPDFArray*>(Resolve(dict->GetValue("Kids", false)));
    if (!kids) continue;
    field->HasKids = true;
    const auto& items = kids->Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (dynamic_cast<TPDFIndRef*>(*it)) pending.emplace_back(field, *it);
    }
  }
}

}  // namespace engine
