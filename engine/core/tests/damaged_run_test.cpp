// A stretch of a file set to zeros under many table offsets: each object
// whose text starts there is looked for where a header could start after
// the damage, and the stretch is read once for all of them (the run ends
// are kept as spans), so a file of thousands of such objects costs what
// reading it once costs. The loader, the streaming reader and what they
// write agree on the pages left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneXRef.h"
#include "platform/PlatStreams.h"

using namespace engine;

namespace {

// A byte source over bytes in memory that counts the bytes asked of it.
class TCountingSource : public TPDFByteSource {
 public:
  explicit TCountingSource(std::string data) : data_(std::move(data)) {}
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  std::string Read(int64_t position, int64_t count) const override {
    Asked += count;
    return data_.substr(static_cast<size_t>(position), static_cast<size_t>(count));
  }
  mutable int64_t Asked = 0;

 private:
  std::string data_;
};

// Pages pages, each showing "(Page N)", and the offsets of every object;
// then the bytes from ZeroFrom on, ZeroCount of them, set to zero bytes.
std::string ZeroedFile(int32_t Pages, size_t ZeroFrom, size_t ZeroCount) {
  std::map<int32_t, std::string> objects;
  std::string kids;
  for (int32_t i = 0; i < Pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " /MediaBox [0 0 200 100] >>";
  objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int32_t i = 0; i < Pages; ++i) {
    const std::string text = "BT /F1 18 Tf 20 40 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    objects[4 + 2 * i] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(5 + 2 * i) +
                         " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
    objects[5 + 2 * i] = "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
  }
  std::string pdf = "%PDF-1.4\n";
  std::map<int32_t, size_t> at;
  for (const auto& [n, body] : objects) {
    at[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  const int32_t size = static_cast<int32_t>(objects.size()) + 1;
  pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  char line[32];
  for (int32_t n = 1; n < size; ++n) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[n]);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  for (size_t i = ZeroFrom; i < ZeroFrom + ZeroCount && i < pdf.size(); ++i) pdf[i] = '\0';
  return pdf;
}

// The number each page shows, in the loader's order; -1 for a page that
// shows none (its objects lay in the damage).
std::vector<int> ShownPages(const std::string& bytes) {
  TPDFDocument doc;
  if (doc.LoadFromBytes(bytes) != TPDFDocument::LoadOK) return {};
  std::vector<int> shown;
  for (int32_t n = 1; n <= doc.PageTree->PageCount(); ++n) {
    TPDFDictionary* page = doc.PageTree->GetPage(n);
    auto* stream = page ? dynamic_cast<TPDFStream*>(page->GetValue("Contents", true)) : nullptr;
    const std::string text = stream ? stream->DecodedData() : "";
    const size_t at = text.find("(Page ");
    shown.push_back(at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6));
  }
  return shown;
}

}  // namespace

TEST(DamagedRun, RunEndsAreFoundAndEachRunIsReadOnce) {
  // Junk of 300 bytes, a number, 5,000 bytes of zeros, a number, junk to
  // the end.
  std::string data(300, 'x');
  data += "12";
  data += std::string(5000, '\0');
  data += "7 0 obj";
  data += std::string(200, ' ');
  const int64_t firstNumber = 300, zerosEnd = 302 + 5000, size = static_cast<int64_t>(data.size());
  struct Case {
    const char* what;
    int64_t offset, limit, end;
  };
  const Case cases[] = {
      {"junk up to a number", 0, size, firstNumber},
      {"from inside the junk", 150, size, firstNumber},
      {"at a number itself", firstNumber, size, firstNumber},
      {"the zeros after the first number", 302, size, zerosEnd},
      {"deep in the zeros", 4000, size, zerosEnd},
      {"a limit inside the zeros", 1000, 2000, 2000},
      {"the blanks at the end: none left", zerosEnd + 7, size, size},
      {"a limit past the data", zerosEnd + 7, size + 100, size},
      {"an empty window", 500, 500, 500},
  };
  TCountingSource source(data);
  TPDFRunEnds ends(source, PDFNotNumberByte);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ends.End(c.offset, c.limit), c.end);
  }
  // Every offset into the zeros, in any order, after the first reading:
  // the spans kept answer without reading them again.
  const int64_t asked = source.Asked;
  for (int64_t at = 303; at < zerosEnd; at += 7) ASSERT_EQ(ends.End(at, size), zerosEnd);
  for (int64_t at = zerosEnd - 1; at > 302; at -= 13) ASSERT_EQ(ends.End(at, size), zerosEnd);
  EXPECT_EQ(source.Asked, asked);

  // A fresh reading from offsets down the run in turn reads the run about
  // once, not once per offset.
  TCountingSource again(data);
  TPDFRunEnds fresh(again, PDFNotNumberByte);
  for (int64_t at = zerosEnd - 1; at >= 302; at -= 50) ASSERT_EQ(fresh.End(at, size), zerosEnd);
  EXPECT_LT(again.Asked, 3 * (zerosEnd - 302));
}

// Objects whose table offsets lie in the zeroed stretch are lost (their
// headers are gone); the pages outside it are read and written by every
// road, whatever the stretch's length.
TEST(DamagedRun, ZeroedStretchUnderManyOffsetsKeepsThePagesOutsideIt) {
  const int32_t pages = 400;
  const std::string sound = ZeroedFile(pages, 0, 0);
  // The objects in the damage, from the sound file's own offsets.
  const size_t from = sound.find("40 0 obj"), to = sound.find("700 0 obj");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string damaged = ZeroedFile(pages, from, to - from);
  std::vector<int> expected;
  for (int32_t p = 1; p <= pages; ++p) {
    const size_t page = sound.find("\n" + std::to_string(4 + 2 * (p - 1)) + " 0 obj") + 1;
    const size_t content = sound.find("\n" + std::to_string(5 + 2 * (p - 1)) + " 0 obj") + 1;
    const bool lost = (page >= from && page < to) || (content >= from && content < to);
    expected.push_back(lost ? -1 : p);
  }
  const std::vector<int> shown = ShownPages(damaged);
  ASSERT_FALSE(shown.empty());
  // Every page outside the damage shows its own number.
  for (int32_t p = 1; p <= pages; ++p) {
    if (expected[static_cast<size_t>(p - 1)] > 0) {
      EXPECT_NE(std::find(shown.begin(), shown.end(), p), shown.end()) << "page " << p;
    }
  }

  // The copy of every page and the save keep what the loader shows.
  plat::TMemoryStream in, out;
  in.SetBytes(damaged);
  ASSERT_EQ(SmartCopyPagesToStream(in, out, "1-" + std::to_string(shown.size())), kSmartErrorNone);
  EXPECT_EQ(ShownPages(out.Bytes()), shown);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(damaged), TPDFDocument::LoadOK);
  EXPECT_EQ(ShownPages(doc.SaveToString()), shown);
}
