// Code maps: sections and maps built by hand, the resource format, and the
// predefined maps against the public files they were generated from.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/fonts/CorvaneCMap.h"
#include "resources/CorvaneResources.h"

namespace {

using namespace engine;

TEST(CMapSection, InsertKeepsOrderAndFirstMatchWins) {
  TCorvaneCMapSection s;
  s.CodeLength = 2;
  s.ValueLength = 2;
  s.Insert(0x20, {0x00, 0x41});
  s.Insert(0x10, {0x00, 0x42});
  s.Insert(0x20, {0x00, 0x43});  // after the equal code
  s.Insert(0x30, {0xD8, 0x3D, 0xDE, 0x00});  // cut to the section's length
  EXPECT_EQ(s.Codes, (std::vector<uint32_t>{0x10, 0x20, 0x20, 0x30}));
  // Values is one flat array in the order of Codes, ValueLength bytes for each code. The second
  // code, 0x20, therefore owns bytes 2 and 3, and an insert has to move both arrays in step.
  EXPECT_EQ(s.Values, (TVRXByteArray{0, 0x42, 0, 0x41, 0, 0x43, 0xD8, 0x3D}));
  // Both 0x20 entries are still stored; the lookup takes the one inserted first, 0x41, and not
  // 0x43.
  EXPECT_EQ(s.Value16(0x20), 0x41);
  EXPECT_EQ(s.ValueText(0x20), u"A");
  EXPECT_EQ(s.ValueBytes(0x10), (TVRXByteArray{0, 0x42}));
  EXPECT_FALSE(s.Contains(0x11));
  EXPECT_TRUE(s.ValueBytes(0x11).empty());
  EXPECT_EQ(s.Value16(0x11), 0);
  EXPECT_EQ(s.ValueText(0x11), u"");
}

TEST(CMap, SectionsByLengthAndLookups) {
  TCorvaneCMap map;
  map.AddMapping(1, 0x41, {0x00, 0x41});
  map.AddMapping(1, 0x42, {0x00, 0x28, 0x00, 0x31, 0x00, 0x29});  // another value length
  map.AddMapping(2, 0x8140, {0x30, 0x00});
  map.AddMapping(1, 0x20, {0x20});  // one-byte value: one character
  map.AddMapping(1, 0x43, {0x00, 0x43});
  // A section is shared only when both the code length and the value length agree. The pairs here
  // are 1 and 2, 1 and 6, 2 and 2, 1 and 1, so 0x43 joins 0x41 in the first section although
  // others were created in between.
  ASSERT_EQ(map.Sections.size(), 4u);
  EXPECT_EQ(map.Sections[0]->Codes, (std::vector<uint32_t>{0x41, 0x43}));

  EXPECT_TRUE(map.Contains(1, 0x42));
  EXPECT_FALSE(map.Contains(2, 0x42));
  EXPECT_EQ(map.Lookup(1, 0x41), 0x41);
  EXPECT_EQ(map.Lookup(1, 0x42), 0);  // longer than one unit
  EXPECT_EQ(map.Lookup(0, 0x8140), 0x3000);  // any code length
  EXPECT_EQ(map.Lookup(1, 0x8140), 0);
  EXPECT_EQ(map.Lookup(1, 0x20), 0x20);
  EXPECT_EQ(map.LookupText(1, 0x42), u"(1)");
  EXPECT_EQ(map.LookupText(0, 0x20), u" ");
  // 0x41 is held as a one-byte code only, so asking for it with length 2 finds nothing.
  EXPECT_EQ(map.LookupText(2, 0x41), u"");

  // The array starts with other contents to show that LookupBytes replaces them on success and
  // empties the array on failure, instead of appending or leaving old bytes behind.
  TVRXByteArray bytes{1, 2, 3};
  EXPECT_TRUE(map.LookupBytes(1, 0x43, bytes));
  EXPECT_EQ(bytes, (TVRXByteArray{0x00, 0x43}));
  // An absent code gives nothing, not the value of code 32.
  EXPECT_FALSE(map.LookupBytes(1, 0x44, bytes));
  EXPECT_TRUE(bytes.empty());

  map.AddRange(0x8140, 0x9FFC, 2);
  ASSERT_EQ(map.Ranges.size(), 1u);
  EXPECT_EQ(map.Ranges[0].ByteCount, 2u);
  map.Clear();
  EXPECT_TRUE(map.Sections.empty());
  EXPECT_TRUE(map.Ranges.empty());
}

// Appends the value as four bytes, lowest first: 2 becomes 02 00 00 00. The cast to unsigned keeps
// the shifts free of sign extension for negative values.
void PutInt32(std::string& s, int32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}

TEST(CMap, LoadFromStream) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<size_t> sectionSizes;
  };
  // The stream starts with the number of sections. Each section is a header of code length, value
  // length and code count, followed by all its codes and then all its values.
  std::string good;
  PutInt32(good, 2);
  PutInt32(good, 1);  // 1-byte codes, 2-byte values, 2 codes
  PutInt32(good, 2);
  PutInt32(good, 2);
  // Codes are stored as differences from the one before: 0x20, then 0x20 + 0x21 = 0x41. The
  // explicit lengths are needed because the values contain zero bytes, which would end a plain
  // literal.
  good += std::string("\x20\x21", 2) + std::string("\x00\x20\x00\x41", 4);  // codes 0x20, 0x41
  PutInt32(good, 3);  // 3-byte codes take 4-byte deltas
  PutInt32(good, 1);
  PutInt32(good, 1);
  // The four bytes are read lowest first, so 01 02 03 00 is the code 0x030201, and its one-byte
  // value is the letter x.
  good += std::string("\x01\x02\x03\x00", 4) + "x";

  std::string limits;  // a header past a limit reads no data; the next header follows it
  PutInt32(limits, 3);
  PutInt32(limits, 5);  // code length 5
  PutInt32(limits, 2);
  PutInt32(limits, 1);
  PutInt32(limits, 2);
  PutInt32(limits, 65);  // value length 65
  PutInt32(limits, 1);
  PutInt32(limits, 1);
  PutInt32(limits, 1);
  PutInt32(limits, 1);
  // Only the third header, 1, 1, 1, is within the limits, so these two bytes are its code 7 and
  // its value. If a refused header consumed data, this section would come out wrong.
  limits += "\x07" "v";

  // Without its last byte the second section lacks its value. It is dropped whole, while the first
  // one, already complete, stays.
  std::string truncated = good.substr(0, good.size() - 1);
  std::string hugeCount;
  // The count promises far more sections than the one empty header that follows. Loading has to
  // stop where the data ends, keeping that one section, and not rely on the count.
  PutInt32(hugeCount, 0x7FFFFFFF);
  PutInt32(hugeCount, 1);
  PutInt32(hugeCount, 1);
  PutInt32(hugeCount, 0);
  std::string tooMany;
  PutInt32(tooMany, 1);
  PutInt32(tooMany, 1);
  PutInt32(tooMany, 1);
  // No data follows this header, yet an empty section is expected. That sets a refused count apart
  // from truncated data, where the section is dropped.
  PutInt32(tooMany, 65536);

  const Case cases[] = {
      {"two sections", good, {2, 1}},
      {"limits", limits, {0, 0, 1}},
      {"truncated last section", truncated, {2}},
      {"count far beyond the data", hugeCount, {0}},
      {"more codes than a section takes", tooMany, {0}},
      {"zero sections", std::string(4, '\0'), {}},
      {"negative count", std::string(4, '\xFF'), {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::TMemoryStream stream;
    stream.SetBytes(c.bytes);
    TCorvaneCMap map;
    // The map is not empty before loading, so the check on Ranges below shows that LoadFromStream
    // discards what was there, even for an empty stream.
    map.AddRange(1, 2, 1);
    map.LoadFromStream(stream);
    EXPECT_TRUE(map.Ranges.empty());
    // This has to be an ASSERT: the loop below indexes Sections by the expected count and would
    // run past the end of a shorter list.
    ASSERT_EQ(map.Sections.size(), c.sectionSizes.size());
    for (size_t i = 0; i < c.sectionSizes.size(); ++i) EXPECT_EQ(map.Sections[i]->Codes.size(), c.sectionSizes[i]);
  }

  plat::TMemoryStream stream;
  stream.SetBytes(good);
  TCorvaneCMap map;
  map.LoadFromStream(stream);
  EXPECT_EQ(map.LookupText(1, 0x41), u"A");
  EXPECT_EQ(map.LookupText(3, 0x030201), u"x");
}

TEST(PredefinedCMaps, BytesToCodes) {
  struct Case {
    const char* cmap;
    std::string bytes;
    std::vector<uint32_t> codes;
  };
  // A row whose bytes include a zero must give its length, since a string built from a plain
  // literal stops at the first zero. The list may be empty and the call still returns true, as for
  // a lone lead byte.
  const Case cases[] = {
      {"GBK-EUC-H", "\x41\xB0\xA1", {0x41, 0xB0A1}},
      {"GBK-EUC-H", "\x80", {0x80}},
      {"90ms-RKSJ-H", "\x82", {}},  // a lone lead byte
      {"90ms-RKSJ-H", "\x41\x82\xA0\xB1", {0x41, 0x82A0, 0xB1}},
      // An unmatched pair loses one byte, not the character after it.
      {"90ms-RKSJ-H", "\xFD\x41\x42", {0x41, 0x42}},
      {"90msp-RKSJ-H", "\x82\xA0\x82", {0x82A0}},
      {"Identity-H", "\x12\x34\x56", {0x1234}},  // trailing odd byte dropped
      {"Identity-V", "", {}},
      {"UniGB-UCS2-H", std::string("\x4E\x00\x00\x41", 4), {0x4E00, 0x41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cmap << " " << testing::PrintToString(c.bytes));
    // The 99 must be gone afterwards, which shows that the call replaces the list and does not
    // append to it.
    TCorvaneCodeList codes{99};
    EXPECT_TRUE(PredefinedBytesToCodes(c.cmap, c.bytes, codes));
    EXPECT_EQ(codes, c.codes);
  }
  TCorvaneCodeList codes{99};
  EXPECT_FALSE(PredefinedBytesToCodes("UniKS-UCS2-H", "\x41", codes));
  // When the call returns false the output list is left as it was, so the 99 is still there.
  EXPECT_EQ(codes, TCorvaneCodeList{99});
}

TEST(PredefinedCMaps, CodeToUnicode) {
  struct Case {
    const char* cmap;
    const char* ordering;
    uint32_t code;
    std::u16string text;
  };
  // An empty text means the code has no character, while CID 0 gives U+FFFD. Worked rows:
  // 0xD840DC0B is 0x10000 + (0x40 << 10) + 0x0B = U+2000B; 0xE4B8AD carries the bits 4, 0x38 and
  // 0x2D, which make U+4E2D; 0xC181 would decode to 0x41 but is refused because one byte is enough
  // for it.
  const Case cases[] = {
      {"90ms-RKSJ-H", "Adobe-Japan1-2", 0x82A0, u"\u3042"},
      {"90msp-RKSJ-H", "Adobe-Japan1-6", 0x41, u"A"},
      {"90ms-RKSJ-H", "Adobe-Japan1-2", 0xFD, u"\uFFFD"},  // no CID: CID 0
      {"Identity-H", "Adobe-Identity-0", 0x1234, u"\u1234"},
      {"Identity-V", "Adobe-Identity-0", 0x41, u"A"},
      {"Identity-H", "Adobe-Other-4", 0x1234, u""},  // no CJK collection
      // The Unicode CMaps: the code is the character, whatever the ordering.
      {"UniJIS-UCS2-H", "Adobe-Japan1-6", 0x3042, u"\u3042"},
      {"UniJIS-UCS2-H", "Adobe-Japan1-6", 0x74, u"t"},
      {"UniJIS-UCS2-HW-V", "Adobe-Japan1-6", 0x41, u"A"},
      {"UniCNS-UCS2-H", "", 0x4E2D, u"\u4E2D"},
      {"UniKS-UCS2-H", "Adobe-Korea1-2", 0xD55C, u"\uD55C"},
      {"UniJIS-UTF16-H", "Adobe-Japan1-6", 0xD840DC0B, u"\U0002000B"},  // a surrogate pair
      {"UniJIS-UTF16-H", "Adobe-Japan1-6", 0xDC0B, u""},                 // a lone low surrogate
      {"UniJIS-UTF16-H", "Adobe-Japan1-6", 0xD83D, u""},                 // a lone high surrogate
      {"UniJIS-UTF16-H", "Adobe-Japan1-6", 0xD83D0042, u""},             // a high surrogate and no low one
      {"UniJIS-UTF16-H", "Adobe-Japan1-6", 0xFFFF, u""},                 // noncharacters
      {"UniJIS-UTF16-H", "Adobe-Japan1-6", 0xFDD0, u""},
      {"UniJIS-UTF16-H", "Adobe-Japan1-6", 0xD83FDFFE, u""},             // U+1FFFE
      {"UniJIS-UCS2-H", "Adobe-Japan1-6", 0xD83D, u""},
      {"UniJIS-UTF32-H", "Adobe-Japan1-6", 0xFFFFFFFF, u""},             // past U+10FFFF
      {"UniJIS-UTF32-H", "Adobe-Japan1-6", 0x110000, u""},
      {"UniJIS-UTF32-H", "Adobe-Japan1-6", 0xD83D, u""},
      {"UniJIS-UTF32-H", "Adobe-Japan1-6", 0x10FFFD, u"􏿽"},    // the last character
      {"UniGB-UTF8-H", "Adobe-GB1-5", 0xEDA0BD, u""},   // a surrogate written as UTF-8
      {"UniGB-UTF8-H", "Adobe-GB1-5", 0xC181, u""},     // "A" in an overlong form
      {"Identity-H", "Adobe-Identity-0", 0xD83D, u""},  // a CID taken as a character
      {"UniJIS-UTF32-H", "Adobe-Japan1-6", 0x2000B, u"\U0002000B"},
      {"UniGB-UTF8-H", "Adobe-GB1-5", 0xE4B8AD, u"\u4E2D"},  // the bytes of UTF-8
      {"UniGB-UTF8-H", "Adobe-GB1-5", 0x41, u"A"},
      {"UniGB-UTF8-H", "Adobe-GB1-5", 0xFFAD, u""},  // no UTF-8 sequence
      {"UniJIS-UCS2-H", "Adobe-Japan1-6", 0, u""},
      {"Identity-H", "Adobe-Japan1-7", 0, u"\uFFFD"},
      {"Identity-H", "Adobe-Japan1-7", 15444, u""},  // beyond the CIDs carried
      {"GBK-EUC-H", "Adobe-GB1-4", 0xB0A1, u"\u554A"},  // with or without the CMap files
      {"GBK-EUC-H", "Adobe-GB1-4", 0x41, u"A"},
      {"UniGB-UCS2-H", "Adobe-GB1-4", 0x4E2D, u"\u4E2D"},
      {"Foo", "Adobe-Identity-0", 0x41, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cmap << " " << c.ordering << " " << c.code);
    EXPECT_EQ(PredefinedCodeToUnicode(c.cmap, c.ordering, c.code), c.text);
  }
}

// The table holds one big-endian 16-bit unit for each code, at byte 2 * c. The casts to uint8_t
// matter where char is signed: a low byte such as 0x9F would otherwise be extended and overwrite
// the high one.
uint16_t Entry(const std::string& table, uint32_t c) {
  return static_cast<uint16_t>(static_cast<uint8_t>(table[2 * c]) << 8 | static_cast<uint8_t>(table[2 * c + 1]));
}

TEST(PredefinedCMaps, LookupTables) {
  struct Case {
    const char* table;
    uint32_t code;
    uint16_t value;
  };
  // A value of 0 marks a code without a character, whereas CID 0 of japan1 has a real entry,
  // U+FFFD.
  const Case cases[] = {
      {"japan1", 0, 0xFFFD},
      {"japan1", 843, 0x3042},
      {"japan1", 15443, 0},  // not in this map
      {"rksj", 0x20, 0x0020},
      {"rksj", 0xDF, 0xFF9F},
      {"rksj", 0x8140, 0x3000},
      {"rksj", 0x82A0, 0x3042},
      {"rksj", 0x80, 0},  // outside the code sets carried
      {"gbk", 0x41, 0x41},
      {"gbk", 0x80, 0x20AC},
      {"gbk", 0xB0A1, 0x554A},
      {"gbk", 0xFF, 0},
      {"gbk", 0xFE50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.table << " " << c.code);
    const std::string& t = std::string(c.table) == "japan1" ? BuildJapan1UnicodeTable()
                           : std::string(c.table) == "rksj" ? BuildRKSJUnicodeTable()
                                                             : BuildGBKUnicodeTable();
    // 65,536 codes of two bytes each. The ASSERT keeps Entry within the string for every code up
    // to 0xFFFF.
    ASSERT_EQ(t.size(), 131072u);
    EXPECT_EQ(Entry(t, c.code), c.value);
  }
  // CIDs past 8,959 are covered too.
  size_t high = 0;
  // Adds one for each CID with a non-zero entry. The range has 6,484 CIDs and not all have a
  // character (15443 itself gives 0), hence a lower bound and not an exact count.
  for (uint32_t cid = 8960; cid <= 15443; ++cid) high += Entry(BuildJapan1UnicodeTable(), cid) != 0;
  EXPECT_GT(high, 4000u);
}

TEST(PredefinedCMaps, LoadedOnceFromAnyThread) {
  std::vector<const TCorvaneCMap*> seen(8);
  std::vector<const std::string*> tables(8);
  std::vector<std::thread> threads;
  // Each thread writes only to its own slot in vectors that are already at full size, so no lock
  // is needed. The index is captured by value because the loop goes on changing it while threads
  // run.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      seen[i] = &PredefinedCMap(kResGBKUnicode);
      tables[i] = &BuildRKSJUnicodeTable();
    });
  // All threads must have finished before the slots are read. Equal addresses then mean that
  // everyone got the same object, not an equal copy.
  for (auto& t : threads) t.join();
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(tables[i], tables[0]);
  }
  EXPECT_FALSE(seen[0]->Sections.empty());
  EXPECT_TRUE(PredefinedCMap(12345).Sections.empty());
  EXPECT_TRUE(LoadPredefinedCMap(kResGlyphList)->Sections.empty());
}

