// The abstract picture class and the small types that pictures, bitmaps and
// canvases share: colours, rectangles, progress reporting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/PlatExceptions.h"
#include "platform/PlatStreams.h"

namespace plat {

class TBitmap;

// A colour as 0x00BBGGRR (red in the low byte).
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor RGBColor(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<TColor>(R) | (static_cast<TColor>(G) << 8) | (static_cast<TColor>(B) << 16);
}
constexpr uint8_t GetRValue(TColor C) { return static_cast<uint8_t>(C); }
constexpr uint8_t GetGValue(TColor C) { return static_cast<uint8_t>(C >> 8); }
constexpr uint8_t GetBValue(TColor C) { return static_cast<uint8_t>(C >> 16); }

// Right and Bottom are exclusive.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return {Left, Top, Right, Bottom}; }

// A picture's data cannot be read or the picture cannot do what was asked.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};
// A bitmap larger than the platform allows was asked for.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

enum TProgressStage { psStarting, psRunning, psEnding };

// Handlers may throw EAbort to stop a long load or save; pictures that allow
// it catch it and keep what they have.
using TProgressEvent = std::function<void(class TGraphic& Sender, TProgressStage Stage, uint8_t PercentDone,
                                          bool RedrawNow, const TRect& R, const std::string& Msg)>;
using TNotifyEvent = std::function<void(class TGraphic& Sender)>;

// A picture that loads from and saves to streams and files. Concrete pictures
// (bitmaps, JPEG, PNG, ...) derive from it. Pictures are not copyable: use
// Assign, which copies content between compatible pictures.
class TGraphic {
 public:
  TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;
  virtual ~TGraphic() = default;

  // Reads the picture from the stream's position. Raises EInvalidGraphic (or
  // a subclass) for data the picture cannot use.
  virtual void LoadFromStream(TStream& Stream) = 0;
  // Writes the picture at the stream's position.
  virtual void SaveToStream(TStream& Stream) = 0;
  virtual void LoadFromFile(const std::u16string& FileName);
  // Writes to a temporary file beside the target and moves it over the
  // target only when complete.
  virtual void SaveToFile(const std::u16string& FileName);

  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual bool GetEmpty() const = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  int32_t Width() const { return GetWidth(); }
  int32_t Height() const { return GetHeight(); }
  bool Empty() const { return GetEmpty(); }

  // Copies Source into this picture. The default accepts nothing and raises
  // EConvertError; pictures override it for the sources they understand.
  virtual void Assign(const TGraphic& Source);
  // Gives the decoded picture as a bitmap. The default raises EConvertError.
  virtual void AssignTo(TBitmap& Dest) const;

  bool Modified = false;
  bool Transparent = false;
  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

 protected:
  // Marks the picture modified and fires OnChange.
  virtual void Changed();
  void Progress(TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                const std::string& Msg = {});
};

}  // namespace plat
