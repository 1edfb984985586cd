/*
 * Reads six numbers into a temporary before building the matrix, so one bad element gives the
 * identity and not a half-filled result.
 */
#include "PDMatrix.h"

namespace toolkit {

std::unique_ptr<TznPDMatrix> TznPDMatrix::CreateFromArray(TznPDBaseObject* Obj) {
  auto m = std::make_unique<TznPDMatrix>();
  if (!Obj || !Obj->IsArray()) return m;
  auto* array = static_cast<TznPDArray*>(Obj);
  if (array->GetCount() < 6) return m;
  double v[6];
  for (int32_t i = 0; i < 6; ++i)
    if (!NumberValue(array->GetItem(i), v[i])) return m;
  *m = TznPDMatrix(v[0], v[1], v[2], v[3], v[4], v[5]);
  return m;
}

}  // namespace toolkit