// ---- the predefined maps against their sources ----

const char* const kCMapDir = "/usr/share/poppler/cMap/Adobe-Japan1/";

// (code length, code) -> value bytes of a CMap file's cidchar, cidrange,
// bfchar and bfrange blocks, CIDs as two big-endian bytes.
std::map<std::pair<uint32_t, uint32_t>, std::string> ReadCMapFile(const std::string& name) {
  // A file that cannot be opened raises no error: the text stays empty and so does the result.
  std::ifstream in(std::string(kCMapDir) + name);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::map<std::pair<uint32_t, uint32_t>, std::string> out;
  auto hexBytes = [](const std::string& hex) {
    std::string b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
  };
  // The lazy body and the back reference end a block at the first end keyword of its own kind, so
  // neighbouring blocks are not merged. [\s\S] is used because a dot does not match a line break.
  const std::regex block(R"(begin(cidchar|cidrange|bfchar|bfrange)([\s\S]*?)end\1)");
  // The empty group keeps the numbering equal to that of rangeLine: in both, group 3 is a decimal
  // CID and group 4 a hexadecimal value.
  const std::regex charLine(R"(<([0-9A-Fa-f]+)>()\s*(?:(\d+)|<([0-9A-Fa-f]+)>))");
  const std::regex rangeLine(R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(?:(\d+)|<([0-9A-Fa-f]+)>))");
  for (std::sregex_iterator b(text.begin(), text.end(), block), end; b != end; ++b) {
    const bool range = (*b)[1].str().ends_with("range");
    const std::string body = (*b)[2].str();
    for (std::sregex_iterator m(body.begin(), body.end(), range ? rangeLine : charLine); m != end; ++m) {
      const std::string lo = (*m)[1].str();
      // A single character is treated as a range of one code, so both kinds of line share the loop
      // below.
      const std::string hi = range ? (*m)[2].str() : lo;
      // The length comes from the number of digits, not from the value: <41> is length 1 and
      // <0041> is length 2, and they are different keys.
      const uint32_t length = static_cast<uint32_t>(lo.size() / 2);
      const uint32_t first = std::stoul(lo, nullptr, 16), last = std::stoul(hi, nullptr, 16);
      for (uint32_t code = first; code <= last; ++code) {
        std::string value;
        if ((*m)[3].matched) {
          const uint32_t cid = std::stoul((*m)[3].str()) + (code - first);
          // CID 843, for example, is 0x034B and is stored as 03 4B.
          value = {static_cast<char>(cid >> 8), static_cast<char>(cid & 0xFF)};
        } else {
          value = hexBytes((*m)[4].str());
          uint32_t add = code - first;  // a range's destination counts up
          // Adds the offset from the last byte towards the first, carrying as it goes: 00 FF plus
          // 1 gives 00 with a carry, then 01, so 01 00. It stops as soon as nothing is left to
          // add.
          for (size_t k = value.size(); k-- > 0 && add;) {
            const uint32_t sum = static_cast<uint8_t>(value[k]) + add;
            value[k] = static_cast<char>(sum & 0xFF);
            add = sum >> 8;
          }
        }
        // If a code occurs twice in the file, the later line wins.
        out[{length, code}] = value;
      }
    }
  }
  return out;
}

