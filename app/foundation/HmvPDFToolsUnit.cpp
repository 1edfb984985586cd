/*
 * Turns the partner's text into tool records. AddFromText cuts the text into lines and gives each
 * one to a new record's From, which reads the kind, splits the payload into fields and decodes
 * texts, colour and font size. For a signature picture, From also reads the image file and writes
 * a PNG copy into the temporary folder. A line that fails raises inside From, and AddFromText
 * drops that record, so half-filled records don't reach the list.
 */
#include "app/foundation/HmvPDFToolsUnit.h"

#include <sys/stat.h>

#include <cctype>
#include <stdexcept>

#include "platform/PlatImageProc.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"

namespace app {

THmvPDFTools PartnerTools;

namespace {

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be negative
// and count as blanks.
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // isn't replaced again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A description's text with its line breaks and blanks decoded, in the code
// page the controls show: a partner's UTF-8 text is converted, any other
// text is taken as code page bytes already.
std::string Decode(const std::string& s) {
  // These are two-character marks, a backslash and a letter. They let an unquoted field hold
  // blanks, which would otherwise end it: My\sStamp becomes "My Stamp".
  const std::string t = ReplaceAll(ReplaceAll(s, "\\r", "\r\n"), "\\s", " ");
  // Text that comes back unchanged from the trip through UTF-16 is taken as UTF-8.
  return plat::Utf16ToUtf8(plat::Utf8ToUtf16(t)) == t ? plat::Utf8ToAnsi(t) : t;
}

// A decimal integer (optional sign), else -1.
int32_t FontSizeOf(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return -1;
  int64_t v = 0;
  for (size_t k = i; k < s.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return -1;
    v = v * 10 + (s[k] - '0');
    // Checked after each digit, so v stays far below the 64-bit limit however long the text is.
    if (v > INT32_MAX) return -1;
  }
  return static_cast<int32_t>(s[0] == '-' ? -v : v);
}

bool HexValue(const std::string& s, uint64_t& v) {
  // Eight digits are 32 bits, the most a colour number can take. After a false result v may hold
  // part of a number, so callers use it only on success.
  if (s.empty() || s.size() > 8) return false;
  v = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A name in Folder that no file has yet: Base + ".png", else Base + "_2.png" ...
std::string FreePNGName(const std::string& Folder, const std::string& Base) {
  std::string name = Folder + Base + ".png";
  // The base keeps its own extension: "sign.bmp" gives "sign.bmp.png", and if that exists
  // "sign.bmp_2.png".
  for (int32_t n = 2; FileExists(name); ++n) name = Folder + Base + "_" + std::to_string(n) + ".png";
  return name;
}

std::string BaseName(const std::string& path) {
  // Either slash ends the folder part, so C:\a\b.bmp gives b.bmp on this platform too.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IdentToColor(const std::string& Name, TColor& Color) {
  // Values hold red in the lowest byte (clred is 0x0000FF). Names must be lower case here because
  // the search key is lowered first; Color stays untouched when no name matches.
  static const struct {
    const char* Name;
    TColor Value;
  } kColors[] = {
      {"clblack", 0x000000},   {"clmaroon", 0x000080},     {"clgreen", 0x008000},   {"clolive", 0x008080},
      {"clnavy", 0x800000},    {"clpurple", 0x800080},     {"clteal", 0x808000},    {"clgray", 0x808080},
      {"clsilver", 0xC0C0C0},  {"clred", 0x0000FF},        {"cllime", 0x00FF00},    {"clyellow", 0x00FFFF},
      {"clblue", 0xFF0000},    {"clfuchsia", 0xFF00FF},    {"claqua", 0xFFFF00},    {"clltgray", 0xC0C0C0},
      {"cldkgray", 0x808080},  {"clwhite", 0xFFFFFF},      {"clmoneygreen", 0xC0DCC0}, {"clskyblue", 0xF0CAA6},
      {"clcream", 0xF0FBFF},   {"clmedgray", 0xA4A0A0},    {"clnone", 0x1FFFFFFF},  {"cldefault", 0x20000000},
  };
  const std::string key = Lower(Name);
  for (const auto& c : kColors)
    if (key == c.Name) {
      Color = c.Value;
      return true;
    }
  return false;
}

TColor DescriptionColor(const std::string& Text) {
  if (Text.empty()) return 0;
  uint64_t v = 0;
  if (Text[0] == '#') {
    const std::string digits = Text.substr(1);
    // All digits are checked, the alpha pair too, before that pair is cut off. "#80FF0000" leaves
    // "FF0000", which gives red 255, green 0, blue 0.
    if ((digits.size() != 6 && digits.size() != 8) || !HexValue(digits, v)) return 0;
    const std::string rgb = digits.size() == 8 ? digits.substr(2) : digits;
    HexValue(rgb, v);
    return plat::RGBColor(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
  }
  // The number is used as it stands, with blue in the high byte: "$0000FF" is red, while "#0000FF"
  // is blue.
  if (Text[0] == '$') return HexValue(Text.substr(1), v) ? static_cast<TColor>(v) : 0;
  TColor c = 0;
  if (IdentToColor(Text, c) || IdentToColor("cl" + Text, c)) return c;
  return 0;
}

std::vector<std::string> SplitDescriptionFields(const std::string& Payload) {
  return SplitDelimitedText(Payload, ';');
}

std::vector<std::string> SplitDelimitedText(const std::string& Payload, char Delimiter) {
  std::vector<std::string> fields;
  const size_t n = Payload.size();
  size_t p = 0;
  while (p < n && Blank(Payload[p])) ++p;
  // Each round reads one field and then steps over at most one delimiter. "a;;b" gives "a", "" and
  // "b"; "a b" gives two fields, since a blank also ends an unquoted one.
  while (p < n) {
    std::string field;
    if (Payload[p] == '"') {
      ++p;
      // A doubled quote adds one quote and reading goes on; a single one closes the field. Without
      // a closing quote the field runs to the end of the payload.
      while (p < n) {
        if (Payload[p] == '"') {
          if (p + 1 < n && Payload[p + 1] == '"') {
            field += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        field += Payload[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && !Blank(Payload[p]) && Payload[p] != Delimiter) ++p;
      field = Payload.substr(start, p - start);
    }
    fields.push_back(std::move(field));
    while (p < n && Blank(Payload[p])) ++p;
    if (p < n && Payload[p] == Delimiter) {
      // The loop ends at the end of the payload, so the empty field after a final delimiter has to
      // be added here: "a;" gives "a" and "".
      if (p + 1 == n) fields.emplace_back();
      do ++p;
      while (p < n && Blank(Payload[p]));
    }
  }
  return fields;
}

void THmvPDFTool::From(const std::string& Line, const std::u16string& TempFolder) {
  try {
    if (Line.size() < 2) throw std::runtime_error("Invalid data");
    char kind = Line[0];
    std::string payload = Line.substr(2);
    // A line may carry one character and "=" in front. "0;A;B;Red;12" and "1=0;A;B;Red;12" both
    // give kind '0' and payload "A;B;Red;12".
    if (Line[1] == '=') {
      if (Line.size() < 3) throw std::runtime_error("Invalid data");
      kind = Line[2];
      payload = Line.size() > 4 ? Line.substr(4) : std::string();
    }
    // Reads f[0] to f[3] without a check, so each case must test the field count before calling
    // it.
    auto common = [&](const std::vector<std::string>& f) {
      Name = Decode(f[0]);
      DateFormat = Decode(f[1]);
      Color = DescriptionColor(f[2]);
      FontSize = FontSizeOf(f[3]);
    };
    switch (kind) {
      case '0': {
        const auto f = SplitDescriptionFields(payload);
        if (f.size() != 4) throw std::runtime_error("Invalid stamp stream size");
        common(f);
        // Only stamps reject a font size of -1; both signature kinds keep it in the record.
        if (FontSize == -1) throw std::runtime_error("Invalid font size");
        Kind = tkStamp;
        break;
      }
      case '1': {
        const auto f = SplitDescriptionFields(payload);
        if (f.size() != 5) throw std::runtime_error("Invalid signature stream size");
        common(f);
        if (f[4].empty()) throw std::runtime_error("Invalid image filename");
        const std::string source = f[4];
        plat::TMemoryStream data;
        data.LoadFromFile(plat::Utf8ToUtf16(source));
        const std::string& bytes = data.Bytes();
        // Reads past the end give 0, so an empty or one-byte file matches none of the signatures
        // below.
        const auto at = [&](size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0; };
        const bool bmp = at(0) == 'B' && at(1) == 'M';
        const bool jpeg = at(0) == 0xFF && at(1) == 0xD8;
        const bool png = at(0) == 0x89 && at(1) == 0x50;
        if (!bmp && !jpeg && !png)
          throw std::runtime_error("Can not handle \"" + source + "\" image format.");
        // The partner's file stays as it is: the picture is written as PNG
        // into this program's temporary folder, under a ".png" name.
        plat::TBitmap picture;
        plat::imageproc::DecodePicture(bytes, picture);
        // This test also protects the division in the next step from a zero width.
        if (picture.Width() <= 0) throw std::runtime_error("Can not handle \"" + source + "\" image format.");
        // Height over width: a picture 200 wide and 100 high gives 0.5.
        AspectRatio = static_cast<double>(picture.Height()) / picture.Width();
        const std::string target = FreePNGName(plat::Utf16ToUtf8(TempFolder), BaseName(source));
        // A PNG is copied byte for byte; the other two formats are written from the decoded
        // picture.
        if (png) {
          plat::TFileStream out(plat::Utf8ToUtf16(target), plat::fmCreate);
          out.WriteBuffer(bytes);
        } else {
          plat::imageproc::SavePNG(picture, plat::Utf8ToUtf16(target), false);
        }
        // Set only after the copy is written, so OwnsImageFile isn't true for a picture that
        // failed to load or save.
        ImageFile = target;
        OwnsImageFile = true;
        Kind = tkSignPicture;
        break;
      }
      case '2':
        Kind = tkNote;
        break;
      case '3': {
        const auto f = SplitDescriptionFields(payload);
        if (f.size() != 5) throw std::runtime_error("Invalid digital signature stream size");
        common(f);
        if (f[4].empty()) throw std::runtime_error("Invalid digital signature filename");
        // This is the partner's own path, so OwnsImageFile must stay false here.
        ImageFile = f[4];
        Kind = tkDigitalSign;
        break;
      }
      // An unknown kind doesn't raise: the record keeps Kind tkUnknown and AddFromText still adds
      // it, so users of the list must expect that value.
      default:
        break;
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(e.what()) + " (THmvPDFTool.From).");
  }
}

void THmvPDFTools::AddFromText(const std::string& Text, const std::u16string& TempFolder) {
  // Lines end at CR, LF or CR LF, as a string list reads text.
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = Text.size();
    const std::string line = Text.substr(start, end - start);
    start = end;
    if (start < Text.size() && Text[start] == '\r') ++start;
    if (start < Text.size() && Text[start] == '\n') ++start;
    // A new record for each line keeps values of a rejected line out of the next. Empty lines,
    // such as the one between two LFs, fail From's length test and are dropped.
    auto tool = std::make_unique<THmvPDFTool>();
    try {
      tool->From(line, TempFolder);
      Items_.push_back(std::move(tool));
    } catch (const std::exception&) {
    }
  }
}

}  // namespace app
