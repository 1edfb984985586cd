// The attributes a page inherits from its page-tree nodes (MediaBox,
// CropBox, Resources, Rotate): one object per node, each holding its
// parent's. Nodes are shared: a child keeps its parent alive, and the last
// holder of a node frees it, in whatever order the holders go.
#pragma once

#include <memory>

#include "PDElement.h"
#include "PDRect.h"

namespace toolkit {

class TznPDResource;

class TznPDInheritedProperty : public TznPDElement,
                               public std::enable_shared_from_this<TznPDInheritedProperty> {
 public:
  TznPDInheritedProperty(TznPDDocument* Document_, TznPDDictionary* Dictionary_,
                         std::shared_ptr<TznPDInheritedProperty> ParentProperty_);
  ~TznPDInheritedProperty() override;

  static std::shared_ptr<TznPDInheritedProperty> Create(TznPDDocument* Document, TznPDDictionary* Dictionary,
                                                        std::shared_ptr<TznPDInheritedProperty> ParentProperty) {
    return std::make_shared<TznPDInheritedProperty>(Document, Dictionary, std::move(ParentProperty));
  }

  void Update() override {}

  // The node's own rectangle, else the one inherited; nullptr when neither.
  TznPDRect* GetMediaBox();
  TznPDRect* GetCropBox();
  // The node's own resources, else the inherited ones; nullptr when neither.
  TznPDResource* GetResources();
  // The node's own integer Rotate, else the inherited value, else 0.
  int32_t GetRotate();

  TznPDInheritedProperty* GetParentProperty() const { return ParentProperty.get(); }
  int32_t GetReferenceCount() const { return ReferenceCount; }

 private:
  // For a node made without a parent property: the value of Key on the
  // nearest ancestor reached through the dictionaries' "Parent" entries.
  TznPDBaseObject* InheritedFromDictionaries(std::string_view Key) const;
  TznPDRect* ReadBox(std::string_view Key, std::unique_ptr<TznPDRect>& Box, bool& OwnRead);

  std::shared_ptr<TznPDInheritedProperty> ParentProperty;
  int32_t ReferenceCount = 0;
  std::unique_ptr<TznPDRect> MediaBox;
  std::unique_ptr<TznPDRect> CropBox;
  bool MediaBoxRead = false;
  bool CropBoxRead = false;
  // The node's own resources (owned) or the inherited ones (not owned; the
  // parent, which this node keeps alive, owns them).
  std::unique_ptr<TznPDResource> OwnResources;
  TznPDResource* Resources = nullptr;
  bool ResourcesRead = false;
  int32_t Rotate = 0;
};

}  // namespace toolkit
