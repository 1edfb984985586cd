/*
 * Resolves the attributes a page-tree node has itself or takes from above. A node made with a
 * parent property starts from that parent's values, and the getters later replace them with
 * entries of its own dictionary; a node made without one searches the "Parent" chain of the
 * dictionaries instead. Entries of the wrong type are passed over, not reported.
 */
#include "PDInheritedProperty.h"

#include <unordered_set>

#include "PDResource.h"
#include "toolkit/objects/ToolkitLimits.h"

namespace toolkit {

// The base is initialised before the member, so it gets the raw parent pointer while the argument
// still holds it. The boxes and Rotate are taken as they are now: later changes to the parent's do
// not reach this node.
TznPDInheritedProperty::TznPDInheritedProperty(TznPDDocument* Document_, TznPDDictionary* Dictionary_,
                                               std::shared_ptr<TznPDInheritedProperty> ParentProperty_)
    : TznPDElement(Document_, Dictionary_, ParentProperty_.get()), ParentProperty(std::move(ParentProperty_)) {
  if (!ParentProperty) return;
  ++ParentProperty->ReferenceCount;
  if (TznPDRect* box = ParentProperty->GetMediaBox()) {
    MediaBox = std::make_unique<TznPDRect>();
    MediaBox->Assign(box);
  }
  if (TznPDRect* box = ParentProperty->GetCropBox()) {
    CropBox = std::make_unique<TznPDRect>();
    CropBox->Assign(box);
  }
  Rotate = ParentProperty->GetRotate();
  Resources = ParentProperty->GetResources();
}

TznPDInheritedProperty::~TznPDInheritedProperty() {
  // Own resources and the box copies go with their unique_ptrs; the parent
  // goes when its last holder lets go of it. A chain as long as a deep page
  // tree is let go of in a loop, not by one destructor calling the next.
  std::shared_ptr<TznPDInheritedProperty> node = std::move(ParentProperty);
  // A node with other holders stays, and keeps its own ancestors, so the walk ends there.
  // Otherwise its parent is moved out before the reset, so that its destructor finds no chain left
  // to follow.
  while (node) {
    --node->ReferenceCount;
    if (node.use_count() != 1) break;
    std::shared_ptr<TznPDInheritedProperty> next = std::move(node->ParentProperty);
    node.reset();
    node = std::move(next);
  }
}

// Returns nullptr for a node with a parent property, whose values were copied on construction.
// Starting the set with the node's own dictionary stops a "Parent" loop that leads back to it.
TznPDBaseObject* TznPDInheritedProperty::InheritedFromDictionaries(std::string_view Key) const {
  if (ParentProperty || !Dictionary) return nullptr;
  std::unordered_set<const TznPDDictionary*> seen{Dictionary};
  TznPDBaseObject* node = Dictionary->GetValue("Parent");
  // Any depth; each ancestor once, and no more of them than a tree walk visits.
  for (int32_t visits = 0; node && node->IsDictionary() && visits < kMaxPageTreeVisits; ++visits) {
    auto* dict = static_cast<TznPDDictionary*>(node);
    if (!seen.insert(dict).second) break;
    if (TznPDBaseObject* value = dict->GetValue(Key)) return value;
    node = dict->GetValue("Parent");
  }
  return nullptr;
}

// OwnRead is set once an array has been found, so until then each call looks again. An own entry
// that is not an array leaves the inherited box in force and also stops the search of the
// ancestors.
TznPDRect* TznPDInheritedProperty::ReadBox(std::string_view Key, std::unique_ptr<TznPDRect>& Box, bool& OwnRead) {
  if (OwnRead) return Box.get();
  TznPDBaseObject* own = Dictionary ? Dictionary->GetValue(Key) : nullptr;
  if (!own && !Box) own = InheritedFromDictionaries(Key);
  if (own && own->IsArray()) {
    Box = TznPDRect::CreateFromArray(static_cast<TznPDArray*>(own));
    OwnRead = true;
  }
  return Box.get();
}

TznPDRect* TznPDInheritedProperty::GetMediaBox() { return ReadBox("MediaBox", MediaBox, MediaBoxRead); }

TznPDRect* TznPDInheritedProperty::GetCropBox() { return ReadBox("CropBox", CropBox, CropBoxRead); }

TznPDResource* TznPDInheritedProperty::GetResources() {
  if (ResourcesRead) return Resources;
  TznPDBaseObject* own = Dictionary ? Dictionary->GetValue("Resources") : nullptr;
  if (!own && !Resources) own = InheritedFromDictionaries("Resources");
  if (own && own->IsDictionary()) {
    // Resources may have pointed at the parent's object until now; OwnResources owns the new one,
    // and Resources merely follows it.
    OwnResources =
        std::make_unique<TznPDResource>(Document, static_cast<TznPDDictionary*>(own), ParentProperty.get());
    Resources = OwnResources.get();
    ResourcesRead = true;
  }
  return Resources;
}

// Read afresh on each call, unlike the boxes; a value that is not an integer leaves the last known
// angle.
int32_t TznPDInheritedProperty::GetRotate() {
  TznPDBaseObject* value = Dictionary ? Dictionary->GetValue("Rotate") : nullptr;
  if (!value && !ParentProperty) value = InheritedFromDictionaries("Rotate");
  if (value && value->IsInteger()) Rotate = static_cast<TznPDInteger*>(value)->GetValue();
  return Rotate;
}

}  // namespace toolkit
