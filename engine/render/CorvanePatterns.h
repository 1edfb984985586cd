// Patterns and shadings of a document, reduced to what the canvases paint.
// TVRXPattern reads a pattern (tiling or shading) or a plain shading
// dictionary once and keeps what painting needs: a tiling pattern's cell
// geometry and its rendered cell picture; a shading's geometry, colour
// space and function, from which it samples the colours along an axis and
// rasterises itself into device pixels for any matrix.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneObjects.h"
#include "engine/render/CorvaneColorSpaces.h"
#include "engine/render/CorvaneFunctions.h"
#include "engine/render/CorvaneRenderServices.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatShading.h"
#include "platform/PlatStreams.h"

namespace engine {

// What a pattern paints.
enum : uint8_t {
  pkNothing = 0,  // nothing paintable
  pkAxial = 1,    // an axial shading with sampled colours along its axis
  pkShading = 2,  // any other shading: painted by rasterising
  pkTiling = 3,   // a tiling pattern: a cell picture repeated
};

class TVRXPattern {
 public:
  // Manager is not owned and must outlive the pattern.
  explicit TVRXPattern(TPDFSimpleColorManager* Manager);
  ~TVRXPattern();
  TVRXPattern(const TVRXPattern&) = delete;
  TVRXPattern& operator=(const TVRXPattern&) = delete;

  // Reads a pattern (PatternType 1 or 2) or a shading dictionary (no
  // PatternType, a ShadingType). Source is the resource object it came
  // from (a stream for tiling patterns); reading does not use it.
  void LoadFromDictionary(TPDFDictionary* Dict, TPDFObject* Source);

  // ---- the read accessors (0, false or 1 outside their ranges) ----
  double Coord(int32_t I) const;
  bool Extend(int32_t I) const;
  int32_t ColorCount() const { return static_cast<int32_t>(Colors_.size()); }
  double SampleColor(int32_t Index, int32_t Component) const;
  double MatrixValue(int32_t I) const;
  double BBoxValue(int32_t I) const;
  double StepValue(int32_t I) const;

  uint8_t Kind() const { return Kind_; }
  TPDFDictionary* Dictionary() const { return Dictionary_; }
  int32_t ShadingType() const { return ShadingType_; }
  // Tiling patterns: 1 coloured, 2 uncoloured (painted in the colour given
  // with the pattern).
  int32_t PaintType() const { return PaintType_; }
  const TPDFMatrix& Matrix() const { return Matrix_; }
  // Why a pattern is not paintable, for the render log; empty when it is.
  const std::string& Problem() const { return Problem_; }

  // The shading's Background colour, when it has one (used by fills with a
  // shading pattern, not by sh).
  bool HasBackground() const { return HasBackground_; }
  plat::TShadeRGB Background() const { return Background_; }

  // Paints the shading into Raster; ShadingToDevice maps shading space to
  // device pixels. The shading's BBox is honoured. False for a pattern
  // that is no shading or cannot be painted.
  bool Rasterize(plat::TShadeRaster& Raster, const TPDFMatrix& ShadingToDevice) const;

  // The rendered cell of a tiling pattern as a BMP picture (written by the
  // renderer) and the scale it was rendered at.
  plat::TMemoryStream TileData;
  double TileScale = 1.0;
  // The cell picture read back from TileData (32-bit, premultiplied);
  // nullptr when there is none. The first call renders the cell through
  // OnRenderCell when that is set (a fill the cells are drawn into
  // directly needs no picture), and frees TileData once it is read.
  plat::TBitmap* TileBitmap();
  std::function<void()> OnRenderCell;
  // The tiling pattern's stream and its reference, for drawing its cell.
  TPDFStream* CellStream = nullptr;
  TPDFIndRef* CellRef = nullptr;
  // The pattern-space rectangle the cell picture covers (x, y, w, h).
  double TileRect[4] = {0, 0, 0, 0};

