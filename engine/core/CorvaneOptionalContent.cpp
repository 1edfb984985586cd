#include "engine/core/CorvaneOptionalContent.h"

#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "PDFLimits.h"

namespace engine {

namespace {

TPDFDictionary* AsDict(TPDFObject* obj) { return dynamic_cast<TPDFDictionary*>(obj); }
TPDFArray* AsArray(TPDFObject* obj) { return dynamic_cast<TPDFArray*>(obj); }
TPDFIndRef* AsRef(TPDFObject* obj) { return dynamic_cast<TPDFIndRef*>(obj); }

std::string NameOf(TPDFObject* obj) {
  auto* name = dynamic_cast<TPDFName*>(obj);
  return name ? name->Value() : std::string();
}

// The D entries that describe the configuration rather than the groups'
// states: the first input's are kept.
constexpr const char* kDescriptionKeys[] = {"Name", "Creator", "ListMode", "Intent"};

class TOCJoin {
 public:
  explicit TOCJoin(TPDFStructure& into) : Into_(into) { Scratch_.Precision = kSmartNumberDecimals; }

  // Adds one input's groups and configuration; false when it has no
  // optional content.
  bool Add(const TOCInput& input) {
    Input_ = &input;
    TPDFDictionary* props = AsDict(Resolve(input.Properties));
    if (!props) return false;
    TPDFDictionary* d = AsDict(Resolve(props->GetValue("D", false)));
    // The default configuration's base state: groups it does not name are
    // on unless it is OFF (Unchanged is not valid there and reads as ON).
    const bool baseOff = d && NameOf(Resolve(d->GetValue("BaseState", false))) == "OFF";
    const std::unordered_set<int32_t> on = Numbers(d ? d->GetValue("ON", false) : nullptr);
    const std::unordered_set<int32_t> off = Numbers(d ? d->GetValue("OFF", false) : nullptr);
    std::vector<TPDFObject*> ownGroups;
    if (TPDFArray* ocgs = AsArray(Resolve(props->GetValue("OCGs", false))))
      for (TPDFObject* item : ocgs->Items()) {
        TPDFIndRef* ref = AsRef(item);
        if (!ref) continue;
        const bool isOn = baseOff ? on.count(ref->ObjectNumber) != 0 : off.count(ref->ObjectNumber) == 0;
        TPDFIndRef* out = Into_.NewIndRef(ref->ObjectNumber, ref->Generation);
        if (!input.Map(*out)) continue;
        ownGroups.push_back(out);
        auto [it, added] = Index_.emplace(std::make_pair(out->ObjectNumber, out->Generation), Groups_.size());
        if (added)
          Groups_.push_back({out, isOn});
        else
          Groups_[it->second].On = Groups_[it->second].On || isOn;  // on in its own file stays on
      }

    if (d && !Described_) {
      Described_ = true;
      for (const char* key : kDescriptionKeys)
        if (TPDFObject* copy = MappedCopy(d->GetValue(key, false))) Description_.emplace_back(key, copy);
    }
    // Order: the input's own, else its groups one after another (so that a
    // file without an Order keeps its groups in the list when another has
    // one). An Order that starts with a label stays one nested entry.
    std::vector<TPDFObject*> order;
    TPDFArray* ownOrder = d ? AsArray(Resolve(d->GetValue("Order", false))) : nullptr;
    if (ownOrder) {
      AnyOrder_ = true;
      if (ownOrder->Count() > 0 && dynamic_cast<TPDFString*>(ownOrder->ItemAt(0))) {
        if (TPDFObject* copy = MappedCopy(ownOrder)) order.push_back(copy);
      } else {
        for (TPDFObject* item : ownOrder->Items())
          if (TPDFObject* copy = MappedCopy(item)) order.push_back(copy);
      }
    } else {
      for (TPDFObject* group : ownGroups) order.push_back(SmartCopyValue(Into_, group));
    }
    Order_.insert(Order_.end(), order.begin(), order.end());
    if (d) {
      Append(d->GetValue("RBGroups", false), RBGroups_);
      Append(d->GetValue("Locked", false), Locked_);
      Append(d->GetValue("AS", false), AS_);
    }
    Append(props->GetValue("Configs", false), Configs_);
    return true;
  }

  TPDFDictionary* Result() {
    TPDFDictionary* props = Into_.NewDictionary();
    TPDFArray* ocgs = Into_.NewArray();
    TPDFArray* off = Into_.NewArray();
    for (const TGroup& g : Groups_) {
      ocgs->Add(g.Ref);
      if (!g.On) off->Add(SmartCopyValue(Into_, g.Ref));
    }
    props->SetValue("OCGs", ocgs);
    TPDFDictionary* d = Into_.NewDictionary();
    for (auto& [key, value] : Description_) d->SetValue(key, value);
    if (off->Count() > 0) d->SetValue("OFF", off);
    if (AnyOrder_) d->SetValue("Order", ArrayOf(Order_));
    if (!RBGroups_.empty()) d->SetValue("RBGroups", ArrayOf(RBGroups_));
    if (!Locked_.empty()) d->SetValue("Locked", ArrayOf(Locked_));
    if (!AS_.empty()) d->SetValue("AS", ArrayOf(AS_));
    props->SetValue("D", d);
    if (!Configs_.empty()) props->SetValue("Configs", ArrayOf(Configs_));
    return props;
  }

