/*
 * Replays an enhanced metafile record by record into a content painter, which yields the content
 * of a PDF Form XObject, and enters the fonts, images, graphics states and patterns that content
 * names into lists passed by the caller. Dispatch sends a record to its handler by type number; a
 * handler that throws ends its own record while the replay goes on. Points pass through the world,
 * page, header and base transforms, folded into Logical and Device by UpdateMapping, which must
 * run after a change to any of them. Creation records store pens, brushes and fonts as text
 * descriptions under an index, parsed again on selection. Saved contexts and clips nest in the
 * painter's graphics states, with ClipDepth counting the open clip levels. EMF+ records found
 * inside comments draw through the same painter.
 */
#include "engine/writer/CorvaneMetafile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvaneImage.h"
#include "engine/writer/CorvanePattern.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatEmfRecords.h"
#include "platform/PlatFonts.h"
#include "platform/PlatMetafile.h"
#include "platform/PlatStreams.h"

namespace engine {

namespace {

// A handler that finds a value it cannot use ends its record here.
struct ESkipRecord {};

constexpr double kPi = 3.1415926536;
// Counted in PainterStack entries; DCStack holds two strings per saved context, so it stops at
// 2048.
constexpr size_t kMaxSavedStates = 1024;

// TXForm's fields are doubles; passing products through this rounds them to single precision, so
// that every matrix made by CombineTransform has the same precision.
float F(double v) { return static_cast<float>(v); }

// Shortest round-trip decimal text, independent of the locale.
std::string Exact(double v) {
  // The shortest round-trip text of a double fits well within 64 characters, so the error code
  // needs no look. SaveDCState relies on this text reading back to the same value.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Plain decimal text with "." and at most six decimals, as PDF numbers are.
std::string Num(double v) {
  // "inf" and "nan" are not PDF numbers, so such values are written as 0.
  if (!std::isfinite(v)) v = 0;
  // The largest double has 309 digits before the point; with a sign, the point and six decimals it
  // still fits in 400 characters.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  std::string out(buf, res.ptr);
  // Drops trailing zeros and then the point: "1.500000" becomes "1.5" and "2.000000" becomes "2".
  // Stopping once the point is gone keeps the zeros of whole numbers, so "100.000000" ends as
  // "100" and not as "1".
  while (out.find('.') != std::string::npos && (out.back() == '0' || out.back() == '.')) {
    const bool dot = out.back() == '.';
    out.pop_back();
    if (dot) break;
  }
  // A tiny negative value such as -0.0000001 prints as "-0.000000" and is trimmed to "-0".
  if (out == "-0") out = "0";
  return out;
}

// The whole field must be a number. An empty field or trailing characters end the record, so a
// description with missing fields is given up rather than read as zeros.
double ParseNum(const std::string& text) {
  double v = 0;
  const char* b = text.data();
  auto res = std::from_chars(b, b + text.size(), v);
  if (res.ec != std::errc() || res.ptr != b + text.size()) throw ESkipRecord();
  return v;
}

// The text before the first "|", removed together with the "|" from rest.
std::string CutField(std::string& rest) {
  // Without a bar the whole text is the field and rest becomes empty; a further cut then returns
  // an empty string, which ParseNum refuses.
  const size_t bar = rest.find('|');
  std::string field = rest.substr(0, bar);
  rest = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
  return field;
}

// A double as a 32-bit integer, rounded, saturated, NaN as 0.
int32_t ToInt32(double v) {
  if (!(v == v)) return 0;
  // The clamp comes before the cast because casting an out-of-range double to an integer is
  // undefined. In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5
  // gives 4.
  return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
}

// Colours here carry red in the lowest byte and blue in the third, so 0x0000FF is pure red. Bitmap
// rows hold the bytes the other way round, blue first.
double Red(uint32_t c) { return (c & 0xFF) / 255.0; }
double Green(uint32_t c) { return ((c >> 8) & 0xFF) / 255.0; }
double Blue(uint32_t c) { return ((c >> 16) & 0xFF) / 255.0; }

// Windows-1252 codes 0x80..0x9F; 0 where the code page has no character.
constexpr char16_t kCP1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Upper characters for glyph-index codes 128..159.
constexpr char16_t kGlyphIndexHigh[32] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC};

// Maps each UTF-16 unit by itself. Codes below 0x80 and from 0xA0 to 0xFF are equal in both sets;
// the rest is searched in the table and becomes "?" when absent, so a surrogate pair turns into
// two question marks.
std::string ToCP1252(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char code = '?';
    // The zero entries of the table cannot match here, because c is at least 0x80 at this point.
    for (int i = 0; i < 32; ++i)
      if (kCP1252High[i] == c) code = static_cast<char>(0x80 + i);
    out.push_back(code);
  }
  return out;
}

// Pixels a bitmap header claims, before anything is decoded.
int64_t ClaimedPixels(const plat::TEMFRecord& r, uint32_t at) {
  // Headers of 40 bytes and more hold signed 32-bit sides, the height negative for rows stored top
  // down; the 12-byte header holds two 16-bit sides. Widening to 64 bits before taking the
  // absolute value keeps even the smallest 32-bit integer in range, and the product of two such
  // sides still fits.
  const uint32_t size = r.U32(at);
  if (size >= 40)
    return std::llabs(int64_t{r.I32(at + 4)}) * std::llabs(int64_t{r.I32(at + 8)});
  return int64_t{r.U16(at + 4)} * r.U16(at + 6);
}

// The raster operations that ColorKeyKind answers with a key. BitmapToImageStream keeps their
// pictures lossless, since JPEG would shift exact black or white by a little and the colour key
// would then miss those pixels. A code added to one of the lists there belongs here too.
const std::vector<int> kMaskList = {34,  38,  42,  46,  98,  102, 106, 110, 136, 137, 138,
                                    139, 145, 152, 153, 154, 155, 162, 166, 168, 169, 170,
                                    171, 174, 184, 185, 186, 187, 226, 230, 234, 238};
bool InList(const std::vector<int>& list, int v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// 0 none, 1 black transparent, 2 white transparent, 3 every colour.
int ColorKeyKind(int rop) {
  // For these operations a black source pixel leaves the destination as it is. With 238 (0xEE,
  // source OR destination) black changes nothing, so black can be keyed out; with 136 (0x88,
  // source AND destination) the same holds for white.
  static const std::vector<int> black = {34,  38,  42,  46,  98,  102, 106, 110,
                                         145, 162, 174, 226, 230, 234, 238};
  static const std::vector<int> white = {136, 137, 138, 139, 152, 153, 154, 155,
                                         166, 168, 169, 171, 184, 185, 186, 187};
  if (InList(black, rop)) return 1;
  if (InList(white, rop)) return 2;
  // 170 (0xAA) is the operation that keeps the destination, so no source pixel may show; the
  // caller answers with a key range from 0 to 1 in each channel.
  if (rop == 170) return 3;
  return 0;
}

// Replaces exact black and exact white pixels of a 24-bit bitmap.
void RecolorMaskBitmap(plat::TBitmap& b, uint32_t black, uint32_t white) {
  // Conversion to 24 bits gives three bytes per pixel in the order blue, green, red, which is why
  // the low byte of the new colour goes to p[2]. Pixels other than exact black and exact white
  // stay untouched.
  b.SetPixelFormat(plat::pf24bit);
  for (int32_t y = 0; y < b.GetHeight(); ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < b.GetWidth(); ++x, p += 3) {
      const bool isBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
      const bool isWhite = p[0] == 255 && p[1] == 255 && p[2] == 255;
      if (!isBlack && !isWhite) continue;
      const uint32_t c = isBlack ? black : white;
      p[2] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[0] = (c >> 16) & 0xFF;
    }
  }
}

// With c at most 0xFFFFFF no byte borrows from the next, so this complements the channels one by
// one: 0x0000FF becomes 0xFFFF00.
uint32_t InvertColor(uint32_t c) { return 0xFFFFFF - c; }

// Works a raster operation into a one-bit source ahead of time, by choosing what its black and
// white pixels become for the given brush colour. Operation 184 takes the row {A, W}: black pixels
// get the brush colour and white ones stay white, which BitBlt then keys out. An operation found
// in no row, such as 204 or -1, leaves the bitmap as it is.
void ApplyRop3ToMask(plat::TBitmap& b, int r, uint32_t colour) {
  uint32_t A = colour;
  if (A == 0xFFFFFF) A = 254 | 255 << 8 | 255 << 16;
  if (A == 0) A = 1;
  const uint32_t I = InvertColor(A);
  constexpr uint32_t K = 0, W = 0xFFFFFF, R1 = 1, NW = 254 | 255 << 8 | 255 << 16;
  struct Row {
    uint32_t black, white;
    std::vector<int> rops;
  };
  // The first two fields of a row are the replacements for black and for white pixels, followed by
  // the operations they serve. The first row that holds the code wins.
  const Row rows[] = {
      {K, K, {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85}},
      {I, K, {2, 3, 6, 7, 18, 19, 22, 23, 66, 67, 70, 71, 82, 83, 86, 87}},
      {K, I, {8, 9, 12, 13, 24, 25, 28, 29, 42, 46, 72, 73, 76, 77, 88, 89, 92, 93, 106, 110, 129}},
      {I, I, {10, 11, 14, 15, 26, 27, 30, 31, 74, 75, 78, 79, 90, 91, 94, 95}},
      {A, K, {32, 33, 36, 37, 48, 49, 52, 53, 96, 97, 100, 101, 112, 113, 116, 117, 173}},
      {K, R1, {34, 38, 98, 102}},
      {W, K, {35, 50, 51, 54, 55, 99, 103, 114, 115, 118, 119}},
      {A, I, {40, 41, 44, 45, 56, 57, 60, 61, 104, 105, 108, 109, 120, 121, 124, 125}},
      {W, I, {43, 47, 58, 59, 107, 111, 122, 123, 126, 127}},
      {I, W, {62, 63, 138, 139, 142, 143, 154, 155, 158, 159, 202, 203, 206, 207, 218, 219, 222, 223}},
      {K, A, {128, 132, 133, 144, 145, 148, 149, 162, 166, 192, 193, 196, 197, 208, 209, 212, 213, 226, 230}},
      {I, A, {130, 131, 134, 135, 146, 147, 150, 151, 194, 195, 198, 199, 210, 211, 214, 215}},
      {R1, W, {152}},
      {A, A, {160, 161, 164, 165, 176, 177, 180, 181, 224, 225, 228, 229, 240, 241, 244, 245}},
      {W, A, {163, 167, 178, 179, 182, 183, 227, 231, 242, 243, 246, 247}},
      {A, W, {168, 169, 172, 184, 185, 188, 189, 232, 233, 236, 237, 248, 249, 252, 253}},
      {NW, W, {171, 186, 187}},
      {K, NW, {174}},
      {W, W, {175, 190, 191, 235, 239, 250, 251, 254, 255}},
  };
  for (const Row& row : rows)
    if (InList(row.rops, r)) return RecolorMaskBitmap(b, row.black, row.white);
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

TXForm CombineTransform(const TXForm& a, const TXForm& b) {
  // Applies a first and b second, with points as row vectors, so the order of the arguments
  // matters. If a moves by 10 in x and b scales by 2, Dx becomes 10 * 2 + 0 = 20; with the two
  // exchanged it would be 10.
  TXForm r;
  r.M11 = F(a.M11 * b.M11 + a.M12 * b.M21);
  r.M12 = F(a.M11 * b.M12 + a.M12 * b.M22);
  r.M21 = F(a.M21 * b.M11 + a.M22 * b.M21);
  r.M22 = F(a.M21 * b.M12 + a.M22 * b.M22);
  r.Dx = F(a.Dx * b.M11 + a.Dy * b.M21 + b.Dx);
  r.Dy = F(a.Dx * b.M12 + a.Dy * b.M22 + b.Dy);
  return r;
}

// Returns degrees with 0 towards growing y, 90 towards growing x and 270 towards falling x. For a
// centre at (0, 0) the point (1, 0) gives atan(0) + 90 = 90 and (-1, 0) gives 270. Straight above
// or below the centre the divisor 0.01 stands in for zero, so the result only comes close to 0 or
// 180.
double ArcBearing(double xc, double yc, double x, double y) {
  double d = x - xc;
  if (d == 0) d = 0.01;
  double a = std::atan((yc - y) / d) * 57.29577951308232;
  if (x >= xc) a += 90;  // x = xc counts with the divisor 0.01, to the right
  else a += 270;
  return a;
}

// A top byte of 1 makes the value a palette index; with other top bytes the low 24 bits are the
// colour.
uint32_t ResolveMetafileColor(uint32_t c) {
  if ((c >> 24) != 1) return c & 0xFFFFFF;
  static const uint8_t kSystem[20][3] = {
      {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  uint32_t i = c & 0xFF;
  // The table holds the first ten and the last ten entries of a 256-colour palette side by side,
  // so 246..255 move to 10..19: index 255 becomes 19, white. Indexes between the two groups have
  // no entry and are returned as plain low bits.
  if (i >= 246) i -= 236;
  if (i >= 20) return c & 0xFFFFFF;
  return kSystem[i][0] | kSystem[i][1] << 8 | kSystem[i][2] << 16;
}

// ---------------------------------------------------------------------------
// Life cycle

TPDFMetafile::TPDFMetafile(TPDFStructure* owner, std::vector<TPDFFont*>& fonts,
                           std::vector<std::unique_ptr<TPDFImage>>& images,
                           std::vector<TPDFImageResource>& graphicsStates,
                           std::vector<TPDFImageResource>& patterns,
                           std::vector<std::unique_ptr<TPDFFont>>& ownedFonts)
    : Owner(owner),
      Fonts(fonts),
      Images(images),
      GraphicsStateList(graphicsStates),
      PatternList(patterns),
      OwnedFonts(ownedFonts) {
  Painter.Precision = 4;
  FaceNames = plat::InstalledFaceNames();
  // WinAnsiEncoding: the printable codes of Windows-1252.
  CodePageTable.assign(256, u'\0');
  // The position in this string is the byte code that DrawUnicodeText writes. Code 127, the
  // control codes and the gaps of the code page keep 0, and that method refuses character 0 so
  // that a gap cannot match.
  for (int c = 32; c < 256; ++c) {
    if (c == 127) continue;
    CodePageTable[c] = c >= 0x80 && c < 0xA0 ? kCP1252High[c - 0x80] : char16_t(c);
  }
}

TPDFMetafile::~TPDFMetafile() = default;

// Sets the defaults of a fresh device context before the first record is replayed, in the members
// and in the painter alike, because handlers compare against the members and write through the
// painter. With a null form the content stays in the painter.
void TPDFMetafile::ConvertToForm(const plat::TMetafile& metafile, TPDFStream* form) {
  Metafile = &metafile;
  PolyFillMode = 1;
  FillActive = true;
  // The device context starts with the black stock pen.
  StrokeActive = true;
  // Tells Header that the pen in force is a stock pen, whose width has to be set again once the
  // size of a device pixel is known.
  CosmeticPen = true;
  InPath = false;
  CurrentX = CurrentY = 0;
  CurrentLogicalX = CurrentLogicalY = 0;
  ArcDirection = 1;
  BackgroundMode = 1;
  BackgroundColor = 0xFFFFFF;
  TextAlignment = 0;
  ClipDepth = 0;
  ICMMode = 2;
  Underline = false;
  Escapement = 0;
  CharacterSet = "1";
  BrushColor = 0xFFFFFF;
  TextRenderingMode = 0;
  MiterLimit = 10;

  Painter.SetFillColor(1, 1, 1);
  Painter.SetLineColor(0, 0, 0);
  Painter.SetLineWidth(0.001);
  Painter.SetMiterLimit(10);

  MapMode = 1;
  WindowOrgX = WindowOrgY = ViewportOrgX = ViewportOrgY = 0;
  WindowExtX = WindowExtY = ViewportExtX = ViewportExtY = 1;
  HeaderTransform = World = TXForm();
  const double w = metafile.MMWidth(), h = metafile.MMHeight();
  // Written as negated comparisons so that a NaN size is refused too. This exception leaves the
  // method, unlike those thrown inside a record, which HandleRecord swallows.
  if (!(w > 0) || !(h > 0)) throw std::runtime_error("the metafile has no size");
  Base = TXForm();
  // Header makes the frame two units wide, so these factors bring the shorter side to 1000. A
  // picture of 100 x 200 mm gets the factor 500, thus 1000 wide and 2000 high; one of 200 x 100 mm
  // gets 1000, thus 2000 wide and 1000 high. The negative M22 with Dy turns the y axis from
  // downward on the device to upward on the form.
  if (w < h) {
    Base.M11 = 500;
    Base.M22 = -500;
    Base.Dy = F(h * 1000 / w);
  } else {
    Base.M11 = F(w * 500 / h);
    Base.M22 = F(-w * 500 / h);
    Base.Dy = 1000;
  }
  SetMapMode(1);
  // Makes Logical and Device usable even when no header record sets them up later.
  UpdateMapping();
  // Coordinates are written in thousandths, and this scale brings the shorter side to one unit.
  // Pattern matrices are not subject to it, so AddPattern and ShadingPattern apply the factor
  // themselves.
  Painter.Scale(0.001);
  metafile.Enumerate([this](const plat::TEMFRecord& r) { return HandleRecord(r); });
  if (form) form->SetData(Painter.GetContent(), true);
}

bool TPDFMetafile::HandleRecord(const plat::TEMFRecord& r) {
  try {
    Dispatch(r);
  } catch (...) {
    // A record whose fields run past its end or make no sense is skipped;
    // what it changed before stays.
  }
  // The constant true keeps the enumeration going after a record that was given up.
  return true;
}

// Offsets count from the start of the record, whose first eight bytes are its type and size; the
// first field of its own is therefore at 8. Most one-field records are handled right here.
void TPDFMetafile::Dispatch(const plat::TEMFRecord& r) {
  switch (r.Type()) {
    case 1: Header(r); break;
    case 2: case 3: case 4: case 5: case 6:
    case 85: case 86: case 87: case 88: case 89:
      PointList(r, r.Type() >= 85);
      break;
    case 7: case 8: case 90: case 91: PolyPoly(r, r.Type() >= 90); break;
    case 56: case 92: PolyDraw(r, r.Type() == 92); break;
    case 9: case 10: case 11: case 12: {
      const int32_t x = r.I32(8), y = r.I32(12);
      const int32_t type = static_cast<int32_t>(r.Type());
      // Tested before anything is assigned, so the earlier window extents survive a zero. Once
      // stored, a zero would make each later UpdateMapping throw.
      if (type == 9 && (x == 0 || y == 0)) throw ESkipRecord();  // would divide by zero
      if (type == 9) WindowExtX = x, WindowExtY = y;
      if (type == 10) WindowOrgX = x, WindowOrgY = y;
      if (type == 11) ViewportExtX = x, ViewportExtY = y;
      if (type == 12) ViewportOrgX = x, ViewportOrgY = y;
      UpdateMapping();
      break;
    }
    case 15: SetPixel(r); break;
    case 17: SetMapMode(r.I32(8)); UpdateMapping(); break;
    case 18: {
      const int32_t m = r.I32(8);
      if (m == 1 || m == 2) BackgroundMode = m;
      break;
    }
    case 19: PolyFillMode = r.I32(8); break;
    case 22: TextAlignment = r.U32(8); break;
    case 24: {
      const uint32_t c = ResolveMetafileColor(r.U32(8));
      Painter.SetTextColor(Red(c), Green(c), Blue(c));
      break;
    }
    case 25: BackgroundColor = ResolveMetafileColor(r.U32(8)); break;
    case 27: {
      const int32_t x = r.I32(8), y = r.I32(12);
      // Inside a path bracket the move opens a new subpath. Outside one it writes nothing and is
      // just remembered: the drawing records that start from the current point bring it to the
      // painter themselves.
      if (InPath) {
        Painter.SubpathMoveTo(MapX(x, y), MapY(x, y));
      } else {
        CurrentX = MapX(x, y);
        CurrentY = MapY(x, y);
      }
      CurrentLogicalX = x;
      CurrentLogicalY = y;
      break;
    }
    case 29: ExcludeClipRect(r); break;
    case 30: IntersectClipRect(r); break;
    case 31: case 32: {
      const int32_t xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
      if (xd == 0 || yd == 0) throw ESkipRecord();
      // Only the modes whose extents are free scale them; fixed modes keep
      // the extents their units imply.
      if (MapMode == 7 || MapMode == 8) {
        int32_t& ex = r.Type() == 31 ? ViewportExtX : WindowExtX;
        int32_t& ey = r.Type() == 31 ? ViewportExtY : WindowExtY;
        // The product is taken in 64 bits, rounded and saturated. An extent that would become 0 is
        // set to 1, since UpdateMapping divides by the window extents: 100 * 1 / 3 gives 33, and 1
        // * 1 / 3 rounds to 0 and becomes 1.
        auto scale = [](int32_t n, int32_t e, int32_t d) {
          int32_t v = ToInt32(double(int64_t{n} * e) / d);
          return v == 0 ? 1 : v;
        };
        ex = scale(xn, ex, xd);
        ey = scale(yn, ey, yd);
      }
      UpdateMapping();
      break;
    }
    case 70: EmfPlusComment(r); break;
    case 33: SaveDC(); break;
    case 34: RestoreDC(r.I32(8)); break;
    case 35:
      World = {r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)};
      UpdateMapping();
      break;
    case 36: {
      const TXForm x{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)};
      // Mode 1 resets to identity. Mode 2 puts the record's matrix in front of the world
      // transform, so points meet it first; mode 3 puts it behind. Other modes leave everything as
      // it was.
      switch (r.I32(32)) {
        case 1: World = TXForm(); break;
        case 2: World = CombineTransform(x, World); break;
        case 3: World = CombineTransform(World, x); break;
        default: return;
      }
      UpdateMapping();
      break;
    }
    case 37: SelectObject(r.U32(8)); break;
    case 38: CreatePen(r, false); break;
    case 39: CreateBrush(r); break;
    case 40: DeleteObject(r.U32(8)); break;
    case 41: AngleArc(r); break;
    case 42: case 43: case 44: Shape(r); break;
    case 45: case 46: case 47: case 55: ArcRecord(r); break;
    case 54: {
      const int32_t x = r.I32(8), y = r.I32(12);
      if (InPath) {
        Painter.LineTo(MapX(x, y), MapY(x, y));
      } else {
        // Outside a bracket each segment is painted at once as a line of its own. The current
        // point moves on even when the null pen draws nothing, so the next segment starts in the
        // right place.
        if (StrokeActive) Painter.DrawLine(CurrentX, CurrentY, MapX(x, y), MapY(x, y));
        CurrentX = MapX(x, y);
        CurrentY = MapY(x, y);
        CurrentLogicalX = x;
        CurrentLogicalY = y;
      }
      break;
    }
    case 57: ArcDirection = r.I32(8); break;
    case 58: {
      // Kept between 1.4 and a million, with NaN taken as 1.4. The limit is just stored here and
      // reaches the painter when the next pen is selected.
      const double v = r.F32(8);
      MiterLimit = v < 1.4 || std::isnan(v) ? 1.4 : std::min(v, 1e6);
      break;
    }
    // Starts an empty path in the painter; figures drawn until the bracket ends join it through
    // SubpathMoveTo or continue from its last point.
    case 59: InPath = true; Painter.MoveTo(0, 0); break;
    // Ending the bracket paints nothing. The path stays with the painter for a following fill,
    // stroke or clip record.
    case 60: InPath = false; break;
    case 61: Painter.ClosePath(); break;
    case 62: Paint(FillActive, false); InPath = false; break;
    // The null brush and the null pen paint nothing here either.
    case 63: Painter.FillStroke(FillActive, StrokeActive); break;
    case 64: Painter.FillStroke(false, StrokeActive); break;
    case 67: SelectClipPath(r.I32(8)); break;
    case 68: Painter.AddEndPath(); break;
    case 71: FillRgn(r); break;
    case 75: ExtSelectClipRgn(r); break;
    case 76: case 77: case 81: BitBlt(r); break;
    case 78: MaskBlt(r); break;
    case 79: PlgBlt(r); break;
    case 82: CreateFont(r); break;
    case 83: case 84: ExtTextOut(r, r.Type() == 84); break;
    case 93: case 94: CreatePatternBrush(r); break;
    case 95: CreatePen(r, true); break;
    case 96: case 97: PolyTextOut(r, r.Type() == 97); break;
    case 98: ICMMode = r.I32(8); break;
    case 108: SmallTextOut(r); break;
    case 114: AlphaBlend(r); break;
    case 116: TransparentBlt(r); break;
    case 118: GradientFill(r); break;
    default: break;  // records without a drawing of their own
  }
}

// ---------------------------------------------------------------------------
// Mapping and saved device contexts

void TPDFMetafile::SetMapMode(int32_t mode) {
  MapMode = mode;
  const int64_t px = DevicePixelsX, py = DevicePixelsY;
  const int64_t mx = DeviceMillimetresX, my = DeviceMillimetresY;
  // Assigns four extents together or none: if one is zero or does not fit in 32 bits, the earlier
  // extents stay. In mode 2, a device of 320 mm and 1280 pixels gets a window of 3200 and a
  // viewport of 1280, so one unit of 0.1 mm is 0.4 pixels. The negative viewport height makes y
  // grow upward in these modes.
  auto set = [&](int64_t wx, int64_t wy, int64_t vx, int64_t vy) {
    // A device without a size leaves the extents as they were.
    auto fits = [](int64_t v) { return v != 0 && v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(wx) || !fits(wy) || !fits(vx) || !fits(vy)) return;
    WindowExtX = static_cast<int32_t>(wx);
    WindowExtY = static_cast<int32_t>(wy);
    ViewportExtX = static_cast<int32_t>(vx);
    ViewportExtY = static_cast<int32_t>(vy);
  };
  // Metric and English modes map one logical unit to their own unit: window
  // extents in that unit, viewport extents in device pixels.
  switch (mode) {
    case 1: set(1, 1, 1, 1); break;
    case 2: set(mx * 10, my * 10, px, -py); break;               // 0.1 mm
    case 3: set(mx * 100, my * 100, px, -py); break;             // 0.01 mm
    case 4: set(mx * 1000 / 254, my * 1000 / 254, px, -py); break;    // 0.01 inch
    case 5: set(mx * 10000 / 254, my * 10000 / 254, px, -py); break;  // 0.001 inch
    case 6: set(mx * 14400 / 254, my * 14400 / 254, px, -py); break;  // 1/1440 inch
    case 7: set(mx * 10, my * 10, px, -py); break;
    // Mode 8 keeps the extents in force, and the window and viewport records then set them freely.
    default: break;
  }
}

bool TPDFMetafile::UpdateMapping() {
  if (WindowExtX == 0 || WindowExtY == 0) throw ESkipRecord();
  // The page transform is (x - WindowOrg) * s + ViewportOrg. With window origin 10, window extent
  // 100, viewport extent 200 and viewport origin 5, s is 2 and the offset 5 - 20 = -15, so x = 10
  // lands on 5.
  const double sx = double(ViewportExtX) / WindowExtX, sy = double(ViewportExtY) / WindowExtY;
  TXForm p{sx, 0, 0, sy, ViewportOrgX - sx * WindowOrgX, ViewportOrgY - sy * WindowOrgY};
  p = CombineTransform(p, TXForm());  // rounded like the others
  // The order is world, page, header, base, with the point meeting the world transform first.
  const TXForm pd = CombineTransform(CombineTransform(p, HeaderTransform), Base);
  Logical = CombineTransform(World, pd);
  // Device units go through the header and base transforms only.
  Device = CombineTransform(HeaderTransform, Base);
  return true;
}

// Both coordinates are needed for either result, because a rotated or sheared world transform
// mixes them.
double TPDFMetafile::MapX(double x, double y) const { return x * Logical.M11 + y * Logical.M21 + Logical.Dx; }
double TPDFMetafile::MapY(double x, double y) const { return x * Logical.M12 + y * Logical.M22 + Logical.Dy; }
// For values that are already in device units, such as clip region rectangles and EMF+ points;
// window, viewport and world do not touch them.
double TPDFMetafile::DeviceMapX(double x, double y) const { return x * Device.M11 + y * Device.M21 + Device.Dx; }
double TPDFMetafile::DeviceMapY(double x, double y) const { return x * Device.M12 + y * Device.M22 + Device.Dy; }

// Lengths that do not follow an axis (pen widths, font sizes) scale with the
// square root of the mapping's area factor, so rotation keeps them.
double TPDFMetafile::ScaleLine(double w) const {
  // With M11 = 2, M22 = -8 and no rotation the factor is sqrt(16) = 4, between the two axis
  // scales.
  return w * std::sqrt(std::fabs(Logical.M11 * Logical.M22 - Logical.M12 * Logical.M21));
}

// True for shear as well as rotation. Shape asks it whether the painter's axis-parallel figures
// will do or the outline has to be mapped point by point.
bool TPDFMetafile::Rotated() const { return Logical.M12 != 0 || Logical.M21 != 0; }

// Reads the frame in 0.01 mm and the device's size in pixels and millimetres. The device sizes are
// stored first because SetMapMode derives the metric extents from them.
void TPDFMetafile::Header(const plat::TEMFRecord& r) {
  DevicePixelsX = r.I32(72);
  DevicePixelsY = r.I32(76);
  DeviceMillimetresX = r.I32(80);
  DeviceMillimetresY = r.I32(84);
  const double fl = r.I32(24), ft = r.I32(28), fr = r.I32(32), fb = r.I32(36);
  if (fr == fl || fb == ft || DevicePixelsX == 0 || DevicePixelsY == 0) throw ESkipRecord();
  // Scales device pixels so that the frame becomes two units wide. For a frame of 20000 (200 mm)
  // on a device of 1280 pixels and 320 mm, s = 200 / 20000 * 0.25 = 0.0025; the frame covers 800
  // pixels, and 800 * 0.0025 = 2.
  const double s = 200.0 / (fr - fl) * (double(DeviceMillimetresX) / DevicePixelsX);
  if (!std::isfinite(s) || s == 0) throw ESkipRecord();
  // The frame's top-left corner (0.01 mm) in device pixels goes to the
  // picture's origin, wherever the drawing itself begins. Both axes scale
  // by s, so the corner is moved by s on both as well.
  TXForm h{s, 0, 0, s, 0, 0};
  // Turns the frame's left edge into pixels and scales it by s. With the same device and a left
  // edge of 1000 (10 mm, 40 pixels), Dx is -40 * 0.0025 = -0.1.
  if (DeviceMillimetresX != 0) h.Dx = -s * fl * DevicePixelsX / (100.0 * DeviceMillimetresX);
  if (DeviceMillimetresY != 0) h.Dy = -s * ft * DevicePixelsY / (100.0 * DeviceMillimetresY);
  if (std::isnan(h.Dx)) h.Dx = 0;
  if (std::isnan(h.Dy)) h.Dy = 0;
  HeaderTransform = CombineTransform(h, TXForm());
  UpdateMapping();
  // The starting pen got a provisional width before the device was known. A pen chosen through
  // SelectPen clears the flag and keeps its own width.
  if (CosmeticPen) Painter.SetLineWidth(DevicePixel());
}

// One device pixel in Form thousandths: the width of stock pens, which
// neither the window nor the world transform widens.
double TPDFMetafile::DevicePixel() const {
  // The fallback avoids a zero or non-finite width when the header gave no usable scale.
  const double pixel = std::fabs(Device.M11);
  return std::isfinite(pixel) && pixel > 0 ? pixel : 0.001;
}

// Writes 31 fields by position, without names: the map mode, three matrices of six values, eight
// origins and extents and four values of the current point. LoadDCState reads them back in this
// very order, so a field added here has to be added there at the same place.
std::string TPDFMetafile::SaveDCState() const {
  std::string s = std::to_string(MapMode) + "|";
  for (const TXForm* t : {&HeaderTransform, &World, &Base})
    for (double v : {t->M11, t->M12, t->M21, t->M22, t->Dx, t->Dy}) s += Exact(v) + "|";
  for (int32_t v : {WindowOrgX, WindowOrgY, WindowExtX, WindowExtY, ViewportOrgX, ViewportOrgY,
                    ViewportExtX, ViewportExtY})
    s += std::to_string(v) + "|";
  s += Exact(CurrentX) + "|" + Exact(CurrentY) + "|" + std::to_string(CurrentLogicalX) + "|" +
       std::to_string(CurrentLogicalY) + "|";
  return s;
}

// Reads what SaveDCState wrote and rebuilds Logical and Device from it. CurrentX and CurrentY come
// back as saved, already in form coordinates, so they are not mapped again.
void TPDFMetafile::LoadDCState(const std::string& text) {
  std::string rest = text;
  MapMode = ToInt32(ParseNum(CutField(rest)));
  for (TXForm* t : {&HeaderTransform, &World, &Base})
    for (double* v : {&t->M11, &t->M12, &t->M21, &t->M22, &t->Dx, &t->Dy}) *v = ParseNum(CutField(rest));
  for (int32_t* v : {&WindowOrgX, &WindowOrgY, &WindowExtX, &WindowExtY, &ViewportOrgX,
                     &ViewportOrgY, &ViewportExtX, &ViewportExtY})
    *v = ToInt32(ParseNum(CutField(rest)));
  UpdateMapping();
  CurrentX = ParseNum(CutField(rest));
  CurrentY = ParseNum(CutField(rest));
  CurrentLogicalX = ToInt32(ParseNum(CutField(rest)));
  CurrentLogicalY = ToInt32(ParseNum(CutField(rest)));
}

// Saves one level in three places: the graphics state in the content, the painter's own state and
// this object's mapping. DCStack receives two strings, the mapping and then the clip depth, and
// RestoreDC takes them off in the opposite order.
void TPDFMetafile::SaveDC() {
  // Deeper nesting than any drawing needs is not followed.
  if (PainterStack.size() >= kMaxSavedStates) return;
  Painter.SaveGraphicsState();
  DCStack.push_back(SaveDCState());
  // The text alignment travels inside the painter's saved state, and RestoreDC reads it back from
  // the same member.
  Painter.CallerFlags = static_cast<int32_t>(TextAlignment);
  PainterStack.push_back(Painter.SaveState());
  DCStack.push_back(std::to_string(ClipDepth));
}

// Goes back by the magnitude of count, so -1 undoes the latest save. The loop ends early when the
// stacks run out, which also makes a restore without a save harmless.
void TPDFMetafile::RestoreDC(int32_t count) {
  // Counts beyond the saved states restore what there is.
  const int64_t rounds = std::min<int64_t>(std::llabs(int64_t{count}), int64_t(DCStack.size()));
  for (int64_t i = 0; i < rounds; ++i) {
    if (DCStack.size() < 2 || PainterStack.empty()) return;
    const int32_t saved = std::stoi(DCStack.back());
    DCStack.pop_back();
    // Clip levels opened after the save lie inside it in the content and have to be closed first.
    // Saved at depth 1 and now at depth 3, two levels are closed here, and the restore after the
    // loop closes the one written by SaveDC.
    while (saved < ClipDepth) {
      --ClipDepth;
      Painter.RestoreGraphicsState();
    }
    Painter.RestoreGraphicsState();
    const std::string state = DCStack.back();
    DCStack.pop_back();
    // Comes after the graphics state has been restored in the content, so the painter's idea of
    // its colours and widths matches what is in force there again.
    Painter.RestoreState(PainterStack.back());
    TextAlignment = static_cast<uint32_t>(Painter.CallerFlags);
    PainterStack.pop_back();
    ClipDepth = saved;
    LoadDCState(state);
  }
}

// ---------------------------------------------------------------------------
// Object table

void TPDFMetafile::SetFillColorRef(uint32_t c) { Painter.SetFillColor(Red(c), Green(c), Blue(c)); }
void TPDFMetafile::SetStrokeColorRef(uint32_t c) { Painter.SetLineColor(Red(c), Green(c), Blue(c)); }

// Stores one of three descriptions: "None" for the null brush, "ImgPtn|" with a pattern name, or
// "Plain|" with the colour as a decimal number. SelectTableObject tells them apart by the text
// before the bar. Styles other than null and hatched are taken as plain.
void TPDFMetafile::CreateBrush(const plat::TEMFRecord& r) {
  const uint32_t index = r.U32(8), style = r.U32(12);
  const uint32_t colour = ResolveMetafileColor(r.U32(16));
  if (style == 1) {
    BrushDescriptions.emplace_back(index, "None");
    return;
  }
  if (style == 2) {
    // A hatched brush: its lines in the brush colour over the background
    // colour of the moment, as an 8 x 8 tile.
    const uint32_t hatch = r.U32(20);
    plat::TBitmap tile;
    tile.SetPixelFormat(plat::pf24bit);
    tile.SetSize(8, 8);
    for (int32_t y = 0; y < 8; ++y) {
      uint8_t* p = tile.ScanLine(y);
      for (int32_t x = 0; x < 8; ++x) {
        bool on = false;
        // In row 0 the forward diagonal sets column 7 and in row 7 column 0, so it rises to the
        // right. An unlisted hatch number sets no pixel and gives a tile in the background colour.
        switch (hatch) {
          case 0: on = y == 4; break;                         // horizontal
          case 1: on = x == 4; break;                         // vertical
          case 2: on = x == 7 - y; break;                     // forward diagonal
          case 3: on = x == y; break;                         // backward diagonal
          case 4: on = x == 4 || y == 4; break;               // cross
          case 5: on = x == y || x == 7 - y; break;           // diagonal cross
          default: break;
        }
        const uint32_t c = on ? colour : BackgroundColor;
        // Rows hold blue, green, red, while the colour value has red in its low byte.
        p[3 * x] = (c >> 16) & 0xFF;
        p[3 * x + 1] = (c >> 8) & 0xFF;
        p[3 * x + 2] = c & 0xFF;
      }
    }
    BrushDescriptions.emplace_back(index, "ImgPtn|" + AddPattern(tile));
    return;
  }
  BrushDescriptions.emplace_back(index, "Plain|" + std::to_string(colour));
}

std::string TPDFMetafile::AddPattern(plat::TBitmap& bitmap) {
  auto pattern = std::make_unique<TPDFPattern>(Owner, "VRXP" + UniqueTag());
  // One tile pixel is one pixel of the reference device.
  const double pixel = std::fabs(Device.M11) / 1000;
  // A small tile (a hatch is 8 x 8) is repeated into a cell of at least 64
  // pixels a side: some readers fill only a corner with cells of a few
  // device pixels.
  bitmap.SetPixelFormat(plat::pf24bit);
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  plat::TBitmap cell;
  if (w > 0 && h > 0 && w < 64 && h < 64) {
    // Repeats the tile a whole number of times so that the cell joins without a seam: 8 gives 8 *
    // (71 / 8) = 64, and 5 gives 5 * (68 / 5) = 65. A bitmap with a side of 64 or more is used as
    // it is.
    const int32_t cw = w * ((63 + w) / w), ch = h * ((63 + h) / h);
    cell.SetPixelFormat(plat::pf24bit);
    cell.SetSize(cw, ch);
    for (int32_t y = 0; y < ch; ++y) {
      const uint8_t* from = bitmap.ScanLine(y % h);
      uint8_t* to = cell.ScanLine(y);
      for (int32_t x = 0; x < cw; x += w) std::memcpy(to + 3 * static_cast<size_t>(x), from, 3 * static_cast<size_t>(w));
    }
  }
  plat::TBitmap& tile = cell.Empty() ? bitmap : cell;
  // A PDF pattern is placed relative to the form and not to the scale set inside its content,
  // hence the pixel size divided by 1000 above. The other number serves when the device scale is
  // unusable.
  if (pattern->CreateFromBitmap(tile, pixel > 0 && std::isfinite(pixel) ? pixel : 0.00072)) {
    TPDFImageResource res;
    res.ResourceName = pattern->ResourceName;
    res.Reference = pattern->Reference;
    PatternList.push_back(res);
  }
  return pattern->ResourceName;
}

std::unique_ptr<plat::TBitmap> TPDFMetafile::DecodeDIB(const plat::TEMFRecord& r,
                                                       uint32_t infoOffset, uint32_t infoSize,
                                                       uint32_t bitsOffset,
                                                       uint32_t bitsSize) const {
  // A null result means that there is no picture to draw, and the callers then fill the box or do
  // nothing. Offsets and sizes that leave the record throw instead, through Need, and end the
  // whole record.
  if (infoOffset == 0 || bitsOffset == 0) return nullptr;
  r.Need(infoOffset, infoSize);
  r.Need(bitsOffset, bitsSize);
  if (infoSize < 12) return nullptr;
  // Sizes the bits cannot back are refused before anything is allocated:
  // plain rows must all be present, run-length data expands at most 128-fold.
  const int64_t pixels = ClaimedPixels(r, infoOffset);
  if (pixels > plat::kMaxMetafileBitmapPixels) return nullptr;
  if (r.U32(infoOffset) >= 40) {
    const uint32_t compression = r.U32(infoOffset + 16);
    const int64_t width = std::llabs(int64_t{r.I32(infoOffset + 4)});
    const int64_t height = std::llabs(int64_t{r.I32(infoOffset + 8)});
    // Rows of a DIB are padded to four bytes. A row of 5 pixels at 24 bits has 120 bits, and (120
    // + 31) / 32 * 4 gives 16 bytes.
    const int64_t stride = (width * r.U16(infoOffset + 14) + 31) / 32 * 4;
    if ((compression == 0 || compression == 3) && stride * height > bitsSize) return nullptr;
    if ((compression == 1 || compression == 2) && pixels > int64_t{bitsSize} * 128) return nullptr;
  }
  // The DIB as a BMP file: a file header in front of the info and bits.
  std::string file = "BM";
  // A BMP file header is 14 bytes: the two letters, the file size, four reserved bytes and the
  // offset of the bits. Info and bits are appended without a gap, so offBits must be computed from
  // the same infoSize that is copied below.
  const uint32_t total = 14 + infoSize + bitsSize, offBits = 14 + infoSize;
  // Written byte by byte, lowest first, as the format demands on any host.
  for (uint32_t v : {total, 0u, offBits})
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  file.append(r.Bytes(infoOffset, infoSize));
  file.append(r.Bytes(bitsOffset, bitsSize));
  plat::TMemoryStream s;
  s.SetBytes(std::move(file));
  auto bitmap = std::make_unique<plat::TBitmap>();
  try {
    bitmap->LoadFromStream(s);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (bitmap->GetEmpty()) return nullptr;
  return bitmap;
}

void TPDFMetafile::CreatePatternBrush(const plat::TEMFRecord& r) {
  const uint32_t index = r.U32(8);
  auto bitmap = DecodeDIB(r, r.U32(16), std::min<uint32_t>(r.U32(20), 1064), r.U32(24), r.U32(28));
  if (!bitmap) return;  // no description: selecting the index changes nothing
  BrushDescriptions.emplace_back(index, "ImgPtn|" + AddPattern(*bitmap));
}

// Describes a pen as "colour|width|colour|dashes", or as "None" for style 5. Width and dashes are
// mapped with the transform in force at creation, so SelectPen uses them unchanged.
void TPDFMetafile::CreatePen(const plat::TEMFRecord& r, bool extended) {
  const uint32_t index = r.U32(8);
  const uint32_t style = extended ? r.U32(28) : r.U32(12);
  const double width = extended ? r.U32(32) : r.I32(16);
  const uint32_t colour = ResolveMetafileColor(extended ? r.U32(40) : r.U32(24));
  if ((style & 0xFF) == 5) {
    PenDescriptions.emplace_back(index, "None");
    return;
  }
  const double lineWidth = std::fabs(ScaleLine(width));
  // Style dashes are counted in line widths, a thin pen's in device pixels.
  const double pixel = std::fabs(Device.M11);
  // The dash unit is the line width but at least one device pixel, since dashes of a zero-width
  // pen would otherwise have no length. With a mapped width of 2 and a pixel of 1.25 the unit is
  // 2, and style 1 gives "6 6 ".
  const double unit = std::max(lineWidth, std::isfinite(pixel) && pixel > 0 ? pixel : 1.0);
  auto units = [unit](std::initializer_list<double> v) {
    std::string out;
    for (double d : v) out += Num(d * unit) + " ";
    return out;
  };
  std::string dash;
  switch (style & 0xFF) {
    case 1: dash = units({3, 3}); break;
    case 2: dash = units({1, 1}); break;
    case 3: dash = units({3, 1, 1, 1}); break;
    case 4: dash = units({3, 1, 1, 1, 1, 1}); break;
    case 7:
      if (extended) {
        const uint32_t n = r.U32(48);
        // The full count is checked against the record although no more than 64 lengths are taken,
        // so a count that runs past the end drops the pen altogether.
        r.Need(52, uint64_t(n) * 4);
        for (uint32_t i = 0; i < n && i < 64; ++i)
          dash += Num(std::fabs(ScaleLine(r.U32(52 + 4 * i)))) + " ";
      }
      break;
    default: break;  // solid, alternate and unknown styles draw solid lines
  }
  PenDescriptions.emplace_back(index, std::to_string(colour) + "|" + Num(lineWidth) + "|" +
                                          std::to_string(colour) + "|" + dash);
}

void TPDFMetafile::SelectObject(uint32_t index) {
  // The high bit marks a stock object: 0x80000007 selects stock object 7, the black pen. Other
  // values are indexes given by creation records.
  if (index & 0x80000000u) SelectStockObject(index & 0x7FFFFFFFu);
  else SelectTableObject(index);
}

// Applies a description written by CreatePen. Clearing CosmeticPen keeps a later header record
// from replacing the width.
void TPDFMetafile::SelectPen(const std::string& description) {
  std::string rest = description;
  const uint32_t colour = static_cast<uint32_t>(ParseNum(CutField(rest)));
  CosmeticPen = false;
  SetStrokeColorRef(colour);
  Painter.SetLineWidth(std::fabs(ParseNum(CutField(rest))));
  Painter.SetMiterLimit(MiterLimit);
  // Skips the second colour field; what is left after it is the dash text, empty for a solid pen.
  CutField(rest);
  Painter.SetDashPattern(rest);
}

// Searches brushes, then pens, then fonts, and stops at the first entry with the index. Creation
// appends and does not replace, so an index used again answers with its new object only after
// DeleteObject has removed the old one. An unknown index changes nothing.
void TPDFMetafile::SelectTableObject(uint32_t index) {
  auto find = [index](TTable& t) -> std::string* {
    for (auto& [i, d] : t)
      if (i == index) return &d;
    return nullptr;
  };
  if (std::string* d = find(BrushDescriptions)) {
    FillActive = *d != "None";
    if (!FillActive) {
      BrushColor = 0xFFFFFF;
      return;
    }
    std::string rest = *d;
    const std::string kind = CutField(rest);
    if (kind == "Plain") {
      BrushColor = static_cast<uint32_t>(ParseNum(rest));
      SetFillColorRef(BrushColor);
    } else {
      Painter.SetFillPattern(rest);
    }
    return;
  }
  if (std::string* d = find(PenDescriptions)) {
    StrokeActive = *d != "None";
    if (StrokeActive) SelectPen(*d);
    return;
  }
  if (std::string* d = find(FontDescriptions)) SelectFontDescription(*d);
}

// Stock brushes and pens are greys, so one value fills the three channels: 192 gives 0xC0C0C0.
// Stock pens take the width of a device pixel and set CosmeticPen, unlike the pens described in
// the table.
void TPDFMetafile::SelectStockObject(uint32_t n) {
  auto brush = [this](uint8_t v) {
    FillActive = true;
    BrushColor = v | v << 8 | uint32_t{v} << 16;
    SetFillColorRef(BrushColor);
  };
  auto pen = [this](double v) {
    StrokeActive = true;
    CosmeticPen = true;
    Painter.SetLineColor(v, v, v);
    Painter.SetLineWidth(DevicePixel());
    Painter.SetMiterLimit(MiterLimit);
  };
  switch (n) {
    case 0: brush(255); break;
    case 1: brush(192); break;
    case 2: brush(128); break;
    case 3: brush(64); break;
    case 4: brush(0); break;
    case 5: FillActive = false; BrushColor = 0xFFFFFF; break;
    case 6: pen(1); break;
    case 7: pen(0); break;
    case 8: StrokeActive = false; break;
    case 10: SelectFontByName("MS Sans Serif", false, 8, false); break;
    case 11: SelectFontByName("Arial", false, 8, false); break;
    case 12: case 14: case 17: SelectFontByName("Times New Roman", false, 8, false); break;
    case 13: case 16: SelectFontByName("System", false, 8, false); break;
    default: break;
  }
}

// Removes the first entry found under the index. What was selected from it before stays in force,
// because selection has already copied its values into the painter and the members.
void TPDFMetafile::DeleteObject(uint32_t index) {
  for (TTable* t : {&BrushDescriptions, &PenDescriptions, &FontDescriptions}) {
    for (auto it = t->begin(); it != t->end(); ++it) {
      if (it->first != index) continue;
      t->erase(it);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Paths and shapes

void TPDFMetafile::Paint(bool fill, bool stroke) {
  // Fill mode 1 is the alternate rule, even-odd in PDF; any other value takes the nonzero winding
  // rule.
  if (PolyFillMode == 1) Painter.FillStrokeEvenOdd(fill, stroke);
  else Painter.FillStroke(fill, stroke);
}

void TPDFMetafile::Start(double x, double y) {
  // Within a bracket the earlier figures must stay part of the path, so a subpath is added instead
  // of a new path being begun.
  if (InPath) Painter.SubpathMoveTo(x, y);
  else Painter.MoveTo(x, y);
}

// Handles the five records with one list of points, each in a 32-bit and a 16-bit form. The count
// is at 24 and the points begin at 28, after the bounds.
void TPDFMetafile::PointList(const plat::TEMFRecord& r, bool small) {
  // 85..89 fold onto 2..6, so 88 becomes 5.
  const uint32_t type = r.Type() >= 85 ? r.Type() - 83 : r.Type();  // the 32-bit twin
  const int32_t count = r.I32(24);
  if (count <= 0) return;
  const uint64_t step = small ? 4 : 8;
  // The whole list is checked before the first painter call, so a record that is cut short draws
  // nothing instead of half a figure.
  r.Need(28, uint64_t(count) * step);
  auto px = [&](int32_t i) { return small ? r.I16(28 + step * i) : r.I32(28 + step * i); };
  auto py = [&](int32_t i) { return small ? r.I16(30 + step * i) : r.I32(32 + step * i); };
  auto mx = [&](int32_t i) { return MapX(px(i), py(i)); };
  auto my = [&](int32_t i) { return MapY(px(i), py(i)); };
  // Called for the two "to" records alone, as the other shapes do not move the current point.
  auto moveCurrent = [&]() {
    CurrentLogicalX = px(count - 1);
    CurrentLogicalY = py(count - 1);
    CurrentX = mx(count - 1);
    CurrentY = my(count - 1);
  };
  switch (type) {
    case 4:  // polyline: stroked only
    case 3:  // polygon
      if (InPath) {
        // Each polyline or polygon is a figure of its own in the path.
        Start(mx(0), my(0));
        for (int32_t i = 1; i < count; ++i) Painter.LineTo(mx(i), my(i));
        if (type == 3) Painter.ClosePath();
        return;
      }
      Painter.MoveTo(mx(0), my(0));
      for (int32_t i = 1; i < count; ++i) Painter.LineTo(mx(i), my(i));
      if (type == 3) {
        Painter.ClosePath();
        Paint(FillActive, StrokeActive);
      } else {
        Painter.FillStroke(false, StrokeActive);
      }
      return;
    case 6:  // polylineto
      if (InPath) {
        for (int32_t i = 0; i < count; ++i) Painter.LineTo(mx(i), my(i));
      } else {
        Painter.MoveTo(CurrentX, CurrentY);
        for (int32_t i = 0; i < count; ++i) Painter.LineTo(mx(i), my(i));
        Painter.FillStroke(false, StrokeActive);
      }
      moveCurrent();
      return;
    case 2:  // polybezier: curves are lines, stroked and never filled
      Start(mx(0), my(0));
      // Point 0 is the start and three more make one curve. An incomplete group at the end is
      // dropped: with six points the curve uses 1 to 3, while 4 and 5 are ignored.
      for (int32_t i = 1; i + 2 < count; i += 3)
        Painter.CurveTo(mx(i), my(i), mx(i + 1), my(i + 1), mx(i + 2), my(i + 2));
      if (!InPath) Painter.FillStroke(false, StrokeActive);
      return;
    case 5:  // polybezierto
      if (!InPath) Painter.MoveTo(CurrentX, CurrentY);
      for (int32_t i = 0; i + 2 < count; i += 3)
        Painter.CurveTo(mx(i), my(i), mx(i + 1), my(i + 1), mx(i + 2), my(i + 2));
      if (!InPath) Painter.FillStroke(false, StrokeActive);
      moveCurrent();
      return;
    default: return;
  }
}

// The counts of the single figures start at 32, followed by all points in one run. With two
// figures the points therefore begin at 40, and "at" walks through them figure by figure.
void TPDFMetafile::PolyPoly(const plat::TEMFRecord& r, bool small) {
  const uint32_t type = r.Type();
  const uint32_t polys = r.U32(24), total = r.U32(28);
  r.Need(32, uint64_t(polys) * 4);
  const uint64_t pointsAt = 32 + uint64_t(polys) * 4, step = small ? 4 : 8;
  r.Need(pointsAt, uint64_t(total) * step);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < polys; ++i) sum += r.U32(32 + 4 * i);
  // The counts are added in 64 bits, so a sum that wraps cannot pass. After this test each index
  // used below lies inside the points checked above.
  if (sum > total) throw ESkipRecord();
  auto px = [&](uint64_t i) { return small ? r.I16(pointsAt + step * i) : r.I32(pointsAt + step * i); };
  auto py = [&](uint64_t i) { return small ? r.I16(pointsAt + step * i + 2) : r.I32(pointsAt + step * i + 4); };
  const bool lines = type == 7 || type == 90;
  uint64_t at = 0;
  bool first = true;
  for (uint32_t p = 0; p < polys; ++p) {
    const uint32_t n = r.U32(32 + 4 * p);
    if (n == 0) continue;  // empty polygons add nothing
    if (lines) {
      for (uint32_t i = 1; i < n; ++i)
        if (StrokeActive)
          Painter.DrawLine(MapX(px(at + i - 1), py(at + i - 1)), MapY(px(at + i - 1), py(at + i - 1)),
                           MapX(px(at + i), py(at + i)), MapY(px(at + i), py(at + i)));
    } else {
      // All polygons make one path so that holes follow the fill mode.
      const double x0 = MapX(px(at), py(at)), y0 = MapY(px(at), py(at));
      if (first && !InPath) Painter.MoveTo(x0, y0);
      else Painter.SubpathMoveTo(x0, y0);
      for (uint32_t i = 1; i < n; ++i) Painter.LineTo(MapX(px(at + i), py(at + i)), MapY(px(at + i), py(at + i)));
      Painter.ClosePath();
      first = false;
    }
    at += n;
  }
  // Painted once for the whole record, and not at all when each polygon was empty.
  if (!lines && !first && !InPath) Paint(FillActive, StrokeActive);
}

// Each point has a type byte, and these bytes follow after the last point: with four 32-bit points
// they start at 28 + 32 = 60. The types are 2 for a line, 4 for a curve point and 6 for a move,
// plus 1 when the figure closes there.
void TPDFMetafile::PolyDraw(const plat::TEMFRecord& r, bool small) {
  const int32_t count = r.I32(24);
  if (count <= 0) return;
  const uint64_t step = small ? 4 : 8;
  r.Need(28, uint64_t(count) * (step + 1));
  const uint64_t typesAt = 28 + uint64_t(count) * step;
  std::vector<double> curve;
  for (int32_t i = 0; i < count; ++i) {
    const double x = small ? r.I16(28 + step * i) : r.I32(28 + step * i);
    const double y = small ? r.I16(30 + step * i) : r.I32(32 + step * i);
    const double X = MapX(x, y), Y = MapY(x, y);
    const uint8_t t = r.U8(typesAt + i);
    switch (t) {
      case 1: Painter.ClosePath(); break;
      case 2: Painter.LineTo(X, Y); break;
      case 3: Painter.LineTo(X, Y); Painter.ClosePath(); break;
      case 4: case 5:
        curve.push_back(X);
        curve.push_back(Y);
        // Curve points arrive one at a time, and three of them (six numbers) make a curve. The
        // close for type 5 has to come after the curve has been written.
        if (curve.size() == 6) {
          Painter.CurveTo(curve[0], curve[1], curve[2], curve[3], curve[4], curve[5]);
          curve.clear();
        }
        if (t == 5) Painter.ClosePath();
        break;
      case 6: Start(X, Y); break;
      case 7: Start(X, Y); Painter.ClosePath(); break;
      default: break;
    }
  }
  if (!InPath) Painter.FillStroke(false, StrokeActive);
}

// Takes logical units and maps the four corners one by one, so a rotated or sheared transform
// gives the right parallelogram. The path is left unpainted for the caller to fill, stroke or clip
// with.
void TPDFMetafile::MappedBox(int32_t l, int32_t t, int32_t r, int32_t b) {
  Painter.MoveTo(MapX(l, t), MapY(l, t));
  Painter.LineTo(MapX(r, t), MapY(r, t));
  Painter.LineTo(MapX(r, b), MapY(r, b));
  Painter.LineTo(MapX(l, b), MapY(l, b));
  Painter.ClosePath();
}

void TPDFMetafile::MappedEllipse(double l, double t, double r, double b) {
  // Four Bezier quarters in logical units, each point mapped.
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  // The distance of the control points, as a fraction of the radius, that makes a Bezier curve
  // follow a quarter circle. Mapping the control points maps the whole curve, since the transform
  // is affine.
  const double k = 0.5522847498;
  auto M = [&](double x, double y) { return std::pair{MapX(x, y), MapY(x, y)}; };
  auto [x0, y0] = M(cx + rx, cy);
  Painter.MoveTo(x0, y0);
  const double q[4][6] = {{cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry},
                          {cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy},
                          {cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry},
                          {cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy}};
  for (const auto& s : q) {
    auto [a, b1] = M(s[0], s[1]);
    auto [c, d] = M(s[2], s[3]);
    auto [e, f] = M(s[4], s[5]);
    Painter.CurveTo(a, b1, c, d, e, f);
  }
  Painter.ClosePath();
}

void TPDFMetafile::Shape(const plat::TEMFRecord& r) {
  const int32_t l = r.I32(8), t = r.I32(12), rt = r.I32(16), b = r.I32(20);
  if (!FillActive && !StrokeActive) return;
  switch (r.Type()) {
    case 43:
      if (Rotated()) {
        MappedBox(l, t, rt, b);
        Painter.FillStroke(FillActive, StrokeActive);
      } else {
        // The painter's own rectangle takes a corner and a size, which can describe the box only
        // while its sides stay parallel to the axes. The differences are taken as doubles so that
        // extreme corners do not overflow.
        Painter.DrawRectangle(FillActive, StrokeActive, MapX(l, t), MapY(l, t),
                              ScaleWidth(double(rt) - l), ScaleHeight(double(b) - t));
      }
      break;
    case 44: {
      const double rx = ScaleWidth(std::nearbyint(r.I32(24) / 2.0));
      const double ry = ScaleHeight(std::nearbyint(r.I32(28) / 2.0));
      if (Rotated()) {
        MappedBox(l, t, rt, b);
        Painter.FillStroke(FillActive, StrokeActive);
      } else {
        Painter.DrawRoundedRectangle(FillActive, StrokeActive, MapX(l, t), MapY(l, t),
                                     ScaleWidth(double(rt) - l), ScaleHeight(double(b) - t), rx, ry);
      }
      break;
    }
    case 42:
      if (Rotated()) {
        MappedEllipse(l, t, rt, b);
        Painter.FillStroke(FillActive, StrokeActive);
      } else {
        const int64_t cx = l + (int64_t{rt} - l) / 2, cy = t + (int64_t{b} - t) / 2;
        Painter.DrawEllipse(FillActive, StrokeActive, MapX(cx, cy), MapY(cx, cy),
                            ScaleWidth(double(rt) - l), ScaleHeight(double(b) - t));
      }
      break;
    default: break;
  }
}

// Under map mode 1 with no world transform, the flip in Base makes the determinant negative and
// the result true. The metric modes flip once more through their negative viewport height, which
// gives false. The arc handlers use this to choose their direction.
bool TPDFMetafile::DeviceUpright() const {
  // The Form's y axis points up and the device's down: a logical mapping
  // that flips is the one that keeps the device's sense of turning.
  return Logical.M11 * Logical.M22 - Logical.M12 * Logical.M21 < 0;
}

// Appends the arc to the current path, which must already stand at the point for t0. The arc is
// cut into pieces of at most a quarter turn, one curve each. A negative span makes d and k
// negative too, so the same formulas draw the opposite way.
void TPDFMetafile::ArcSegments(double cx, double cy, double rx, double ry, double t0, double t1) {
  const double span = t1 - t0;
  // The small tolerance keeps an exact quarter or half turn from gaining a piece through rounding:
  // a half turn gives 2 pieces, not 3.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(span) / (kPi / 2) - 1e-9)));
  // For a quarter turn k is 4/3 * tan(22.5 degrees), about 0.5523, the factor MappedEllipse uses.
  const double d = span / n, k = 4.0 / 3 * std::tan(d / 4);
  for (int i = 0; i < n; ++i) {
    const double a = t0 + i * d, b = a + d;
    const double x0 = cx + rx * std::cos(a), y0 = cy + ry * std::sin(a);
    const double x3 = cx + rx * std::cos(b), y3 = cy + ry * std::sin(b);
    const double x1 = x0 - k * rx * std::sin(a), y1 = y0 + k * ry * std::cos(a);
    const double x2 = x3 + k * rx * std::sin(b), y2 = y3 - k * ry * std::cos(b);
    Painter.CurveTo(MapX(x1, y1), MapY(x1, y1), MapX(x2, y2), MapY(x2, y2), MapX(x3, y3), MapY(x3, y3));
  }
}

// Arcs are built in logical space, their points mapped one by one, so that
// any world transform bends them as it bends everything else. Counter-
// clockwise is meant as seen on the device.
void TPDFMetafile::ArcRecord(const plat::TEMFRecord& r) {
  const double l = r.I32(8), t = r.I32(12), rt = r.I32(16), b = r.I32(20);
  const double sx = r.I32(24), sy = r.I32(28), ex = r.I32(32), ey = r.I32(36);
  const uint32_t type = r.Type();
  const double cx = (l + rt) / 2, cy = (t + b) / 2;
  const double rx = std::fabs(rt - l) / 2, ry = std::fabs(b - t) / 2;
  // A box without width or height has no arc, and the divisions below need both radii. ArcTo
  // leaves the current point alone in this case.
  if (rx == 0 || ry == 0) return;
  // Dividing by the radii turns the ellipse into a unit circle, so t0 is the curve's parameter and
  // not the angle seen. With radii 100 and 50, a start point 100 right of and 50 below the centre
  // gives atan2(1, 1), which is 45 degrees.
  const double t0 = std::atan2((sy - cy) / ry, (sx - cx) / rx);
  double t1 = std::atan2((ey - cy) / ry, (ex - cx) / rx);
  // Increasing parameter turns clockwise on a y-down device.
  const bool increasing = (ArcDirection != 1) == DeviceUpright();
  // Moves t1 to the proper side of t0 for the chosen direction. Equal start and end angles
  // therefore give a full turn and not an empty arc.
  if (increasing) {
    while (t1 <= t0) t1 += 2 * kPi;
  } else {
    while (t1 >= t0) t1 -= 2 * kPi;
  }
  const double x0 = cx + rx * std::cos(t0), y0 = cy + ry * std::sin(t0);
  const double x1 = cx + rx * std::cos(t1), y1 = cy + ry * std::sin(t1);
  const bool closed = type == 46 || type == 47;
  // An open arc shows nothing without a pen, while a chord or pie can still be filled.
  const bool paints = closed ? FillActive || StrokeActive : StrokeActive;
  if (InPath || paints) {
    BuildArc(type, cx, cy, rx, ry, t0, t1, x0, y0);
    if (!InPath) Painter.FillStroke(closed && FillActive, StrokeActive);
  }
  // ArcTo ends at the end of the arc even when the null pen drew nothing, so later records join on
  // correctly.
  if (type == 55) {
    CurrentX = MapX(x1, y1);
    CurrentY = MapY(x1, y1);
    CurrentLogicalX = ToInt32(x1);
    CurrentLogicalY = ToInt32(y1);
  }
}

void TPDFMetafile::BuildArc(uint32_t type, double cx, double cy, double rx, double ry, double t0,
                            double t1, double x0, double y0) {
  if (InPath) {
    // Inside a bracket the arc joins the path; ArcTo from the current point.
    if (type == 55) Painter.LineTo(MapX(x0, y0), MapY(x0, y0));
    else Painter.SubpathMoveTo(MapX(x0, y0), MapY(x0, y0));
  } else if (type == 47) {
    // The pie starts at its centre, so the first line is one radius and the closing of the path
    // draws the other.
    Painter.MoveTo(MapX(cx, cy), MapY(cx, cy));
    Painter.LineTo(MapX(x0, y0), MapY(x0, y0));
  } else if (type == 55) {
    Painter.MoveTo(CurrentX, CurrentY);
    Painter.LineTo(MapX(x0, y0), MapY(x0, y0));
  } else {
    Painter.MoveTo(MapX(x0, y0), MapY(x0, y0));
  }
  ArcSegments(cx, cy, rx, ry, t0, t1);
  if (type == 46 || type == 47) Painter.ClosePath();
}

void TPDFMetafile::AngleArc(const plat::TEMFRecord& r) {
  const double cx = r.I32(8), cy = r.I32(12), radius = r.U32(16);
  const double start = r.F32(20), sweep = r.F32(24);
  if (!std::isfinite(start) || !std::isfinite(sweep) || radius == 0) return;
  // Degrees counter-clockwise from the x axis as seen on the device; a
  // sweep beyond a full turn draws the circle once more at most.
  const double a0 = start * kPi / 180;
  const double a1 = a0 + std::clamp(sweep, -720.0, 720.0) * kPi / 180;
  // Where the device's y grows with the logical y, the angle has to be negated to turn
  // counter-clockwise. With centre (100, 100), radius 50 and start 90 the parameter is -90 degrees
  // and the point (100, 50), above the centre on the device.
  const double sense = DeviceUpright() ? -1 : 1;
  const double t0 = sense * a0, t1 = sense * a1;
  const double x0 = cx + radius * std::cos(t0), y0 = cy + radius * std::sin(t0);
  if (InPath || StrokeActive) {
    if (InPath) {
      Painter.LineTo(MapX(x0, y0), MapY(x0, y0));
    } else {
      Painter.MoveTo(CurrentX, CurrentY);
      Painter.LineTo(MapX(x0, y0), MapY(x0, y0));
    }
    ArcSegments(cx, cy, radius, radius, t0, t1);
    if (!InPath) Painter.FillStroke(false, true);
  }
  // The current point goes to the end of the arc whether or not the pen painted it.
  const double x1 = cx + radius * std::cos(t1), y1 = cy + radius * std::sin(t1);
  CurrentX = MapX(x1, y1);
  CurrentY = MapY(x1, y1);
  CurrentLogicalX = ToInt32(x1);
  CurrentLogicalY = ToInt32(y1);
}

// ---------------------------------------------------------------------------
// Bitmaps and raster operations

std::unique_ptr<plat::TMemoryStream> TPDFMetafile::BitmapToImageStream(
    const plat::TEMFRecord& r, int32_t sx, int32_t sy, int32_t w, int32_t h, uint32_t infoOffset,
    uint32_t infoSize, uint32_t bitsOffset, uint32_t bitsSize, int32_t rop, plat::TBitmap* alpha) {
  // Cuts the source rectangle out of the record's bitmap and returns it as a picture stream for
  // MakeImage, set to its start. Null means there is no source to draw. An alpha bitmap is filled
  // when the caller passes one and the source has 32 bits; otherwise it stays empty, which
  // AlphaBlend tests.
  auto dib = DecodeDIB(r, infoOffset, std::min<uint32_t>(infoSize, 1064), bitsOffset, bitsSize);
  if (!dib) return nullptr;
  // Has to be read before the conversion to 24 bits below, which hides that the source was a
  // one-bit mask.
  const bool mono = dib->PixelFormat() == plat::pf1bit;
  const bool hasAlpha = alpha && dib->PixelFormat() == plat::pf32bit;
  // The source rectangle, cut to the bitmap.
  const int32_t x0 = std::clamp(sx, 0, dib->GetWidth()), y0 = std::clamp(sy, 0, dib->GetHeight());
  // The sum is taken in 64 bits and cannot fall below x0. With sx = -10, w = 50 and a bitmap 30
  // wide the cut runs from 0 to 30. A negative width leaves x1 equal to x0, which counts as no
  // source.
  const int32_t x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{sx} + w, x0, dib->GetWidth()));
  const int32_t y1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{sy} + h, y0, dib->GetHeight()));
  if (x1 <= x0 || y1 <= y0) return nullptr;
  plat::TBitmap work;
  work.SetPixelFormat(plat::pf24bit);
  work.SetSize(x1 - x0, y1 - y0);
  if (hasAlpha) {
    alpha->SetPixelFormat(plat::pf8bit);
    alpha->SetPalette(plat::GreyPalette());
    alpha->SetSize(x1 - x0, y1 - y0);
  }
  std::unique_ptr<plat::TBitmap> colour;
  if (!hasAlpha) {
    dib->SetPixelFormat(plat::pf24bit);
  }
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* src = dib->ScanLine(y);
    uint8_t* dst = work.ScanLine(y - y0);
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t* d = dst + 3 * (x - x0);
      if (hasAlpha) {
        const uint8_t* s = src + 4 * x;
        const uint8_t a = s[3];
        // Source pixels are premultiplied by their alpha.
        for (int c = 0; c < 3; ++c) d[c] = a ? static_cast<uint8_t>(std::min(255, s[c] * 255 / a)) : 0;
        alpha->ScanLine(y - y0)[x - x0] = a;
      } else {
        std::memcpy(d, src + 3 * x, 3);
      }
    }
  }
  // Runs before the picture is encoded, so the recoloured pixels are what the colour key set by
  // BitBlt compares with.
  if (mono) ApplyRop3ToMask(work, rop, BrushColor);
  auto out = std::make_unique<plat::TMemoryStream>();
  // Pictures that get a colour key need exact pixels, and small ones with a side of up to 64 gain
  // little from JPEG.
  const bool lossless = InList(kMaskList, rop) || work.GetWidth() <= 64 || work.GetHeight() <= 64;
  if (!lossless) {
    try {
      TPDFJPEGImage jpeg;
      jpeg.Quality = 90;
      jpeg.Assign(work);
      jpeg.SaveToStream(*out);
      out->SetPosition(0);
      return out;
    } catch (const std::exception&) {
      // Throws away a partly written JPEG, so that the plain bitmap written below starts at an
      // empty stream.
      out->Clear();
    }
  }
  work.SaveToStream(*out);
  out->SetPosition(0);
  return out;
}

