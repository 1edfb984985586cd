/*
 * Keeps a field's rectangles and border width in the caller's unit until placement, then turns
 * them into points once and remembers the unit so that the main rectangle can still be read back
 * in it.
 */
#include "znFormField.h"

#include "znCstPDFDoc.h"

namespace toolkit {

TznRectD TznPDFFormField::GetRect() const {
  const TznRectD& r = ModelField.Rect;
  if (!Converted) return r;
  const auto u = static_cast<TznMeasurementUnit>(Unit);
  return {PointsToUnit(u, r.Left), PointsToUnit(u, r.Bottom), PointsToUnit(u, r.Right), PointsToUnit(u, r.Top)};
}

TznBorderAttribute& TznPDFFormField::GetBorderAttribute() {
  if (!BorderAttribute) BorderAttribute = std::make_unique<TznBorderAttribute>(&ModelField);
  return *BorderAttribute;
}

void TznPDFFormField::ApplyMeasurementUnit(uint8_t Unit_) {
  // A second call, even with another unit, changes nothing; otherwise a length of 1 inch would go
  // from 72 points to 5184.
  if (Converted) return;
  Unit = Unit_;
  const auto u = static_cast<TznMeasurementUnit>(Unit_);
  TznRectD& r = ModelField.Rect;
  r = {UnitToPoints(u, r.Left), UnitToPoints(u, r.Bottom), UnitToPoints(u, r.Right), UnitToPoints(u, r.Top)};
  ModelField.BorderWidth = UnitToPoints(u, ModelField.BorderWidth);
  for (auto& item : ModelField.RadioItems) {
    TznRectD& ir = item.Rect;
    ir = {UnitToPoints(u, ir.Left), UnitToPoints(u, ir.Bottom), UnitToPoints(u, ir.Right), UnitToPoints(u, ir.Top)};
  }
  Converted = true;
}

}  // namespace toolkit