std::string Bytes(const TVRXByteArray& v) { return std::string(v.begin(), v.end()); }

// Every code of the source is in the map with the source's value, and the map
// holds no other code.
void ExpectMapEquals(const TCorvaneCMap& map, const std::map<std::pair<uint32_t, uint32_t>, std::string>& source) {
  // The keys of source are distinct, so equal totals together with a successful lookup of every
  // key leave no room for extra codes in the map. Neither check is enough alone.
  size_t held = 0;
  for (const auto& s : map.Sections) held += s->Codes.size();
  EXPECT_EQ(held, source.size());
  for (const auto& [key, value] : source) {
    TVRXByteArray bytes;
    // A failed ASSERT leaves only this helper, so one missing code ends this comparison but the
    // calling test goes on to its next map.
    ASSERT_TRUE(map.LookupBytes(key.first, key.second, bytes)) << std::hex << key.second;
    EXPECT_EQ(Bytes(bytes), value) << std::hex << key.second;
  }
}

TEST(PredefinedCMaps, EqualTheirSources) {
  // Only this one file is probed; the other files read below are expected to be installed beside
  // it.
  if (!std::ifstream(std::string(kCMapDir) + "90ms-RKSJ-H")) GTEST_SKIP() << "poppler-data not installed";
  const auto rksj = ReadCMapFile("90ms-RKSJ-H");
  // rksj is kept in a variable because its keys also select which codes of the Unicode file are
  // compared.
  ExpectMapEquals(PredefinedCMap(kRes90msRKSJH), rksj);
  ExpectMapEquals(PredefinedCMap(kRes90mspRKSJH), ReadCMapFile("90msp-RKSJ-H"));

  // Shift-JIS to Unicode over the codes of 90ms-RKSJ-H.
  std::map<std::pair<uint32_t, uint32_t>, std::string> unicode;
  for (const auto& [key, value] : ReadCMapFile("90ms-RKSJ-UCS2"))
    if (rksj.count(key)) unicode[key] = value;
  ExpectMapEquals(PredefinedCMap(kResRKSJUnicode), unicode);

  // Adobe-Japan1 CIDs 0..15443.
  std::map<std::pair<uint32_t, uint32_t>, std::string> japan1;
  for (const auto& [key, value] : ReadCMapFile("Adobe-Japan1-UCS2"))
    if (key.second <= 15443) japan1[key] = value;
  ExpectMapEquals(PredefinedCMap(kResJapan1Unicode), japan1);
}