// Writes the picture's objects and keeps the image in the caller's list. The returned pointer
// stays valid while that list grows, since the list holds owning pointers and the image itself
// does not move. Null when nothing usable could be loaded; the list is then unchanged.
TPDFImage* TPDFMetafile::MakeImage(plat::TMemoryStream& stream, int32_t option) {
  auto image = std::make_unique<TPDFImage>(Owner, "CorvaneI" + UniqueTag());
  image->Compress = 1;
  if (!image->LoadFromStream(stream, option)) return nullptr;
  Images.push_back(std::move(image));
  return Images.back().get();
}

void TPDFMetafile::DrawImageBox(TPDFImage* image, int32_t x, int32_t y, int32_t w, int32_t h) {
  Painter.DrawImage(image, MapX(x, y), MapY(x, y), ScaleWidth(w), ScaleHeight(h));
}

void TPDFMetafile::FillBox(int32_t x, int32_t y, int32_t w, int32_t h) {
  Painter.DrawRectangle(true, false, MapX(x, y), MapY(x, y), ScaleWidth(w), ScaleHeight(h));
}

// Serves three records whose fields lie at different places. Types 76 and 77 share one layout, in
// which 77 adds a source size at the end; 76 copies without scaling, so the destination size is
// used for the source as well.
void TPDFMetafile::BitBlt(const plat::TEMFRecord& r) {
  const uint32_t type = r.Type();
  const int32_t dx = r.I32(24), dy = r.I32(28);
  int32_t dw, dh, sx, sy, sw, sh;
  uint32_t rop, infoAt, infoSize, bitsAt, bitsSize;
  if (type == 81) {
    sx = r.I32(32); sy = r.I32(36); sw = r.I32(40); sh = r.I32(44);
    infoAt = r.U32(48); infoSize = r.U32(52); bitsAt = r.U32(56); bitsSize = r.U32(60);
    rop = r.U32(68); dw = r.I32(72); dh = r.I32(76);
  } else {
    dw = r.I32(32); dh = r.I32(36); rop = r.U32(40); sx = r.I32(44); sy = r.I32(48);
    infoAt = r.U32(84); infoSize = r.U32(88); bitsAt = r.U32(92); bitsSize = r.U32(96);
    sw = type == 77 ? r.I32(100) : dw;
    sh = type == 77 ? r.I32(104) : dh;
  }
  // The third byte names the raster operation: 0x00CC0020 gives 204, the plain copy.
  const int32_t index = (rop >> 16) & 0xFF;
  auto stream = BitmapToImageStream(r, sx, sy, sw, sh, infoAt, infoSize, bitsAt, bitsSize, index);
  if (stream) {
    TPDFImage* image = MakeImage(*stream);
    if (!image) return;
    switch (ColorKeyKind(index)) {
      case 1: image->SetColorKeyMask(0, 0, 0, 0, 0, 0); break;
      case 2: image->SetColorKeyMask(1, 1, 1, 1, 1, 1); break;
      case 3: image->SetColorKeyMask(0, 0, 0, 1, 1, 1); break;
      default: break;
    }
    DrawImageBox(image, dx, dy, dw, dh);
    return;
  }
  static const std::vector<int> whiteNothing = {136, 137, 138, 139, 152, 153, 154, 155, 166,
                                                168, 169, 170, 171, 184, 185, 186, 187};
  static const std::vector<int> blackNothing = {34,  38,  42,  46,  98,  102, 106, 110,
                                                145, 162, 170, 174, 226, 230, 234, 238};
  // Without a source the brush alone decides. For the operations listed, a white or a black brush
  // is taken to leave the destination unchanged, so nothing is drawn.
  if (BrushColor == 0xFFFFFF && InList(whiteNothing, index)) return;
  if (BrushColor == 0 && InList(blackNothing, index)) return;
  if (type == 76 && (BrushColor == 0xFFFFFF || BrushColor == 0)) {
    if (!FillActive) return;
    SetFillColorRef(BrushColor);
    FillBox(dx, dy, dw, dh);
    SetFillColorRef(BackgroundColor);
    return;
  }
  FillBox(dx, dy, dw, dh);
}

