/*
 * Checks how TPDFXRefReader finds and reads the cross-reference sections of a PDF, and how
 * TPDFXRefTable keeps the entries. Most inputs are small PDFs built as strings, with ExpandPdf
 * filling in offsets where needed. Bind connects the reader's callbacks to a Recording, which
 * keeps sections and entries as strings in call order, so a whole run compares as one list.
 * ReadAll starts at the offset FindStartXRef returns, ReadAt at one the test picks. Callbacks must
 * be set before ReadSection, since results arrive through them. The fixture test feeds entries
 * into a table instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneXRef.h"
#include "engine/core/PDFLimits.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

// Fills in a hand-written PDF: "{{o:N}}" becomes the 10-digit offset of
// "N 0 obj", "{{x:K}}" the 10-digit offset of the K-th "xref" keyword that
// starts a line (0-based). Placeholders keep a fixed width, so they may point
// forwards as well as backwards.
std::string ExpandPdf(const std::string& tpl) {
  // A placeholder still to be filled: its position in the expanded text, its kind letter and its
  // number.
  struct Hole {
    size_t at;
    char kind;
    int arg;
  };
  std::string out;
  std::vector<Hole> holes;
  const std::regex token(R"(\{\{([ox]):(\d+)\}\})");
  auto begin = std::sregex_iterator(tpl.begin(), tpl.end(), token);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += tpl.substr(last, static_cast<size_t>(it->position()) - last);
    holes.push_back({out.size(), (*it)[1].str()[0], std::stoi((*it)[2].str())});
    // Ten zeros hold the place, so the text already has its final layout when offsets are looked
    // up. The second pass overwrites digits without moving anything.
    out += std::string(10, '0');
    last = static_cast<size_t>(it->position() + it->length());
  }
  out += tpl.substr(last);

  std::vector<size_t> xrefs;
  for (size_t p = out.find("xref"); p != std::string::npos; p = out.find("xref", p + 1)) {
    // The line start is required because "startxref" also ends in "xref" and would otherwise shift
    // the numbering of the tables.
    if (p == 0 || out[p - 1] == '\n' || out[p - 1] == '\r') xrefs.push_back(p);
  }
  for (const Hole& h : holes) {
    size_t value = 0;
    if (h.kind == 'o') {
      const std::string head = std::to_string(h.arg) + " 0 obj";
      // The leading line feed keeps "1 0 obj" from matching inside "11 0 obj". The first match
      // counts if an object is written twice, and an object that is not found gives offset 0.
      size_t p = out.find("\n" + head);
      value = p == std::string::npos ? 0 : p + 1;
      // An object at the very start has no line feed before it, so its offset 0 is set separately.
      if (out.compare(0, head.size(), head) == 0) value = 0;
    } else if (h.arg < static_cast<int>(xrefs.size())) {
      value = xrefs[static_cast<size_t>(h.arg)];
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010zu", value);
    out.replace(h.at, 10, digits);
  }
  return out;
}

// Everything the reader reports, in callback order.
struct Recording {
  // Sections and entries share one list, which makes their relative order testable. Trailers are
  // kept apart, so their place among the entries is not recorded.
  std::vector<std::string> calls;
  std::vector<std::string> trailers;
  bool ok = false;
};

// The callbacks hold a reference to rec, so it must stay alive for as long as the reader is
// reading.
void Bind(TPDFXRefReader& reader, Recording& rec) {
  reader.OnEntry = [&rec](int32_t n, int32_t v1, char kind, int32_t v2) {
    // An entry becomes "number v1 kind v2". The table line "0000000000 65535 f" for object 0 is
    // thus recorded as "0 0 f 65535": offset first, generation last.
    rec.calls.push_back(std::to_string(n) + " " + std::to_string(v1) + " " + kind + " " + std::to_string(v2));
  };
  reader.OnSection = [&rec](int64_t offset) { rec.calls.push_back("section " + std::to_string(offset)); };
  reader.OnTrailer = [&rec](const std::string& text) { rec.trailers.push_back(text); };
}

Recording ReadAll(const std::string& pdf) {
  TPDFMemoryByteSource source(pdf);
  TPDFXRefReader reader(source);
  Recording rec;
  Bind(reader, rec);
  rec.ok = reader.ReadSection(reader.FindStartXRef());
  return rec;
}

Recording ReadAt(const std::string& pdf, int64_t offset) {
  TPDFMemoryByteSource source(pdf);
  TPDFXRefReader reader(source);
  Recording rec;
  Bind(reader, rec);
  rec.ok = reader.ReadSection(offset);
  return rec;
}

// The reader reports a section by its offset when it starts on it, and by the negated offset when
// that section fails. Sec(9) and Sec(-9) are the two forms.
std::string Sec(int64_t offset) { return "section " + std::to_string(offset); }

int64_t StartXRefOf(const std::string& pdf) {
  TPDFMemoryByteSource source(pdf);
  return TPDFXRefReader(source).FindStartXRef();
}

TEST(XRefStartTest, FindsTheOffsetBeforeTheEndMarker) {
  // 1500 bytes are more than one 1024-byte search window, so the marker or the keyword has to be
  // found in an earlier window.
  const std::string junk1500(1500, 'j');
  const std::string gap1500(1500, ' ');
  struct Case {
    const char* name;
    std::string text;
    int64_t expected;
  };
  // The number must lie between the last "startxref" and the end marker. Lines there that are zero
  // or not numeric are passed over, so "12", "0", "abc" gives 12. A marker cut to "%%EO" still
  // counts, while a missing marker gives 0, the result for "not found".
  const Case cases[] = {
      {"marker then CR LF", "%PDF-1.4\nstartxref\n123\n%%EOF\r\n", 123},
      {"marker at the very end", "%PDF-1.4\nstartxref\n123\n%%EOF", 123},
      {"short junk after marker", "%PDF-1.4\nstartxref\n123\n%%EOF\n" + std::string(900, 'x'), 123},
      {"junk after marker beyond one window", "%PDF-1.4\nstartxref\n77\n%%EOF\n" + junk1500, 77},
      {"startxref far before marker", "%PDF-1.4\nstartxref\n88\n" + gap1500 + "%%EOF\n", 88},
      {"two updates: the later wins", "startxref\n10\n%%EOF\nxx\nstartxref\n20\n%%EOF\n", 20},
      {"comment after the number", "startxref\n123 % where the table is\n%%EOF\n", 123},
      {"CR line ends", "startxref\r456\r%%EOF\r", 456},
      {"last positive line wins", "startxref\n12\n0\nabc\n%%EOF", 12},
      {"file cut inside its end marker", "startxref\n321\n%%EO", 321},
      {"no end marker", "startxref\n123\n", 0},
      {"no startxref", "%PDF-1.4\nxref\n%%EOF\n", 0},
      {"zero offset", "startxref\n0\n%%EOF\n", 0},
      {"empty file", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StartXRefOf(c.text), c.expected);
  }
}

TEST(XRefStartTest, MarkerSplitBetweenSearchWindowsIsFound) {
  // Place "%%EOF" across the boundary of the first and second backward window.
  for (int shift = 0; shift < 6; ++shift) {
    SCOPED_TRACE(shift);
    std::string pdf = "startxref\n99\n%%EOF";
    // The trailing bytes run from 1021 to 1026. At 1021 the last 1024 bytes of the file begin
    // between "%%" and "EOF"; at 1024 they begin right after the marker, and at 1026 the marker
    // ends two bytes earlier. Every way of splitting the last three letters is covered.
    const size_t trailing = 1024 - 3 + static_cast<size_t>(shift);
    pdf += std::string(trailing, 'z');
    EXPECT_EQ(StartXRefOf(pdf), 99);
  }
}

TEST(XRefStartTest, ReadAtClampsToTheData) {
  const std::string data = "0123456789";
  TPDFMemoryByteSource source(data);
  TPDFXRefReader reader(source);
  // A negative offset is moved to 0 and the length is kept: three bytes from -5 are "012", not an
  // empty text.
  EXPECT_EQ(reader.ReadAt(-5, 3), "012");
  EXPECT_EQ(reader.ReadAt(8, 100), "89");
  // An offset equal to the size is allowed and reads nothing.
  EXPECT_EQ(reader.ReadAt(10, 1), "");
  EXPECT_EQ(reader.ReadAt(2, 0), "");
}

TEST(XRefStartTest, WorksOverAPlatformStream) {
  plat::TMemoryStream stream;
  // The header line is 9 bytes long, so the table starts at offset 9, the number written after
  // startxref.
  stream.SetBytes("%PDF-1.4\nxref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 >>\nstartxref\n9\n%%EOF\n");
  TPDFStreamByteSource source(stream);
  TPDFXRefReader reader(source);
  Recording rec;
  Bind(reader, rec);
  EXPECT_EQ(reader.FindStartXRef(), 9);
  EXPECT_TRUE(reader.ReadSection(9));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{Sec(9), "0 0 f 65535"}));
}

TEST(XRefStreamDictTest, HasIndexBeforeStream) {
  struct Case {
    const char* text;
    bool expected;
  };
  // The answer depends on order in the text: "<<", then "/Index" with "[" and "]" after it, then
  // the stream keyword. Text that ends too early gives false, just like a dictionary without an
  // Index, so the caller has to pass a window that reaches the keyword.
  const Case cases[] = {
      {"<< /Index [0 5] /W [1 2 1] >>\nstream\n", true},
      {"<< /W [1 2 1] /Index [0 5] >> stream", true},
      {"<< /W [1 2 1] >>\nstream\n/Index [0 5]", false},  // Index after the keyword
      {"<< /Index [0 5", false},                          // window cut inside Index
      {"<< /Index [0 5] >>", false},                      // no keyword yet
      {"/Index [0 5] << >> stream", false},               // "<<" after Index
      {"<< /Index 5] [ stream", false},                   // "]" before "["
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TPDFXRefReader::HasIndexBeforeStream(c.text), c.expected);
  }
}

// A classic one-section file around the given table body (after "xref").
std::string TableFile(const std::string& body, const std::string& trailer = "<< /Size 3 >>") {
  // The header takes 9 bytes and each object 21, so object 1 lies at 9, object 2 at 30 and the
  // table at 51. Tests below rely on these numbers. The body must end with its own line end,
  // because the trailer keyword follows it directly.
  return ExpandPdf("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n2 0 obj\n<< >>\nendobj\nxref\n" + body + "trailer\n" + trailer +
                   "\nstartxref\n{{x:0}}\n%%EOF\n");
}

TEST(XRefTableTest, EntryLineEndsAndSizes) {
  struct Case {
    const char* name;
    std::string body;
  };
  // The cases differ in line ends and subsections but describe the same three entries, so a single
  // expected list serves them all. A reader that lost step by one byte would return wrong offsets
  // for the later entries.
  const Case cases[] = {
      {"20 bytes, CR LF", "0 3\r\n0000000000 65535 f\r\n{{o:1}} 00000 n\r\n{{o:2}} 00000 n\r\n"},
      {"20 bytes, space LF", "0 3\n0000000000 65535 f \n{{o:1}} 00000 n \n{{o:2}} 00000 n \n"},
      {"20 bytes, space CR", "0 3\n0000000000 65535 f \r{{o:1}} 00000 n \r{{o:2}} 00000 n \r"},
      {"19 bytes, LF", "0 3\n0000000000 65535 f\n{{o:1}} 00000 n\n{{o:2}} 00000 n\n"},
      {"blank lines between entries", "0 3\n0000000000 65535 f\n\n{{o:1}} 00000 n\n  \n{{o:2}} 00000 n\n"},
      {"two subsections", "0 1\n0000000000 65535 f\r\n1 2\n{{o:1}} 00000 n\r\n{{o:2}} 00000 n\r\n"},
      // A damaged end-of-line byte keeps the later entries in step.
      {"0xA0 for the space", "0 3\n0000000000 65535 f \n{{o:1}} 00000 n\xA0\n{{o:2}} 00000 n \n"},
      {"control byte for LF", "0 3\n0000000000 65535 f \x01{{o:1}} 00000 n\r\x0B{{o:2}} 00000 n \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = TableFile(c.body);
    // Searching for the line feed as well skips the "xref" inside "startxref"; adding 1 steps over
    // it to the keyword.
    const auto start = static_cast<int64_t>(pdf.find("\nxref") + 1);
    const Recording rec = ReadAll(pdf);
    EXPECT_TRUE(rec.ok);
    const std::vector<std::string> expected = {Sec(start), "0 0 f 65535", "1 9 n 0", "2 30 n 0"};
    EXPECT_EQ(rec.calls, expected);
    EXPECT_EQ(rec.trailers.size(), 1u);
  }
}

// Every line of a long table is read whatever its line end: the 21-byte
// lines of " \r\n" and longer runs of line-end bytes too, not only the
// first ones (the window once held 20 bytes a line and lost the last).
TEST(XRefTableTest, EveryLineOfALongTableWhateverItsLineEnd) {
  for (const char* eol : {" \r\n", "\r\n", " \n", " \r", "\n", "\r", "", " \r\n\r\n", "   \n"}) {
    // Printed with escapes, since a bare CR or LF would be invisible in the failure message.
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    // With " \r\n" a line has 18 bytes of fields and 3 of line end. Forty such lines take 840
    // bytes, 40 more than at 20 bytes a line, so reading too little would cost whole entries at
    // the end.
    const int count = 40;
    std::string pdf = "%PDF-1.4\n";
    // Objects start at number 1, so the offset of object n is at index n - 1.
    std::vector<size_t> offsets;
    for (int n = 1; n < count; ++n) {
      offsets.push_back(pdf.size());
      pdf += std::to_string(n) + " 0 obj\n<< >>\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f" + eol;
    char line[32];
    for (size_t o : offsets) {
      std::snprintf(line, sizeof line, "%010zu 00000 n", o);
      pdf += line + std::string(eol);
    }
    pdf += "trailer\n<< /Size " + std::to_string(count) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const Recording rec = ReadAll(pdf);
    EXPECT_TRUE(rec.ok);
    // One section call and 40 entries make 41 calls. This is an ASSERT because the loop below
    // indexes the list.
    ASSERT_EQ(rec.calls.size(), static_cast<size_t>(count) + 1);
    for (int n = 1; n < count; ++n)
      EXPECT_EQ(rec.calls[static_cast<size_t>(n) + 1], std::to_string(n) + " " + std::to_string(offsets[n - 1]) + " n 0");
  }
}

// A field that is not a number is reported as 0 and a kind that is not known as a space. The last
// entry therefore shows three spaces in a row: a separator, the kind and another separator.
TEST(XRefTableTest, OddFieldsAreReportedAsTheyStand) {
  const Recording rec =
      ReadAll(TableFile("0 3\n0000000000 65535 f\r\nabcdefghij 00000 n\r\n0000000030 0000x Q\r\n"));
  EXPECT_TRUE(rec.ok);
  ASSERT_EQ(rec.calls.size(), 4u);
  EXPECT_EQ(rec.calls[2], "1 0 n 0");   // offset not a number
  EXPECT_EQ(rec.calls[3], "2 30   0");  // generation not a number; a damaged kind
}

// Every kind byte but "n" and "f" marks a damaged line, with its fields; a
// "c" is no object stream entry, and the lines after it keep their step.
TEST(XRefTableTest, DamagedKindBytesAreReportedAsDamaged) {
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 'n' || byte == 'f') continue;
    SCOPED_TRACE(byte);
    // Building the byte as a one-character string lets the loop include NUL, which would end a
    // plain literal. CR, LF and digits come up too, and none of them may be mistaken for a line
    // end or the next entry.
    const std::string line = "0000000030 00000 " + std::string(1, static_cast<char>(byte)) + "\r\n";
    const Recording rec = ReadAll(TableFile("0 3\n0000000000 65535 f\r\n" + line + "0000000040 00000 n\r\n"));
    EXPECT_TRUE(rec.ok);
    ASSERT_EQ(rec.calls.size(), 4u);
    EXPECT_EQ(rec.calls[2], "1 30   0");
    // The intact line after the damaged one shows that the damaged line still took up its full
    // length.
    EXPECT_EQ(rec.calls[3], "2 40 n 0");
  }
}

// After a "0 0" header the reader looks for no more entries, so the line for object 1 is not
// reported. The trailer is still found behind it and the section succeeds.
TEST(XRefTableTest, SubsectionHeaderZeroCountEndsTheTable) {
  const Recording rec = ReadAll(TableFile("0 1\n0000000000 65535 f\r\n0 0\n{{o:1}} 00000 n\r\n"));
  EXPECT_TRUE(rec.ok);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[1], "0 0 f 65535");
}

TEST(XRefTableTest, StartOffsetToleranceWindow) {
  // The comment line of 60 dashes puts the table at 71 (9 + 1 + 60 + 1). That leaves room for
  // offsets well before the table that hit neither an object header nor another keyword.
  const std::string pdf = "%PDF-1.4\n%" + std::string(60, '-') +
                          "\nxref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 >>\nstartxref\n71\n%%EOF\n";
  const auto xref = static_cast<int64_t>(pdf.find("\nxref") + 1);
  ASSERT_EQ(xref, 71);
  struct Case {
    const char* name;
    int64_t offset;
    bool ok;
  };
  // The keyword is accepted if its four bytes lie between 10 bytes before and 30 bytes after the
  // given offset. From 26 bytes before, "xref" ends exactly at 30; from 27 before, its last letter
  // falls outside.
  const Case cases[] = {
      {"exact", xref, true},
      {"5 bytes before", xref - 5, true},
      {"10 bytes after", xref + 10, true},
      {"26 bytes before", xref - 26, true},
      {"27 bytes before", xref - 27, false},
      {"11 bytes after", xref + 11, false},
      {"beyond the end", static_cast<int64_t>(pdf.size()) + 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Recording rec = ReadAt(pdf, c.offset);
    EXPECT_EQ(rec.ok, c.ok);
    ASSERT_FALSE(rec.calls.empty());
    // The section is reported under the offset that was asked for, even if the table was found a
    // few bytes away.
    EXPECT_EQ(rec.calls.front(), Sec(c.offset));
    if (!c.ok) {
      EXPECT_EQ(rec.calls.back(), Sec(-c.offset));
    }
  }
}

TEST(XRefTableTest, StartxrefTailIsNotTakenForTheTable) {
  // An offset pointing into "startxref" must not read that keyword's "xref".
  const std::string pdf = TableFile("0 1\n0000000000 65535 f\r\n");
  const auto keyword = static_cast<int64_t>(pdf.find("startxref"));
  // The offset points at the "r" of "startxref", two bytes before that keyword's "xref" and well
  // within the tolerance. The real table lies 54 bytes back, outside it, so the only correct
  // result is failure.
  const Recording rec = ReadAt(pdf, keyword + 3);
  EXPECT_FALSE(rec.ok);
}

TEST(XRefTableTest, Failures) {
  struct Case {
    const char* name;
    std::string pdf;
    int64_t start;
  };
  // All starts are 9, right after the header line. The "<<" in "(<<)" is part of a string and
  // opens no dictionary. In the object header case an "xref" follows 8 bytes later, within the
  // tolerance, but the object at the offset takes precedence and is no cross-reference stream.
  const Case cases[] = {
      {"no trailer keyword", "%PDF-1.4\nxref\n0 1\n0000000000 65535 f\r\nstartxref\n9\n%%EOF\n", 9},
      {"trailer without a dictionary", "%PDF-1.4\nxref\n0 1\n0000000000 65535 f\r\ntrailer\n(x)\n%%EOF\n", 9},
      {"trailer with an unterminated dictionary", "%PDF-1.4\nxref\ntrailer\n(<<)\n>>\n%%EOF\n", 9},
      {"object header before xref", "%PDF-1.4\n1 0 obj\nxref\ntrailer\n<< >>\n", 9},
      {"neither xref nor obj", "%PDF-1.4\n<< /Size 1 >>\n", 9},
      {"object that is not a cross-reference stream", "%PDF-1.4\n1 0 obj\n<< /Type /Page >>\nstream\n", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Recording rec = ReadAt(c.pdf, c.start);
    EXPECT_FALSE(rec.ok);
    // Only the last call is compared, so entries reported before the failure are allowed.
    EXPECT_EQ(rec.calls.back(), Sec(-c.start));
  }
}

TEST(XRefTableTest, HugeCountIsBoundedByTheData) {
  // The header claims far more entries than the file has. Reading must end at the trailer keyword
  // and succeed, without looping over or reserving space for the claimed count.
  const Recording rec = ReadAll(TableFile("0 999999999\n0000000000 65535 f\r\n{{o:1}} 00000 n\r\n"));
  EXPECT_TRUE(rec.ok);
  const std::vector<std::string> tail(rec.calls.begin() + 1, rec.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"0 0 f 65535", "1 9 n 0"}));
}

TEST(XRefTableTest, ObjectNumbersStopAtTheIntegerRange) {
  // The header starts one below the largest 32-bit signed number. Its first two lines get
  // 2147483646 and 2147483647; the third would overflow and is dropped, while the section still
  // succeeds.
  const Recording rec = ReadAll(TableFile("2147483646 5\n0000000009 00000 n\r\n0000000009 00000 n\r\n"
                                          "0000000009 00000 n\r\n"));
  EXPECT_TRUE(rec.ok);
  const std::vector<std::string> tail(rec.calls.begin() + 1, rec.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"2147483646 9 n 0", "2147483647 9 n 0"}));
}

// Two sections: the update at x:1 adds object 3 and has Prev to x:0.
std::string UpdateFile(const std::string& prev0) {
  // prev0 is put into the older trailer before expansion, so it may hold placeholders itself, such
  // as "/Prev {{x:1}}" to form a cycle. Left empty, it ends the chain at the older section.
  return ExpandPdf(
      "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n"
      "xref\n0 2\n0000000000 65535 f\r\n{{o:1}} 00000 n\r\ntrailer\n<< /Size 2 " +
      prev0 +
      " >>\nstartxref\n{{x:0}}\n%%EOF\n"
      "3 0 obj\n<< /New true >>\nendobj\n"
      "xref\n3 1\n{{o:3}} 00000 n\r\ntrailer\n<< /Size 4 /Prev {{x:0}} >>\nstartxref\n{{x:1}}\n%%EOF\n");
}

TEST(XRefChainTest, PrevChainIsReadNewestFirst) {
  const std::string pdf = UpdateFile("");
  // The older table comes first in the file and the update last, hence find for one and rfind for
  // the other.
  const auto x0 = static_cast<int64_t>(pdf.find("\nxref") + 1);
  const auto x1 = static_cast<int64_t>(pdf.rfind("\nxref") + 1);
  const auto added = std::to_string(pdf.find("3 0 obj"));
  const Recording rec = ReadAll(pdf);
  EXPECT_TRUE(rec.ok);
  // The update's entries must come before the older ones, because the table class keeps the first
  // entry it is given for a number.
  const std::vector<std::string> expected = {Sec(x1), "3 " + added + " n 0", Sec(x0), "0 0 f 65535", "1 9 n 0"};
  EXPECT_EQ(rec.calls, expected);
  EXPECT_EQ(rec.trailers.size(), 2u);
}

TEST(XRefChainTest, BrokenPrevFailsEverySectionOfTheChain) {
  struct Case {
    const char* name;
    const char* prev0;
    int64_t broken;  // section reported for the broken link, 0 for none
  };
  const Case cases[] = {
      {"Prev points at nothing readable", "/Prev 3", 3},
      {"negative Prev names no section", "/Prev -5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = UpdateFile(c.prev0);
    const auto x0 = static_cast<int64_t>(pdf.find("\nxref") + 1);
    const auto x1 = static_cast<int64_t>(pdf.rfind("\nxref") + 1);
    const Recording rec = ReadAll(pdf);
    EXPECT_FALSE(rec.ok);
    // Failure travels back from the oldest section to the newest, so the older one is reported as
    // failed first.
    std::vector<std::string> tail = {Sec(-x0), Sec(-x1)};
    // With "/Prev 3" the reader also starts on section 3 and fails there, which puts "section 3"
    // and "section -3" in front. A negative Prev is refused before a section starts, so nothing is
    // added.
    if (c.broken) tail.insert(tail.begin(), {Sec(c.broken), Sec(-c.broken)});
    ASSERT_GE(rec.calls.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(rec.calls.end() - static_cast<std::ptrdiff_t>(tail.size()), rec.calls.end()),
              tail);
  }
}

TEST(XRefChainTest, PrevCyclesStopAtTheRepeat) {
  struct Case {
    const char* name;
    std::string prev0;
  };
  const Case cases[] = {
      {"older section points back at the update", "/Prev {{x:1}}"},
      {"older section points at itself", "/Prev {{x:0}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = UpdateFile(c.prev0);
    const auto x0 = static_cast<int64_t>(pdf.find("\nxref") + 1);
    const auto x1 = static_cast<int64_t>(pdf.rfind("\nxref") + 1);
    const Recording rec = ReadAll(pdf);
    // A repeated offset ends the chain but is no failure, as the entries read so far are complete.
    EXPECT_TRUE(rec.ok);
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), Sec(x1)), 1);
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), Sec(x0)), 1);
    // Two section calls, one entry from the update and two from the older table.
    EXPECT_EQ(rec.calls.size(), 5u);
  }
}

// A chain of minimal sections, each pointing at the one before it.
std::string ChainOf(int64_t sections) {
  std::string pdf = "%PDF-1.4\n";
  // -1 means that there is no earlier section, so the first one is written without a Prev and ends
  // the chain.
  int64_t prev = -1;
  for (int64_t k = 0; k < sections; ++k) {
    const auto at = static_cast<int64_t>(pdf.size());
    pdf += "xref\ntrailer\n<< " + (prev >= 0 ? "/Prev " + std::to_string(prev) : std::string()) + " >>\n";
    prev = at;
  }
  return pdf + "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
}

TEST(XRefChainTest, SectionCountIsCapped) {
  // The cap itself must pass and one more must fail.
  for (const int64_t sections : {kMaxXRefSections, kMaxXRefSections + 1}) {
    SCOPED_TRACE(sections);
    const std::string pdf = ChainOf(sections);
    TPDFMemoryByteSource source(pdf);
    TPDFXRefReader reader(source);
    int64_t started = 0;
    // Failed sections come back with a negative offset and are not counted, so this is the number
    // of sections started.
    reader.OnSection = [&](int64_t offset) { started += offset > 0 ? 1 : 0; };
    EXPECT_EQ(reader.ReadSection(reader.FindStartXRef()), sections <= kMaxXRefSections);
    // This holds above the cap too: the section that exceeds it is still announced before the read
    // fails.
    EXPECT_EQ(started, sections);
  }
}

// A file whose only section is a cross-reference stream object at offset 9
// with the given dictionary keys and stored data.
std::string XRefStreamFile(const std::string& keys, const std::string& data, bool withLength = true) {
  // With withLength false, the keys can carry a Length of their own, wrong or indirect, or leave
  // it out.
  std::string dict = "<< " + keys + (withLength ? " /Length " + std::to_string(data.size()) : std::string()) + " >>";
  return "%PDF-1.5\n7 0 obj\n" + dict + "\nstream\n" + data + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
}

TEST(XRefStreamSectionTest, EntriesFromTheStream) {
  using V = std::vector<std::string>;
  // Three rows of 4 bytes for W [1 2 1]: type, a two-byte field, a one-byte field. 01 0010 00 is
  // an object at offset 16, 02 0007 01 is item 1 of object stream 7, and 00 0000 05 is a free
  // entry of generation 5. The length is passed because the data contains NUL bytes.
  const std::string three("\x01\x00\x10\x00" "\x02\x00\x07\x01" "\x00\x00\x00\x05", 12);
  struct Case {
    const char* name;
    std::string pdf;
    V entries;
  };
  // A fault in the stream data, W or Length costs entries but does not fail the section, because
  // the dictionary still serves as the trailer. The Length of 20 takes in bytes after the data,
  // yet Size 3 limits reading to the first 12.
  const Case cases[] = {
      {"W [1 2 1] without Index reads (0, Size)", XRefStreamFile("/Type /XRef /Size 3 /W [1 2 1]", three),
       V{"0 16 n 0", "1 7 c 1", "2 0 f 5"}},
      {"W [0 3 0]: all in use, generation 0",
       XRefStreamFile("/Type /XRef /Size 2 /W [0 3 0]", std::string("\x00\x00\x10" "\x00\x01\x00", 6)),
       V{"0 16 n 0", "1 256 n 0"}},
      {"Index pairs", XRefStreamFile("/Type /XRef /Size 20 /W [1 2 1] /Index [5 1 10 2]", three),
       V{"5 16 n 0", "10 7 c 1", "11 0 f 5"}},
      {"non-numeric Index item reads 0", XRefStreamFile("/Type /XRef /Size 20 /W [1 2 1] /Index [/x 1]", three),
       V{"0 16 n 0"}},
      {"data shorter than the subsections", XRefStreamFile("/Type /XRef /Size 9 /W [1 2 1]", three),
       V{"0 16 n 0", "1 7 c 1", "2 0 f 5"}},
      // A Length that ends inside the data, or none: the data runs to the
      // line end before endstream. One past endstream is kept.
      {"Length short of the data", XRefStreamFile("/Type /XRef /Size 3 /W [1 2 1] /Length 5", three, false),
       V{"0 16 n 0", "1 7 c 1", "2 0 f 5"}},
      {"no Length", XRefStreamFile("/Type /XRef /Size 3 /W [1 2 1]", three, false),
       V{"0 16 n 0", "1 7 c 1", "2 0 f 5"}},
      {"Length past endstream", XRefStreamFile("/Type /XRef /Size 3 /W [1 2 1] /Length 20", three, false),
       V{"0 16 n 0", "1 7 c 1", "2 0 f 5"}},
      {"Flate data cut by a short Length",
       XRefStreamFile("/Type /XRef /Size 3 /W [1 2 1] /Filter /FlateDecode /Length 9", FlateCompressText(three),
                      false),
       V{"0 16 n 0", "1 7 c 1", "2 0 f 5"}},
      {"indirect Length: no entries", XRefStreamFile("/Type /XRef /Size 3 /W [1 2 1] /Length 9 0 R", three, false),
       V{}},
      {"W with two items: no entries", XRefStreamFile("/Type /XRef /Size 3 /W [1 2]", three), V{}},
      {"no line end after the keyword: no entries",
       "%PDF-1.5\n7 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] /Length 12 >>\nstream" + three + "\nendstream\n", V{}},
      {"no stream keyword: no entries", "%PDF-1.5\n7 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] /Length 12 >>\nendobj\n",
       V{}},
      {"Flate with a PNG Up predictor",
       XRefStreamFile("/Type /XRef /Size 2 /W [1 2 1] /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>",
                      FlateCompressText(std::string("\x02\x01\x00\x10\x00" "\x02\x00\x00\x05\x00", 10))),
       V{"0 16 n 0", "1 21 n 0"}},  // second row adds 5 to the row above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Recording rec = ReadAt(c.pdf, 9);
    EXPECT_TRUE(rec.ok);
    V expected{Sec(9)};
    expected.insert(expected.end(), c.entries.begin(), c.entries.end());
    EXPECT_EQ(rec.calls, expected);
    ASSERT_EQ(rec.trailers.size(), 1u);
    // For a stream section the trailer text is the stream's own dictionary.
    EXPECT_NE(rec.trailers[0].find("/XRef"), std::string::npos);
  }
}

TEST(XRefStreamSectionTest, DictionaryThatIsNotACrossReferenceStreamFails) {
  const std::string data(4, '\x01');
  // In turn: no Type, no Size, a longer name that merely begins with "XRef", and a Size that is a
  // string and not a number.
  for (const std::string keys : {"/Size 3 /W [1 2 1]", "/Type /XRef /W [1 2 1]", "/Type /XRefs /Size 3 /W [1 2 1]",
                                 "/Type /XRef /Size (3) /W [1 2 1]"}) {
    SCOPED_TRACE(keys);
    const Recording rec = ReadAt(XRefStreamFile(keys, data), 9);
    EXPECT_FALSE(rec.ok);
    // The failure must come before any data is read as entries, so nothing stands between the two
    // section calls.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{Sec(9), Sec(-9)}));
  }
}

TEST(XRefStreamSectionTest, PrevIsFollowedAndXRefStmIsNot) {
  // The stream at the end names the classic table at the start through Prev;
  // its XRefStm (pointing at itself) is ignored.
  std::string pdf = "%PDF-1.5\nxref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 >>\n";
  // Taken before the object is appended, this is its offset; both XRefStm and startxref refer to
  // it.
  const auto stream = static_cast<int64_t>(pdf.size());
  // One row for W [1 2 1]: in use, offset 9, generation 0. Index [8 1] gives it object number 8.
  const std::string entry("\x01\x00\x09\x00", 4);
  pdf += "8 0 obj\n<< /Type /XRef /Size 9 /Index [8 1] /W [1 2 1] /Prev 9 /XRefStm " + std::to_string(stream) +
         " /Length 4 >>\nstream\n" + entry + "\nendstream\nendobj\nstartxref\n" + std::to_string(stream) + "\n%%EOF\n";
  const Recording rec = ReadAll(pdf);
  EXPECT_TRUE(rec.ok);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{Sec(stream), "8 9 n 0", Sec(9), "0 0 f 65535"}));
  EXPECT_EQ(rec.trailers.size(), 2u);
}

TEST(XRefStreamSectionTest, HybridXRefStmIsReadBetweenTheTableAndItsPrev) {
  // The extra Old key marks the oldest trailer, so the order of the trailers can be checked at the
  // end.
  std::string pdf = "%PDF-1.5\nxref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 /Old true >>\n";
  const auto stream = static_cast<int64_t>(pdf.size());
  pdf += "5 0 obj\n<< /Type /XRef /Size 6 /Index [5 1] /W [1 2 1] /Length 4 >>\nstream\n" +
         std::string("\x01\x00\x09\x00", 4) + "\nendstream\nendobj\n";
  const auto table = static_cast<int64_t>(pdf.size());
  pdf += "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 6 /Prev 9 /XRefStm " + std::to_string(stream) +
         " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  const Recording rec = ReadAll(pdf);
  EXPECT_TRUE(rec.ok);
  // The order decides precedence: the stream named by XRefStm belongs to the newest table, so its
  // entries have to arrive before those of the older table behind Prev.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{Sec(table), "0 0 f 65535", Sec(stream), "5 9 n 0", Sec(9),
                                                 "0 0 f 65535"}));
  ASSERT_EQ(rec.trailers.size(), 3u);
  EXPECT_NE(rec.trailers[0].find("/XRefStm"), std::string::npos);
  EXPECT_NE(rec.trailers[1].find("/XRef"), std::string::npos);
  EXPECT_NE(rec.trailers[2].find("/Old true"), std::string::npos);
}

// Stream entries straight from decoded bytes.
std::vector<std::string> StreamEntries(const std::string& data, std::vector<std::pair<int64_t, int64_t>> subsections,
                                       std::array<int64_t, 3> widths) {
  std::vector<std::string> out;
  // The static function works on data that is already decoded and takes the three widths as a
  // plain pointer. No file or reader object is needed.
  TPDFXRefReader::ReadStreamEntries(data, subsections, widths.data(),
                                    [&out](int32_t n, int32_t v1, char kind, int32_t v2) {
                                      out.push_back(std::to_string(n) + " " + std::to_string(v1) + " " + kind + " " +
                                                    std::to_string(v2));
                                    });
  return out;
}

TEST(XRefStreamEntriesTest, FieldsAndTypes) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::pair<int64_t, int64_t>> subsections;
    std::array<int64_t, 3> widths;
    V expected;
  };
  // A type width of 0 stands for type 1, in use, and a missing third field for 0. An unknown type
  // gives zeros and a space as kind but still uses up its row and number. Of the five-byte field
  // 01 00 00 00 10 the low 32 bits remain, which is 16. Skipped subsections consume no data, so
  // object 2 gets the first row. With all widths 0 a row has no length, and a large count must not
  // produce entries from nothing.
  const Case cases[] = {
      {"types 0, 1, 2 and an unknown type",
       std::string("\x00\x00\x05\xff" "\x01\x01\x02\x07" "\x02\x00\x09\x03" "\x07\x01\x01\x01", 16),
       {{0, 4}},
       {1, 2, 1},
       V{"0 5 f 255", "1 258 n 7", "2 9 c 3", "3 0   0"}},
      {"type width 0 means in use, third width 0 means generation 0",
       std::string("\x00\x00\x0a" "\x00\x01\x00", 6),
       {{7, 2}},
       {0, 3, 0},
       V{"7 10 n 0", "8 256 n 0"}},
      {"fields of 5 to 8 bytes keep their low 32 bits",
       std::string("\x01" "\x01\x00\x00\x00\x10" "\x00", 7),
       {{1, 1}},
       {1, 5, 1},
       V{"1 16 n 0"}},
      {"several subsections", std::string("\x01\x05\x00" "\x01\x06\x00", 6), {{3, 1}, {10, 1}}, {1, 1, 1},
       V{"3 5 n 0", "10 6 n 0"}},
      {"data shorter than the subsections", std::string("\x01\x05\x00" "\x01", 4), {{0, 5}}, {1, 1, 1},
       V{"0 5 n 0"}},
      {"huge Index count is bounded by the data", std::string("\x01\x05\x00", 3), {{0, 2000000000}}, {1, 1, 1},
       V{"0 5 n 0"}},
      {"negative subsection values are skipped", std::string("\x01\x05\x00", 3), {{-1, 1}, {0, -4}, {2, 1}},
       {1, 1, 1}, V{"2 5 n 0"}},
      {"all widths 0 read nothing", std::string("abc"), {{0, 1000000}}, {0, 0, 0}, V{}},
      {"a width beyond 8 bytes reads nothing", std::string(40, '\x01'), {{0, 2}}, {1, 9, 1}, V{}},
      {"a negative width reads nothing", std::string(40, '\x01'), {{0, 2}}, {1, -1, 1}, V{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StreamEntries(c.data, c.subsections, c.widths), c.expected);
  }
}

std::string ReadFixture(const std::string& name) {
  return testsupport::ReadFile(std::string(CORVANE_TEST_DATA) + "/xref/" + name);
}

// The checked-in fixtures, read through the first-entry-wins table:
// "N@offset" for objects in the file, "N:stream.index" for packed ones.
TEST(XRefFixtureTest, WhereEveryObjectLies) {
  struct Case {
    const char* file;
    std::vector<int64_t> sections;
    std::string objects;
  };
  // The objects shared by several fixtures. Files that differ only in line ends or inflated counts
  // must lead to the same places.
  const std::string plain = "1@15 2@64 3@121 4@208";
  // The sections are listed in the order they are read, newest first. Offsets count from the first
  // byte of the file: with junk before the header, the section and all four objects lie 102 bytes
  // further on than in the plain files.
  const Case cases[] = {
      {"entries-20-byte.pdf", {295}, plain},
      {"entries-20-byte-space-lf.pdf", {295}, plain},
      {"entries-19-byte.pdf", {295}, plain},
      {"junk-before-header.pdf", {397}, "1@117 2@166 3@223 4@310"},
      {"huge-count.pdf", {295}, plain},
      {"huge-index.pdf", {295}, plain + " 5@295"},
      // The update rewrites 4 and adds 6; its free entry for 5 hides nothing.
      {"incremental-prev.pdf", {631, 318}, "1@15 2@64 3@121 4@501 5@295 6@590"},
      {"prev-cycle.pdf", {648, 318}, "1@15 2@64 3@121 4@518 5@295 6@607"},
      {"xref-stream-objstm.pdf", {323}, "1:5.0 2:5.1 3:5.2 4@235 5@15 6@323"},
      // The table's free placeholders leave 1 to 3 to the XRefStm section.
      {"hybrid-xrefstm.pdf", {429, 323}, "1:5.0 2:5.1 3:5.2 4@235 5@15 6@323"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string pdf = ReadFixture(c.file);
    ASSERT_FALSE(pdf.empty());
    TPDFMemoryByteSource source(pdf);
    TPDFXRefReader reader(source);
    TPDFXRefTable table;
    std::vector<int64_t> sections;
    // The result of Add is ignored on purpose: sections arrive newest first, so an entry the table
    // refuses is an older one or one that is not in use.
    reader.OnEntry = [&table](int32_t n, int32_t v1, char kind, int32_t v2) { table.Add(n, v1, kind, v2); };
    reader.OnSection = [&sections](int64_t offset) { sections.push_back(offset); };
    EXPECT_TRUE(reader.ReadSection(reader.FindStartXRef()));
    EXPECT_EQ(sections, c.sections);
    std::string objects;
    // The expected strings list objects by ascending number, so the table has to hand them out in
    // that order.
    for (const auto& [number, item] : table.Items()) {
      if (!objects.empty()) objects += ' ';
      objects += std::to_string(number) +
                 (item.Compressed ? ":" + std::to_string(item.StreamNumber) + "." + std::to_string(item.StreamIndex)
                                  : "@" + std::to_string(item.Offset));
    }
    EXPECT_EQ(objects, c.objects);
  }
}

TEST(XRefTableClassTest, FirstInUseOrCompressedEntryWins) {
  TPDFXRefTable table;
  // Free and damaged entries are refused and leave the number open, so an older section can still
  // supply the object.
  EXPECT_FALSE(table.Add(5, 0, 'f', 1));  // a newer free entry does not take the number
  EXPECT_TRUE(table.Add(5, 100, 'n', 0));
  EXPECT_FALSE(table.Add(5, 200, 'n', 0));
  EXPECT_TRUE(table.Add(6, 9, 'c', 2));
  // A compressed entry holds its number just as an in-use one does; the first to arrive stays.
  EXPECT_FALSE(table.Add(6, 300, 'n', 0));
  EXPECT_FALSE(table.Add(7, 0, ' ', 0));
  ASSERT_NE(table.Find(5), nullptr);
  EXPECT_EQ(table.Find(5)->Offset, 100);
  EXPECT_FALSE(table.Find(5)->Compressed);
  ASSERT_NE(table.Find(6), nullptr);
  EXPECT_TRUE(table.Find(6)->Compressed);
  // For kind "c" the first value is the number of the object stream and the second the index
  // inside it, where kind "n" has the offset and the generation.
  EXPECT_EQ(table.Find(6)->StreamNumber, 9);
  EXPECT_EQ(table.Find(6)->StreamIndex, 2);
  EXPECT_EQ(table.Find(7), nullptr);
  // Numbers 5 and 6 were accepted; the refused entry for 7 must not leave an empty item behind.
  EXPECT_EQ(table.Count(), 2u);
}

}  // namespace
}  // namespace engine
