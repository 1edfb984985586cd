// CFF font programs: header, INDEXes, DICTs rewritten as PDF dictionary text
// under the Type 1 key names, strings, charsets, encodings, FDSelect, the
// FDArray and the subroutines.
#include <algorithm>
#include <cmath>

#include "engine/core/CorvaneNumbers.h"
#include "engine/fonts/CorvaneFontPrograms.h"
#include "engine/fonts/FontLimits.h"
#include "engine/fonts/CorvaneTrueType.h"
#include "engine/fonts/CorvaneType1Decoder.h"
#include "resources/CorvaneCFFData.h"

namespace engine {

namespace {

// Big-endian reads over the font bytes. A read past the end yields 0, moves
// to the end and clears Ok, so every loop over counts from the file ends
// once the data does.
class TCFFReader {
 public:
  explicit TCFFReader(std::string_view Data) : data_(Data) {}

  // Big-endian, first byte highest: 01 2C read as two bytes gives 300. A value cut off by the end
  // of the data yields 0, never a partial number.
  uint32_t Card(int Bytes) {
    if (pos_ + static_cast<size_t>(Bytes) > data_.size()) {
      Ok = false;
      pos_ = data_.size();
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < Bytes; ++i) v = (v << 8) | static_cast<uint8_t>(data_[pos_++]);
    return v;
  }
  uint32_t Card8() { return Card(1); }
  uint32_t Card16() { return Card(2); }
  // A good seek sets Ok again, so a table that ended early does not spoil the next one read at its
  // own offset. A position equal to the size is accepted; the next Card there clears Ok.
  void Seek(int64_t Pos) {
    if (Pos < 0 || Pos > static_cast<int64_t>(data_.size())) {
      Ok = false;
      pos_ = data_.size();
    } else {
      Ok = true;
      pos_ = static_cast<size_t>(Pos);
    }
  }
  size_t Position() const { return pos_; }
  std::string_view Data() const { return data_; }
  // Takes at most what is left and returns a shorter view without clearing Ok; a zero or negative
  // Count gives an empty view. The view points into the font bytes and is valid only as long as
  // they are.
  std::string_view Bytes(int64_t Count) {
    size_t n = Count > 0 ? static_cast<size_t>(std::min<int64_t>(Count, data_.size() - pos_)) : 0;
    std::string_view b = data_.substr(pos_, n);
    pos_ += n;
    return b;
  }