TPDFImage* TPDFMetafile::MaskImage(const plat::TEMFRecord& r, uint32_t infoOffset,
                                   uint32_t infoSize, uint32_t bitsOffset, uint32_t bitsSize,
                                   int32_t sx, int32_t sy, int32_t w, int32_t h) {
  // A soft mask is a grey image: the mask's light pixels show the source.
  auto dib = DecodeDIB(r, infoOffset, std::min<uint32_t>(infoSize, 1064), bitsOffset, bitsSize);
  if (!dib) return nullptr;
  dib->SetPixelFormat(plat::pf24bit);
  const int32_t x0 = std::clamp(sx, 0, dib->GetWidth()), y0 = std::clamp(sy, 0, dib->GetHeight());
  const int32_t x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{sx} + w, x0, dib->GetWidth()));
  const int32_t y1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{sy} + h, y0, dib->GetHeight()));
  if (x1 <= x0 || y1 <= y0) return nullptr;
  plat::TBitmap grey;
  grey.SetPixelFormat(plat::pf8bit);
  grey.SetPalette(plat::GreyPalette());
  grey.SetSize(x1 - x0, y1 - y0);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* src = dib->ScanLine(y);
    uint8_t* dst = grey.ScanLine(y - y0);
    for (int32_t x = x0; x < x1; ++x) {
      const uint8_t* p = src + 3 * x;
      // The weights for blue, green and red add up to 256, so the shift by 8 keeps white at 255
      // and black at 0.
      dst[x - x0] = static_cast<uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
    }
  }
  plat::TMemoryStream stream;
  grey.SaveToStream(stream);
  stream.SetPosition(0);
  return MakeImage(stream);
}

