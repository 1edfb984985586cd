// Converts an enhanced metafile into the content of a PDF Form XObject. The
// records are walked in file order while a model of the device context (map
// mode, window and viewport, world transform, pen, brush, font, path bracket,
// clip levels, current position) turns each drawing record into painter
// operators. Fonts, images, graphics states and patterns the drawing needs are
// created on the owner structure and appended to the caller's lists.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/writer/CorvanePainter.h"

namespace plat {
class TMetafile;
class TEMFRecord;
class TBitmap;
class TMemoryStream;
}  // namespace plat

namespace engine {

class TPDFStructure;
class TPDFStream;
class TPDFObject;
class TPDFFont;
class TPDFImage;
struct TPDFImageResource;

// An affine matrix as GDI keeps it: (x, y) maps to
// (x*M11 + y*M21 + Dx, x*M12 + y*M22 + Dy).
struct TXForm {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
};
// a, then b.
TXForm CombineTransform(const TXForm& a, const TXForm& b);

// One ExtGState made for constant-opacity blending.
struct TEMFGraphicState {
  double Opacity = 1;
  std::string ResourceName;
  std::string Kind;
};

// Bearing in degrees of (x, y) seen from (xc, yc), clockwise from straight up
// in y-up coordinates.
double ArcBearing(double xc, double yc, double x, double y);
// A palette-index COLORREF (high byte 1) as one of the 20 static system
// colours; other values keep their low 24 bits.
uint32_t ResolveMetafileColor(uint32_t colorref);

// One operation of an EMF+ path on the form: 'm', 'l', 'c' (three
// points) or 'h'.
struct TPlusPathOp {
  char Kind;
  double V[6];
};

class TPDFMetafile {
 public:
  TPDFMetafile(TPDFStructure* owner, std::vector<TPDFFont*>& fonts,
               std::vector<std::unique_ptr<TPDFImage>>& images,
               std::vector<TPDFImageResource>& graphicsStates,
               std::vector<TPDFImageResource>& patterns,
               std::vector<std::unique_ptr<TPDFFont>>& ownedFonts);
  ~TPDFMetafile();
  TPDFMetafile(const TPDFMetafile&) = delete;
  TPDFMetafile& operator=(const TPDFMetafile&) = delete;

  // Writes the whole drawing as form's data, Flate-compressed.
  void ConvertToForm(const plat::TMetafile& metafile, TPDFStream* form);
  // The content text of the last conversion, uncompressed.
  std::string Content() const { return Painter.GetContent(); }

  bool Enhanced = true;
  bool EmbedFonts = false;
  bool CompressFonts = false;
  std::string NoEmbedFonts;
  // Installed face names the font records resolve against; filled at
  // creation, replaceable by tests.
  std::vector<std::string> FaceNames;

  // Mapping, exposed for tests.
  double MapX(double x, double y) const;
  double MapY(double x, double y) const;
  double ScaleWidth(double w) const { return w * Logical.M11; }
  double ScaleHeight(double h) const { return -h * Logical.M22; }
  const TXForm& BaseTransform() const { return Base; }

 private:
  // Records, in the groups of the record table.
  bool HandleRecord(const plat::TEMFRecord& r);
  void Dispatch(const plat::TEMFRecord& r);

  // Mapping and saved device contexts.
  void SetMapMode(int32_t mode);
  bool UpdateMapping();
  double DeviceMapX(double x, double y) const;
  double DeviceMapY(double x, double y) const;
  double ScaleLine(double w) const;
  double DevicePixel() const;
  std::string SaveDCState() const;
  void LoadDCState(const std::string& text);
  void Header(const plat::TEMFRecord& r);
  void SaveDC();
  void RestoreDC(int32_t count);

  // Objects.
  void SetFillColorRef(uint32_t c);
  void SetStrokeColorRef(uint32_t c);
  void SelectObject(uint32_t index);
  void SelectStockObject(uint32_t n);
  void SelectTableObject(uint32_t index);
  void SelectPen(const std::string& description);
  void SelectFontDescription(const std::string& description);
  void CreatePen(const plat::TEMFRecord& r, bool extended);
  void CreateBrush(const plat::TEMFRecord& r);
  void CreatePatternBrush(const plat::TEMFRecord& r);
  void DeleteObject(uint32_t index);
  std::string AddPattern(plat::TBitmap& bitmap);

  // Paths and shapes.
  void Paint(bool fill, bool stroke);
  void Start(double x, double y);
  void PointList(const plat::TEMFRecord& r, bool small);
  void PolyPoly(const plat::TEMFRecord& r, bool small);
  void PolyDraw(const plat::TEMFRecord& r, bool small);
  void Shape(const plat::TEMFRecord& r);
  void ArcRecord(const plat::TEMFRecord& r);
  void AngleArc(const plat::TEMFRecord& r);
  void BuildArc(uint32_t type, double cx, double cy, double rx, double ry, double t0, double t1,
                double x0, double y0);
  bool DeviceUpright() const;
  void ArcSegments(double cx, double cy, double rx, double ry, double t0, double t1);
  bool Rotated() const;
  void MappedBox(int32_t l, int32_t t, int32_t r, int32_t b);
  void MappedEllipse(double l, double t, double r, double b);

