// A zoomable view of stacked picture layers.
//
// Layer 0 is the background picture; its size is the view's bitmap size and
// every position is given in its pixels ("bitmap coordinates"). Each layer
// has a position, a display size, a 24-bit colour bitmap with a separate
// 8-bit alpha plane and a layer opacity; the view composes the layers in
// order over a chessboard backdrop, zoomed with a fast (nearest) or a
// bilinear filter. The mouse zooms, scrolls, moves and resizes layers as
// the interaction flags allow; the current layer shows a frame with grips.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/PlatControls.h"

namespace plat {

// An 8-bit plane, one byte per pixel, rows top-down without padding.
class TAlphaPlane {
 public:
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // New pixels are opaque (255); the common top-left area is kept.
  void SetSize(int32_t Width, int32_t Height);
  void Fill(uint8_t Value);
  uint8_t* ScanLine(int32_t Y);
  const uint8_t* ScanLine(int32_t Y) const;
  // 0 outside the plane; setting outside is ignored.
  uint8_t Pixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, uint8_t Value);

 private:
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> data_;
};

class TLayer {
 public:
  TLayer() { Bitmap.SetPixelFormat(pf24bit); }
  // Position of the top-left corner in bitmap coordinates.
  int32_t PosX = 0, PosY = 0;
  // Display size; the bitmap is stretched to it when they differ.
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetWidth(int32_t Value) { width_ = Value < 1 ? 1 : Value; }
  void SetHeight(int32_t Value) { height_ = Value < 1 ? 1 : Value; }
  // Display size, bitmap and alpha plane all take the size.
  void SetSize(int32_t Width, int32_t Height);
  // Takes a copy of Picture (as 24 bits), an opaque alpha plane and the
  // picture's size as display size.
  void AssignBitmap(const TBitmap& Picture);

  TBitmap Bitmap;
  // Per-pixel alpha of Bitmap; a plane whose size differs from the bitmap's
  // counts as opaque.
  TAlphaPlane Alpha;
  // Whole-layer opacity, 255 opaque.
  uint8_t Opacity = 255;
  bool Visible = true;
  // The user may make it current, move and resize it.
  bool Selectable = true;
  // The frame shows while it is current.
  bool VisibleBox = true;
  void* UserData = nullptr;

  TRect Bounds() const { return {PosX, PosY, PosX + width_, PosY + height_}; }

 private:
  int32_t width_ = 1, height_ = 1;
};

// Mouse interaction flags.
enum : uint32_t { miZoom = 1, miScroll = 2, miMoveLayers = 4, miResizeLayers = 8 };
using TMouseInteract = uint32_t;

// Fast: the nearest source pixel. Bilinear: interpolated where the picture
// is enlarged, the mean of the covered source pixels where it is shrunk.
enum TZoomFilter { zfFast, zfBilinear };
enum TViewBackground { vbSolid, vbChessboard };
// What happened to a layer under the mouse.
enum TLayerEvent { leMoving, leMoved, leResizing, leResized };
// The grips of the selection frame.
enum TLayerGrip { lgNone, lgLeftTop, lgTop, lgRightTop, lgRight, lgRightBottom, lgBottom, lgLeftBottom, lgLeft };

using TLayerNotifyEvent = std::function<void(TObject* Sender, int32_t Layer, TLayerEvent Event)>;
using TZoomEvent = std::function<void(TObject* Sender, double& NewZoom)>;

class TLayeredView : public TCustomControl {
 public:
  explicit TLayeredView(TComponent* AOwner);
  ~TLayeredView() override;
  std::string ClassName() const override { return "TLayeredView"; }

  // ---- layers ----
  int32_t LayersCount() const { return static_cast<int32_t>(layers_.size()); }
  // Raises ERangeError outside 0..LayersCount-1.
  TLayer& Layers(int32_t Index);
  const TLayer& Layers(int32_t Index) const;
  // Adds a layer on top and returns its index; it becomes current.
  int32_t LayersAdd();
  // Removes a layer above 0 (layer 0 stays); the current layer moves down
  // to a layer that still exists.
  void LayersRemove(int32_t Index);
  // Removes every layer above 0.
  void LayersClear();
  int32_t LayersCurrent() const { return current_; }
  void SetLayersCurrent(int32_t Index);
  // The topmost visible selectable layer whose box holds the bitmap point,
  // -1 for none.
  int32_t FindLayerAt(int32_t X, int32_t Y) const;
  // The bitmap: layer 0's size.
  int32_t BitmapWidth() const { return layers_[0]->Width(); }
  int32_t BitmapHeight() const { return layers_[0]->Height(); }

