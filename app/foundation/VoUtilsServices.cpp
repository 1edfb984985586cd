/*
 * Starts the page engine and holds what the rest of the application shares with it: the facade,
 * the favourites, the font list and the measuring font. StartEngine creates EngineFacade, and
 * FreeResources drops it again. In partner mode LoadFavourites filters by ObjectKindMask, so the
 * mask has to be set before the favourites are loaded. The remaining functions work on their
 * arguments: they turn pictures upright, cut a signature out of a scan, measure text through one
 * shared font and expand page ranges.
 */
#include "app/foundation/VoUtilsServices.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/foundation/VoDataObjUnit.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatText.h"

namespace app {

std::vector<std::string> FontList;
plat::TFont MeasureBitmapFont;
plat::TBitmap MeasureBitmap;
// Each thread has its own instance, so the contents never pass from one thread to another.
thread_local plat::TMemoryStream ThumbnailScratchStream;
std::unique_ptr<engine::TCorvane> EngineFacade;
// One bit per object kind, the bit number being the kind's value, so only kinds 0 to 7 can be
// represented.
uint8_t ObjectKindMask = 0;
plat::TSize NotePictureSize;

namespace {

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes above 127 would be where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips control characters as well as spaces, since every byte up to ' ' counts as blank. A
// string of blanks gives an empty one.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// A decimal integer with an optional sign, else Default.
int64_t IntOr(const std::string& s, int64_t Default) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Refuses an empty string, a lone sign and more than ten digits. Ten digits are enough for
  // 2147483647 and cannot overflow the 64-bit sum; leading zeros count towards the ten.
  if (i == s.size() || s.size() - i > 10) return Default;
  int64_t v = 0;
  for (size_t k = i; k < s.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return Default;
    v = v * 10 + (s[k] - '0');
  }
  if (s[0] == '-') v = -v;
  // The range is checked after the sign is applied, so "-2147483648" is accepted while
  // "2147483648" gives Default.
  return v < INT32_MIN || v > INT32_MAX ? Default : v;
}

bool LessNoCase(const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }

// Clears the flag on every way out, exceptions included. It sets false rather than the earlier
// value, so scopes on the same flag must not be nested.
struct TBusyScope {
  explicit TBusyScope(bool& Flag) : flag(Flag) { flag = true; }
  ~TBusyScope() { flag = false; }
  bool& flag;
};

// Loads the shared measuring font, which both measuring functions do right before they use it. The
// name goes from the ANSI code page through UTF-16 to UTF-8; a size of 9 at Scale 1.5 is 13.5 and
// becomes 14.
void SetMeasureFont(const TPropFont& Font, double Scale) {
  MeasureBitmapFont.Name = plat::Utf16ToUtf8(plat::AnsiToWide(Font.Name));
  MeasureBitmapFont.Size = RoundHalfUp(Font.Size * Scale);
  MeasureBitmapFont.Style = static_cast<uint8_t>((Font.Bold ? plat::fsBold : 0) | (Font.Italic ? plat::fsItalic : 0));
}

}  // namespace

// ---- engine start-up ----

void CallProcessMessages(void* Sender) {
  if (PumpCallback) PumpCallback(Sender);
}