 private:
  struct TGroup {
    TPDFIndRef* Ref = nullptr;
    bool On = true;
  };

  TPDFObject* Resolve(TPDFObject* value) {
    TPDFIndRef* ref = AsRef(value);
    if (!ref) return value;
    if (Scratch_.ObjectCount() > 10000) return nullptr;  // a hostile chain of arrays
    return Input_->Read(ref->ObjectNumber, Scratch_);
  }

  // Object numbers of the references in an array (which may stand apart).
  std::unordered_set<int32_t> Numbers(TPDFObject* value) {
    std::unordered_set<int32_t> numbers;
    if (TPDFArray* array = AsArray(Resolve(value)))
      for (TPDFObject* item : array->Items())
        if (TPDFIndRef* ref = AsRef(item)) numbers.insert(ref->ObjectNumber);
    return numbers;
  }

  // A copy of value in the output's structure with its references mapped;
  // nullptr when one of them names nothing the output holds.
  TPDFObject* MappedCopy(TPDFObject* value) {
    if (!value) return nullptr;
    TPDFObject* copy = SmartCopyValue(Into_, value);
    if (!copy) return nullptr;
    std::vector<std::pair<TPDFObject*, int32_t>> walk{{copy, 0}};
    while (!walk.empty()) {
      auto [o, depth] = walk.back();
      walk.pop_back();
      if (!o) continue;
      if (depth > kMaxNestingDepth) return nullptr;
      if (TPDFIndRef* ref = AsRef(o)) {
        if (!Input_->Map(*ref)) return nullptr;
      } else if (TPDFDictionary* dict = AsDict(o)) {
        for (const TPDFDictEntry& e : dict->Entries()) walk.push_back({e.Value, depth + 1});
      } else if (TPDFArray* array = AsArray(o)) {
        for (TPDFObject* item : array->Items()) walk.push_back({item, depth + 1});
      }
    }
    return copy;
  }

  // The items of an array (which may stand apart), mapped, after to.
  void Append(TPDFObject* value, std::vector<TPDFObject*>& to) {
    if (TPDFArray* array = AsArray(Resolve(value)))
      for (TPDFObject* item : array->Items())
        if (TPDFObject* copy = MappedCopy(item)) to.push_back(copy);
  }

  TPDFArray* ArrayOf(const std::vector<TPDFObject*>& items) {
    TPDFArray* array = Into_.NewArray();
    for (TPDFObject* item : items) array->Add(item);
    return array;
  }

  TPDFStructure& Into_;
  TPDFStructure Scratch_;
  const TOCInput* Input_ = nullptr;
  std::vector<TGroup> Groups_;
  std::map<std::pair<int32_t, int32_t>, size_t> Index_;
  bool Described_ = false;
  std::vector<std::pair<std::string, TPDFObject*>> Description_;
  bool AnyOrder_ = false;
  std::vector<TPDFObject*> Order_, RBGroups_, Locked_, AS_, Configs_;
};

}  // namespace

TPDFDictionary* JoinOptionalContent(const std::vector<TOCInput>& inputs, TPDFStructure& into) {
  TOCJoin join(into);
  bool firstHolds = false;
  int32_t holders = 0;
  for (size_t i = 0; i < inputs.size(); ++i)
    if (join.Add(inputs[i])) {
      ++holders;
      if (i == 0) firstHolds = true;
    }
  if (holders == 0 || (holders == 1 && firstHolds)) return nullptr;
  return join.Result();
}

void SmartJoinOptionalContent(TSmartPDFDocument& a, TSmartPDFDocument& b, const TSmartNumberMap& outNumber) {
  if (!a.Root || !a.RootRef || !b.Root) return;
  TPDFObject* theirs = b.Root->GetValue("OCProperties", false);
  if (!theirs) return;
  std::vector<TOCInput> inputs(2);
  inputs[0].Properties = a.Root->GetValue("OCProperties", false);
  inputs[0].Read = [&a](int32_t n, TPDFStructure& into) { return a.GetObject(n, &into); };
  inputs[0].Map = [](TPDFIndRef&) { return true; };
  inputs[1].Properties = theirs;
  inputs[1].Read = [&b](int32_t n, TPDFStructure& into) { return b.GetObject(n, &into); };
  inputs[1].Map = [&outNumber](TPDFIndRef& ref) {
    const int32_t number = outNumber(ref.ObjectNumber);
    ref.ObjectNumber = number;
    return number > 0;
  };
  TPDFDictionary* joined = JoinOptionalContent(inputs, *a.Root->Owner);
  if (!joined) return;
  a.Root->SetValue("OCProperties", joined);
  a.RecordObject(a.RootRef->ObjectNumber, a.Root);
}

}  // namespace engine