void TPDFMetafile::MaskBlt(const plat::TEMFRecord& r) {
  const int32_t dx = r.I32(24), dy = r.I32(28), dw = r.I32(32), dh = r.I32(36);
  const int32_t index = (r.U32(40) >> 16) & 0xFF;
  auto stream = BitmapToImageStream(r, r.I32(44), r.I32(48), dw, dh, r.U32(84), r.U32(88),
                                    r.U32(92), r.U32(96), index);
  if (!stream) {
    FillBox(dx, dy, dw, dh);
    return;
  }
  TPDFImage* image = MakeImage(*stream);
  if (!image) return;
  // The mask fields come last, and a record too short to hold them is drawn without a mask. The
  // mask is cut with the destination's width and height, as the source is.
  if (r.Has(112, 20)) {
    if (TPDFImage* mask = MaskImage(r, r.U32(112), r.U32(116), r.U32(120), r.U32(124),
                                    r.I32(100), r.I32(104), dw, dh))
      image->SetMaskReference(mask->Reference->ObjectNumber, mask->Reference->Generation, 2);
  }
  DrawImageBox(image, dx, dy, dw, dh);
}

void TPDFMetafile::PlgBlt(const plat::TEMFRecord& r) {
  const double p0x = r.I32(24), p0y = r.I32(28), p1x = r.I32(32), p1y = r.I32(36);
  const double p2x = r.I32(40), p2y = r.I32(44);
  // The three points are the corners where the source's upper left, upper right and lower left go.
  // For (0, 0), (100, 20) and (10, 50) the sides are 102 and 51 long, the upper edge has slope s1
  // = 0.2 and the left edge s2 = 0.2. An edge that would cause a division by zero gets slope 0.
  const double w = std::nearbyint(std::hypot(p1x - p0x, p1y - p0y));
  const double h = std::nearbyint(std::hypot(p2x - p0x, p2y - p0y));
  const double s1 = p1x == p0x ? 0 : (p1y - p0y) / (p1x - p0x);
  const double s2 = p2y == p0y ? 0 : (p2x - p0x) / (p2y - p0y);
  auto stream = BitmapToImageStream(r, r.I32(48), r.I32(52), r.I32(56), r.I32(60), r.U32(96),
                                    r.U32(100), r.U32(104), r.U32(108), -1);
  if (!stream) {
    const double x = std::min(p0x, p2x), y = std::max(p0y, p1y);
    Painter.DrawRectangle(true, false, MapX(x, y), MapY(x, y), ScaleWidth(w), ScaleHeight(h));
    return;
  }
  TPDFImage* image = MakeImage(*stream);
  if (!image) return;
  if (r.U32(124) != 0) {
    if (TPDFImage* mask = MaskImage(r, r.U32(124), r.U32(128), r.U32(132), r.U32(136),
                                    r.I32(112), r.I32(116), r.I32(56), r.I32(60)))
      image->SetMaskReference(mask->Reference->ObjectNumber, mask->Reference->Generation, 2);
  }
  Painter.DrawImageSheared(image, MapX(p2x, p2y), MapY(p0x, p0y), ScaleWidth(w), ScaleHeight(h), s2, s1);
}

