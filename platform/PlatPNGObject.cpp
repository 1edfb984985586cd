/*
 * Holds a picture as decoded pixels beside the PNG bytes they stand for. Loading fills both, a
 * size change or a foreign picture empties the bytes, and saving encodes the pixels again when the
 * bytes are gone. Each change ends in Changed().
 */
#include "PlatPNGObject.h"

#include "PlatGdiPlusCodecs.h"
#include "PlatStreams.h"

namespace plat {

void TPNGObject::LoadFromStream(TStream& Stream) {
  const int64_t left = Stream.Size() - Stream.Position();
  std::string bytes(static_cast<size_t>(left > 0 ? left : 0), '\0');
  if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  gdipcodec::TDecoded decoded;
  if (gdipcodec::Sniff(bytes) != gdipcodec::TFormat::PNG ||
      !gdipcodec::Decode(bytes, gdipcodec::TFormat::PNG, 0, false, decoded))
    throw EInvalidGraphic("Invalid PNG data.");
  Bitmap.TakePixels(decoded.Bitmap);
  HasAlpha = decoded.HasAlpha;
  Data = std::move(bytes);
  Changed();
}

void TPNGObject::SaveToStream(TStream& Stream) {
  // The encoded file stays in Data, so a second save without a change writes the same bytes. An
  // empty picture writes nothing.
  if (Data.empty() && !Bitmap.GetEmpty() && !gdipcodec::EncodePNG(Bitmap, HasAlpha, 96, 96, Data))
    throw EInvalidGraphic("The picture cannot be written as PNG.");
  if (!Data.empty()) Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
}

void TPNGObject::SetWidth(int32_t Value) {
  Bitmap.SetWidth(Value);
  Data.clear();
  Changed();
}

void TPNGObject::SetHeight(int32_t Value) {
  Bitmap.SetHeight(Value);
  Data.clear();
  Changed();
}

void TPNGObject::Assign(const TGraphic& Source) {
  if (const auto* png = dynamic_cast<const TPNGObject*>(&Source)) {
    // Assigning a picture to itself returns before Changed().
    if (png == this) return;
    Bitmap.Assign(png->Bitmap);
    HasAlpha = png->HasAlpha;
    Data = png->Data;
  } else {
    Source.AssignTo(Bitmap);
    HasAlpha = false;
    Data.clear();
  }
  Changed();
}

void TPNGObject::AssignTo(TBitmap& Dest) const { Dest.Assign(Bitmap); }

}  // namespace plat