// Returns 0 when the engine is ready and -1 when the renderer or one of its options is refused or
// throws. An unusable temporary folder throws instead, unless TempFolderError is given. The
// callback is stored first so that the pump calls between the steps reach it. EngineFacade stays
// set after a -1.
int32_t StartEngine(TPumpCallback Callback, std::u16string& TempFolder, bool PartnerMode,
                    const std::u16string& LocalAppDataFolder, bool& GlobalBusy, std::string* TempFolderError) {
  TBusyScope busy(GlobalBusy);
  PumpCallback = std::move(Callback);
  CallProcessMessages(nullptr);
  engine::InstallPageRenderEntry();
  EngineFacade = std::make_unique<engine::TCorvane>();
  // Replaces the caller's TempFolder by one named after the process id, so instances running side
  // by side do not share it. LocalAppDataFolder must end with a separator, as the rest is appended
  // directly.
  if (PartnerMode)
    TempFolder = LocalAppDataFolder + u"Quillon/Temp/" + plat::Utf8ToUtf16(std::to_string(::getpid())) + u"/";
  const std::string folder = plat::Utf16ToUtf8(TempFolder);
  // A folder that cannot be used is told with the system's reason; with
  // TempFolderError the engine goes on without one (pages stay in memory).
  auto fail = [&](const std::string& Message, int Error) {
    if (!TempFolderError) throw std::runtime_error(Message);
    *TempFolderError = Message + "\r\n" + std::strerror(Error != 0 ? Error : EIO);
  };
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The directory test is made besides the error code, and supplies ENOTDIR when no error was
  // reported but the path is still not a directory.
  if (error || !std::filesystem::is_directory(folder)) {
    fail("Error setting temporary folder to: \"" + folder + "\"", error ? error.value() : ENOTDIR);
  } else if (EngineFacade->SetTempFolder(TempFolder) != 1 || EngineFacade->TempFolderWritable() == 0) {
    // When the system itself grants writing and searching, the refusal came from the engine and is
    // told as a general I/O error; otherwise errno holds the reason access() has just set.
    const int why = ::access(folder.c_str(), W_OK | X_OK) == 0 ? EIO : errno;
    fail("Privilege error for temporary folder: \"" + folder + "\"", why);
  }
  CallProcessMessages(nullptr);
  try {
    if (EngineFacade->SelectRenderer(1) == 0) return -1;
    CallProcessMessages(nullptr);
    for (int32_t item = 0; item <= 3; ++item) {
      if (EngineFacade->SetGDIPlusOption(item, 1) == 0) return -1;
      CallProcessMessages(nullptr);
    }
    InstallGDIPlusHook();
    CallProcessMessages(nullptr);
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

void ReadNotePictureSize(const std::u16string& ImagesFolder) {
  plat::TBitmap note;
  plat::imageproc::LoadPictureFile(ImagesFolder + u"ZRV_Note.png", note);
  NotePictureSize = plat::TSize{note.Width(), note.Height()};
}

// Leaves EngineFacade null until StartEngine is called again.
void FreeResources() {
  FavouriteItems.clear();
  EngineFacade.reset();
}

// Outside partner mode the kinds 0 to 5 are all allowed. In partner mode rectangles and text
// always are, and the others only if a partner tool calls for them; one signature picture tool
// allows both dkMark and dkSign.
uint8_t ComputeObjectKindMask(bool PartnerMode) {
  if (!PartnerMode) return 0x3F;
  uint8_t mask = 1 << dkRect | 1 << dkText;
  for (int32_t i = 0; i < PartnerTools.Count(); ++i) {
    switch (PartnerTools.Items(i)->Kind) {
      case tkStamp: mask |= 1 << dkStamp; break;
      case tkSignPicture: mask |= 1 << dkMark | 1 << dkSign; break;
      case tkNote: mask |= 1 << dkNote; break;
      default: break;
    }
  }
  return mask;
}

// Adds the readable favourites to the shared list and returns the paths of those that could not be
// read, so one bad file does not stop the others. In partner mode, items made from the partner's
// stamp and signature tools follow the files.
std::vector<std::u16string> LoadFavourites(const std::u16string& ObjectsFolder, bool PartnerMode) {
  std::vector<std::u16string> unreadable;
  std::vector<std::string> files;
  std::error_code error;
  // With the error code passed, a folder that cannot be opened yields no entries instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(plat::Utf16ToUtf8(ObjectsFolder), error)) {
    const std::string name = entry.path().filename().string();
    // The extension has eight characters, so a longer name is required: a file called just
    // ".pconfig" is passed over.
    if (name.size() > 8 && Lower(name.substr(name.size() - 8)) == ".pconfig" && !entry.is_directory(error))
      files.push_back(entry.path().string());
  }
  // The directory is listed in no defined order; sorting by path keeps the order of the favourites
  // the same from run to run.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    std::unique_ptr<TDataProperties> p;
    try {
      p = TDataProperties::CreateFromFile(plat::Utf8ToUtf16(file), ObjectsFolder);
    } catch (const std::exception&) {
      unreadable.push_back(plat::Utf8ToUtf16(file));
      continue;
    }
    // A kind without a record makes no usable favourite in any mode.
    if (!p->HasRecord()) continue;
    // The test for kinds above 7 comes before the shift, because the mask has no bit for them.
    if (PartnerMode && (p->Kind > 7 || !(p->Kind < 8 && (ObjectKindMask >> p->Kind & 1)))) continue;
    AddFavouriteItem(std::move(p));
  }
  if (!PartnerMode) return unreadable;
  for (int32_t i = 0; i < PartnerTools.Count(); ++i) {
    THmvPDFTool* tool = PartnerTools.Items(i);
    // Held within the positive 16-bit range before narrowing: 40000 becomes 32767 and a negative
    // size 0.
    const int16_t size = static_cast<int16_t>(std::clamp(tool->FontSize, 0, 32767));
    if (tool->Kind == tkStamp) {
      auto p = std::make_unique<TDataProperties>(dkStamp);
      p->Origin = doPartner;
      // The item refers to the entry in PartnerTools itself, not to a copy of it.
      p->Tool = tool;
      p->Name = "Hmv " + plat::AnsiToUtf8(tool->Name);
      TPropStamp& s = *p->AsStamp();
      s.Name = "Arial";
      s.Size = size;
      s.Color = tool->Color;
      s.BackColor = 0xFFFFFF;
      s.Title = plat::AnsiToWide(tool->Name);
      s.Alpha = 50;
      AddFavouriteItem(std::move(p));
    } else if (tool->Kind == tkSignPicture) {
      auto p = std::make_unique<TDataProperties>(dkSign);
      p->Origin = doPartner;
      p->Tool = tool;
      p->Name = "Hmv " + plat::AnsiToUtf8(tool->Name);
      TPropSign& s = *p->AsSign();
      s.Name = "Arial";
      s.Size = 8;
      s.Color = tool->Color;
      s.Content = plat::AnsiToWide(tool->Name);
      s.ImageFile = tool->ImageFile;
      s.Ratio = 20;
      s.Alpha = 50;
      s.AspectRatio = tool->AspectRatio;
      AddFavouriteItem(std::move(p));
    }
  }
  return unreadable;
}

