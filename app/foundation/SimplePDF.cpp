/*
 * Creates, loads, edits and saves PDF documents through one toolkit document object. The wrapped
 * public methods hand their work to a Do method, so that a failure leaves as ESimplePDF with the
 * operation's name. FileName, Password and Modified describe the loaded document: the page and
 * stamp edits set Modified, and saving over the loaded file writes only when it is set. The
 * document may read from the Template or Recovered stream while loaded, so it is reset before
 * either is replaced. The free functions work out picture resolutions, stamp colours, fonts and
 * positions.
 */
#include "SimplePDF.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/images/TIFFImage.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatSystem.h"
#include "platform/PlatText.h"
#include "toolkit/document/PDContentStream.h"
#include "toolkit/document/PDDocument.h"
#include "toolkit/document/PDPage.h"
#include "toolkit/document/PDPageStamp.h"
#include "toolkit/document/FontProcessor.h"
#include "platform/PlatFonts.h"

namespace app {
namespace {

using toolkit::muInches;
using toolkit::muPixels;
using toolkit::PointsToUnit;
using toolkit::UnitToPoints;

// Every "%s" is replaced by the same text. The inserted text is not scanned again, so a file name
// containing "%s" comes through unchanged.
std::string Fmt(const char* Pattern, const std::string& A) {
  std::string out;
  for (const char* p = Pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += A;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string FmtInt(const char* Pattern, int64_t N) { return Fmt(Pattern, std::to_string(N)); }

// Runs Body; any exception leaves as "[TPDFSimple.Op]..message".
template <class F>
void Wrapped(const char* Op, F&& Body) {
  // When one wrapped method calls another the prefixes add up: a failed reload after saving reads
  // "[TPDFSimple.SaveToFile]..[TPDFSimple.LoadFromFile]..message". Inner steps call the Do methods
  // to avoid this.
  try {
    Body();
  } catch (const std::exception& e) {
    throw ESimplePDF(std::string("[TPDFSimple.") + Op + "].." + e.what());
  }
}

constexpr const char* kNullDocument = "Can't do this on a null document.";
constexpr const char* kEncrypted = "Can't do this on an encrypted document.";
constexpr const char* kEmpty = "Document is empty.";
constexpr const char* kNoPage = "Can not get page %s.";

// Equal names match even when no such file exists. Otherwise the file system decides, which also
// finds "a.pdf" and "./a.pdf" or a link to be one file. An error counts as different files.
bool SameFile(const std::string& A, const std::string& B) {
  if (A == B) return true;
  std::error_code ec;
  return std::filesystem::exists(A, ec) && std::filesystem::exists(B, ec) && std::filesystem::equivalent(A, B, ec) &&
         !ec;
}

// The slash is kept so that a file name can be appended directly. A bare name gives an empty
// folder, which means the current one.
std::string FolderOf(const std::string& Name) {
  const size_t slash = Name.find_last_of('/');
  return slash == std::string::npos ? std::string() : Name.substr(0, slash + 1);
}

// The bytes 01 02 give 0x0201 in little and 0x0102 in big byte order.
uint32_t Read16(const uint8_t* p, bool Little) { return Little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; }
uint32_t Read32(const uint8_t* p, bool Little) {
  // The top byte is made unsigned before its shift, because a byte of 0x80 or more shifted by 24
  // does not fit a signed int.
  return Little ? p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24
                : static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// XResolution and YResolution of a JPEG's Exif block, in dots per inch; false
// without them.
bool ExifResolution(const std::string& Bytes, double& DpiX, double& DpiY) {
  const auto* d = reinterpret_cast<const uint8_t*>(Bytes.data());
  const size_t n = Bytes.size();
  // Skips the two-byte start marker; segments follow one after another.
  size_t at = 2;
  while (at + 4 <= n && d[at] == 0xFF) {
    const uint8_t marker = d[at + 1];
    // Start of scan or end of image: no further header segments follow.
    if (marker == 0xDA || marker == 0xD9) break;
    // The length counts its own two bytes but not the marker, so the next segment lies at + 2 +
    // len.
    const size_t len = Read16(d + at + 2, false);
    if (len < 2 || at + 2 + len > n) break;
    if (marker == 0xE1 && len >= 8 && std::memcmp(d + at + 4, "Exif\0\0", 6) == 0) {
      // The TIFF block starts after marker, length and the six-byte identifier. Offsets inside it
      // count from t, and tn is its size.
      const uint8_t* t = d + at + 10;
      const size_t tn = len - 8;
      if (tn < 8) return false;
      const bool little = t[0] == 'I';
      const uint32_t ifd = Read32(t + 4, little);
      if (ifd + 2 > tn) return false;
      const uint32_t count = Read16(t + ifd, little);
      double x = 0, y = 0;
      uint32_t unit = 2;
      for (uint32_t i = 0; i < count; ++i) {
        // Directory entries are 12 bytes each and follow the two-byte count: tag at 0, type at 2,
        // value or offset at 8.
        const size_t e = ifd + 2 + static_cast<size_t>(i) * 12;
        if (e + 12 > tn) break;
        const uint32_t tag = Read16(t + e, little), type = Read16(t + e + 2, little);
        if (tag == 0x0128 && type == 3) unit = Read16(t + e + 8, little);
        if ((tag == 0x011A || tag == 0x011B) && type == 5) {
          // A rational does not fit into the entry, which holds the offset of its numerator and
          // denominator instead.
          const uint32_t off = Read32(t + e + 8, little);
          if (static_cast<size_t>(off) + 8 > tn) continue;
          const uint32_t num = Read32(t + off, little), den = Read32(t + off + 4, little);
          // A zero denominator gives 0, which later counts as unknown.
          const double v = den ? static_cast<double>(num) / den : 0;
          (tag == 0x011A ? x : y) = v;
        }
      }
      // Unit 2 is inches and unit 3 centimetres: 100 dots per centimetre become 254 per inch.
      // Without a unit entry inches apply.
      if (unit == 3) x *= 2.54, y *= 2.54;
      if (unit != 2 && unit != 3) return false;
      DpiX = x;
      // A missing vertical value takes the horizontal one.
      DpiY = y > 0 ? y : x;
      return x > 0;
    }
    at += 2 + len;
  }
  return false;
}

// The pHYs chunk of a PNG in dots per inch; false without one in metres.
bool PNGResolution(const std::string& Bytes, double& DpiX, double& DpiY) {
  const auto* d = reinterpret_cast<const uint8_t*>(Bytes.data());
  const size_t n = Bytes.size();
  // Skips the signature. Each chunk has a four-byte length, a four-byte type, the data and a
  // four-byte checksum, hence 12 + len per step.
  size_t at = 8;
  while (at + 12 <= n) {
    const size_t len = Read32(d + at, false);
    // The loop condition guarantees at + 12 <= n, so the subtraction cannot wrap, while adding a
    // huge length to at might.
    if (len > n - at - 12) return false;
    const std::string_view type(Bytes.data() + at + 4, 4);
    // The PNG format puts pHYs before the picture data, so the search can stop here.
    if (type == "IDAT" || type == "IEND") return false;
    if (type == "pHYs" && len >= 9) {
      if (d[at + 16] != 1) return false;
      // 3780 dots per metre give 96.012, which KeepResolution brings to 96.
      DpiX = Read32(d + at + 8, false) * 0.0254;
      DpiY = Read32(d + at + 12, false) * 0.0254;
      return true;
    }
    at += 12 + len;
  }
  return false;
}

// Rounds a resolution to half units and takes an unknown one as the screen's.
double KeepResolution(double Dpi) {
  // The integer division drops the half: 72.6 becomes 145 and then 72, while 72.9 becomes 146 and
  // then 73. Results below 1 give 96.
  const int64_t r = static_cast<int64_t>(std::nearbyint(Dpi * 2)) / 2;
  return r < 1 ? 96.0 : static_cast<double>(r);
}

// Goes by the first two bytes, so the file's extension plays no part. The returned kind means
// something only when Known is true.
uint8_t DetectImageKind(const std::string& Bytes, bool& Known) {
  Known = true;
  if (Bytes.size() >= 2) {
    const auto a = static_cast<uint8_t>(Bytes[0]), b = static_cast<uint8_t>(Bytes[1]);
    if (a == 'B' && b == 'M') return toolkit::ikBitmap;
    if (a == 0xFF && b == 0xD8) return toolkit::ikJPEG;
    if (a == 0x89 && b == 0x50) return toolkit::ikPNG;
    if ((a == 'I' && b == 'I') || (a == 'M' && b == 'M')) return toolkit::ikTIFF;
  }
  Known = false;
  return 0;
}

}  // namespace

// Bitmaps always count as 96 dots per inch. A PNG is asked for its pHYs chunk and other kinds are
// decoded as JPEG. Values not found stay 0 and become 96 in KeepResolution, for each axis
// separately.
void PictureResolution(const std::string& Bytes, uint8_t Kind, double& DpiX, double& DpiY) {
  DpiX = DpiY = 96;
  if (Kind == toolkit::ikBitmap) return;
  double x = 0, y = 0;
  if (Kind == toolkit::ikPNG) {
    PNGResolution(Bytes, x, y);
  } else {
    plat::gdipcodec::TDecoded pic;
    if (plat::gdipcodec::Decode(Bytes, plat::gdipcodec::TFormat::JPEG, 0, false, pic)) x = pic.DpiX, y = pic.DpiY;
    // The Exif block is consulted only when the decoder reports no usable density.
    if (x < 1) ExifResolution(Bytes, x, y);
  }
  DpiX = KeepResolution(x);
  DpiY = KeepResolution(y);
}

// Returns a colour with red in the lowest byte. Empty text gives 0; otherwise "#" digits, "$"
// digits, a colour name in any letter case and a decimal number are tried in that order. Text that
// fits none of these raises EConvertError.
uint32_t StampColorFromText(const std::string& Text) {
  auto hex = [](const std::string& S) -> uint32_t {
    // The callers pass at most eight digits, so the value fits 32 bits.
    uint32_t v = 0;
    for (char c : S) {
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else throw plat::EConvertError("'" + S + "' is not a valid integer value");
    }
    return v;
  };
  if (Text.empty()) return 0;
  if (Text[0] == '#') {
    std::string rgb;
    // The nine-character form has two digits before the colour, which are skipped: "#80FF8000"
    // equals "#FF8000".
    if (Text.size() == 7) rgb = Text.substr(1);
    else if (Text.size() == 9) rgb = Text.substr(3);
    else return 0;
    const uint32_t v = hex(rgb);
    // Exchanges red and blue: "#FF8000" becomes 0x0080FF. The "$" form below is taken as it
    // stands, without this exchange.
    return (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
  }
  if (Text[0] == '$') {
    if (Text.size() < 2 || Text.size() > 9) throw plat::EConvertError("'" + Text + "' is not a valid integer value");
    return hex(Text.substr(1));
  }
  // The class library's colour names, without their "cl".
  static const struct {
    const char* Name;
    uint32_t Color;
  } kNames[] = {
      {"Black", 0x000000},      {"Maroon", 0x000080},    {"Green", 0x008000},    {"Olive", 0x008080},
      {"Navy", 0x800000},       {"Purple", 0x800080},    {"Teal", 0x808000},     {"Gray", 0x808080},
      {"Silver", 0xC0C0C0},     {"Red", 0x0000FF},       {"Lime", 0x00FF00},     {"Yellow", 0x00FFFF},
      {"Blue", 0xFF0000},       {"Fuchsia", 0xFF00FF},   {"Aqua", 0xFFFF00},     {"White", 0xFFFFFF},
      {"MoneyGreen", 0xC0DCC0}, {"SkyBlue", 0xF0CAA6},   {"Cream", 0xF0FBFF},    {"MedGray", 0xA4A0A0},
      {"DkGray", 0x808080},     {"LtGray", 0xC0C0C0},    {"None", 0x1FFFFFFF},   {"Default", 0x20000000},
  };
  std::string lower;
  for (char c : Text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& n : kNames) {
    std::string name;
    for (const char* p = n.Name; *p; ++p) name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (name == lower) return n.Color;
  }
  // A number the way the platform reads one.
  std::string digits = Text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) negative = digits[0] == '-', digits.erase(0, 1);
  // Ten digits are the limit, so the 64-bit sum cannot overflow. The result is cut to 32 bits,
  // which turns "-1" into 0xFFFFFFFF.
  if (digits.empty() || digits.size() > 10) throw plat::EConvertError("'cl" + Text + "' is not a valid integer value");
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') throw plat::EConvertError("'cl" + Text + "' is not a valid integer value");
    v = v * 10 + (c - '0');
  }
  return static_cast<uint32_t>(negative ? -v : v);
}

// Converts a position on the page as shown into one along the unrotated page's axes. PageW and
// PageH are the unrotated sides, while W and H are the stamp's sides as shown. Example: angle 90,
// sides 600 by 800, X 10 percent, W 100. X is 10 percent of 800 = 80, and Left becomes 800 - 80 -
// 100 = 620.
void CalcStampPosition(const TPDFCoord& X, const TPDFCoord& Y, int32_t Angle, int32_t PageW, int32_t PageH, int32_t W,
                       int32_t H, double& Left, double& Top) {
  const bool upright = Angle % 180 == 0;
  // Percentages refer to the shown side, so a quarter turn exchanges width and height. The product
  // is formed in 64 bits to keep large values from overflowing.
  double x = X.Percent ? static_cast<int64_t>(X.Value) * (upright ? PageW : PageH) / 100.0 : X.Value;
  double y = Y.Percent ? static_cast<int64_t>(Y.Value) * (upright ? PageH : PageW) / 100.0 : Y.Value;
  // Brings negative angles into range as well: -90 becomes 270.
  switch (((Angle % 360) + 360) % 360) {
    case 90: x = PageH - x - W; break;
    case 180:
      x = PageW - x - W;
      y = PageH - y - H;
      break;
    case 270: y = PageW - y - H; break;
    default: break;
  }
  Left = x;
  Top = y;
}

// "verdana;Bold" gives the face "Verdana" and style 1; ";bold" alone gives "Arial" with style 1.
// Bold is bit 1 and italic bit 2, so both together are 3.
void StampFontFromText(const std::string& Text, std::string& Face, uint8_t& Style) {
  std::string t;
  for (char c : Text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Style = 0;
  auto strip = [&](const std::string& Word) {
    bool found = false;
    // Removes every occurrence, so a repeated style word does not end up in the face name.
    for (size_t at; (at = t.find(Word)) != std::string::npos;) t.erase(at, Word.size()), found = true;
    return found;
  };
  if (strip(";italic")) Style |= 2;
  if (strip(";bold")) Style |= 1;
  t.erase(std::remove(t.begin(), t.end(), ';'), t.end());
  const size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
  t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
  // Only the first letter is raised again after lowering the whole text: "Times New Roman" becomes
  // "Times new roman".
  if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
  // A text without a face name takes the default face.
  Face = t.empty() ? "Arial" : t;
}

// Builds a one-page document with a page of 595 by 842 points. Lines end in CR LF, and the byte
// positions in the table below depend on that.
std::string TPDFSimple::BlankTemplateText() {
  static const char* const kLines[] = {
      "%PDF-1.4",
      "3 0 obj",
      "<</MediaBox [ 0 0 595 842 ] /Type /Page /Parent 2 0 R >>",
      "endobj",
      "2 0 obj",
      "<</Kids [ 3 0 R ] /MediaBox [ 0 0 595 842 ] /Type /Pages /Count 1 >>",
      "endobj",
      "1 0 obj",
      "<</Pages 2 0 R /Type /Catalog >>",
      "endobj",
      "4 0 obj",
      "<</Producer (--------- Pressane v1.0) >>",
      "endobj",
  };
  std::string text;
  for (const char* line : kLines) text += std::string(line) + "\r\n";
  const size_t xref = text.size();
  // The object offsets are fixed numbers for exactly the lines above: object 3 starts at 10 after
  // "%PDF-1.4" and its line end, and object 2 at 10 + 9 + 58 + 8 = 85. Changing the length of a
  // line means correcting them. Only the position of the table itself is computed.
  text +=
      "xref\r\n0 5\r\n0000000000 65535 f\r\n0000000172 00000 n\r\n0000000085 00000 n\r\n0000000010 00000 n\r\n"
      "0000000223 00000 n\r\ntrailer\r\n<</Size 5 /Root 1 0 R /Info 4 0 R >>\r\nstartxref \r\n";
  text += std::to_string(xref) + "\r\n%%EOF\r\n";
  return text;
}

TPDFSimple::TPDFSimple() {
  Wrapped("Create", [&] {
    Document = std::make_unique<toolkit::TznPDFDocument>();
    Template = std::make_unique<plat::TMemoryStream>();
    // The callback captures this, so the object must stay at its address while the document
    // exists. DoClear comes after it because it needs both the document and the template.
    Document->OnPassword = [this](toolkit::TznCustomPDFDocument* Sender, std::string& P, bool& Continue,
                                  int32_t Tries) { PasswordNeeded(Sender, P, Continue, Tries); };
    DoClear();
  });
}

TPDFSimple::~TPDFSimple() {
  // The component reads the template while loaded: it goes first.
  Document.reset();
  // Recovered goes with the members after this body, when the document no longer exists.
  Template.reset();
}

void TPDFSimple::PasswordNeeded(toolkit::TznCustomPDFDocument*, std::string& Password_, bool& Continue, int32_t) {
  // The toolkit gets the same stored password at each request. With PasswordTries at 3 the first
  // three calls continue and the fourth stops the loading.
  Password_ = Password;
  Continue = PasswordTries > 0;
  --PasswordTries;
}

void TPDFSimple::Clear() { Wrapped("Clear", [&] { DoClear(); }); }

// Leaves no document loaded but the blank template ready for DoNewDocument. Password is kept,
// since a reload after saving still needs it.
void TPDFSimple::DoClear() {
  PasswordTries = 3;
  FileName.clear();
  // The document lets go of its streams before they are released or refilled in the next lines.
  Document->Reset();
  Recovered.reset();
  Template->Clear();
  Template->SetBytes(BlankTemplateText());
  Template->SetPosition(0);
  Modified = false;
}

void TPDFSimple::NewDocument() { Wrapped("NewDocument", [&] { DoNewDocument(); }); }

void TPDFSimple::DoNewDocument() {
  DoClear();
  if (!Document->LoadFromStream(Template.get(), true)) throw ESimplePDF("Loading the blank document failed.");
  Document->SetPageLayout(2);
  Document->MeasurementUnit = muPixels;
  // A new document exists only in memory, so it counts as changed from the start.
  Modified = true;
}

void TPDFSimple::LoadFromFile(const std::string& Name, const std::string& Password_) {
  Wrapped("LoadFromFile", [&] { DoLoadFromFile(Name, Password_); });
}

void TPDFSimple::DoLoadFromFile(const std::string& Name, const std::string& Password_) {
  // Checked before DoClear, so an empty name leaves the current document loaded. A later failure
  // does not: the old document is gone by then.
  if (Name.empty()) throw ESimplePDF("Undefined filename.");
  DoClear();
  Password = Password_;
  if (!Document->LoadFromFile(Name, true)) throw ESimplePDF(Fmt("Loading file %s failed.", Name));
  Document->MeasurementUnit = muPixels;
  // Set only after a successful load, so FileName never names a file that failed to open.
  FileName = Name;
}

bool TPDFSimple::MoveSaved(const std::string& Temp, const std::string& Target) {
  return MoveFileReplacing(plat::Utf8ToUtf16(Temp), plat::Utf8ToUtf16(Target));
}

void TPDFSimple::SaveToFile(const std::string& Name, bool Reload) {
  Wrapped("SaveToFile", [&] { DoSaveToFile(Name, Reload); });
}

// Writing to the loaded file goes through a temporary file, while another name is written
// directly. Either way the document is closed afterwards and comes back only with Reload.
void TPDFSimple::DoSaveToFile(const std::string& Name, bool Reload) {
  if (!Document->IsLoaded()) throw ESimplePDF(kNullDocument);
  if (Name.empty()) throw ESimplePDF("Undefined filename.");
  if (!FileName.empty() && SameFile(Name, FileName)) {
    // An unchanged document already equals its file, so nothing is written and it is only closed.
    if (Modified) {
      // The new file is finished beside the old one before it replaces it;
      // on any failure the document stays loaded and changed, so the caller
      // can try again, and the old file is untouched.
      const std::string temp = FolderOf(Name) + plat::GUIDToString(plat::CreateGUID()) + "_stmp.pdf";
      try {
        Document->SaveToFile(temp, false);
      } catch (...) {
        ::unlink(temp.c_str());
        throw;
      }
      if (!MoveSaved(temp, Name)) {
        // Saving closed the document: it is opened again from the finished
        // copy, so no change is lost and the caller can save once more.
        std::string saved;
        {
          // The inner block closes the file before it is deleted; its content lives on in saved.
          std::ifstream in(temp, std::ios::binary);
          saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ::unlink(temp.c_str());
        Recover(saved);
        throw ESimplePDF("Failed to save the " + Name + ".");
      }
    }
    DoClear();
  } else {
    Document->SaveToFile(Name, false);
    DoClear();
  }
  // DoClear has emptied FileName but not Password, so an encrypted file can be opened again
  // without asking the caller.
  if (Reload) LoadFromFile(Name, Password);
}

// Reopens the document from bytes in memory, because the temporary file has been removed. The
// caller raises its error whether or not this succeeds.
void TPDFSimple::Recover(const std::string& Saved) {
  const std::string name = FileName;
  // Comes before Recovered is replaced, since the document may still read an earlier recovered
  // stream.
  Document->Reset();
  // Reopening an encrypted copy asks for the password again and needs the full number of tries.
  PasswordTries = 3;
  Recovered = std::make_unique<plat::TMemoryStream>();
  Recovered->SetBytes(Saved);
  Recovered->SetPosition(0);
  if (Saved.empty() || !Document->LoadFromStream(Recovered.get(), true)) return;
  Document->MeasurementUnit = muPixels;
  FileName = name;
  // The target file does not hold these changes yet, so the next save has to write them.
  Modified = true;
}

void TPDFSimple::DeletePage(int32_t PageNo) { Wrapped("DeletePage", [&] { DoDeletePage(PageNo); }); }

void TPDFSimple::DoDeletePage(int32_t PageNo) {
  if (!Document->IsLoaded()) throw ESimplePDF(kNullDocument);
  if (Document->IsEncrypted()) throw ESimplePDF(kEncrypted);
  const int32_t count = Document->GetPageCount();
  if (count == 0) throw ESimplePDF(kEmpty);
  // Pages count from 1.
  if (PageNo < 1 || PageNo > count) throw ESimplePDF(FmtInt("Can not delete page %s.", PageNo));
  Modified = true;
  Document->DeletePages(std::to_string(PageNo));
}

// Value receives the result for each command except 5, which reads the new angle from it. The
// method has its own error frame instead of Wrapped because its message also names the command and
// the page.
void TPDFSimple::GetPageProperty(int32_t PageNo, uint8_t Command, int32_t& Value) {
  static const char* const kNames[] = {"GetAbsoluteWidth",  "GetAbsoluteHeight", "GetRelativeWidth", "GetRelativeHeight",
                                       "GetAngle",          "SetAngle",          "GetLayout"};
  // An unknown number still gets a name, so the error raised in the switch can tell which command
  // was asked for.
  const std::string name = Command < 7 ? kNames[Command] : "Cmd-" + std::to_string(Command);
  try {
    if (!Document->IsLoaded()) throw ESimplePDF(kNullDocument);
    const int32_t count = Document->GetPageCount();
    if (count == 0) throw ESimplePDF(kEmpty);
    if (PageNo < 1 || PageNo > count) throw ESimplePDF(FmtInt(kNoPage, PageNo));
    toolkit::TznPDPage* page = Document->GetRoot()->GetPage(PageNo);
    if (!page) throw ESimplePDF(FmtInt(kNoPage, PageNo));
    double w = 0, h = 0;
    page->GetSize(w, h);
    // The toolkit gives sizes in points; callers get them in the document's current unit, rounded
    // to whole numbers.
    const auto length = [&](double Points) {
      return static_cast<int32_t>(std::nearbyint(PointsToUnit(Document->MeasurementUnit, Points)));
    };
    // Normalises to 0 to 359: -90 becomes 270 and 450 becomes 90.
    const auto angle = [](int64_t A) { return static_cast<int32_t>(((A % 360) + 360) % 360); };
    // The relative sizes are those of the page as shown. A page of 595 by 842 turned by 90 has its
    // relative width taken from 842.
    const bool upright = page->GetRotate() % 180 == 0;
    switch (Command) {
      case 0: Value = length(w); break;
      case 1: Value = length(h); break;
      case 2: Value = length(upright ? w : h); break;
      case 3: Value = length(upright ? h : w); break;
      case 4: Value = angle(page->GetRotate()); break;
      case 5:
        if (Value % 90 != 0) throw ESimplePDF("Invalid rotation angle.");
        page->SetRotate(angle(Value));
        Document->GetRoot()->MarkChanged();
        break;
      case 6: Value = Document->GetPageLayout(); break;
      default: throw ESimplePDF("Unknown command.");
    }
  } catch (const std::exception& e) {
    throw ESimplePDF("[TPDFSimple.GetPageProperty:" + name + " on page " + std::to_string(PageNo) + "].." + e.what());
  }
}

void TPDFSimple::CreatePageFromImage(int32_t PageNo, const TPDFPageImage& Image) {
  Wrapped("CreatePageFromImage", [&] { DoCreatePageFromImage(PageNo, Image); });
}

void TPDFSimple::DoCreatePageFromImage(int32_t PageNo, const TPDFPageImage& Image) {
  // Having no document is allowed here, because one is created further down.
  if (Document->IsLoaded() && Document->IsEncrypted()) throw ESimplePDF(kEncrypted);
  if (PageNo < 1) throw ESimplePDF(FmtInt(kNoPage, PageNo));
  const std::string quoted = "\"" + Image.FileName + "\"";
  struct stat st {};
  if (::stat(Image.FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw ESimplePDF("File " + quoted + " does not exist");
  std::string bytes;
  {
    std::ifstream in(Image.FileName, std::ios::binary);
    if (!in) throw ESimplePDF("File " + quoted + " does not exist");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool known = false;
  const uint8_t kind = DetectImageKind(bytes, known);
  if (!known) throw ESimplePDF("Can not handle " + quoted + " image format.");

  // The picture: its pixel size and resolution.
  int32_t pxW = 0, pxH = 0;
  double dpiX = 96, dpiY = 96;
  // Declared outside the branch because the watermark template keeps its address until the picture
  // is inserted.
  engine::TTIFFImage tiff;
  if (kind == toolkit::ikTIFF) {
    plat::TMemoryStream s;
    s.SetBytes(bytes);
    s.SetPosition(0);
    tiff.LoadFromStream(s);
    pxW = tiff.GetWidth();
    pxH = tiff.GetHeight();
    // A missing horizontal resolution counts as 96, and a missing vertical one takes the
    // horizontal.
    dpiX = tiff.GetDpiX() == 0 ? 96 : tiff.GetDpiX();
    dpiY = tiff.GetDpiY() == 0 ? dpiX : tiff.GetDpiY();
  } else {
    plat::gdipcodec::TDecoded pic;
    const auto format = plat::gdipcodec::Sniff(bytes);
    if (format == plat::gdipcodec::TFormat::Unknown || !plat::gdipcodec::Decode(bytes, format, 0, false, pic))
      throw ESimplePDF("Can not read the picture " + quoted + ".");
    pxW = pic.Bitmap.GetWidth();
    pxH = pic.Bitmap.GetHeight();
    PictureResolution(bytes, kind, dpiX, dpiY);
    // A photo turned a quarter by its Exif orientation makes a page of the
    // sides it shows; the toolkit places it upright.
    if (kind == toolkit::ikJPEG && engine::ExifOrientationSwapsSides(engine::ScanJPEGHeader(bytes).Orientation)) {
      std::swap(pxW, pxH);
      std::swap(dpiX, dpiY);
    }
  }
  if (pxW <= 0 || pxH <= 0) throw ESimplePDF("Can not read the picture " + quoted + ".");

  // Negative requests choose a rule: -3 is the printed size, so 600 pixels at 300 dots per inch
  // make 2 inches; -2 is the A4 side and -1 the pixel count. Other values are used as they are.
  const auto side = [](int32_t Asked, int32_t Pixels, double Dpi, double A4) -> double {
    switch (Asked) {
      case -3: return PointsToUnit(muPixels, UnitToPoints(muInches, Pixels / Dpi));
      case -2: return PointsToUnit(muPixels, A4);
      case -1: return Pixels;
      default: return Asked;
    }
  };
  const double width = side(Image.Width, pxW, dpiX, 595), height = side(Image.Height, pxH, dpiY, 842);

  // The template holds a pointer to this stream, so both stay alive until InsertWatermark has
  // returned.
  plat::TMemoryStream stream;
  stream.SetBytes(bytes);
  stream.SetPosition(0);
  toolkit::TznImageWatermarkTemplate tpl;
  if (kind == toolkit::ikTIFF) tpl.SetImage(&tiff);
  tpl.Kind = kind;
  tpl.ImageStream = &stream;
  tpl.Overlay = !Image.Underlay;
  tpl.HorzAlign = tpl.VertAlign = 3;
  tpl.X = tpl.Y = 0;
  // The two scales run in opposite directions: a transparency of 30 is an opacity of 70.
  tpl.Opacity = 100 - Image.Transparency;
  tpl.Width = width;
  tpl.Height = height;

  const int32_t count = Document->GetPageCount();
  if (count > 0) {
    // One past the last page is allowed and appends. The check precedes the insertion, so a
    // refused number changes nothing.
    if (PageNo > count + 1) throw ESimplePDF(FmtInt(kNoPage, PageNo));
    Document->MeasurementUnit = muPixels;
    Document->InsertBlankPage(PageNo, width, height);
  } else {
    DoNewDocument();
    if (PageNo > 1) throw ESimplePDF(kEmpty);
    // The new document starts with the template's blank page. The picture's page goes in front of
    // it and the blank one, now page 2, is removed, so the document never runs out of pages.
    Document->InsertBlankPage(1, width, height);
    DoDeletePage(2);
  }
  // Set before the picture is placed, because the page is already inserted and counts as a change
  // even if the next call fails.
  Modified = true;
  Document->InsertWatermark(&tpl, std::to_string(PageNo));
}

void TPDFSimple::AddStamp(int32_t PageNo, const TPDFCoord& X, const TPDFCoord& Y, const TPDFStamp& Stamp) {
  Wrapped("AddStamp", [&] { DoAddStamp(PageNo, X, Y, Stamp); });
}

void TPDFSimple::DoAddStamp(int32_t PageNo, const TPDFCoord& X, const TPDFCoord& Y, const TPDFStamp& Stamp) {
  if (!Document->IsLoaded()) throw ESimplePDF(kNullDocument);
  if (Document->IsEncrypted()) throw ESimplePDF(kEncrypted);
  const int32_t count = Document->GetPageCount();
  if (count == 0) throw ESimplePDF(kEmpty);
  if (PageNo < 1 || PageNo > count) throw ESimplePDF(FmtInt(kNoPage, PageNo));

  toolkit::TznAdvPDFStamp stamp;
  stamp.SetFieldName(Stamp.FieldName);
  stamp.SetValue(Stamp.Value);
  // One colour serves both the border and the text.
  const uint32_t color = StampColorFromText(Stamp.Color);
  stamp.SetBorderColor(color);
  // The border grows with the text: size 12 gives 4 and size 10 gives 3.
  stamp.SetBorderWidth(std::nearbyint(Stamp.FontSize / 3.0));
  stamp.ModelField.BorderStyle = 0;
  stamp.SetBackgroundColor(StampColorFromText(Stamp.BackColor));
  // Without the clamp the cast would wrap, and 300 would become 44 instead of 255.
  stamp.SetTransparency(static_cast<uint8_t>(std::clamp(Stamp.Transparency, 0, 255)));

  toolkit::TznFont font;
  std::string face;
  uint8_t style = 0;
  StampFontFromText(Stamp.Font, face, style);
  font.SetName(face);
  font.SetStyle(style);
  font.SetSize(Stamp.FontSize);
  // Keeps the three colour bytes; the special value of "None", 0x1FFFFFFF, becomes 0xFFFFFF as a
  // text colour.
  font.SetColor(color & 0xFFFFFF);
  stamp.SetFont(font);

  int32_t angle = 0, pageW = 0, pageH = 0;
  // Commands 4, 0 and 1 give the angle and the unrotated sides, as CalcStampPosition expects them.
  GetPageProperty(PageNo, 4, angle);
  GetPageProperty(PageNo, 0, pageW);
  GetPageProperty(PageNo, 1, pageH);

  plat::TFont pf;
  pf.Name = face;
  pf.Size = Stamp.FontSize;
  pf.Style = style;
  double tw = 0, th = 0;
  // The box is sized from FieldName, not from Value, with the same face, size and style as the
  // stamp.
  toolkit::MeasureTextPixels(pf, plat::Utf8ToUtf16(Stamp.FieldName), tw, th);
  // Border plus 5 pixels on both sides: a border of 4 gives (4 + 5) * 2 = 18. Text sizes are
  // rounded up below so that the box is not smaller than its text.
  const auto margin = static_cast<int32_t>(std::nearbyint((stamp.GetBorderWidth() + 5) * 2));
  const int32_t W = static_cast<int32_t>(std::ceil(tw)) + margin, H = static_cast<int32_t>(std::ceil(th)) + margin;

  double left = 0, top = 0;
  CalcStampPosition(X, Y, angle, pageW, pageH, W, H, left, top);
  // The rotation is passed in quarter turns, so 270 becomes 3.
  stamp.SetRotation((angle % 360) / 90);
  // On a quarter turn the axes change places. With left 620, top 20, W 100 and H 30 the rectangle
  // is 20, 620, 50, 720.
  if (stamp.GetRotation() % 2 == 1) stamp.SetRect(top, left, top + H, left + W);
  else stamp.SetRect(left, top, left + W, top + H);

  Modified = true;
  Document->AddFormField(&stamp, PageNo);
}

}  // namespace app
