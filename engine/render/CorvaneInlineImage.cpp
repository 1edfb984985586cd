// Inline image parsing: keys, colour space, and the end of the data.
#include "engine/render/CorvaneInlineImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneNumbers.h"

namespace engine {

namespace {

inline bool IsWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
inline bool EndsWord(unsigned char c) { return IsWhite(c) || c == '(' || c == '/' || c == '<' || c == '[' || c == ']'; }

// Inflated bytes the end-of-data search may produce for a Flate inline
// image before it gives up on finding the stream's end that way.
constexpr size_t kMaxInlineInflate = size_t{64} << 20;

// One token of the key part: a literal string with its parentheses, a text
// from "<" over the first ">" and every ">" after it (a hex string or a
// flat dictionary), "'", "[" or "]" alone, or a word (a name is "/" and its
// word). Empty at the end of the content.
std::string NextInlineToken(std::string_view C, size_t& P) {
  const size_t n = C.size();
  while (P < n && IsWhite(static_cast<unsigned char>(C[P]))) ++P;
  if (P >= n) return std::string();
  const size_t start = P;
  const char c = C[P];
  if (c == '(') {
    int32_t depth = 0;
    while (P < n) {
      const char x = C[P++];
      if (x == '\\') {
        if (P < n) ++P;
      } else if (x == '(') {
        ++depth;
      } else if (x == ')' && --depth == 0) {
        break;
      }
    }
  } else if (c == '<') {
    while (P < n && C[P] != '>') ++P;
    while (P < n && C[P] == '>') ++P;
  } else if (c == '\'' || c == '[' || c == ']') {
    ++P;
  } else {
    ++P;
    while (P < n && !EndsWord(static_cast<unsigned char>(C[P]))) ++P;
  }
  return std::string(C.substr(start, P - start));
}

bool IsNumber(const std::string& T) {
  if (T.empty()) return false;
  size_t i = T[0] == '-' || T[0] == '+' ? 1 : 0;
  bool digit = false;
  for (; i < T.size(); ++i) {
    if (T[i] >= '0' && T[i] <= '9')
      digit = true;
    else if (T[i] != '.')
      return false;
  }
  return digit;
}

int32_t TokenInteger(const std::string& T) {
  if (!IsNumber(T)) return 0;
  const double v = PDFTextToFloat(T);
  if (!(v > -2147483648.0 && v < 2147483647.0)) return 0;
  return static_cast<int32_t>(std::nearbyint(v));
}

// "[ " and every token up to and including the matching "]", each followed
// by one blank, trimmed.
std::string ReadArrayText(std::string_view C, size_t& P, bool Expand) {
  std::string out = "[ ";
  int32_t depth = 1;
  while (true) {
    std::string t = NextInlineToken(C, P);
    if (t.empty()) break;
    if (t == "[") ++depth;
    if (t == "]") --depth;
    out += Expand ? ExpandInlineAbbreviation(t) : t;
    out += ' ';
    if (depth == 0) break;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TPDFObject* Resolved(TPDFObject* Obj, const TRendererResolveEvent& Lookup) {
  return PDFResolve(Obj, Lookup);
}

// A colour-space name of the key part: a device name, else a name of the
// resources' ColorSpace dictionary, whose value is kept in the record.
// Names are compared whole.
std::string ResolveInlineColorSpace(const std::string& Name, TPDFInlineImage& Img, const TRendererResolveEvent& Lookup,
                                    TPDFDictionary* Resources) {
  if (Name == "/DeviceGray" || Name == "/DeviceRGB" || Name == "/DeviceCMYK" || Name == "/Indexed")
    return Name.substr(1);
  if (!Resources) return Name;
  std::string result = "DeviceRGB";
  auto* spaces = dynamic_cast<TPDFDictionary*>(Resolved(Resources->GetValue("ColorSpace", false), Lookup));
  if (!spaces) return result;
  TPDFObject* value = Resolved(spaces->GetValue(std::string_view(Name).substr(1), false), Lookup);
  if (!value) return result;
  Img.ColorSpaceObject = value;
  if (auto* nm = dynamic_cast<TPDFName*>(value)) return ExpandInlineAbbreviation("/" + nm->Value()).substr(1);
  auto* arr = dynamic_cast<TPDFArray*>(value);
  if (!arr || arr->Count() < 2) return result;
  auto* first = dynamic_cast<TPDFName*>(Resolved(arr->ItemAt(0), Lookup));
  if (!first) return result;
  result = first->Value();
  if (result == "CalRGB") return "DeviceRGB";
  if (result == "CalGray") return "DeviceGray";
  if (result != "Indexed" && result != "I") return result;
  // A named Indexed space is written out whole, lookup included, for
  // callers that only pass the text on.
  auto* base = dynamic_cast<TPDFName*>(Resolved(arr->ItemAt(1), Lookup));
  auto* hiObj = arr->Count() > 2 ? dynamic_cast<TPDFNumeric*>(Resolved(arr->ItemAt(2), Lookup)) : nullptr;
  const int32_t hi = hiObj ? std::clamp(static_cast<int32_t>(std::nearbyint(hiObj->Value())), 0, 4095) : 255;
  std::string lookup;
  TPDFObject* table = arr->Count() > 3 ? Resolved(arr->ItemAt(3), Lookup) : nullptr;
  if (auto* st = dynamic_cast<TPDFStream*>(table))
    lookup = st->DecodedData();
  else if (auto* s = dynamic_cast<TPDFString*>(table))
    lookup = s->Value();
  const std::string baseName = base ? ExpandInlineAbbreviation("/" + base->Value()) : std::string("/DeviceRGB");
  const size_t per = baseName == "/DeviceCMYK" ? 4 : baseName == "/DeviceRGB" ? 3 : 0;
  if (per && lookup.size() < (static_cast<size_t>(hi) + 1) * per) lookup.resize((static_cast<size_t>(hi) + 1) * per, '\0');
  TPDFStructure scratch;
  return "[ /Indexed " + baseName + " " + std::to_string(hi) + " " + scratch.NewString(lookup)->WriteToString() +
         " ]";
}

// Position of the first "EI" at or after From that a white-space byte (or
// the end of the content) follows; npos when there is none.
size_t FindEI(std::string_view C, size_t From) {
  for (size_t k = C.find("EI", From); k != std::string_view::npos; k = C.find("EI", k + 1))
    if (k + 2 == C.size() || IsWhite(static_cast<unsigned char>(C[k + 2]))) return k;
  return std::string_view::npos;
}

// Tokens after the end of the data up to "EI": the position after it.
size_t TokensToEI(std::string_view C, size_t From) {
  size_t p = From;
  while (true) {
    const std::string t = NextInlineToken(C, p);
    if (t.empty()) return std::string_view::npos;
    if (t == "EI") return p;
  }
}

// The end of a JPEG file walked by its markers: the position after FF D9,
// or npos with Reached at the point the walk stopped.
size_t WalkJPEG(std::string_view C, size_t Start, size_t& Reached) {
  const size_t n = C.size();
  auto byte = [&](size_t i) { return static_cast<uint8_t>(C[i]); };
  size_t p = Start + 2;  // past FF D8
  while (p + 3 <= n) {
    if (byte(p) != 0xFF) break;
    const uint8_t m = byte(p + 1);
    if (m == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (m == 0xD9) return p + 2;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
      p += 2;
      continue;
    }
    if (p + 4 > n) break;
    const size_t len = (static_cast<size_t>(byte(p + 2)) << 8) | byte(p + 3);
    if (len < 2) break;
    p += 2 + len;
    if (m == 0xDA) {
      // Entropy-coded data runs to the first marker that is not a stuffed
      // zero, a fill byte or a restart marker.
      while (p + 1 < n && !(byte(p) == 0xFF && byte(p + 1) != 0 && byte(p + 1) != 0xFF &&
                             !(byte(p + 1) >= 0xD0 && byte(p + 1) <= 0xD7)))
        ++p;
    }
  }
  Reached = std::min(p, n);
  return std::string_view::npos;
}

// The end of a zlib stream starting at Start: npos when it does not end
// well within the content. RanOut: it had not ended when the content did.
size_t ZlibEnd(std::string_view C, size_t Start, bool& RanOut) {
  TFlateInflater inf;
  std::vector<uint8_t> sink(size_t{1} << 16);
  size_t at = Start, produced = 0;
  RanOut = false;
  while (!inf.Finished()) {
    size_t used = 0;
    const size_t made = inf.Inflate(reinterpret_cast<const uint8_t*>(C.data()) + at, C.size() - at, used,
                                    sink.data(), sink.size(), false);
    at += used;
    produced += made;
    if (produced > kMaxInlineInflate) return std::string_view::npos;
    if (used == 0 && made == 0) break;  // no progress: the stream cannot end here
  }
  if (!inf.Finished()) RanOut = inf.Status() == FlateStatus::Ok && at == C.size();
  return inf.Finished() && inf.Status() == FlateStatus::Ok ? at : std::string_view::npos;
}

}  // namespace

std::string ExpandInlineAbbreviation(std::string_view Token) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"/G", "/DeviceGray"},        {"/RGB", "/DeviceRGB"},         {"/CMYK", "/DeviceCMYK"},
      {"/I", "/Indexed"},           {"/AHx", "/ASCIIHexDecode"},    {"/A85", "/ASCII85Decode"},
      {"/LZW", "/LZWDecode"},       {"/Fl", "/FlateDecode"},        {"/RL", "/RunLengthDecode"},
      {"/CCF", "/CCITTFaxDecode"},  {"/DCT", "/DCTDecode"},
  };
  for (const auto& [abbr, full] : kNames)
    if (Token == abbr) return full;
  return std::string(Token);
}