TEST(PredefinedCMaps, GBKEqualsCodePage936) {
  iconv_t cd = iconv_open("UTF-16BE", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP936 converter";
  std::map<std::pair<uint32_t, uint32_t>, std::string> source;
  // ASCII codes stand for themselves, written as two bytes: 0x41 becomes 00 41. Codes below 0x20
  // are left out, so the map must not hold them either.
  for (uint32_t c = 0x20; c <= 0x7F; ++c) source[{1, c}] = {'\0', static_cast<char>(c)};
  // Entered by hand as U+20AC, since the loop below asks the converter about two-byte codes only.
  source[{1, 0x80}] = "\x20\xAC";
  for (uint32_t lead = 0x81; lead <= 0xFE; ++lead)
    for (uint32_t trail = 0x40; trail <= 0xFE; ++trail) {
      // 0x7F is not a trail byte, which leaves 190 trails for each of the 126 leads, or 23,940
      // pairs to try.
      if (trail == 0x7F) continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char out[8];
      char* inp = in;
      char* outp = out;
      size_t inLeft = 2, outLeft = sizeof out;
      // A call with null pointers resets the converter, so a pair that failed cannot affect the
      // next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Pairs that the converter rejects or does not use up are no characters and stay out of
      // source. The map then fails the count check if it holds them.
      if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) continue;
      // iconv moves outp past what it wrote, so the text lies between out and outp. Both pointers
      // are set afresh for each pair for the same reason.
      const std::string value(out, outp);
      // One BMP character outside the private-use area, as the gbk codec gives.
      if (value.size() != 2) continue;
      const uint16_t u = static_cast<uint16_t>(static_cast<uint8_t>(value[0]) << 8 | static_cast<uint8_t>(value[1]));
      if (u >= 0xE000 && u <= 0xF8FF) continue;
      source[{2, lead << 8 | trail}] = value;
    }
  iconv_close(cd);
  ExpectMapEquals(PredefinedCMap(kResGBKUnicode), source);
}

}  // namespace

