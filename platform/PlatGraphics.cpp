/*
 * Supplies the picture base class with file loading and saving built on the stream methods of
 * concrete pictures, copy defaults that refuse, and calls to the optional handlers.
 */
#include "platform/PlatGraphics.h"

#include <cstdio>
#include <typeinfo>

#include "platform/PlatBitmap.h"
#include "platform/PlatText.h"

namespace plat {

void TGraphic::LoadFromFile(const std::u16string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::u16string& FileName) {
  const std::u16string temp = FileName + u".~tmp";
  try {
    {
      // The inner scope closes the temporary file before the rename below moves it.
      TFileStream stream(temp, fmCreate);
      SaveToStream(stream);
    }
    if (std::rename(Utf16ToUtf8(temp).c_str(), Utf16ToUtf8(FileName).c_str()) != 0)
      throw EFCreateError("Cannot create file \"" + Utf16ToUtf8(FileName) + "\"");
  } catch (...) {
    // A failed save and a failed rename both end here, so no partial file stays behind and the
    // caller still gets the exception.
    std::remove(Utf16ToUtf8(temp).c_str());
    throw;
  }
}

void TGraphic::Assign(const TGraphic& Source) {
  throw EConvertError(std::string("Cannot assign a ") + typeid(Source).name() + " to a " + typeid(*this).name());
}

void TGraphic::AssignTo(TBitmap& Dest) const {
  throw EConvertError(std::string("Cannot assign a ") + typeid(*this).name() + " to a " + typeid(Dest).name());
}

void TGraphic::Changed() {
  // Set before the call, so the handler already sees the picture as modified.
  Modified = true;
  if (OnChange) OnChange(*this);
}

void TGraphic::Progress(TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg) {
  if (OnProgress) OnProgress(*this, Stage, PercentDone, RedrawNow, R, Msg);
}

}  // namespace plat