bool ParseInlineImageKeys(std::string_view C, size_t& Position, TPDFInlineImage& Img,
                          const TRendererResolveEvent& Lookup, TPDFDictionary* Resources) {
  Img = TPDFInlineImage();
  size_t p = Position;
  bool bpcGiven = false;
  while (true) {
    const std::string t = NextInlineToken(C, p);
    if (t.empty()) {
      Position = C.size();
      return false;
    }
    if (t == "ID") break;
    if (t == "/W" || t == "/Width") {
      Img.Width = TokenInteger(NextInlineToken(C, p));
    } else if (t == "/H" || t == "/Height") {
      Img.Height = TokenInteger(NextInlineToken(C, p));
    } else if (t == "/BPC" || t == "/BitsPerComponent") {
      Img.BitsPerComponent = TokenInteger(NextInlineToken(C, p));
      bpcGiven = true;
    } else if (t == "/IM" || t == "/ImageMask") {
      Img.ImageMask = NextInlineToken(C, p) == "true";
      if (Img.ImageMask) Img.ColorSpace = "DeviceGray";
    } else if (t == "/CS" || t == "/ColorSpace") {
      const std::string v = ExpandInlineAbbreviation(NextInlineToken(C, p));
      Img.ColorSpace = v == "[" ? ReadArrayText(C, p, true) : v;
      if (!Img.ColorSpace.empty() && Img.ColorSpace[0] == '/')
        Img.ColorSpace = ResolveInlineColorSpace(Img.ColorSpace, Img, Lookup, Resources);
    } else if (t == "/D" || t == "/Decode") {
      const std::string v = NextInlineToken(C, p);
      Img.Decode = v == "[" ? ReadArrayText(C, p, false) : v;
    } else if (t == "/DP" || t == "/DecodeParms") {
      const std::string v = NextInlineToken(C, p);
      Img.DecodeParms = v == "[" ? ReadArrayText(C, p, false) : "[ " + v + " ]";
    } else if (t == "/F" || t == "/Filter") {
      const std::string v = ExpandInlineAbbreviation(NextInlineToken(C, p));
      Img.Filter = v == "[" ? ReadArrayText(C, p, true) : v;
    }
  }
  if (Img.ImageMask && !bpcGiven) Img.BitsPerComponent = 1;
  // One white-space byte after ID belongs to the operator.
  if (p < C.size() && IsWhite(static_cast<unsigned char>(C[p]))) ++p;
  Position = p;
  return true;
}

