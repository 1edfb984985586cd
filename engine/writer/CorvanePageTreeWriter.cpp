// The page tree's members that need the content writer's classes: its
// painter, made on first use, and the resources of the writer's fonts and
// images. They live here so that the page tree itself builds without them.
#include <memory>

#include "engine/core/CorvanePageTree.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvaneImage.h"
#include "engine/writer/CorvanePainter.h"

namespace engine {

TPDFPainter& TPDFPageTree::Painter() {
  if (!Painter_) {
    Painter_ = std::make_unique<TPDFPainter>(this);
    PreparePainter();
  }
  return static_cast<TPDFPainter&>(*Painter_);
}

void TPDFPageTree::AddFontResource(TPDFFont* font) {
  if (font) AddResource("Font", font->ResourceName, font->Reference);
}

void TPDFPageTree::AddImageResources(TPDFImage* image) {
  if (!image) return;
  for (TPDFFont* font : image->Fonts) AddFontResource(font);
  for (const auto& inner : image->Images) AddImageResources(inner.get());
  for (const auto& state : image->GraphicsStates)
    AddExtGStateResource(state.ResourceName, state.Reference);
  for (const auto& pattern : image->Patterns)
    AddPatternResource(pattern.ResourceName, pattern.Reference);
  AddResource("XObject", image->ResourceName, image->Reference);
}

}  // namespace engine
