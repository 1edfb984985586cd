/*
 * Maps object numbers to owned objects, with a side list that takes over whatever a later Add
 * displaces.
 */
#include "PDCollection.h"

#include "PDBaseExceptions.h"

namespace toolkit {

void TznPDCollection::Add(TznPDBaseObjectPtr Obj) {
  if (!Obj) throw ExInvalidObject();
  TznPDBaseObjectPtr& slot = Items[Obj->GetObjNum()];
  // Moved out before the assignment below, which would otherwise free it.
  if (slot) Replaced.push_back(std::move(slot));
  slot = std::move(Obj);
}

TznPDBaseObject* TznPDCollection::GetItem(int32_t Index) const {
  auto it = Items.find(Index);
  return it == Items.end() ? nullptr : it->second.get();
}

}  // namespace toolkit