double InlineImageSampleBytes(const TPDFInlineImage& Img, bool Exact) {
  if (!Img.Filter.empty()) return -1;
  int64_t comps = 1;
  bool known = Img.ImageMask || Img.ColorSpace == "DeviceGray" || Img.ColorSpace == "G" ||
               Img.ColorSpace.rfind("[ /Indexed", 0) == 0;
  if (Img.ColorSpace == "DeviceRGB" || Img.ColorSpace == "RGB") comps = 3, known = true;
  if (Img.ColorSpace == "DeviceCMYK" || Img.ColorSpace == "CMYK") comps = 4, known = true;
  if (Exact && (!known || Img.BitsPerComponent <= 0 || Img.Width <= 0 || Img.Height <= 0)) return -1;
  const int64_t w = std::max(Img.Width, 0), h = std::max(Img.Height, 0);
  const int64_t bpc = std::clamp(Img.BitsPerComponent, 0, 32);
  // In doubles: the product of values from the content may pass 2^63.
  return static_cast<double>(h) * static_cast<double>((w * bpc * comps + 7) / 8);
}

bool ParseInlineImage(std::string_view C, size_t& Position, TPDFInlineImage& Img, const TRendererResolveEvent& Lookup,
                      TPDFDictionary* Resources, bool Final) {
  size_t p = Position;
  if (!ParseInlineImageKeys(C, p, Img, Lookup, Resources)) {
    Position = C.size();
    return false;
  }
  const size_t start = p;
  const size_t npos = std::string_view::npos;
  size_t end = npos, after = npos, searchFrom = start;
  // The data's own structure ran into the end of the content: more content
  // may end it, where an EI found meanwhile may lie inside the data.
  bool ranOut = false;
  // Past the end of what the picture reads: data the decoder never asks for
  // is not kept.
  size_t used = npos;
  auto byte = [&](size_t i) { return i < C.size() ? static_cast<uint8_t>(C[i]) : 0; };

  if (Img.Filter == "/DCTDecode") {
    if (byte(start) == 0xFF && byte(start + 1) == 0xD8) {
      size_t reached = start;
      const size_t e = WalkJPEG(C, start, reached);
      if (e != npos) {
        after = TokensToEI(C, e);
        if (after != npos) end = e;
      } else {
        searchFrom = reached;
        ranOut = reached + 4 >= C.size();
      }
    } else {
      searchFrom = start + 1;
    }
  } else if (Img.Filter.find("/ASCII85Decode") != std::string::npos) {
    const size_t k = C.find("~>", start);
    if (k != npos) {
      after = TokensToEI(C, k + 2);
      if (after != npos) end = k + 2;
    } else {
      ranOut = true;
    }
  } else if (Img.Filter == "/FlateDecode") {
    const size_t e = ZlibEnd(C, start, ranOut);
    if (e != npos) searchFrom = used = e;
  } else if (Img.Filter.empty()) {
    // Uncompressed samples: the expected bytes are data whatever they hold.
    // At least this many bytes are data (one component a sample where the
    // space is not told by name); exactly this many where it is.
    const double expected = InlineImageSampleBytes(Img, false);
    ranOut = expected > static_cast<double>(C.size() - start);
    if (!ranOut) {
      const size_t k = C.find("EI", start + static_cast<size_t>(expected));
      if (k != npos) {
        end = k;
        after = k + 2;
      }
    }
    const double exact = InlineImageSampleBytes(Img, true);
    if (exact >= 0 && exact <= static_cast<double>(C.size() - start)) used = start + static_cast<size_t>(exact);
  }
  if (end == npos && ranOut && !Final) {
    Position = C.size();
    return false;
  }
  if (end == npos) {
    const size_t k = FindEI(C, searchFrom);
    if (k == npos) {
      Position = C.size();
      return false;
    }
    end = k;
    after = k + 2;
  }
  Img.DataStart = static_cast<int32_t>(std::min<size_t>(start, INT32_MAX));
  Img.DataEnd = static_cast<int32_t>(std::min<size_t>(end, INT32_MAX));
  Img.Data = std::string(C.substr(start, std::min(end, used) - start));
  Position = after;
  return true;
}

}  // namespace engine