  // Bitmaps.
  std::unique_ptr<plat::TBitmap> DecodeDIB(const plat::TEMFRecord& r, uint32_t infoOffset,
                                          uint32_t infoSize, uint32_t bitsOffset,
                                          uint32_t bitsSize) const;
  std::unique_ptr<plat::TMemoryStream> BitmapToImageStream(
      const plat::TEMFRecord& r, int32_t sx, int32_t sy, int32_t w, int32_t h,
      uint32_t infoOffset, uint32_t infoSize, uint32_t bitsOffset, uint32_t bitsSize,
      int32_t rop, plat::TBitmap* alpha = nullptr);
  TPDFImage* MakeImage(plat::TMemoryStream& stream, int32_t option = 0);
  void DrawImageBox(TPDFImage* image, int32_t x, int32_t y, int32_t w, int32_t h);
  void FillBox(int32_t x, int32_t y, int32_t w, int32_t h);
  void BitBlt(const plat::TEMFRecord& r);
  void MaskBlt(const plat::TEMFRecord& r);
  void PlgBlt(const plat::TEMFRecord& r);
  void TransparentBlt(const plat::TEMFRecord& r);
  void AlphaBlend(const plat::TEMFRecord& r);
  std::string AlphaState(double opacity);
  TPDFImage* MaskImage(const plat::TEMFRecord& r, uint32_t infoOffset, uint32_t infoSize,
                       uint32_t bitsOffset, uint32_t bitsSize, int32_t sx, int32_t sy,
                       int32_t w, int32_t h);

  // Text and fonts.
  void CreateFont(const plat::TEMFRecord& r);
  TPDFFont* FindOrCreateFont(const std::string& name);
  void SelectFontByName(const std::string& face, bool bold, double size, bool italic);
  void DefaultFont();
  void ExtTextOut(const plat::TEMFRecord& r, bool wide);
  void PolyTextOut(const plat::TEMFRecord& r, bool wide);
  void SmallTextOut(const plat::TEMFRecord& r);
  void DrawUnicodeText(double x, double y, bool corner, const std::vector<double>& advances,
                       const std::u16string& text);
  void DrawTextRecord(double x, double y, double factor, bool corner,
                      const std::vector<double>& advances, const std::string& text);
  std::vector<double> Advances(const plat::TEMFRecord& r, uint64_t emrText, uint32_t count,
                               bool pdy);

  // Clipping, regions, pixels and gradients.
  // EMF+ records inside an EMF comment: read when the recording is EMF+
  // only (its EMF+ header does not mark it dual), skipped otherwise.
  void EmfPlusComment(const plat::TEMFRecord& r);
  void EmfPlusRecord(uint16_t type, uint16_t flags, std::string_view data);
  std::vector<TPlusPathOp> EmfPlusPath(uint8_t id) const;
  void EmfPlusTrace(const std::vector<TPlusPathOp>& Ops);
  bool EmfPlusColor(std::string_view brush, size_t at, uint32_t& argb) const;

  void CloseClipLevels();
  void OpenClip();
  void IntersectClipRect(const plat::TEMFRecord& r);
  void TraceFarBox();
  void ExcludeClipRect(const plat::TEMFRecord& r);
  void ExtSelectClipRgn(const plat::TEMFRecord& r);
  void SelectClipPath(int32_t mode);
  void FillRgn(const plat::TEMFRecord& r);
  void SetPixel(const plat::TEMFRecord& r);
  void GradientFill(const plat::TEMFRecord& r);
  std::string ShadingPattern(TPDFObject* shading);

  TPDFStructure* Owner;
  std::vector<TPDFFont*>& Fonts;
  std::vector<std::unique_ptr<TPDFImage>>& Images;
  std::vector<TPDFImageResource>& GraphicsStateList;
  std::vector<TPDFImageResource>& PatternList;
  std::vector<std::unique_ptr<TPDFFont>>& OwnedFonts;
  std::vector<TEMFGraphicState> AlphaStates;

  // Object table: (object index, description).
  using TTable = std::vector<std::pair<uint32_t, std::string>>;
  TTable FontDescriptions, BrushDescriptions, PenDescriptions;
  std::vector<std::string> DCStack, PainterStack;

  const plat::TMetafile* Metafile = nullptr;
  TPDFPainter Painter;

  int32_t PolyFillMode = 1;
  uint32_t BrushColor = 0xFFFFFF;
  int32_t TextRenderingMode = 0;
  bool FillActive = true;
  bool StrokeActive = false;
  // The pen drawing now is a stock pen: one device pixel wide.
  bool CosmeticPen = true;
  bool InPath = false;
  double CurrentX = 0, CurrentY = 0;
  int32_t CurrentLogicalX = 0, CurrentLogicalY = 0;
  int32_t ArcDirection = 1;
  int32_t BackgroundMode = 1;
  uint32_t BackgroundColor = 0xFFFFFF;
  uint32_t TextAlignment = 0;
  int32_t ClipDepth = 0;
  int32_t ICMMode = 2;
  TPDFFont* CurrentFont = nullptr;
  std::string CurrentFace = "Arial";
  uint8_t CurrentStyle = 0;
  bool Underline = false;
  std::string CharacterSet = "1";
  double FontSize = 0;
  int32_t Escapement = 0;
  double MiterLimit = 10;
  std::u16string CodePageTable;

  // Whether the EMF+ records are read, and the EMF+ objects by id.
  bool EmfPlusOnly = false;
  std::array<std::string, 64> EmfPlusObjects;

  int32_t DevicePixelsX = 0, DevicePixelsY = 0, DeviceMillimetresX = 0, DeviceMillimetresY = 0;
  int32_t MapMode = 1;
  TXForm HeaderTransform, World, Base, Logical, Device;
  int32_t WindowOrgX = 0, WindowOrgY = 0, WindowExtX = 1, WindowExtY = 1;
  int32_t ViewportOrgX = 0, ViewportOrgY = 0, ViewportExtX = 1, ViewportExtY = 1;
};

}  // namespace engine