void TPDFMetafile::TransparentBlt(const plat::TEMFRecord& r) {
  const int32_t dx = r.I32(24), dy = r.I32(28), dw = r.I32(32), dh = r.I32(36);
  const uint32_t key = r.U32(40);
  auto stream = BitmapToImageStream(r, r.I32(44), r.I32(48), r.I32(100), r.I32(104), r.U32(84),
                                    r.U32(88), r.U32(92), r.U32(96), -1);
  if (!stream) {
    FillBox(dx, dy, dw, dh);
    return;
  }
  TPDFImage* image = MakeImage(*stream);
  if (!image) return;
  // The same colour serves as the lower and the upper end of the range, so the key covers a single
  // colour.
  image->SetColorKeyMask(Red(key), Green(key), Blue(key), Red(key), Green(key), Blue(key));
  DrawImageBox(image, dx, dy, dw, dh);
}

std::string TPDFMetafile::AlphaState(double opacity) {
  // An opacity met before reuses its graphics state instead of adding an object. The exact
  // comparison of doubles works because the callers compute byte / 255.0, which gives the same
  // value for the same byte.
  for (auto it = AlphaStates.rbegin(); it != AlphaStates.rend(); ++it)
    if (it->Kind == "AlphaBlend" && it->Opacity == opacity) return it->ResourceName;
  TEMFGraphicState state;
  state.ResourceName = "CorvaneGS" + UniqueTag();
  state.Opacity = opacity;
  state.Kind = "AlphaBlend";
  TPDFDictionary* d = Owner->NewDictionary();
  d->SetValue("Type", Owner->NewName("ExtGState"));
  // Switches off a soft mask set outside, so that the opacity set here acts alone.
  d->SetValue("SMask", Owner->NewName("None"));
  d->SetValue("ca", Owner->NewNumeric(opacity));
  d->SetValue("CA", Owner->NewNumeric(opacity));
  int32_t number = 0, generation = 0;
  Owner->OnNewIndirectObject(this, number, generation, d);
  TPDFImageResource res;
  res.ResourceName = state.ResourceName;
  res.Reference = Owner->NewIndRef(number, generation);
  GraphicsStateList.push_back(res);
  AlphaStates.push_back(state);
  return state.ResourceName;
}