// ---- picture, text and page-range utilities ----

int32_t RoundHalfUp(double X) {
  // For X from 0 up, doubling and adding one before the cut rounds halves upwards: 2.5 gives 6 and
  // then 3, while 2.4 gives 5.8, cut to 5, and then 2.
  const double t = std::trunc(2 * X + 1);
  // Below 4e9 the halved value stays under 2,000,000,000 and fits 32 bits. The negated comparison
  // also catches NaN, which ends up as INT32_MIN.
  if (!(std::fabs(t) < 4e9)) return X > 0 ? INT32_MAX : INT32_MIN;
  const int64_t v = static_cast<int64_t>(t);
  return static_cast<int32_t>(v / 2);
}

// Finds the box around the dark pixels on a small grey copy, cuts that box out of the coloured
// picture, and saves it with colours made transparent according to the paper and ink found.
// Returns false, with nothing written, when no usable box is found.
bool ExtractSignatureImage(const std::u16string& SourceFile, const std::u16string& TargetFile,
                           int32_t DarknessThreshold, int32_t DarkenPercent) {
  namespace ip = plat::imageproc;
  plat::TBitmap source;
  LoadUprightPictureFile(SourceFile, source, false);
  plat::TBitmap grey;
  grey.Assign(source);
  ip::ConvertToGray(grey);
  plat::TBitmap small;
  // The box is searched at a fifth of the size, which is why its coordinates are multiplied by 5
  // further down.
  ip::ResampleBicubic(grey, grey.Width() / 5, grey.Height() / 5, small);
  const int32_t w = small.Width(), h = small.Height();
  // A twentieth of each side is left out of the search, so dark scan edges there do not widen the
  // box. The same margins later pad the box.
  const int32_t mx = w / 20, my = h / 20;
  // The box starts inside out, so the first dark pixel sets all four sides.
  int32_t left = w, top = h, right = 0, bottom = 0;
  for (int32_t y = my; y <= h - my - 1; ++y) {
    const uint8_t* row = small.ScanLine(y);
    for (int32_t x = mx; x <= w - mx - 1; ++x) {
      if (row[x * 3 + 2] > DarknessThreshold) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // With no dark pixel found, right and bottom are still 0. The product is taken in 64 bits so
  // that it cannot overflow.
  if (static_cast<int64_t>(right) * bottom == 0) return false;
  left = std::max(0, left - mx);
  right = std::min(w, right + 2 * mx);
  top = std::max(0, top - my);
  bottom = std::min(h, bottom + 2 * my);

  plat::TBitmap picture;
  ip::ResampleBicubic(source, RoundHalfUp(source.Width() * 0.87), RoundHalfUp(source.Height() * 0.87), picture);
  // Taken before the crop, while the paper around the signature still counts.
  const plat::TColor background = ip::DominantColor(picture);
  const int32_t x2 = std::max(0, RoundHalfUp(5 * right * 0.87) - 1);
  const int32_t y2 = std::max(0, RoundHalfUp(5 * bottom * 0.87) - 1);
  if (static_cast<int64_t>(x2) * y2 == 0) return false;
  ip::Crop(picture, RoundHalfUp(5 * left * 0.87), RoundHalfUp(5 * top * 0.87), x2, y2);
  // The cut-out is at 0.87 of the source's scale but the canvas at full scale, so background is
  // left around it. With left 40 and right 140, the crop runs from x 174 to 608 and the canvas is
  // 500 wide.
  ip::CanvasResize(picture, 5 * (right - left), 5 * (bottom - top), background);
  // Takes DarkenPercent off a channel in whole numbers: 200 at 20 percent becomes 160.
  auto darken = [&](uint8_t c) { return static_cast<uint8_t>(std::min(c - c * DarkenPercent / 100, 255)); };
  const plat::TColor limit = plat::RGBColor(darken(plat::GetRValue(background)), darken(plat::GetGValue(background)),
                                            darken(plat::GetBValue(background)));
  const plat::TColor ink = ip::DominantColor(picture, limit);
  plat::TBitmap result;
  ip::SetTransparentColors(picture, ip::Luminance(limit), ip::Luminance(ink), result);
  ip::SavePNG(result, TargetFile, true);
  return true;
}

// Returns 1, which OrientBitmap treats as nothing to do, for a file that cannot be read or does
// not start with the JPEG marker.
int32_t PictureFileOrientation(const std::u16string& File) {
  // The Exif block comes before the frame, in the file's first segments.
  std::ifstream in(plat::Utf16ToUtf8(File), std::ios::binary);
  std::string head(2, '\0');
  if (!in.read(head.data(), 2) || head != "\xFF\xD8") return 1;
  head.resize(256 * 1024);
  in.read(head.data() + 2, static_cast<std::streamsize>(head.size() - 2));
  // A file shorter than the buffer makes the read fail, yet gcount still tells how much arrived;
  // the string is cut to that so no padding is scanned.
  head.resize(2 + static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return engine::ScanJPEGHeader(head).Orientation;
}

// Rebuilds the bitmap upright by asking, for each target pixel, which stored pixel belongs there.
// Values outside 2 to 8 and empty bitmaps are left alone.
void OrientBitmap(plat::TBitmap& Bitmap, int32_t Orientation) {
  if (Orientation < 2 || Orientation > 8 || Bitmap.Empty()) return;
  const int32_t bpp = Bitmap.BitsPerPixel() / 8;
  // Pixels are copied as whole groups of 3 or 4 bytes, so other formats are converted first and
  // the size is read anew afterwards.
  if (bpp != 3 && bpp != 4) Bitmap.SetPixelFormat(plat::pf24bit);
  const int32_t n = Bitmap.BitsPerPixel() / 8;
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  // Orientations 5 to 8 exchange width and height, and the two resolutions with them.
  const bool swap = Orientation >= 5;
  plat::TBitmap out(swap ? h : w, swap ? w : h, Bitmap.PixelFormat());
  out.AlphaFormat = Bitmap.AlphaFormat;
  out.XPelsPerMeter = swap ? Bitmap.YPelsPerMeter : Bitmap.XPelsPerMeter;
  out.YPelsPerMeter = swap ? Bitmap.XPelsPerMeter : Bitmap.YPelsPerMeter;
  for (int32_t y = 0; y < out.Height(); ++y) {
    uint8_t* d = out.ScanLine(y);
    for (int32_t x = 0; x < out.Width(); ++x) {
      // The stored pixel that the upright picture shows at (x, y).
      int32_t sx = x, sy = y;
      switch (Orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        // For a stored picture of 4 x 3, the target is 3 x 4 and its pixel (0, 0) comes from (0,
        // 2): the lower left corner moves to the upper left, a clockwise quarter turn.
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      const uint8_t* s = Bitmap.ScanLine(sy) + static_cast<size_t>(sx) * n;
      std::copy(s, s + n, d + static_cast<size_t>(x) * n);
    }
  }
  Bitmap.Assign(out);
}

// The orientation is read from the file, not from the bitmap, so Out must not be turned a second
// time by the caller.
void LoadUprightPictureFile(const std::u16string& File, plat::TBitmap& Out, bool WithAlpha) {
  if (WithAlpha) plat::imageproc::LoadPictureFileWithAlpha(File, Out);
  else plat::imageproc::LoadPictureFile(File, Out);
  OrientBitmap(Out, PictureFileOrientation(File));
}

void ConvertImageToPNG(const std::u16string& SourceFile, const std::u16string& TargetFile, bool Grey) {
  plat::TBitmap picture;
  LoadUprightPictureFile(SourceFile, picture, false);
  if (Grey) plat::imageproc::ConvertToGray(picture);
  plat::imageproc::SavePNG(picture, TargetFile, false);
}

// Gives -1 for both sizes when measuring fails, unlike MeasureTextBlock, which gives zeros.
void MeasureTextLine(const std::u16string& Text, const TPropFont& Font, int32_t& Width, int32_t& Height,
                     double Scale) {
  SetMeasureFont(Font, Scale);
  plat::TSize size;
  if (plat::GetTextExtentPoint32(MeasureBitmapFont, Text, size)) {
    Width = size.cx;
    Height = size.cy;
  } else {
    Width = Height = -1;
  }
}

// Width is that of the widest line and TotalHeight the tallest line's height times the number of
// lines: three lines of at most 16 make 48. Empty text, or text of which nothing could be
// measured, gives three zeros.
void MeasureTextBlock(const std::u16string& Text, const TPropFont& Font, int32_t& Width, int32_t& LineHeight,
                      int32_t& TotalHeight, double Scale) {
  std::vector<std::u16string> lines;
  for (size_t start = 0; start < Text.size();) {
    size_t end = Text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = Text.size();
    lines.push_back(Text.substr(start, end - start));
    start = end;
    // Takes CR, LF or the pair as one break. "A", two pairs and "B" make three lines, the middle
    // one empty; a break at the very end adds no line.
    if (start < Text.size() && Text[start] == u'\r') ++start;
    if (start < Text.size() && Text[start] == u'\n') ++start;
  }
  SetMeasureFont(Font, Scale);
  Width = LineHeight = -1;
  for (const std::u16string& line : lines) {
    plat::TSize size;
    // A line that cannot be measured is left out of the maxima but still counts in the total
    // height.
    if (!plat::GetTextExtentPoint32(MeasureBitmapFont, line, size)) continue;
    Width = std::max(Width, size.cx);
    LineHeight = std::max(LineHeight, size.cy);
  }
  if (Width < 1 || LineHeight < 1 || lines.empty()) {
    Width = LineHeight = TotalHeight = 0;
    return;
  }
  TotalHeight = LineHeight * static_cast<int32_t>(lines.size());
}

// Adds the pages named in Text to those already in Pages, without repeating one, and sorts the
// whole. With 10 pages, "3-5,4,8-x" adds 3, 4, 5, 8, 9 and 10.
void ExpandPageRange(const std::string& Text, int32_t PageCount, std::vector<int32_t>& Pages) {
  // One element more than there are pages, so that page numbers from 1 index it directly.
  std::vector<bool> seen(static_cast<size_t>(std::max(PageCount, 0)) + 1);
  for (int32_t page : Pages)
    if (page >= 1 && page <= PageCount && !seen[static_cast<size_t>(page)]) seen[static_cast<size_t>(page)] = true;
  std::string compact;
  for (char c : Text)
    if (c != ' ') compact += c;
  for (const std::string& raw : SplitDelimitedText(Trim(compact), ',')) {
    const std::vector<std::string> parts = SplitDelimitedText(Trim(raw), '-');
    if (parts.empty()) continue;
    const int64_t start = IntOr(parts.front(), -1);
    // A part whose start is unreadable or outside the document is dropped whole, not cut to fit.
    if (start < 1 || start > PageCount) continue;
    int64_t end = start;
    // An unreadable end means the last page, and a larger one is cut to it. An end before the
    // start, as in "5-3", adds nothing because the loop does not run.
    if (parts.size() > 1) end = std::min<int64_t>(IntOr(parts.back(), PageCount), PageCount);
    for (int64_t page = start; page <= end; ++page)
      if (!seen[static_cast<size_t>(page)]) {
        seen[static_cast<size_t>(page)] = true;
        Pages.push_back(static_cast<int32_t>(page));
      }
  }
  std::sort(Pages.begin(), Pages.end());
}

void EnumerateFonts() {
  static const char kTrueTypeSizes[] = "=8,9,10,11,12,14,16,18,20,22,24,26,28,36,48,72";
  std::vector<std::string> names;
  for (const plat::TFontFamilyEntry& family : plat::EnumFontFamilies()) {
    // Bitmap families are neither vector nor TrueType fonts; vertical
    // variants (names starting with "@") are not offered.
    if (!family.Outline || family.Name.empty() || family.Name[0] == '@') continue;
    const std::string key = Lower(family.Name);
    // Names are compared in lower case, so a family listed several times or in different case is
    // offered once, spelled as it first came.
    if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n == key; })) continue;
    names.push_back(key);
    FontList.push_back(family.Name + kTrueTypeSizes);
  }
  // Whole entries are compared, size list included, so "Arial Black=" comes before "Arial="
  // because a space sorts before the equals sign.
  std::sort(FontList.begin(), FontList.end(), LessNoCase);
}

}  // namespace app