  // Stays false from a failed read until a Seek succeeds, so callers can read several fields and
  // test it once.
  bool Ok = true;

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// How DecodeDict writes an operator's operands. ROS is written just like Array, so its string ids
// stay numbers.
enum class TEntryKind { Value, String, Array, Private, ROS };

struct TDictOperator {
  int32_t Code;  // 0..21, or 1200 + second byte for escaped operators
  const char* Key;
  TEntryKind Kind;
};

// Used for Top DICTs and also for the Font DICTs of an FDArray. An operator that is not listed
// leaves no trace in the dictionary text.
constexpr TDictOperator kTopOperators[] = {
    {0, "version", TEntryKind::String},          {1, "Notice", TEntryKind::String},
    {2, "FullName", TEntryKind::String},         {3, "FamilyName", TEntryKind::String},
    {4, "Weight", TEntryKind::String},           {5, "FontBBox", TEntryKind::Array},
    {1200, "Copyright", TEntryKind::String},     {1201, "isFixedPitch", TEntryKind::Value},
    {1202, "italicAngle", TEntryKind::Value},    {1203, "UnderlinePosition", TEntryKind::Value},
    {1204, "UnderlineThickness", TEntryKind::Value}, {1205, "PaintType", TEntryKind::Value},
    {1206, "CharstringType", TEntryKind::Value}, {1207, "FontMatrix", TEntryKind::Array},
    {1208, "StrokeWidth", TEntryKind::Value},    {1220, "SyntheticBase", TEntryKind::Value},
    {1221, "PostScript", TEntryKind::String},    {1222, "BaseFontName", TEntryKind::String},
    {1223, "BaseFontBlend", TEntryKind::Array},  {1230, "ROS", TEntryKind::ROS},
    {1231, "CIDFontVersion", TEntryKind::Value}, {1232, "CIDFontRevision", TEntryKind::Value},
    {1233, "CIDFontType", TEntryKind::Value},    {1234, "CIDCount", TEntryKind::Value},
    {1235, "UIDBase", TEntryKind::Value},        {1236, "FDArray", TEntryKind::Value},
    {1237, "FDSelect", TEntryKind::Value},       {1238, "FontName", TEntryKind::String},
    {13, "UniqueID", TEntryKind::Value},         {14, "XUID", TEntryKind::Array},
    {15, "charset", TEntryKind::Value},          {16, "Encoding", TEntryKind::Value},
    {17, "CharStrings", TEntryKind::Value},      {18, "Private", TEntryKind::Private},
};

// Operators of a Private DICT. They have a table of their own because DecodeDict looks a code up
// only in the table of the DICT kind it was given.
constexpr TDictOperator kPrivateOperators[] = {
    {6, "BlueValues", TEntryKind::Array},        {7, "OtherBlues", TEntryKind::Array},
    {8, "FamilyBlues", TEntryKind::Array},       {9, "FamilyOtherBlues", TEntryKind::Array},
    {10, "StdHW", TEntryKind::Value},            {11, "StdVW", TEntryKind::Value},
    {1209, "BlueScale", TEntryKind::Value},      {1210, "BlueShift", TEntryKind::Value},
    {1211, "BlueFuzz", TEntryKind::Value},       {1212, "StemSnapH", TEntryKind::Array},
    {1213, "StemSnapV", TEntryKind::Array},      {1214, "ForceBold", TEntryKind::Value},
    {1217, "LanguageGroup", TEntryKind::Value},  {1218, "ExpansionFactor", TEntryKind::Value},
    {1219, "initialRandomSeed", TEntryKind::Value}, {19, "Subrs", TEntryKind::Value},
    {20, "defaultWidthX", TEntryKind::Value},    {21, "nominalWidthX", TEntryKind::Value},
};

// A DICT real (its nibbles already spelled out as "-1.5E-3") as plain
// decimal digits, so the object parser reads back the same value.
std::string PlainReal(const std::string& Nibbles) {
  // Collects the mantissa digits without the point, remembers where the point stood, then moves it
  // by the exponent. "-1.5E-3" gives digits "15" with the point at 1, moved to -2, so two zeros go
  // in front: "-0.0015".
  bool negative = false, inExponent = false, exponentNegative = false, dot = false;
  std::string digits;
  int64_t pointPos = -1, exponent = 0;
  for (size_t i = 0; i < Nibbles.size(); ++i) {
    char c = Nibbles[i];
    if (c == '-' && !inExponent) {
      negative = !negative;
    } else if (c == '.' && !inExponent && !dot) {
      dot = true;
      pointPos = static_cast<int64_t>(digits.size());
    } else if (c == 'E') {
      inExponent = true;
      if (i + 1 < Nibbles.size() && Nibbles[i + 1] == '-') {
        exponentNegative = true;
        ++i;
      }
    } else if (c >= '0' && c <= '9') {
      if (inExponent) {
        // The cap keeps a long run of exponent digits from overflowing the integer.
        exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1000000);
      } else {
        digits.push_back(c);
      }
    }
  }
  // Without a point the number is whole, so the point belongs after the last digit.
  if (pointPos < 0) pointPos = static_cast<int64_t>(digits.size());
  if (exponentNegative) exponent = -exponent;
  // The exponent decides how many zeros are padded below, so one beyond the limit, in either
  // direction, gives "0" instead of a huge string.
  if (exponent > kMaxCFFRealExponent || exponent < -kMaxCFFRealExponent) return "0";
  pointPos += exponent;
  std::string intPart, fracPart;
  if (pointPos <= 0) {
    fracPart = std::string(static_cast<size_t>(-pointPos), '0') + digits;
  } else if (pointPos >= static_cast<int64_t>(digits.size())) {
    intPart = digits + std::string(static_cast<size_t>(pointPos) - digits.size(), '0');
  } else {
    intPart = digits.substr(0, static_cast<size_t>(pointPos));
    fracPart = digits.substr(static_cast<size_t>(pointPos));
  }
  // "007" becomes "7". An integer part that is empty or only zeros becomes "0", so the text always
  // has a digit before the point.
  size_t lead = intPart.find_first_not_of('0');
  intPart = lead == std::string::npos ? "0" : intPart.substr(lead);
  while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
  std::string out = intPart;
  if (!fracPart.empty()) out += "." + fracPart;
  // A zero result drops its sign, so "-0.0" comes out as "0".
  if (negative && out != "0") out = "-" + out;
  return out;
}

// A string as the inside of a PDF literal string.
std::string EscapeLiteral(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Accepts only text without a point. The range is tested before the cast because converting an
// out-of-range double to int32_t is undefined.
bool OperandInt(const std::string& Text, int32_t& Value) {
  if (Text.empty() || Text.find('.') != std::string::npos) return false;
  double v = PDFTextToFloat(Text);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

double DictNumber(TPDFDictionary* Dict, const char* Key, double Default) {
  auto* n = Dict ? dynamic_cast<TPDFNumeric*>(Dict->GetValue(Key, false)) : nullptr;
  return n ? n->Value() : Default;
}

// Leaves Value untouched when it returns false, so a caller can preset a default, as LoadCFFData
// does with 0 for charset and Encoding. The number is rounded to the nearest integer.
bool DictInteger(TPDFDictionary* Dict, const char* Key, int64_t& Value) {
  auto* n = Dict ? dynamic_cast<TPDFNumeric*>(Dict->GetValue(Key, false)) : nullptr;
  if (!n || !std::isfinite(n->Value())) return false;
  Value = static_cast<int64_t>(std::llround(n->Value()));
  return true;
}

}  // namespace

// ---- DICTs and strings ----

std::string TPDFType1Decoder::DecodeDict(std::string_view Bytes, TCFFDictKind Kind) const {
  // Operands pile up as text until an operator byte names them, since a DICT puts operands first.
  // The bytes F7 14 0F are the operand 128 followed by operator 15 and give "<< /charset 128 >>".
  // An operand cut off by the end stops the loop, but what was written before it is kept and the
  // dictionary is still closed.
  std::string out = "<< ";
  std::vector<std::string> operands;
  size_t i = 0;
  auto byte = [&](size_t at) { return static_cast<uint8_t>(Bytes[at]); };
  while (i < Bytes.size()) {
    uint8_t v = byte(i);
    if (v >= 32 && v <= 246) {
      // One byte covers -107 to 107: 139 stands for 0.
      operands.push_back(std::to_string(static_cast<int32_t>(v) - 139));
      ++i;
    } else if (v >= 247 && v <= 254) {
      if (i + 1 >= Bytes.size()) break;
      int32_t w = byte(i + 1);
      // Two bytes continue where the one-byte form stops: 247..250 give 108 to 1131 and 251..254
      // give -108 to -1131.
      int32_t n = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
      operands.push_back(std::to_string(n));
      i += 2;
    } else if (v == 28) {
      if (i + 2 >= Bytes.size()) break;
      // The cast to int16_t restores the sign: FF FF is -1, not 65535.
      operands.push_back(std::to_string(static_cast<int16_t>((byte(i + 1) << 8) | byte(i + 2))));
      i += 3;
    } else if (v == 29) {
      if (i + 4 >= Bytes.size()) break;
      uint32_t u = (static_cast<uint32_t>(byte(i + 1)) << 24) | (byte(i + 2) << 16) | (byte(i + 3) << 8) |
                   byte(i + 4);
      operands.push_back(std::to_string(static_cast<int32_t>(u)));
      i += 5;
    } else if (v == 30) {
      static const char* const kNibble[] = {"0", "1", "2", "3", "4",  "5", "6", "7",
                                            "8", "9", ".", "E", "E-", "",  "-", ""};
      std::string nibbles;
      ++i;
      // Each byte holds two nibbles, high one first, and nibble 15 ends the number. E2 A2 5F
      // spells "-2.25". When the high nibble ends it, the low one is ignored.
      while (i < Bytes.size()) {
        uint8_t b = byte(i++);
        uint8_t hi = b >> 4, lo = b & 15;
        if (hi == 15) break;
        nibbles += kNibble[hi];
        if (lo == 15) break;
        nibbles += kNibble[lo];
      }
      operands.push_back(PlainReal(nibbles));
    } else if (v <= 21) {
      int32_t code = v;
      ++i;
      // Byte 12 is an escape: the operator is in the byte after it, so 12 7 becomes code 1207,
      // FontMatrix.
      if (v == 12) {
        if (i >= Bytes.size()) break;
        code = 1200 + byte(i++);
      }
      const TDictOperator* op = nullptr;
      if (Kind == TCFFDictKind::Top) {
        for (const auto& o : kTopOperators)
          if (o.Code == code) op = &o;
      } else {
        for (const auto& o : kPrivateOperators)
          if (o.Code == code) op = &o;
      }
      // Every operator consumes its operands, known to the table or not.
      if (op && !operands.empty()) {
        std::string key = "/" + std::string(op->Key);
        switch (op->Kind) {
          case TEntryKind::Value:
            out += key + " " + operands.back() + " ";
            break;
          case TEntryKind::String: {
            int32_t sid;
            // An id that cannot be resolved still writes the key, with an empty string. Ids past
            // the standard strings need cffStrings_, which has to be loaded before a Top DICT is
            // decoded.
            std::string s = OperandInt(operands.back(), sid) ? SIDToString(sid) : std::string();
            out += key + " (" + EscapeLiteral(s) + ") ";
            break;
          }
          case TEntryKind::Array:
          case TEntryKind::ROS: {
            out += key + " [ ";
            for (const std::string& o : operands) out += o + " ";
            out += "] ";
            break;
          }
          case TEntryKind::Private:
            // The DICT gives size, then offset; they are written the other way round, as
            // ReadPrivateDict expects. Operands 50 1200 become "/Private [ 1200 50 ]". With fewer
            // than two operands no entry is written.
            if (operands.size() >= 2)
              out += key + " [ " + operands.back() + " " + operands[operands.size() - 2] + " ] ";
            break;
        }
      }
      operands.clear();
    } else {
      ++i;  // 22..27, 31 and 255 are reserved
    }
  }
  out += ">>";
  return out;
}

std::string TPDFType1Decoder::SIDToString(int32_t Id) const {
  if (Id < 0) return {};
  if (Id < kCFFStandardStringCount) return kCFFStandardStrings[Id];
  // Ids after the standard strings count on into the font's own String INDEX: the first id past
  // them is string 0 there. An id past its end gives an empty string.
  int64_t i = static_cast<int64_t>(Id) - kCFFStandardStringCount;
  if (i >= cffStrings_.Count()) return {};
  return cffStrings_[static_cast<int32_t>(i)];
}

void TPDFType1Decoder::SetStandardEncoding(int32_t Id) {
  // Any other id, a negative one included, leaves Encoding as it was.
  if (Id != 0 && Id != 1) return;
  const uint16_t* table = Id == 0 ? kCFFStandardEncoding : kCFFExpertEncoding;
  for (int32_t code = 0; code < 256; ++code) Encoding[code] = SIDToString(table[code]);
}

// ---- loading ----

bool TPDFType1Decoder::LoadCFFStream(TPDFStream* FontFile3) {
  // No stream counts as success and leaves the decoder's members as they were.
  if (!FontFile3) return true;
  return LoadCFFData(FontFile3->DecodedData());
}

bool TPDFType1Decoder::LoadCFF(plat::TStream& Stream) {
  int64_t base = Stream.Position();
  int64_t size = Stream.Size();
  if (base < 0 || size <= base) return LoadCFFData({});
  std::string all(static_cast<size_t>(size), '\0');
  // The whole stream is read, not just the part from base on, because table offsets inside an sfnt
  // count from its beginning.
  Stream.SetPosition(0);
  int64_t got = Stream.Read(all.data(), size);
  all.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  // The clamp matters when the read came up short: compare throws if its start lies past the end
  // of the string.
  if (all.compare(static_cast<size_t>(std::min<int64_t>(base, all.size())), 4, "OTTO") == 0)
    return LoadCFFData(all);  // the sfnt starts at the beginning of the stream
  return LoadCFFData(std::string_view(all).substr(std::min<size_t>(base, all.size())));
}

// Bytes copied out of INDEXes by one load, against its limit.
struct TIndexBudget {
  // Bytes taken by the INDEXes so far. Different entries may point at the same INDEX, for example
  // many Font DICTs sharing one set of subroutines, so the total copied can exceed the size of the
  // font without a limit.
  size_t Used;
  size_t Limit;
};

// One INDEX at the reader's position: its objects laid out end to end in
// Bytes, object i ending at Ends[i]. Offsets must rise and stay inside the
// data; the INDEX ends at the first one that does not. The reader is left
// after the INDEX. Nothing is taken past the load's budget.
static void ReadIndexBytes(TCFFReader& R, std::string_view& Bytes, std::vector<uint32_t>& Ends,
                           TIndexBudget& Budget) {
  Bytes = {};
  Ends.clear();
  uint32_t count = R.Card16();
  // An empty INDEX is only its two-byte count, with no offset size or offsets after it, so the
  // reader already stands behind it.
  if (count == 0 || !R.Ok) return;
  uint32_t offSize = R.Card8();
  // One offset more than there are objects: the last marks the end of the final object. With an
  // offset size outside 1 to 4 they all stay 0, and the check for at least 1 below then accepts no
  // object.
  std::vector<uint32_t> offsets(count + 1, 0);
  if (offSize >= 1 && offSize <= 4)
    for (uint32_t i = 0; i <= count && R.Ok; ++i) offsets[i] = R.Card(static_cast<int>(offSize));
  if (!R.Ok) return;
  // Offsets count from 1 at the byte before the objects.
  size_t dataBase = R.Position() - 1;
  std::string_view data = R.Data();
  uint32_t valid = 0;
  while (valid < count && offsets[valid] >= 1 && offsets[valid + 1] >= offsets[valid] &&
         dataBase + offsets[valid + 1] <= data.size())
    ++valid;
  size_t total = valid ? offsets[valid] - offsets[0] : 0;
  // All or nothing: an INDEX that would pass the limit comes out empty and is not charged, so a
  // later, smaller one may still fit.
  if (Budget.Used + total > Budget.Limit) return;
  Budget.Used += total;
  if (valid == 0) return;
  Bytes = data.substr(dataBase + offsets[0], total);
  Ends.resize(valid);
  // Offsets 1, 4, 4, 9 give ends 3, 3, 8: objects of three, zero and five bytes. Had the third
  // offset been 2, only the first object would be kept.
  for (uint32_t i = 0; i < valid; ++i) Ends[i] = offsets[i + 1] - offsets[0];
  // The INDEXes behind the header follow each other without offsets of their own, so the next read
  // depends on this position.
  R.Seek(static_cast<int64_t>(dataBase + offsets[valid]));
}

static void ReadIndex(TCFFReader& R, TCorvaneStringList& List, TIndexBudget& Budget) {
  List.Clear();
  std::string_view bytes;
  std::vector<uint32_t> ends;
  ReadIndexBytes(R, bytes, ends, Budget);
  // Each object starts where the one before it ended. The ends never fall, so the length cannot
  // wrap around.
  uint32_t start = 0;
  for (uint32_t end : ends) {
    List.Add(bytes.substr(start, end - start));
    start = end;
  }
}

// The same into one buffer: a CID-keyed font's tens of thousands of
// charstrings cost their bytes and an offset each.
static void ReadIndex(TCFFReader& R, TPackedStrings& List, TIndexBudget& Budget) {
  std::string_view bytes;
  std::vector<uint32_t> ends;
  ReadIndexBytes(R, bytes, ends, Budget);
  List.Assign(std::string(bytes), std::move(ends));
}

// The Private DICT named by Dict's "Private" [offset size] entry: its
// widths into Values and its local subroutines into LocalSubrs.
template <typename TList>
static void ReadPrivateDict(TPDFType1Decoder& D, TCFFReader& r, TIndexBudget& budget, TPDFDictionary* Dict,
                            TList& LocalSubrs, TCFFPrivateValues& Values) {
  // Dict must not be null. Whenever the entry is missing or unusable, Values and LocalSubrs keep
  // what the caller put there, so callers pass them in freshly reset.
  auto* priv = dynamic_cast<TPDFArray*>(Dict->GetValue("Private", false));
  if (!priv || priv->Count() != 2) return;
  auto* off = dynamic_cast<TPDFNumeric*>(priv->ItemAt(0));
  auto* size = dynamic_cast<TPDFNumeric*>(priv->ItemAt(1));
  if (!off || !size || size->Value() <= 0 || off->Value() < 0) return;
  int64_t offset = static_cast<int64_t>(off->Value());
  r.Seek(offset);
  if (!r.Ok) return;
  std::string_view bytes = r.Bytes(static_cast<int64_t>(size->Value()));
  auto* dict = dynamic_cast<TPDFDictionary*>(D.Structure.ParseText(D.DecodeDict(bytes, TCFFDictKind::Private)));
  if (!dict) return;
  Values.DefaultWidthX = DictNumber(dict, "defaultWidthX", 0);
  Values.NominalWidthX = DictNumber(dict, "nominalWidthX", 0);
  int64_t subrs;
  if (DictInteger(dict, "Subrs", subrs)) {
    // The Subrs offset counts from the start of the Private DICT, not of the font: a DICT at 1200
    // with Subrs 50 has its subroutines at 1250.
    r.Seek(offset + subrs);
    if (r.Ok) ReadIndex(r, LocalSubrs, budget);
  }
}

// The string ids of the predefined charsets: ISOAdobe (0) gives each glyph
// its own index; Expert (1) and ExpertSubset (2) their published id lists,
// glyphs past a list getting ".notdef".
static void ReadPredefinedCharset(int32_t Id, int32_t Count, std::vector<int32_t>& Ids) {
  const uint16_t* table = nullptr;
  int32_t tableSize = 0;
  if (Id == 1) {
    table = kCFFExpertCharset;
    tableSize = kCFFExpertCharsetCount;
  } else if (Id == 2) {
    table = kCFFExpertSubsetCharset;
    tableSize = kCFFExpertSubsetCharsetCount;
  }
  Ids.assign(static_cast<size_t>(Count), 0);
  // Without a table the glyph index itself is the id; this covers id 0 and negative ids too.
  for (int32_t g = 0; g < Count; ++g) Ids[g] = table ? (g < tableSize ? table[g] : 0) : g;
}

// A charset in format 0, 1 or 2 at the reader's position; glyph 0 keeps id 0
// and ids past the last glyph are ignored.
static void ReadCharset(TCFFReader& r, int32_t Count, std::vector<int32_t>& Ids) {
  Ids.assign(static_cast<size_t>(Count), 0);
  uint32_t format = r.Card8();
  if (format == 0) {
    for (int32_t g = 1; g < Count && r.Ok; ++g) Ids[g] = static_cast<int32_t>(r.Card16());
  } else if (format == 1 || format == 2) {
    // Glyph 0 is not stored in a charset, so the data begins with glyph 1.
    int32_t g = 1;
    while (g < Count && r.Ok) {
      uint32_t first = r.Card16();
      uint32_t left = format == 1 ? r.Card8() : r.Card16();
      if (!r.Ok) break;
      // The count excludes the first glyph of the range: first 100 with 2 left names three glyphs,
      // 100, 101 and 102.
      for (uint32_t j = 0; j <= left && g < Count; ++j) Ids[g++] = static_cast<int32_t>(first + j);
    }
  }
}

// An encoding in format 0 or 1 at the reader's position, with its
// supplements when the format's high bit says so: codes name glyph keys.
static void ReadEncoding(TPDFType1Decoder& D, TCFFReader& r) {
  // GlyphNames must already be filled from the charset, since codes are mapped to its entries by
  // glyph index.
  const int32_t n = D.GlyphNames.Count();
  D.Encoding.fill(".notdef");
  uint32_t format = r.Card8();
  if ((format & 0x7F) == 0) {
    uint32_t codes = r.Card8();
    for (uint32_t i = 1; i <= codes && r.Ok; ++i) {
      uint32_t code = r.Card8();
      // Codes for glyphs the font does not have are read but dropped, which keeps the reader in
      // step for the supplements.
      if (r.Ok && static_cast<int32_t>(i) < n) D.Encoding[code] = D.GlyphNames[static_cast<int32_t>(i)];
    }
  } else if ((format & 0x7F) == 1) {
    uint32_t ranges = r.Card8();
    int32_t g = 1;
    for (uint32_t k = 0; k < ranges && r.Ok; ++k) {
      uint32_t first = r.Card8(), left = r.Card8();
      // First 65 with 2 left, as the first range, maps codes 65 to 67 to glyphs 1 to 3. The glyph
      // index advances even when a code is past 255, so later ranges still meet the right glyphs.
      for (uint32_t j = 0; j <= left && r.Ok; ++j, ++g) {
        uint32_t code = first + j;
        if (code <= 255 && g < n) D.Encoding[code] = D.GlyphNames[g];
      }
    }
  }
  // Supplements add further codes for glyphs that already have one.
  if ((format & 0x7F) <= 1 && (format & 0x80) && r.Ok) {
    uint32_t sups = r.Card8();
    for (uint32_t k = 0; k < sups && r.Ok; ++k) {
      uint32_t code = r.Card8(), sid = r.Card16();
      // A supplement names its glyph by string id, not by glyph index.
      if (r.Ok) D.Encoding[code] = D.SIDToString(static_cast<int32_t>(sid));
    }
  }
}

// FDSelect in format 0 or 3 at the reader's position: one FD number per
// glyph, 0 where the data says nothing. Ranges must rise.
static void ReadFDSelect(TCFFReader& r, int32_t Count, TFDSelect& Select) {
  Select.assign(static_cast<size_t>(Count), 0);
  uint32_t format = r.Card8();
  if (format == 0) {
    for (int32_t g = 0; g < Count && r.Ok; ++g) Select[g] = static_cast<uint8_t>(r.Card8());
  } else if (format == 3) {
    uint32_t ranges = r.Card16();
    // In format 3 each range ends where the next one starts, so only the first start is read here.
    // Start 0, then FD 0 up to 10 and FD 1 up to 25, gives glyphs 0 to 9 FD 0 and 10 to 24 FD 1.
    uint32_t first = r.Card16();
    for (uint32_t k = 0; k < ranges && r.Ok; ++k) {
      uint32_t fd = r.Card8(), next = r.Card16();
      // A range that does not rise ends the table; glyphs not reached keep FD 0.
      if (!r.Ok || next <= first) break;
      for (uint32_t g = first; g < next && g < static_cast<uint32_t>(Count); ++g) Select[g] = static_cast<uint8_t>(fd);
      first = next;
    }
  }
}

bool TPDFType1Decoder::LoadCFFData(std::string_view Data) {
  std::string_view cff = Data;
  if (IsSfntHeader(Data)) {
    // An OpenType font (whichever version tag it carries): the CFF data is
    // its "CFF " table. Without one the font has nothing to read here.
    if (!SkipToCFFTable(Data, cff)) return false;
    // A "CFF " table that itself begins as an OpenType font is refused rather than unwrapped
    // again.
    if (cff.size() >= 4 && cff.compare(0, 4, "OTTO") == 0) return false;
  }
  FontKind = 2;
  // The limit grows with the size of the CFF data, plus a fixed allowance, and is shared by the
  // INDEXes read below.
  TIndexBudget budget{0, kCFFIndexBytesPerFontByte * cff.size() + kCFFIndexBytesAllowance};
  TCFFReader r(cff);
  r.Card8();
  r.Card8();
  uint32_t headerSize = r.Card8();
  r.Card8();
  if (!r.Ok) return true;
  // The header states its own length, so a longer one is skipped whole; a stated length under 4 is
  // raised to the four bytes just read.
  r.Seek(std::max<uint32_t>(headerSize, 4));

  TCorvaneStringList names, topDicts;
  // These four must be read in this order, as each starts where the last one ended. The strings
  // must also be there before the Top DICTs are decoded, because DecodeDict resolves string ids.
  ReadIndex(r, names, budget);
  ReadIndex(r, topDicts, budget);
  ReadIndex(r, cffStrings_, budget);
  ReadIndex(r, GlobalSubrs, budget);

  // Each Top DICT that parses replaces the one before it, so the last one decides. For that reason
  // the glyph, FD and Private data are reset in every pass.
  for (int32_t t = 0; t < topDicts.Count(); ++t) {
    auto* top = dynamic_cast<TPDFDictionary*>(Structure.ParseText(DecodeDict(topDicts[t], TCFFDictKind::Top)));
    if (!top) continue;
    if (FontDict) Structure.ReleaseObject(FontDict);
    FontDict = top;
    IsCIDFont = top->IndexOfKey("ROS") >= 0;
    FontBBox = dynamic_cast<TPDFArray*>(top->GetValue("FontBBox", false));
    TPDFObject* topMatrix = top->GetValue("FontMatrix", false);
    MatrixScale = 1.0;
    FontGlyphMatrix = TPDFMatrix{};
    SetGlyphMatrixFrom(topMatrix);

    int64_t offset;
    // The charstrings stay as the INDEX holds them, in one buffer.
    Charstrings.Clear();
    if (DictInteger(top, "CharStrings", offset)) {
      r.Seek(offset);
      ReadIndex(r, Charstrings, budget);
    }
    const int32_t n = Charstrings.Count();
    GlyphNames.Clear();
    FDSelect.clear();
    if (n > 0) {
      int64_t charset = 0;
      DictInteger(top, "charset", charset);
      std::vector<int32_t> ids;
      // Values 0 to 2 name predefined charsets, larger ones are offsets into the CFF data. A
      // missing entry leaves 0, ISOAdobe.
      if (charset < 3) {
        ReadPredefinedCharset(static_cast<int32_t>(charset), n, ids);
      } else {
        r.Seek(charset);
        ReadCharset(r, n, ids);
      }
      for (int32_t g = 0; g < n; ++g) {
        // In a CID-keyed font the charset holds CIDs, so its numbers are not looked up as strings.
        if (IsCIDFont) GlyphNames.AddCID(static_cast<uint32_t>(ids[g]));
        else GlyphNames.Add(SIDToString(ids[g]));
      }
      // The ISOAdobe charset's .notdef draws nothing.
      if (charset == 0) Charstrings.SetString(0, {});

      int64_t encoding = 0;
      // Follows the charset because ReadEncoding takes its names from GlyphNames. A missing entry
      // means 0, the standard encoding.
      DictInteger(top, "Encoding", encoding);
      if (encoding < 2) {
        SetStandardEncoding(static_cast<int32_t>(encoding));
      } else {
        r.Seek(encoding);
        ReadEncoding(*this, r);
      }
    }

    FDSubrs.clear();
    FDPrivateValues.clear();
    FDGlyphMatrices.clear();
    if (IsCIDFont) {
      if (DictInteger(top, "FDSelect", offset) && n > 0) {
        r.Seek(offset);
        ReadFDSelect(r, n, FDSelect);
      }
      // A Font DICT's matrix maps its glyphs into the space of the top
      // matrix when the font gives one; otherwise it stands alone.
      const bool topExplicit = dynamic_cast<TPDFArray*>(topMatrix) != nullptr;
      if (DictInteger(top, "FDArray", offset)) {
        TCorvaneStringList fdDicts;
        r.Seek(offset);
        ReadIndex(r, fdDicts, budget);
        for (int32_t f = 0; f < fdDicts.Count() && f < kMaxFDArrayCount; ++f) {
          // The slot is added before the Font DICT is parsed. One that fails still gets its
          // subroutines, values and matrix entry, so the three lists stay parallel and the numbers
          // in FDSelect keep pointing at the right one.
          FDSubrs.emplace_back();
          TCFFPrivateValues values;
          TPDFMatrix matrix = FontGlyphMatrix;
          auto* fd = dynamic_cast<TPDFDictionary*>(Structure.ParseText(DecodeDict(fdDicts[f], TCFFDictKind::Top)));
          if (fd) {
            TPDFMatrix own;
            if (GlyphMatrixFrom(fd->GetValue("FontMatrix", false), own)) {
              // Both carry the factor 1000 of glyph units; their product
              // must carry it once.
              const TPDFMatrix& t = FontGlyphMatrix;
              // With a top matrix of 0.001 and an own matrix of 1, the stored values are 1 and
              // 1000; 1000 times 1/1000 gives 1, the usual scale.
              matrix = topExplicit ? MultiplyMatrix(own, TPDFMatrix{t.a / 1000, t.b / 1000, t.c / 1000,
                                                                    t.d / 1000, t.e, t.f})
                                   : own;
            }
            ReadPrivateDict(*this, r, budget, fd, FDSubrs.back(), values);
          }
          // A matrix that cannot be inverted or holds a non-finite number is replaced by the
          // default one. An infinity or NaN in a to d always shows up in the determinant, so only
          // e and f need their own test.
          const double det = matrix.a * matrix.d - matrix.b * matrix.c;
          if (det == 0 || !std::isfinite(det) || !std::isfinite(matrix.e) || !std::isfinite(matrix.f))
            matrix = TPDFMatrix{};
          FDPrivateValues.push_back(values);
          FDGlyphMatrices.push_back(matrix);
        }
      }
      // The first Font DICT sets the scale for the whole font; a zero there counts as 1.
      if (!FDGlyphMatrices.empty()) MatrixScale = FDGlyphMatrices[0].a != 0 ? FDGlyphMatrices[0].a : 1.0;
    }
    // Reset first, because ReadPrivateDict changes nothing when the Top DICT has no usable Private
    // entry, and values of an earlier Top DICT would remain.
    PrivateValues = TCFFPrivateValues();
    Subrs.Clear();
    ReadPrivateDict(*this, r, budget, top, Subrs, PrivateValues);
  }
  return true;
}

bool TPDFType1Decoder::SkipToCFFTable(std::string_view Data, std::string_view& Cff) {
  TPDFTrueTypeParser sfnt;
  // Only the table directory is needed to find the CFF data.
  sfnt.DirectoryOnly = true;
  sfnt.LoadFromString(std::string(Data));
  int32_t table = sfnt.FindTable("CFF ");
  if (table < 0 || static_cast<size_t>(table) >= sfnt.Directory.size()) return false;
  const TPDFTTDirectoryEntry& entry = sfnt.Directory[static_cast<size_t>(table)];
  if (entry.Offset == 0 || entry.Offset >= Data.size()) return false;
  // Cff is a view into Data, not into the copy given to the parser. A length running past the end
  // is cut: offset 1000 and length 500 in 1200 bytes leave 200. On failure Cff is not changed.
  Cff = Data.substr(entry.Offset, std::min<size_t>(entry.Length, Data.size() - entry.Offset));
  return true;
}

}  // namespace engine