void TPDFMetafile::AlphaBlend(const plat::TEMFRecord& r) {
  const int32_t dx = r.I32(24), dy = r.I32(28), dw = r.I32(32), dh = r.I32(36);
  // The blend function packs its fields into bytes, with the constant opacity in the third and the
  // alpha format in the fourth: 0x01800000 means opacity 128 / 255, about 0.5, with per-pixel
  // alpha.
  const uint32_t blend = r.U32(40);
  const double opacity = ((blend >> 16) & 0xFF) / 255.0;
  const bool sourceAlpha = ((blend >> 24) & 0xFF) == 1;  // AC_SRC_ALPHA
  // Paired with the restore at the end, which brings back the former opacity. The image and its
  // mask are made in between, and a failure to load either does not skip the restore.
  Painter.SaveGraphicsState();
  Painter.SetGraphicsState(AlphaState(opacity));
  plat::TBitmap alpha;
  // The blend function is no raster operation: the picture is taken as it is.
  auto stream = BitmapToImageStream(r, r.I32(44), r.I32(48), r.I32(100), r.I32(104), r.U32(84),
                                    r.U32(88), r.U32(92), r.U32(96), -1,
                                    sourceAlpha ? &alpha : nullptr);
  if (stream) {
    if (TPDFImage* image = MakeImage(*stream)) {
      if (sourceAlpha && !alpha.GetEmpty()) {
        plat::TMemoryStream maskStream;
        alpha.SaveToStream(maskStream);
        maskStream.SetPosition(0);
        if (TPDFImage* mask = MakeImage(maskStream))
          image->SetMaskReference(mask->Reference->ObjectNumber, mask->Reference->Generation, 2);
      }
      DrawImageBox(image, dx, dy, dw, dh);
    }
  } else {
    FillBox(dx, dy, dw, dh);
  }
  Painter.RestoreGraphicsState();
}

// ---------------------------------------------------------------------------
// Text and fonts

TPDFFont* TPDFMetafile::FindOrCreateFont(const std::string& name) {
  // Looks among the fonts already listed before making a new one, so a face used by many records
  // is created once. A new font is owned by OwnedFonts, while Fonts holds plain pointers to it.
  // Null when the font could not be created, and neither list changes then.
  for (TPDFFont* f : Fonts)
    if (f->BaseName == name || f->ResourceName == name) return f;
  for (auto& f : OwnedFonts)
    if (f->BaseName == name) return f.get();
  auto font = std::make_unique<TPDFFont>(Owner, "CorvaneF" + UniqueTag());
  font->Compress = CompressFonts;
  bool embed = EmbedFonts;
  // The name is searched together with its tags, so an entry for a longer name that merely
  // contains this one does not match.
  if (NoEmbedFonts.find("<VRXNoEmbedFont>" + name + "</VRXNoEmbedFont>") != std::string::npos)
    embed = false;
  if (!font->CreateTrueTypeFont(name, embed, false, true)) return nullptr;
  Fonts.push_back(font.get());
  OwnedFonts.push_back(std::move(font));
  return Fonts.back();
}

namespace {
std::string StyleSuffix(bool bold, bool italic) {
  if (bold && italic) return " [BoldItalic]";
  if (bold) return " [Bold]";
  if (italic) return " [Italic]";
  return "";
}
}  // namespace

// Builds a description of the form "name|underline|height|charset|escapement", for example "Arial
// [Bold]|F|-12|0|900". The font is created here already, because SelectFontDescription looks it up
// by that name and does not create one.
void TPDFMetafile::CreateFont(const plat::TEMFRecord& r) {
  const uint32_t index = r.U32(8);
  const int32_t height = r.I32(12), escapement = r.I32(20), weight = r.I32(28);
  const bool italic = r.U8(32) != 0, underline = r.U8(33) != 0;
  const uint8_t charset = r.U8(35);
  std::u16string wide;
  // The face name has 32 places and ends at the first zero; a name that fills them all has no
  // terminator.
  for (int i = 0; i < 32; ++i) {
    const char16_t c = r.U16(40 + 2 * i);
    if (!c) break;
    wide.push_back(c);
  }
  std::string face = ToCP1252(wide);
  const bool bold = weight >= 600;
  // The family is named alone; the style picks the face by weight and slant.
  if (std::find(FaceNames.begin(), FaceNames.end(), face) == FaceNames.end()) face = "Arial";
  const std::string name = face + StyleSuffix(bold, italic);
  FindOrCreateFont(name);
  FontDescriptions.emplace_back(index, name + "|" + (underline ? "T" : "F") + "|" + Num(height) +
                                           "|" + std::to_string(charset) + "|" + Num(escapement));
}

void TPDFMetafile::SelectFontDescription(const std::string& description) {
  std::string rest = description;
  const std::string name = CutField(rest);
  const bool underline = CutField(rest) == "T";
  // A height may be negative, depending on whether it means the character or the cell. The
  // magnitude is used for both.
  const double h = std::fabs(ParseNum(CutField(rest)));
  const std::string charset = CutField(rest);
  const int32_t escapement = ToInt32(ParseNum(CutField(rest)));
  Underline = underline;
  CharacterSet = charset;
  Escapement = escapement;
  // Size: the cell height maps like any other length.
  const double size = std::fabs(ScaleLine(std::nearbyint(h)));
  TPDFFont* font = nullptr;
  for (TPDFFont* f : Fonts)
    if (f->BaseName == name) font = f;
  // If the named font could not be made, the first one listed stands in, so that the text is still
  // drawn.
  if (!font && !Fonts.empty()) font = Fonts.front();
  if (!font) return;
  CurrentFont = font;
  FontSize = size;
  const size_t bracket = name.find(" [");
  CurrentFace = name.substr(0, bracket);
  CurrentStyle = (name.find("Bold]") != std::string::npos ? plat::fsBold : 0) |
                 (name.find("Italic]") != std::string::npos ? plat::fsItalic : 0);
  Painter.SetFont(font, size);
}

void TPDFMetafile::SelectFontByName(const std::string& face, bool bold, double size, bool italic) {
  const std::string name = face + StyleSuffix(bold, italic);
  TPDFFont* font = FindOrCreateFont(name);
  bool described = false;
  for (auto& [i, d] : FontDescriptions) described |= d.rfind(name + "|", 0) == 0;
  // Fonts chosen by name get a description as well, once per name. The "0" in the second field is
  // not "T" and so means no underline.
  if (!described) FontDescriptions.emplace_back(0, name + "|0|" + Num(size) + "|0|0");
  if (!font) return;
  CurrentFont = font;
  CurrentFace = face;
  CurrentStyle = (bold ? plat::fsBold : 0) | (italic ? plat::fsItalic : 0);
  FontSize = std::nearbyint(size);
  Painter.SetFont(font, FontSize);
}

void TPDFMetafile::DefaultFont() {
  // Text may come before any font has been selected; it then gets the face and size of stock font
  // 10.
  if (!CurrentFont) SelectFontByName("MS Sans Serif", false, 8, false);
}

std::vector<double> TPDFMetafile::Advances(const plat::TEMFRecord& r, uint64_t emrText,
                                           uint32_t count, bool pdy) {
  // Returns the mapped distances between characters, or nothing when the record has none; the text
  // is then measured by the font's own widths. With pdy each entry is an x and y pair of eight
  // bytes, of which x is read.
  std::vector<double> out;
  const uint32_t offset = r.U32(emrText + 36);
  if (offset == 0 || !Enhanced) return out;
  const uint64_t step = pdy ? 8 : 4;
  r.Need(offset, uint64_t(count) * step);
  for (uint32_t i = 0; i < count; ++i) out.push_back(ScaleWidth(r.I32(offset + step * i)));
  return out;
}

// The text fields start at 36, the offset handed to Advances. Option 0x10 says that the string
// holds glyph indexes instead of characters, and 0x2000 that the distances come in pairs.
void TPDFMetafile::ExtTextOut(const plat::TEMFRecord& r, bool wide) {
  const int32_t x = r.I32(36), y = r.I32(40);
  const int32_t count = r.I32(44);
  const uint32_t stringAt = r.U32(48), options = r.U32(52);
  const bool corner = x == r.I32(8) && y == r.I32(12);
  if (!wide || count > 0) DefaultFont();
  if (count <= 0) return;
  r.Need(stringAt, uint64_t(count) * (wide ? 2 : 1));
  const std::vector<double> advances = Advances(r, 36, static_cast<uint32_t>(count), options & 0x2000);
  const int32_t first = CurrentFont ? CurrentFont->FirstChar : 0;
  if (!wide) {
    std::string text(r.Bytes(stringAt, count));
    if (options & 0x10)
      for (char& c : text) c = static_cast<char>((first - 1 + static_cast<uint8_t>(c)) & 0xFF);
    DrawTextRecord(x, y, 1, corner, advances, text);
    return;
  }
  std::u16string text;
  if (options & 0x10) {
    // Glyph indexes: back to characters through the face's own map.
    std::vector<uint16_t> glyphs;
    for (int32_t i = 0; i < count; ++i) glyphs.push_back(r.U16(stringAt + 2 * i));
    text = plat::GlyphIndexesToText(CurrentFace, CurrentStyle, glyphs);
    // When the face cannot name each glyph, characters are derived from the index and the font's
    // first code. With first code 32, index 100 gives 132 and so entry 4 of the table, 0xD1, while
    // index 36 gives 68 and character 67.
    if (text.size() != glyphs.size()) {
      text.clear();
      for (uint16_t g : glyphs) {
        const int32_t code = g + first;
        if (code >= 128 && code < 160) text.push_back(kGlyphIndexHigh[code - 128]);
        else if (code == 160) text.push_back(u' ');
        else if (code > 160 && code <= 255) text.push_back(static_cast<char16_t>(code));
        else text.push_back(static_cast<char16_t>(g + first - 1));
      }
    }
  } else {
    for (int32_t i = 0; i < count; ++i) text.push_back(r.U16(stringAt + 2 * i));
  }
  DrawUnicodeText(x, y, corner, advances, text);
}

void TPDFMetafile::DrawUnicodeText(double x, double y, bool corner,
                                   const std::vector<double>& advances,
                                   const std::u16string& input) {
  // Tries the cheap way first: if each character has a code in CodePageTable, the text is drawn as
  // bytes with the current font. One missing character sends the whole run to a Type 3 font made
  // for it.
  std::u16string text = input;
  std::string codes;
  bool all = true;
  for (char16_t& c : text) {
    // A no-break space looks like a space and is written as one.
    if (c == 0xA0) c = u' ';
    const size_t code = CodePageTable.find(c);
    if (c == 0 || code == std::u16string::npos) {
      all = false;
      break;
    }
    codes.push_back(static_cast<char>(code));
  }
  if (all) return DrawTextRecord(x, y, 1, corner, advances, codes);
  if (!CurrentFont) return;
  // Characters outside the code page: a Type 3 font of their outlines.
  TPDFFont* keep = CurrentFont;
  auto t3 = std::make_unique<TPDFFont>(Owner, "CorvaneF" + UniqueTag());
  t3->Compress = CompressFonts;
  std::string t3name = CurrentFace + StyleSuffix(CurrentStyle & plat::fsBold, CurrentStyle & plat::fsItalic);
  uint8_t charset = 1;
  // A character set that is not a number leaves the default of 1.
  try {
    charset = static_cast<uint8_t>(std::stoi(CharacterSet));
  } catch (...) {
  }
  if (!t3->CreateType3Font(t3name, charset, text, false)) return;
  TPDFFont* font = t3.get();
  Fonts.push_back(font);
  OwnedFonts.push_back(std::move(t3));
  // The Type 3 font is set at a thousandth of the size, and the factor 1000 passed to
  // DrawTextRecord makes up for it where the font's box is used for the vertical position. Both
  // the size and the font have to be put back afterwards, as the next text record expects the
  // selected font.
  Painter.SetFont(font, FontSize / 1000);
  CurrentFont = font;
  const double keptSize = FontSize;
  FontSize = FontSize / 1000;
  DrawTextRecord(x, y, 1000, corner, advances, font->Type3TextToCodes(text));
  FontSize = keptSize;
  CurrentFont = keep;
  Painter.SetFont(keep, FontSize);
}

void TPDFMetafile::PolyTextOut(const plat::TEMFRecord& r, bool wide) {
  const int32_t strings = r.I32(36);
  if (strings <= 0) return;
  DefaultFont();
  for (int32_t s = 0; s < strings; ++s) {
    // The text objects are 40 bytes each and start at 40, so the third one is at 120. Advances
    // takes the same base offset.
    const uint64_t e = 40 + 40 * uint64_t(s);
    const int32_t x = r.I32(e), y = r.I32(e + 4), count = r.I32(e + 8);
    const uint32_t at = r.U32(e + 12), options = r.U32(e + 16);
    if (count <= 0) continue;
    r.Need(at, uint64_t(count) * (wide ? 2 : 1));
    const auto advances = Advances(r, e, static_cast<uint32_t>(count), wide && (options & 0x2000));
    if (!wide) {
      DrawTextRecord(x, y, 1, false, advances, std::string(r.Bytes(at, count)));
      continue;
    }
    std::u16string text;
    for (int32_t i = 0; i < count; ++i) text.push_back(r.U16(at + 2 * i));
    if (options & 0x10) {
      std::string bytes;
      const int32_t first = CurrentFont ? CurrentFont->FirstChar : 0;
      for (char16_t c : text) bytes.push_back(static_cast<char>((c + first - 1) & 0xFF));
      DrawTextRecord(x, y, 1, false, advances, bytes);
    } else {
      DrawUnicodeText(x, y, false, advances, text);
    }
  }
}

void TPDFMetafile::SmallTextOut(const plat::TEMFRecord& r) {
  const int32_t x = r.I32(8), y = r.I32(12), count = r.I32(16);
  const uint32_t options = r.U32(20);
  if (count <= 0) return;
  // Option 0x100 means that the 16-byte bounding rectangle is left out, which moves the text from
  // 52 to 36.
  const uint64_t at = (options & 0x100) ? 36 : 52;
  std::string text;
  if (options & 0x200) {
    text = std::string(r.Bytes(at, count));
  } else {
    r.Need(at, uint64_t(count) * 2);
    for (int32_t i = 0; i < count; ++i) text.push_back(static_cast<char>(r.U16(at + 2 * i) & 0xFF));
  }
  DrawTextRecord(x, y, 1, false, {}, text);
}

