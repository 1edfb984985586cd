// A rectangle in the order of a PDF rectangle array. It is never
// normalised; setters write through to the array it was read from.
#pragma once

#include "PDObjectLayer.h"

namespace toolkit {

class TznPDRect : public TznObject {
 public:
  // Unread: all four values -1.
  TznPDRect() = default;
  // Reads elements 0..3 of Array (a missing or non-number element gives 0)
  // and keeps the array for writing through; nullptr gives all zeros.
  static std::unique_ptr<TznPDRect> CreateFromArray(TznPDArray* Array);
  static std::unique_ptr<TznPDRect> CreateFromValues(double Left, double Bottom, double Right, double Top);

  void Assign(const TznObject* Source);
  void SetLeft(double Value) { Set(0, Left, Value); }
  void SetBottom(double Value) { Set(1, Bottom, Value); }
  void SetRight(double Value) { Set(2, Right, Value); }
  void SetTop(double Value) { Set(3, Top, Value); }
  void SetRect(double Left_, double Bottom_, double Right_, double Top_);

  double GetLeft() const { return Left; }
  double GetBottom() const { return Bottom; }
  double GetRight() const { return Right; }
  double GetTop() const { return Top; }
  bool IsModified() const { return Modified; }
  bool IsUnread() const { return Left == -1 && Bottom == -1 && Right == -1 && Top == -1; }
  TznPDArray* GetBackingArray() const { return BackingArray; }

 private:
  void Set(int32_t Index, double& Field, double Value);

  TznPDArray* BackingArray = nullptr;  // not owned
  double Left = -1;
  double Bottom = -1;
  double Right = -1;
  double Top = -1;
  bool Modified = false;
};

}  // namespace toolkit
