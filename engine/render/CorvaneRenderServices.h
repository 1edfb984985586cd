// What the renderer uses of the document engine, in one place: object
// kinds, references, numbers, names, decoded stream data, matrices, and the
// rendering options the facade hands to every render. The renderer reaches
// documents only through these calls, so a change of the object model shows
// up here and nowhere else in the renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/CorvaneGDIPlusSettings.h"
#include "engine/core/CorvaneNumbers.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneUtils.h"

namespace engine {

// Resolves a reference one step (nullptr when unknown).
using TRendererResolveEvent = std::function<TPDFObject*(TPDFIndRef* Ref)>;
// Called around the decoding of a stream reached through a reference.
using TStreamDecodeEvent = std::function<void(TPDFStream* Stream, TPDFIndRef* Ref)>;

namespace render {

inline TPDFDictionary* AsDictionary(TPDFObject* Obj) { return dynamic_cast<TPDFDictionary*>(Obj); }
inline TPDFArray* AsArray(TPDFObject* Obj) { return dynamic_cast<TPDFArray*>(Obj); }
inline TPDFStream* AsStream(TPDFObject* Obj) { return dynamic_cast<TPDFStream*>(Obj); }
inline TPDFIndRef* AsRef(TPDFObject* Obj) { return dynamic_cast<TPDFIndRef*>(Obj); }
inline TPDFNumeric* AsNumeric(TPDFObject* Obj) { return dynamic_cast<TPDFNumeric*>(Obj); }
inline TPDFName* AsName(TPDFObject* Obj) { return dynamic_cast<TPDFName*>(Obj); }

// A dictionary value without resolving (the renderer resolves itself).
inline TPDFObject* RawValue(const TPDFDictionary* Dict, std::string_view Key) {
  return Dict ? Dict->GetValue(Key, false) : nullptr;
}

// The bytes of a stream with its filters undone.
inline std::string DecodedData(TPDFStream* Stream) { return Stream ? Stream->DecodedData() : std::string(); }

// A content operand as a number; text that is no number gives 0.
inline double OperandNumber(std::string_view Text) { return PDFTextToFloat(Text); }

// Round half to even, saturated to the 32-bit range (NaN gives 0).
int32_t RoundInt(double Value);

// The matrix that applies M first and then the current matrix: CTM := M x CTM.
inline TPDFMatrix Prepend(const TPDFMatrix& M, const TPDFMatrix& CTM) { return MultiplyMatrix(M, CTM); }
inline TPDFMatrix MakeMatrix(double a, double b, double c, double d, double e, double f) {
  return TPDFMatrix{a, b, c, d, e, f};
}
inline TPDFPoint MakePoint(double X, double Y) { return TPDFPoint{X, Y}; }

// A number with at most 3 decimals followed by one blank.
inline std::string FormatPSNumber(double Value) { return FloatToPDFNumber(Value, 3) + " "; }

}  // namespace render
}  // namespace engine
