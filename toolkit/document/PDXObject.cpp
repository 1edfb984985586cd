/*
 * Builds the image, form or PostScript object of a resource entry by its "Subtype" name and gives
 * it its resource name. Entries without a dictionary or a known subtype yield nullptr, which
 * callers must expect.
 */
#include "PDXObject.h"

#include "PDForm.h"
#include "PDImage.h"
#include "PDPostScript.h"

namespace toolkit {

std::unique_ptr<TznPDXObject> CreateXObject(TznPDDocument* Document, TznPDElement* Resource, const std::string& Name,
                                            TznPDBaseObject* Obj) {
  TznPDDictionary* dict = DictionaryOf(Obj);
  if (!dict) return nullptr;
  TznPDBaseObject* subtype = dict->GetValue("Subtype");
  if (!subtype || !subtype->IsName()) return nullptr;
  std::unique_ptr<TznPDXObject> result;
  if (subtype->IsNameEqual("Image")) {
    result = std::make_unique<TznPDImage>(Document, dict, Resource);
  } else if (subtype->IsNameEqual("Form")) {
    result = std::make_unique<TznPDForm>(Document, dict, Resource);
  } else if (subtype->IsNameEqual("PS")) {
    result = std::make_unique<TznPDPostScript>();
  } else {
    return nullptr;
  }
  // A PostScript object is built without document or dictionary and keeps its null Object, so
  // GetObject answers nullptr for it.
  if (result->Kind != TznPDXObjectKind::PostScript) result->Object = Obj;
  result->Name = Name;
  return result;
}

}  // namespace toolkit
