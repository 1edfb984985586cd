// The page's own font making, used by the appearance streams it builds.
#include "PD8bitFont.h"
#include "PDPage.h"
#include "PDResource.h"

namespace toolkit {

TznPD8bitFont* TznPDPage::AddFont(TznPDDocument* Document_, TznPDResource* Resources, const TznFont& Font) {
  if (!Document_ || !Resources) return nullptr;
  std::unique_ptr<TznPD8bitFont> made = TznPD8bitFont::CreateFromFont(Document_, Font, Resources);
  if (!made || made->GetBaseFont().empty()) return nullptr;
  const std::string name = Resources->GenerateName(5);
  made->SetResourceName(name);
  made->BuildDictionary();
  TznPD8bitFont* font = made.get();
  if (!font->GetDictionary()) return nullptr;
  // The resource's list owns the font from here on.
  Resources->AddFont(std::move(made));
  AddResource(5, name, font->GetDictionary());
  return font;
}

}  // namespace toolkit
