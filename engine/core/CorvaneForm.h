// A document's interactive form: the AcroForm field tree walked into one
// flat list of fields, each with its dictionary, reference, parent, name,
// rectangle and kind (ISO 32000-1, 12.7).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/CorvaneLists.h"
#include "engine/core/CorvaneObjects.h"

namespace engine {

class TPDFForm;

// Turns a reference into its object; the streaming document supplies its
// own object lookup.
using TPDFFormResolveEvent = std::function<TPDFObject*(TPDFObject* reference)>;

class TPDFField {
 public:
  enum : uint8_t {
    KindNone = 0,
    KindText = 1,
    KindPushButton = 2,
    KindCheckBox = 3,
    KindRadio = 4,
    KindChoice = 5,
    KindSignature = 6,
    KindNonTerminal = 7,
  };

  TPDFStructure* Structure = nullptr;
  TPDFDictionary* FieldDictionary = nullptr;
  std::unique_ptr<TCorvaneStringList> Values;
  double Left = 0, Top = 0, Width = 0, Height = 0;
  std::u16string Name;
  int32_t Index = -1;
  bool Flag = false;
  uint8_t KindCache = 0;
  TPDFFormResolveEvent OnResolve;
  TPDFForm* Form = nullptr;
  TPDFField* ParentField = nullptr;
  bool HasKids = false;
  // The object through which the field was reached (normally a reference).
  TPDFObject* Reference = nullptr;

  // Fills the field from its dictionary.
  void Load(TPDFDictionary* dictionary);
  // OnResolve when set, else the reference's own resolution; other objects
  // are given back unchanged.
  TPDFObject* Resolve(TPDFObject* obj) const;
  // The key's value in dictionary or, when absent, up its Parent chain;
  // nullptr at the top. A Parent chain that loops ends at the repeat.
  TPDFObject* InheritedValue(TPDFDictionary* dictionary, std::string_view key) const;
  uint8_t GetKind();
};

class TPDFForm {
 public:
  TPDFStructure* Structure = nullptr;
  TPDFDictionary* FormDictionary = nullptr;
  std::vector<std::unique_ptr<TPDFField>> FieldList;
  TPDFFormResolveEvent OnResolve;
  TPDFArray* FieldsArray = nullptr;
  TPDFArray* CalculationOrder = nullptr;
  TPDFDictionary* DefaultResources = nullptr;

  // Builds the field list from an AcroForm dictionary and makes sure the
  // dictionary has CO and DR entries (empty ones are added).
  void LoadFromDictionary(TPDFDictionary* dictionary);
  TPDFObject* Resolve(TPDFObject* obj) const;

 private:
  void AddField(TPDFField* parent, TPDFObject* reference);
  // The (number, generation) of every field object the walk has entered.
  // Objects are told apart by number, not by address: the streaming reader
  // parses an object again, at a new address, once its cache let it go.
  std::unordered_set<uint64_t> Entered_;
};

}  // namespace engine
