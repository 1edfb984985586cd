/*
 * Keeps four rectangle edges in step with the PDF array they were read from: reading fills the
 * fields directly and leaves the rectangle unmodified, while the setters go through Set, which
 * marks it and writes the matching array element.
 */
#include "PDRect.h"

#include <cmath>

namespace toolkit {

std::unique_ptr<TznPDRect> TznPDRect::CreateFromArray(TznPDArray* Array) {
  auto rect = std::make_unique<TznPDRect>();
  rect->BackingArray = Array;
  double* fields[4] = {&rect->Left, &rect->Bottom, &rect->Right, &rect->Top};
  for (int32_t i = 0; i < 4; ++i) {
    double v = 0;
    if (!Array || !NumberValue(Array->GetItem(i), v)) v = 0;
    *fields[i] = v;
  }
  return rect;
}

std::unique_ptr<TznPDRect> TznPDRect::CreateFromValues(double Left, double Bottom, double Right, double Top) {
  auto rect = std::make_unique<TznPDRect>();
  rect->SetRect(Left, Bottom, Right, Top);
  return rect;
}

void TznPDRect::Assign(const TznObject* Source) {
  const auto* other = dynamic_cast<const TznPDRect*>(Source);
  if (!other) return;
  SetRect(other->Left, other->Bottom, other->Right, other->Top);
}

void TznPDRect::SetRect(double Left_, double Bottom_, double Right_, double Top_) {
  SetLeft(Left_);
  SetBottom(Bottom_);
  SetRight(Right_);
  SetTop(Top_);
}

void TznPDRect::Set(int32_t Index, double& Field, double Value) {
  Field = Value;
  Modified = true;
  if (!BackingArray) return;
  TznPDBaseObject* item = BackingArray->GetItem(Index);
  if (!item) return;
  // The element keeps its number type, so for 2.5 an integer element gets 2 while the field itself
  // holds 2.5.
  if (item->IsReal()) {
    static_cast<TznPDReal*>(item)->SetValue(Value);
  } else if (item->IsInteger()) {
    // nearbyint rounds halves to even under the default rounding mode.
    const double r = std::nearbyint(Value);
    // fmin returns its other operand for a NaN, so a NaN would come out here as 2147483647; that
    // is why r is tested below and not clamped.
    const double clamped = std::fmax(std::fmin(r, 2147483647.0), -2147483648.0);
    static_cast<TznPDInteger*>(item)->SetValue(std::isnan(r) ? 0 : static_cast<int32_t>(clamped));
  } else {
    return;
  }
  item->SetModified(true);
  BackingArray->SetModified(true);
}

}  // namespace toolkit