  // ---- zoom and view ----
  double Zoom() const { return zoom_; }
  // Sets the zoom (percent, limited to ZoomMin..ZoomMax) keeping the point
  // in the middle of the view where it was.
  void SetZoom(double Value);
  // Sets the zoom keeping the bitmap point under the view point (X, Y).
  void ZoomAt(int32_t X, int32_t Y, double Value);
  // One step up or down the zoom table from the current zoom.
  double NextZoomIn() const;
  double NextZoomOut() const;
  // The zoom at which the whole bitmap fits the view, then applied.
  void Fit();
  double FitZoom() const;
  double ZoomMin = 1, ZoomMax = 5000;
  // Scroll position: the view's offset into the zoomed bitmap, in view
  // pixels (0 when the zoomed bitmap is smaller than the view).
  int32_t ViewX() const { return viewX_; }
  int32_t ViewY() const { return viewY_; }
  void SetViewXY(int32_t X, int32_t Y);
  // The part of the bitmap the view shows, in bitmap coordinates.
  TRect VisibleBitmapRect() const;
  // View to bitmap coordinates (rounded down) and back.
  int32_t XScr2Bmp(int32_t X) const;
  int32_t YScr2Bmp(int32_t Y) const;
  int32_t XBmp2Scr(int32_t X) const;
  int32_t YBmp2Scr(int32_t Y) const;

  TZoomFilter ZoomFilter = zfFast;
  TViewBackground BackgroundStyle = vbChessboard;
  // The backdrop: solid, or squares of Background and ChessboardColor.
  TColor Background = clWhite;
  TColor ChessboardColor = 0xC0C0C0;
  int32_t ChessboardSize = 16;

  // ---- mouse ----
  TMouseInteract MouseInteract = miZoom | miScroll;
  // Side of a grip square in view pixels.
  int32_t GripSize = 7;
  // The grip of the current layer under a view point.
  TLayerGrip GripAt(int32_t X, int32_t Y) const;
  TZoomEvent OnZoomIn, OnZoomOut;
  TLayerNotifyEvent OnLayerNotify;
  TSenderEvent OnViewChange;

  // Composes what the view shows (client size) into Target, frame included;
  // while a drag moves, resizes or scrolls, with the fast filter.
  void RenderTo(TBitmap& Target);
  // Composes the bitmap area R at the view's zoom into Target (R's zoomed
  // size), without backdrop, frame or scroll: a picture of the layers.
  void ComposeLayers(TBitmap& Target, const TRect& R, double AtZoom, TZoomFilter Filter) const;

  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

 protected:
  void Paint() override;

 private:
  enum TDragKind { dkNone, dkPending, dkScroll, dkMove, dkResize };
  // Zoomed bitmap size and its offset in the view.
  int32_t ZoomedWidth() const;
  int32_t ZoomedHeight() const;
  int32_t OffsetX() const;
  int32_t OffsetY() const;
  void ClampView();
  double ClampZoom(double Value) const;
  void Changed();
  void ZoomStep(bool In, int32_t X, int32_t Y);
  TRect LayerScreenRect(int32_t Index) const;
  void DrawFrame(TBitmap& Target);

  std::vector<std::unique_ptr<TLayer>> layers_;
  int32_t current_ = 0;
  double zoom_ = 100;
  int32_t viewX_ = 0, viewY_ = 0;

  TDragKind drag_ = dkNone;
  TMouseButton dragButton_ = mbLeft;
  int32_t dragLayer_ = -1;
  TLayerGrip dragGrip_ = lgNone;
  TPoint pressAt_{};
  TRect startBounds_{};
  int32_t startViewX_ = 0, startViewY_ = 0;
};

}  // namespace plat