  // The picture a canvas paints the tiling pattern with where pattern space
  // maps to the device by PatternToDevice, and the map of its pixels (rows
  // downwards) to pattern space: the cells drawn over the area the paint
  // in progress can show (SetShownCells) when they were drawn for this very
  // matrix; else the cell picture, shrunk once to about the size it is
  // shown at when it would be shown much smaller (a canvas would otherwise
  // filter it down at every pixel it paints). nullptr when there is none.
  const plat::TBitmap* Picture(const TPDFMatrix& PatternToDevice, TPDFMatrix& PixelsToPattern);
  // The lattice's cells drawn in device pixels over the area whose top-left
  // pixel is (X, Y), for paints whose pattern space maps to the device by
  // Matrix; they serve the paints until EndShownCells and are kept for the
  // next paint over the same area (ShowsCells).
  void SetShownCells(std::unique_ptr<plat::TBitmap> Picture, const TPDFMatrix& Matrix, int32_t X, int32_t Y);
  // True (and the kept cells serve the next paint) when they were drawn for
  // Matrix over exactly this area.
  bool ShowsCells(const TPDFMatrix& Matrix, int32_t X, int32_t Y, int32_t W, int32_t H);
  void EndShownCells() { ShownActive_ = false; }

  TPDFFindObjectEvent OnResolveReference;

 private:
  TPDFObject* ResolveObject(TPDFObject* Obj) const;
  void LoadTiling(TPDFDictionary* Dict);
  void LoadShading(TPDFDictionary* Dict, TPDFObject* Source);
  bool ReadNumbers(TPDFObject* Obj, double* Out, size_t Count) const;
  // Colour of a value of the shading's function input (or of its colour
  // components when there is no function).
  bool ColorOf(const double* Values, size_t Count, plat::TShadeRGB& Out) const;
  void SampleAxis();
  bool ReadMesh(TPDFStream* Stream);
  bool MeshToDevice(const TPDFMatrix& M, plat::TShadeMesh& Out) const;
  std::vector<plat::TShadeRGB> AxisTable(size_t Samples) const;

  TPDFSimpleColorManager* ColorManager_;
  TPDFDictionary* Dictionary_ = nullptr;
  uint8_t Kind_ = pkNothing;
  TPDFMatrix Matrix_;
  std::string Problem_;

  // tiling
  int32_t PaintType_ = 1;
  double BBox_[4] = {0, 0, 0, 0};
  double Step_[2] = {1, 1};
  std::unique_ptr<plat::TBitmap> Tile_;
  bool TileRead_ = false;
  // The cell picture averaged down to the size it is shown at.
  std::unique_ptr<plat::TBitmap> ShrunkTile_;
  // Cells drawn over one device area (SetShownCells).
  std::unique_ptr<plat::TBitmap> Shown_;
  TPDFMatrix ShownMatrix_;
  int32_t ShownX_ = 0, ShownY_ = 0;
  bool ShownActive_ = false;

  // shading
  int32_t ShadingType_ = 0;
  std::unique_ptr<TPDFColorSpace> Space_;
  std::unique_ptr<TPDFFunction> Function_;
  double Coords_[6] = {0, 0, 0, 0, 0, 0};
  double Domain_[4] = {0, 1, 0, 1};
  bool Extend_[2] = {false, false};
  double FunctionMatrix_[6] = {1, 0, 0, 1, 0, 0};
  bool HasBBox_ = false;
  double ShadingBBox_[4] = {0, 0, 0, 0};
  bool HasBackground_ = false;
  plat::TShadeRGB Background_;
  std::vector<plat::TShadeRGB> Colors_;  // sampled along the axis
  // Meshes and patches, in shading space: vertices (x, y, values) and
  // triangles, or patches of 16 points and 4 corner values.
  int32_t MeshValues_ = 0;
  std::vector<double> MeshXY_, MeshV_;
  std::vector<int32_t> MeshTriangles_;
  std::vector<plat::TShadePatch> Patches_;
};

// The colours of an axial shading (Count samples along the device-space
// axis P0 to P1) that the device rectangle X0, Y0, X1, Y1 (the clip's
// bounds) can show: samples First to Last, every Stride-th of them, about
// two per device pixel of the axis inside the rectangle. A gradient of
// thousands of samples under a clip of a few pixels is thus built from a
// few colour stops.
struct TAxisSamples {
  int32_t First = 0, Last = 0, Stride = 1;
};
TAxisSamples VisibleAxisSamples(int32_t Count, double P0X, double P0Y, double P1X, double P1Y, double X0, double Y0,
                                double X1, double Y1);

}  // namespace engine