void TPDFMetafile::DrawTextRecord(double x, double y, double factor, bool corner,
                                  const std::vector<double>& advances, const std::string& text) {
  if (text.empty() || !Painter.GetFont()) return;
  const std::string keptText = Painter.SaveState();
  // Text is normally filled, mode 0. Inside a path bracket it is outlined, mode 1, or filled with
  // the brush colour and outlined, mode 2, according to the active pen and brush.
  int32_t m = 0;
  if (InPath) {
    if (StrokeActive) m = 1;
    if (StrokeActive && FillActive) {
      Painter.SetTextColor(Red(BrushColor), Green(BrushColor), Blue(BrushColor));
      m = 2;
    }
  }
  if (m != TextRenderingMode) {
    TextRenderingMode = m;
    Painter.SetRenderMode(m);
  }
  if (BackgroundMode == 2) {
    Painter.HighlightKind = 1;
    Painter.SetHighlightColor(Red(BackgroundColor), Green(BackgroundColor), Blue(BackgroundColor));
  } else {
    Painter.HighlightKind = 0;
  }
  Painter.UnderlineKind = Underline ? 1 : 0;
  double px = x, py = y;
  // With this bit the text starts at the current point and the record's own position is ignored.
  // The point is moved past the text further down.
  if (TextAlignment & 1) {
    px = CurrentLogicalX;
    py = CurrentLogicalY;
  }
  // Bits 2 and 4 together mean centred and bit 2 alone means right aligned; the painter knows
  // these as 1 and 2.
  Painter.Alignment = (TextAlignment & 6) == 6 ? 1 : (TextAlignment & 2) ? 2 : 0;
  double X = MapX(px, py), Y = MapY(px, py);
  if (corner) Y -= std::trunc(Painter.FontSize);
  if ((TextAlignment & 24) != 24) {
    // With both bits of 24 set the position is already the baseline. Otherwise the text is shifted
    // across its own direction, and the escapement in tenths of a degree gives that direction: at
    // 0 the shift goes wholly into Y, at 900 wholly into X.
    const double phi = Escapement / 10.0 * kPi / 180;
    const double v = (TextAlignment & 8) ? Painter.FontBoxValue(4) : Painter.FontBoxValue(2);
    X += factor * v * std::sin(phi);
    Y -= factor * v * std::cos(phi);
  }
  Painter.SetHorizontalScaling(100);
  Painter.DrawTextArray(X, Y, Escapement, text, advances);
  if (TextAlignment & 1) {
    // The width is measured on the form and divided by the mapped size of one unit, because the
    // current point is kept in logical units. A mapping with no width leaves the point where it
    // is.
    const double unit = ScaleWidth(1);
    if (unit != 0) {
      double width = 0;
      if (!advances.empty()) for (double a : advances) width += a;
      else width = Painter.TextWidth(text);
      CurrentLogicalX = ToInt32(px + std::nearbyint(width / unit));
      CurrentLogicalY = ToInt32(py);
      CurrentX = MapX(CurrentLogicalX, CurrentLogicalY);
      CurrentY = MapY(CurrentLogicalX, CurrentLogicalY);
    }
  }
  // The text colour given for a stroked-and-filled run is only for that run.
  if (m == 2) {
    Painter.RestoreState(keptText);
    TextRenderingMode = Painter.RenderMode;
  }
}

// ---------------------------------------------------------------------------
// Clipping, regions, pixels and gradients

void TPDFMetafile::CloseClipLevels() {
  // A PDF clip can only shrink, so getting rid of one means going back to the state before it.
  // That also drops colours, widths and fonts set since then in the content; the painter's state
  // is therefore kept, put back and marked for writing again.
  if (ClipDepth <= 0) return;
  const std::string state = Painter.SaveState();
  while (ClipDepth > 0) {
    Painter.RestoreGraphicsState();
    --ClipDepth;
  }
  Painter.RestoreState(state);
  Painter.MarkAllDirty();
}

void TPDFMetafile::OpenClip() {
  // The count and the saved graphics state go together: each level opened here is closed by
  // CloseClipLevels or by RestoreDC.
  ++ClipDepth;
  Painter.SaveGraphicsState();
}

void TPDFMetafile::IntersectClipRect(const plat::TEMFRecord& r) {
  const int32_t l = r.I32(8), t = r.I32(12), rt = r.I32(16), b = r.I32(20);
  // An all-zero rectangle is taken as a request to remove the clip, not as an empty clip.
  if (l == 0 && t == 0 && rt == 0 && b == 0) {
    CloseClipLevels();
    return;
  }
  // Clips intersect: a new level inside the earlier ones.
  OpenClip();
  MappedBox(l, t, rt, b);
  Painter.Clip();
}

// A box far outside any picture, as a closed subpath: what a clip that
// leaves out a region, or a clear of the whole picture, starts from.
void TPDFMetafile::TraceFarBox() {
  const double big = 1e7;
  Painter.MoveTo(-big, -big);
  Painter.LineTo(big, -big);
  Painter.LineTo(big, big);
  Painter.LineTo(-big, big);
  Painter.ClosePath();
}

void TPDFMetafile::ExcludeClipRect(const plat::TEMFRecord& r) {
  const int32_t l = r.I32(8), t = r.I32(12), rt = r.I32(16), b = r.I32(20);
  // Everything but the rectangle: a box far outside the picture around it,
  // filled even-odd.
  OpenClip();
  TraceFarBox();
  Painter.SubpathMoveTo(MapX(l, t), MapY(l, t));
  Painter.LineTo(MapX(rt, t), MapY(rt, t));
  Painter.LineTo(MapX(rt, b), MapY(rt, b));
  Painter.LineTo(MapX(l, b), MapY(l, b));
  Painter.ClosePath();
  Painter.ClipEvenOdd();
}

void TPDFMetafile::ExtSelectClipRgn(const plat::TEMFRecord& r) {
  const uint32_t size = r.U32(8);
  const int32_t mode = r.I32(12);
  // Stands before the test of the size, so a copy without region data removes the clip and sets no
  // new one.
  if (mode == 5) CloseClipLevels();
  if (mode < 1 || mode > 5 || size == 0) return;
  r.Need(16, size);
  const uint32_t count = r.U32(16 + 8);
  if (count == 0) return;
  r.Need(16 + 32, uint64_t(count) * 16);
  // The region data has a 32-byte header and 16 bytes for each rectangle, and its stated size has
  // to cover them.
  if (uint64_t(count) * 16 + 32 > size) throw ESkipRecord();
  OpenClip();
  bool traced = false;
  const bool outside = mode == 3 || mode == 4;
  if (outside) {
    // Difference (and exclusive or against the whole picture): the region
    // cut out of a box around everything, filled even-odd.
    TraceFarBox();
    traced = true;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = 48 + 16 * uint64_t(i);
    const double l = r.I32(at), t = r.I32(at + 4), rt = r.I32(at + 8), b = r.I32(at + 12);
    if (l == 0 && t == 0 && rt == 0 && b == 0) continue;
    // Region rectangles are in device units, so they are not affected by the window or the world
    // transform.
    if (!traced) Painter.MoveTo(DeviceMapX(l, t), DeviceMapY(l, t));
    else Painter.SubpathMoveTo(DeviceMapX(l, t), DeviceMapY(l, t));
    Painter.LineTo(DeviceMapX(rt, t), DeviceMapY(rt, t));
    Painter.LineTo(DeviceMapX(rt, b), DeviceMapY(rt, b));
    Painter.LineTo(DeviceMapX(l, b), DeviceMapY(l, b));
    Painter.ClosePath();
    traced = true;
  }
  // If each rectangle was empty there is no path to clip with. The level opened above still counts
  // in ClipDepth and is closed along with the others.
  if (!traced) return;
  if (mode == 1 || mode == 5) Painter.Clip();
  else Painter.ClipEvenOdd();
}

void TPDFMetafile::SelectClipPath(int32_t mode) {
  switch (mode) {
    case 5: CloseClipLevels(); OpenClip(); Painter.Clip(); break;
    case 1: OpenClip(); Painter.ClipEvenOdd(); break;
    case 2: OpenClip(); Painter.Clip(); break;
    default: break;
  }
}

void TPDFMetafile::FillRgn(const plat::TEMFRecord& r) {
  const uint32_t size = r.U32(24);
  const uint32_t brush = r.U32(28);
  if (size == 0) return;
  const uint32_t count = r.U32(32 + 8);
  r.Need(64, uint64_t(count) * 16);
  const std::string kept = Painter.SaveState();
  SelectObject(brush);
  // The null brush paints nothing.
  if (!FillActive) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = 64 + 16 * uint64_t(i);
    const int32_t l = r.I32(at), t = r.I32(at + 4), rt = r.I32(at + 8), b = r.I32(at + 12);
    if (i == 0) Painter.MoveTo(MapX(l, t), MapY(l, t));
    else Painter.SubpathMoveTo(MapX(l, t), MapY(l, t));
    Painter.LineTo(MapX(l, b), MapY(l, b));
    Painter.LineTo(MapX(rt, b), MapY(rt, b));
    Painter.LineTo(MapX(rt, t), MapY(rt, t));
    Painter.ClosePath();
  }
  Painter.FillStroke(true, false);
  Painter.RestoreState(kept);
}

void TPDFMetafile::SetPixel(const plat::TEMFRecord& r) {
  const int32_t x = r.I32(8), y = r.I32(12);
  const uint32_t c = ResolveMetafileColor(r.U32(16));
  const std::string kept = Painter.SaveState();
  SetFillColorRef(c);
  // Draws a square of three units around the point: pixel 10 covers 9 to 12 on both axes. The
  // painter's kept state brings back the brush colour afterwards.
  Painter.DrawRectangle(true, false, MapX(x - 1.0, y - 1.0), MapY(x - 1.0, y - 1.0), ScaleWidth(3),
                        ScaleHeight(3));
  Painter.RestoreState(kept);
}

// Wraps a shading in a pattern object and returns the name to fill with. The shading may be a
// dictionary placed directly inside, as for rectangles, or a reference, which the triangle mesh
// needs because a PDF stream has to be an indirect object.
std::string TPDFMetafile::ShadingPattern(TPDFObject* shading) {
  TPDFDictionary* d = Owner->NewDictionary();
  d->SetValue("Type", Owner->NewName("Pattern"));
  d->SetValue("PatternType", Owner->NewNumeric(2));
  d->SetValue("Shading", shading);
  // Shading coordinates are the mapped thousandths of the content.
  d->SetValue("Matrix", Owner->NewRealArray({0.001, 0, 0, 0.001, 0, 0}));
  int32_t number = 0, generation = 0;
  Owner->OnNewIndirectObject(this, number, generation, d);
  TPDFImageResource res;
  res.ResourceName = "VRXP" + UniqueTag();
  res.Reference = Owner->NewIndRef(number, generation);
  PatternList.push_back(res);
  return res.ResourceName;
}

void TPDFMetafile::GradientFill(const plat::TEMFRecord& r) {
  const uint32_t nVer = r.U32(24), nTri = r.U32(28), mode = r.U32(32);
  r.Need(36, uint64_t(nVer) * 16);
  const uint64_t meshAt = 36 + uint64_t(nVer) * 16;
  // A mesh entry holds two vertex indexes for a rectangle and three for a triangle, four bytes
  // each.
  const uint64_t meshSize = mode == 2 ? 12 : 8;
  r.Need(meshAt, uint64_t(nTri) * meshSize);
  // Vertex i as mapped x, y and 8-bit channels; 16-bit channels reach full
  // intensity at 0xFF00.
  auto vertex = [&](uint32_t i, double out[5]) {
    if (i >= nVer) throw ESkipRecord();
    const uint64_t at = 36 + 16 * uint64_t(i);
    const double x = r.I32(at), y = r.I32(at + 4);
    out[0] = MapX(x, y);
    out[1] = MapY(x, y);
    // 0x8000 gives 32768 * 255 / 65280 = 128; values above 0xFF00 are held at 255.
    for (int c = 0; c < 3; ++c) out[2 + c] = std::min(255.0, r.U16(at + 8 + 2 * c) * 255.0 / 65280);
  };
  auto logical = [&](uint32_t i, double& x, double& y) {
    const uint64_t at = 36 + 16 * uint64_t(i);
    x = r.I32(at);
    y = r.I32(at + 4);
  };
  auto rgb = [&](const double v[5]) {
    return Owner->NewRealArray({v[2] / 255, v[3] / 255, v[4] / 255});
  };
  const std::string kept = Painter.SaveState();
  if (mode == 0 || mode == 1) {
    for (uint32_t m = 0; m < nTri; ++m) {
      const uint32_t a = r.U32(meshAt + 8 * m), b = r.U32(meshAt + 8 * m + 4);
      double P[5], Q[5], px, py, qx, qy;
      vertex(a, P);
      vertex(b, Q);
      // The indexes were checked by the calls to vertex just before; logical itself does not check
      // them.
      logical(a, px, py);
      logical(b, qx, qy);
      // Two corners of the same colour after rounding to 8 bits need no shading, so a plain fill
      // does.
      if (std::lround(P[2]) == std::lround(Q[2]) && std::lround(P[3]) == std::lround(Q[3]) &&
          std::lround(P[4]) == std::lround(Q[4])) {
        Painter.SetFillColor(P[2] / 255, P[3] / 255, P[4] / 255);
      } else {
        // An axial shading along the rectangle's width or height.
        const double ex = mode == 0 ? qx : px, ey = mode == 0 ? py : qy;
        TPDFDictionary* f = Owner->NewDictionary();
        f->SetValue("FunctionType", Owner->NewNumeric(2));
        f->SetValue("Domain", Owner->NewRealArray({0, 1}));
        f->SetValue("C0", rgb(P));
        f->SetValue("C1", rgb(Q));
        f->SetValue("N", Owner->NewNumeric(1));
        TPDFDictionary* sh = Owner->NewDictionary();
        sh->SetValue("ShadingType", Owner->NewNumeric(2));
        sh->SetValue("ColorSpace", Owner->NewName("DeviceRGB"));
        // The axis runs from the first corner along one side: in mode 0, from (0, 0) to (100, 50)
        // it ends at (100, 0), in mode 1 at (0, 50). Mapping its ends keeps it right under a
        // rotated transform.
        sh->SetValue("Coords", Owner->NewRealArray({P[0], P[1], MapX(ex, ey), MapY(ex, ey)}));
        sh->SetValue("Function", f);
        sh->SetValue("Extend", Owner->NewArrayOf({Owner->NewBoolean(true), Owner->NewBoolean(true)}));
        Painter.SetFillPattern(ShadingPattern(sh));
      }
      MappedBox(ToInt32(px), ToInt32(py), ToInt32(qx), ToInt32(qy));
      Painter.FillStroke(true, false);
    }
  } else if (mode == 2 && nTri > 0) {
    // Gouraud-shaded triangles: one free-form shading for the record.
    std::vector<std::array<double, 5>> points;
    for (uint32_t m = 0; m < nTri; ++m)
      for (int k = 0; k < 3; ++k) {
        std::array<double, 5> v;
        vertex(r.U32(meshAt + 12 * m + 4 * k), v.data());
        points.push_back(v);
      }
    double x0 = points[0][0], x1 = x0, y0 = points[0][1], y1 = y0;
    for (const auto& v : points) {
      x0 = std::min(x0, v[0]);
      x1 = std::max(x1, v[0]);
      y0 = std::min(y0, v[1]);
      y1 = std::max(y1, v[1]);
    }
    // Points in one line with an axis would give a range of zero, and the division below needs a
    // width.
    if (x1 == x0) x1 = x0 + 1;
    if (y1 == y0) y1 = y0 + 1;
    std::string data;
    auto put32 = [&data](double t) {
      // Spreads 0..1 over the full 32-bit range, highest byte first as PDF reads it: 0.5 becomes
      // 0x7FFFFFFF. NaN is written as 0.
      const uint32_t v = t == t ? static_cast<uint32_t>(std::clamp(t, 0.0, 1.0) * 4294967295.0) : 0;
      for (int i = 3; i >= 0; --i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    for (const auto& v : points) {
      // Flag 0 starts a new triangle, so the triangles share no vertices and each corner is
      // written out in full: one flag byte, eight bytes of position and three of colour.
      data.push_back('\0');
      put32((v[0] - x0) / (x1 - x0));
      put32((v[1] - y0) / (y1 - y0));
      for (int c = 2; c < 5; ++c) data.push_back(static_cast<char>(std::lround(v[c])));
    }
    TPDFStream* sh = Owner->NewStream(data, true);
    TPDFDictionary* d = sh->Dictionary();
    d->SetValue("ShadingType", Owner->NewNumeric(4));
    d->SetValue("ColorSpace", Owner->NewName("DeviceRGB"));
    d->SetValue("BitsPerCoordinate", Owner->NewNumeric(32));
    d->SetValue("BitsPerComponent", Owner->NewNumeric(8));
    d->SetValue("BitsPerFlag", Owner->NewNumeric(8));
    // Turns the stored fractions back into positions, so it must use the same bounds as the
    // encoding above.
    d->SetValue("Decode", Owner->NewRealArray({x0, x1, y0, y1, 0, 1, 0, 1, 0, 1}));
    int32_t number = 0, generation = 0;
    Owner->OnNewIndirectObject(this, number, generation, sh);
    Painter.SetFillPattern(ShadingPattern(Owner->NewIndRef(number, generation)));
    // The pattern gives the colours, and the triangles themselves are the area it is painted into.
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
      if (i == 0) Painter.MoveTo(points[i][0], points[i][1]);
      else Painter.SubpathMoveTo(points[i][0], points[i][1]);
      Painter.LineTo(points[i + 1][0], points[i + 1][1]);
      Painter.LineTo(points[i + 2][0], points[i + 2][1]);
      Painter.ClosePath();
    }
    Painter.FillStroke(true, false);
  }
  Painter.RestoreState(kept);
}

}  // namespace engine