// Predefined CMaps the built-in maps do not cover come from the installed
// CMap files: their code space, CIDs through usecmap chains, and the text of
// the four CJK collections.
TEST(PredefinedCMaps, InstalledFilesCoverEveryOtherName) {
  if (!std::filesystem::exists(PredefinedCMapFolder() + "/Adobe-Japan1/EUC-H"))
    GTEST_SKIP() << "no installed CMap files at " << PredefinedCMapFolder();
  const TPredefinedCMapFile* euc = FindPredefinedCMapFile("EUC-H");
  // The lines below dereference the pointer, so the test has to end here if the file was not
  // found.
  ASSERT_NE(euc, nullptr);
  EXPECT_EQ(euc->Collection, "Adobe-Japan1");
  ASSERT_EQ(euc->CodeSpace.size(), 3u);
  EXPECT_EQ(euc->CodeSpace[2].First, 0xA1A1u);
  EXPECT_EQ(euc->CodeSpace[2].ByteCount, 2u);
  // Compares addresses: a second request must return the same object, not parse the file again.
  EXPECT_EQ(FindPredefinedCMapFile("EUC-H"), euc) << "read once";

  struct Case {
    const char* cmap;
    const char* ordering;
    uint32_t code;
    std::u16string text;
  };
  const Case cases[] = {
      {"EUC-H", "Adobe-Japan1-2", 0xA4A2, u"\u3042"},          // hiragana a
      {"EUC-H", "Adobe-Japan1-2", 0x41, u"A"},                 // one-byte code
      {"EUC-V", "Adobe-Japan1-2", 0xC6FC, u"\u65E5"},          // through usecmap EUC-H
      {"GB-EUC-H", "Adobe-GB1-5", 0xD6D0, u"\u4E2D"},           // zhong
      {"B5pc-H", "Adobe-CNS1-7", 0xA4A4, u"\u4E2D"},
      {"KSC-EUC-H", "Adobe-Korea1-2", 0xB0A1, u"\uAC00"},      // ga
      {"UniKS-UCS2-H", "", 0xAC00, u"\uAC00"},                 // collection from the file
      {"Identity-H", "Adobe-GB1-4", 0x1234, u"\u9B03"},        // the CID in Adobe-GB1
      {"Identity-V", "Adobe-Korea1-2", 0x0001, u" "},
      {"GBK-EUC-H", "Adobe-GB1-2", 0xC7B3, u"\u6D45"},         // through the CID
      {"EUC-H", "Adobe-Japan1-2", 0xFFFF, u""},                // outside every range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cmap << " " << std::hex << c.code);
    EXPECT_EQ(PredefinedCodeToUnicode(c.cmap, c.ordering, c.code), c.text);
  }
  uint32_t cid = 0;
  // 0xA4A2 gives CID 843, the same CID that the japan1 table above turns into U+3042.
  EXPECT_TRUE(PredefinedCodeToCID("EUC-H", 0xA4A2, cid));
  EXPECT_EQ(cid, 843u);
  EXPECT_TRUE(PredefinedCodeToCID("EUC-H", 0x05, cid)) << "a notdef range";
  EXPECT_EQ(cid, 231u);
  EXPECT_FALSE(PredefinedCodeToCID("EUC-H", 0xFFFF, cid));
  // For the identity maps the code is itself the CID.
  EXPECT_TRUE(PredefinedCodeToCID("Identity-V", 77, cid));
  EXPECT_EQ(cid, 77u);

  // A name from a document never leaves the collection folders.
  for (const char* bad : {"../Adobe-Japan1/EUC-H", "Adobe-Japan1/EUC-H", ".hidden", "", "No-Such-CMap"})
    EXPECT_EQ(FindPredefinedCMapFile(bad), nullptr) << bad;

  // Without the files only the built-in maps answer.
  const std::string folder = PredefinedCMapFolder();
  // The folder setting outlives this test, so the old value is put back at the end; otherwise
  // later tests would run without the files. Only EXPECT checks stand in between, because a failed
  // ASSERT would return before the restore.
  SetPredefinedCMapFolder("");
  // EUC-H was found and kept earlier in this test, so changing the folder must also hide entries
  // that have already been read.
  EXPECT_EQ(FindPredefinedCMapFile("EUC-H"), nullptr);
  EXPECT_EQ(PredefinedCodeToUnicode("EUC-H", "Adobe-Japan1-2", 0xA4A2), u"");
  EXPECT_EQ(PredefinedCodeToUnicode("90ms-RKSJ-H", "Adobe-Japan1-2", 0x82A0), u"\u3042");
  SetPredefinedCMapFolder(folder);
}