namespace engine {

// ---------------------------------------------------------------------------
// EMF+ records

namespace {

// Little-endian fields of an EMF+ record's data; a field past its end skips
// the record.
struct TPlusData {
  // A view, not a copy: the record or stored object has to outlive this reader.
  std::string_view D;
  void Need(size_t at, size_t n) const {
    // The first test keeps the subtraction in the second from wrapping around.
    if (at > D.size() || n > D.size() - at) throw ESkipRecord();
  }
  uint8_t U8(size_t at) const {
    Need(at, 1);
    return static_cast<uint8_t>(D[at]);
  }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(U8(at) | U8(at + 1) << 8); }
  uint32_t U32(size_t at) const {
    Need(at, 4);
    return static_cast<uint32_t>(U8(at)) | static_cast<uint32_t>(U8(at + 1)) << 8 |
           static_cast<uint32_t>(U8(at + 2)) << 16 | static_cast<uint32_t>(U8(at + 3)) << 24;
  }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  double F32(size_t at) const {
    const uint32_t bits = U32(at);
    float f;
    std::memcpy(&f, &bits, 4);
    // Infinite and NaN values end the record here, so the drawing code works with finite input.
    if (!std::isfinite(f)) throw ESkipRecord();
    return f;
  }
};

// The points of a record or path: 32-bit floats, or 16-bit integers with
// the compressed flag (0x4000); relative points are not read.
std::vector<std::pair<double, double>> PlusPoints(const TPlusData& d, size_t at, uint32_t count, uint32_t flags) {
  if (flags & 0x0800) throw ESkipRecord();
  const bool small = (flags & 0x4000) != 0;
  // Checked before the reserve, so that a false count cannot ask for memory the record does not
  // back.
  d.Need(at, static_cast<size_t>(count) * (small ? 4 : 8));
  std::vector<std::pair<double, double>> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (small)
      out.emplace_back(static_cast<int16_t>(d.U16(at + 4 * i)), static_cast<int16_t>(d.U16(at + 4 * i + 2)));
    else
      out.emplace_back(d.F32(at + 8 * i), d.F32(at + 8 * i + 4));
  }
  return out;
}

}  // namespace

void TPDFMetafile::EmfPlusComment(const plat::TEMFRecord& r) {
  // The comment's length is at 8, the signature at 12, and the EMF+ records start at 16. Comments
  // with another signature are ignored.
  if (!r.Has(12, 4) || r.U32(12) != plat::emf::EMFPLUS_SIGNATURE) return;
  const uint64_t end = std::min<uint64_t>(r.Size, 12 + uint64_t{r.U32(8)});
  for (uint64_t at = 16; at + 12 <= end;) {
    const uint16_t type = r.U16(at), flags = r.U16(at + 2);
    const uint32_t size = r.U32(at + 4), dataSize = r.U32(at + 8);
    // A record's size includes its 12-byte header. A smaller size would stall the loop, and one
    // past the end would leave the comment, so the rest is given up.
    if (size < 12 || size > end - at) break;
    const std::string_view data = r.Bytes(at + 12, std::min<uint64_t>(dataSize, size - 12));
    if (type == plat::emf::EmfPlusHeader) {
      // The lowest flag bit marks a file that holds the drawing twice, as EMF+ and as plain
      // records. Its EMF+ part is skipped, since the plain records draw the same picture.
      EmfPlusOnly = (flags & 1) == 0;
    } else if (EmfPlusOnly) {
      try {
        EmfPlusRecord(type, flags, data);
      } catch (...) {
        // A record that runs past its end or names no object is skipped.
      }
    }
    at += size;
  }
}

// The ARGB colour of brush data at At: a solid colour, or the mean of a
// linear gradient's end colours; false for other brushes.
bool TPDFMetafile::EmfPlusColor(std::string_view brush, size_t at, uint32_t& argb) const {
  const TPlusData d{brush};
  const uint32_t type = d.U32(at + 4);
  if (type == plat::emf::BrushTypeSolidColor) {
    argb = d.U32(at + 8);
    return true;
  }
  if (type == plat::emf::BrushTypeLinearGradient) {
    const uint32_t a = d.U32(at + 32), b = d.U32(at + 36);
    argb = 0;
    // Averages the four bytes one by one, alpha included, and rounds halves up: 0 and 255 give
    // 128.
    for (int shift = 0; shift < 32; shift += 8)
      argb |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + 1) / 2) << shift;
    return true;
  }
  return false;
}

// The path object's figures as painter operations on the form (checked
// whole before anything is written): m, l, c (three points), h.
std::vector<TPlusPathOp> TPDFMetafile::EmfPlusPath(uint8_t id) const {
  // Stored objects start with a byte for their kind, so the fields lie one byte further on than in
  // the record: the count at 5, the flags at 9 and the points at 13. The mask keeps the number
  // within the 64 slots.
  const std::string& object = EmfPlusObjects[id & 63];
  const TPlusData d{object};
  if (object.empty() || d.U8(0) != plat::emf::ObjectTypePath) throw ESkipRecord();
  const uint32_t count = d.U32(5), flags = d.U32(9);
  // Run-length point types (0x1000) are not read.
  if (flags & 0x1000) throw ESkipRecord();
  const auto points = PlusPoints(d, 13, count, flags);
  const size_t types = 13 + static_cast<size_t>(count) * ((flags & 0x4000) ? 4 : 8);
  d.Need(types, count);
  std::vector<TPlusPathOp> ops;
  auto add = [&](char Kind, std::initializer_list<uint32_t> At) {
    TPlusPathOp op{Kind, {}};
    size_t k = 0;
    for (uint32_t i : At) {
      op.V[k++] = DeviceMapX(points[i].first, points[i].second);
      op.V[k++] = DeviceMapY(points[i].first, points[i].second);
    }
    ops.push_back(op);
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t t = d.U8(types + i);
    uint32_t last = i;
    // A path has to begin with a move, so the first point is taken as one whatever its type says.
    if ((t & 7) == plat::emf::PathPointTypeStart || ops.empty()) {
      add('m', {i});
    } else if ((t & 7) == plat::emf::PathPointTypeBezier && i + 2 < count) {
      add('c', {i, i + 1, i + 2});
      // A curve uses up three points and the close flag sits on the last of them. A start followed
      // by three curve points, the last one flagged, gives m, c, h. A curve point with too few
      // points after it becomes a line.
      last = i + 2;
      i += 2;
    } else {
      add('l', {i});
    }
    if (d.U8(types + last) & plat::emf::PathPointTypeCloseSubpath) ops.push_back({'h', {}});
  }
  if (ops.empty()) throw ESkipRecord();
  return ops;
}

void TPDFMetafile::EmfPlusTrace(const std::vector<TPlusPathOp>& Ops) {
  bool first = true;
  for (const TPlusPathOp& op : Ops) {
    const double* v = op.V;
    switch (op.Kind) {
      case 'm':
        if (first) Painter.MoveTo(v[0], v[1]);
        else Painter.SubpathMoveTo(v[0], v[1]);
        first = false;
        break;
      case 'l': Painter.LineTo(v[0], v[1]); break;
      case 'c': Painter.CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]); break;
      default: Painter.ClosePath(); break;
    }
  }
}

void TPDFMetafile::EmfPlusRecord(uint16_t type, uint16_t flags, std::string_view data) {
  namespace e = plat::emf;
  const TPlusData d{data};
  // Paint under a saved state of its own: colours, widths and opacity go
  // back with it.
  auto painted = [&](auto&& Paint) {
    // Keeps both the painter's record of its state and the graphics state in the content. After
    // the two restores everything is marked for writing again. Paint must not throw, since nothing
    // else would close the saved state; the callers therefore read and check their data first.
    const std::string kept = Painter.SaveState();
    Painter.SaveGraphicsState();
    Paint();
    Painter.RestoreGraphicsState();
    Painter.RestoreState(kept);
    Painter.MarkAllDirty();
  };
  auto setColor = [&](uint32_t argb, bool fill) {
    // EMF+ colours have blue in the lowest byte and alpha in the highest, so Red, Green and Blue
    // do not fit here.
    const double r = ((argb >> 16) & 0xFF) / 255.0, g = ((argb >> 8) & 0xFF) / 255.0, b = (argb & 0xFF) / 255.0;
    if (fill) Painter.SetFillColor(r, g, b);
    else Painter.SetLineColor(r, g, b);
    const uint32_t alpha = argb >> 24;
    // Opaque colours need no graphics state; the opacity set here ends with the restore in
    // painted.
    if (alpha < 255) Painter.SetGraphicsState(AlphaState(alpha / 255.0));
  };
  switch (type) {
    case e::EmfPlusObject: {
      // The object's kind in its first byte, then its data; objects written
      // in several records are not read.
      if (flags & 0x8000) return;
      // The low six bits name the slot and bits 8 to 14 the kind: 0x0103 puts an object of kind 1
      // into slot 3, replacing what was there.
      EmfPlusObjects[flags & 63] = std::string(1, static_cast<char>((flags >> 8) & 0x7F)) + std::string(data);
      return;
    }
    case e::EmfPlusClear: {
      const uint32_t argb = d.U32(0);
      painted([&] {
        setColor(argb, true);
        TraceFarBox();
        Painter.FillStroke(true, false);
      });
      return;
    }
    case e::EmfPlusFillPath: {
      uint32_t argb = 0;
      // With this flag the field is the colour itself; otherwise it is the slot of a brush object.
      if (flags & 0x8000) {
        argb = d.U32(0);
      } else {
        const std::string& brush = EmfPlusObjects[d.U32(0) & 63];
        if (brush.empty() || static_cast<uint8_t>(brush[0]) != e::ObjectTypeBrush || !EmfPlusColor(brush, 1, argb))
          return;
      }
      const auto path = EmfPlusPath(static_cast<uint8_t>(flags));
      painted([&] {
        setColor(argb, true);
        EmfPlusTrace(path);
        Painter.FillStrokeEvenOdd(true, false);
      });
      return;
    }
    case e::EmfPlusDrawPath: {
      const std::string& pen = EmfPlusObjects[d.U32(0) & 63];
      const TPlusData p{pen};
      if (pen.empty() || p.U8(0) != e::ObjectTypePen) return;
      const uint32_t penFlags = p.U32(9);
      const double width = p.F32(17);
      // Optional fields follow in the order of their flag bits, and just those whose bit is set
      // are there. The cursor has to step over each of them, used or not, because the brush with
      // the pen's colour comes right after the last.
      size_t at = 21;
      int32_t join = -1;
      double miter = 10;
      std::string dashes;
      if (penFlags & e::PenDataTransform) at += 24;
      if (penFlags & e::PenDataStartCap) at += 4;
      if (penFlags & e::PenDataEndCap) at += 4;
      if (penFlags & e::PenDataJoin) join = p.I32(at), at += 4;
      if (penFlags & e::PenDataMiterLimit) miter = p.F32(at), at += 4;
      if (penFlags & e::PenDataLineStyle) at += 4;
      if (penFlags & e::PenDataDashedLineCap) at += 4;
      if (penFlags & e::PenDataDashedLineOffset) at += 4;
      if (penFlags & e::PenDataDashedLine) {
        const uint32_t n = p.U32(at);
        p.Need(at + 4, static_cast<size_t>(n) * 4);
        // Dash lengths count in pen widths.
        for (uint32_t k = 0; k < n; ++k) dashes += Num(p.F32(at + 4 + 4 * k) * std::max(width, 1.0) * DevicePixel()) + " ";
        at += 4 + static_cast<size_t>(n) * 4;
      }
      if (penFlags & ~uint32_t{0x1FF}) return;  // alignment, compound lines and custom caps are not read
      uint32_t argb = 0;
      if (!EmfPlusColor(pen, at, argb)) return;
      const auto path = EmfPlusPath(static_cast<uint8_t>(flags));
      painted([&] {
        setColor(argb, false);
        // Pens thinner than one pixel are drawn one pixel wide, and their dashes above are
        // measured with the same lower limit.
        Painter.SetLineWidth(std::max(width, 1.0) * DevicePixel());
        // Joins: mitred (and clipped mitres), bevelled, round.
        if (join >= 0) Painter.SetLineJoin(join == 1 ? 2 : join == 2 ? 1 : 0);
        Painter.SetMiterLimit(std::max(miter, 1.0));
        if (!dashes.empty()) Painter.SetDashPattern(dashes.substr(0, dashes.size() - 1));
        EmfPlusTrace(path);
        Painter.FillStroke(false, true);
      });
      return;
    }
    case e::EmfPlusSetClipPath: {
      const int32_t mode = (flags >> 8) & 0xF;
      if (mode != e::CombineModeReplace && mode != e::CombineModeIntersect) return;
      // Read before the clip is touched: a path that cannot be read ends the record and leaves the
      // old clip in place.
      const auto path = EmfPlusPath(static_cast<uint8_t>(flags));
      if (mode == e::CombineModeReplace) CloseClipLevels();
      OpenClip();
      EmfPlusTrace(path);
      Painter.ClipEvenOdd();
      return;
    }
    case e::EmfPlusResetClip: CloseClipLevels(); return;
    case e::EmfPlusSave: SaveDC(); return;
    case e::EmfPlusRestore: RestoreDC(-1); return;
    case e::EmfPlusDrawImagePoints: {
      const std::string& object = EmfPlusObjects[flags & 63];
      const TPlusData img{object};
      // Compressed bitmaps (PNG) only.
      if (object.empty() || img.U8(0) != e::ObjectTypeImage || img.U32(5) != e::ImageDataTypeBitmap ||
          img.U32(25) != 1)
        return;
      const double iw = img.I32(9), ih = img.I32(13);
      const double sx = d.F32(8), sy = d.F32(12), sw = d.F32(16), sh = d.F32(20);
      if (d.U32(24) != 3 || !(iw > 0) || !(ih > 0) || sw == 0 || sh == 0) return;
      const auto pts = PlusPoints(d, 28, 3, flags);
      // Picture pixel (u, v) on the device, then on the form.
      auto at = [&](double u, double v, bool y) {
        // The three points are where the source rectangle's upper left, upper right and lower left
        // corners go. With a source of 100 x 50 from (0, 0) and points (10, 10), (210, 10) and
        // (10, 110), pixel (50, 25) goes to (110, 60).
        const double px = pts[0].first + (u - sx) / sw * (pts[1].first - pts[0].first) +
                          (v - sy) / sh * (pts[2].first - pts[0].first);
        const double py = pts[0].second + (u - sx) / sw * (pts[1].second - pts[0].second) +
                          (v - sy) / sh * (pts[2].second - pts[0].second);
        return y ? DeviceMapY(px, py) : DeviceMapX(px, py);
      };
      // The picture's matrix: its unit square's corners (0, 0) at its
      // lower-left pixel corner, (1, 1) at its upper right.
      const double a = at(iw, ih, false) - at(0, ih, false), b = at(iw, ih, true) - at(0, ih, true);
      const double c = at(0, 0, false) - at(0, ih, false), dd = at(0, 0, true) - at(0, ih, true);
      // The shears are quotients by a and dd, so a picture whose matrix has a zero there, as after
      // a quarter turn, cannot be written in this form and is left out.
      if (std::fabs(a) < 1e-9 || std::fabs(dd) < 1e-9) return;
      plat::TMemoryStream png;
      png.SetBytes(std::string(object.substr(29)));
      TPDFImage* image = MakeImage(png, 2);
      if (!image) return;
      painted([&] {
        // The source rectangle's parallelogram is the clip.
        Painter.MoveTo(at(sx, sy, false), at(sx, sy, true));
        Painter.LineTo(at(sx + sw, sy, false), at(sx + sw, sy, true));
        Painter.LineTo(at(sx + sw, sy + sh, false), at(sx + sw, sy + sh, true));
        Painter.LineTo(at(sx, sy + sh, false), at(sx, sy + sh, true));
        Painter.ClosePath();
        Painter.Clip();
        // DrawImageSheared writes [1 -s -t 1 x y-h] then [w 0 0 h 0 0].
        Painter.DrawImageSheared(image, at(0, ih, false), at(0, ih, true) + dd, a, dd, -b / a, -c / dd);
      });
      return;
    }
    default: return;
  }
}

}  // namespace engine
