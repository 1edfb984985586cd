// The vector outputs written as they are drawn: the canvas script and the
// metafiles go to the caller's stream a block at a time (a metafile's
// header completed where it stands, after whatever the stream held), the
// PostScript page through a spool; a page of many paths comes out as it
// comes out whole, and a stream that fails part-way is left as it was and
// the render fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "OutputFixture.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatStreams.h"

namespace {

// A page of Paths short stroked and filled paths: some megabytes of
// metafile records.
std::string ManyPaths(int Paths) {
  std::string content;
  for (int i = 0; i < Paths; ++i) {
    const int x = i % 190, y = i / 190 % 140;
    content += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 7) + " " +
               std::to_string(y + 3) + " l " + std::to_string(x + 2) + " " + std::to_string(y + 6) + " l h " +
               (i % 2 ? "S\n" : "f\n");
  }
  return outputtest::OnePagePDF("[0 0 200 150]", content);
}

// A stream that takes bytes up to Limit and refuses any beyond it.
class TShortStream : public plat::TMemoryStream {
 public:
  explicit TShortStream(int64_t Limit_) : Limit(Limit_) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Position() + Count > Limit) return 0;
    return plat::TMemoryStream::Write(Buffer, Count);
  }
  int64_t Limit;
};

uint32_t U32At(const std::string& S, size_t At) {
  uint32_t v = 0;
  std::memcpy(&v, S.data() + At, 4);
  return v;
}

struct Format {
  const char* Name;
  int32_t Code;
};
const Format kFormats[] = {{"EMF", engine::rfEMF},
                           {"EMF+", engine::rfEMFPlus},
                           {"WMF", engine::rfWMF},
                           {"HTML", engine::rfHTML},
                           {"EPS", engine::rfEPS}};

}  // namespace

TEST(StreamedOutputs, PageOfManyPathsFollowsWhatTheStreamHeld) {
  const std::string pdf = ManyPaths(30000);
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf), 0);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.Name);
    std::string log;
    plat::TMemoryStream alone, after;
    ASSERT_EQ(doc.PageTree->RenderToStream(1, f.Code, {}, 2, log, alone, engine::TGDIPlusSettings(), 75, 72), 1) << log;
    after.WriteBuffer("what the stream held");
    ASSERT_EQ(doc.PageTree->RenderToStream(1, f.Code, {}, 2, log, after, engine::TGDIPlusSettings(), 75, 72), 1) << log;
    const std::string& file = alone.Bytes();
    ASSERT_GT(file.size(), size_t{1} << 20) << "more than one block of output";
    EXPECT_TRUE(after.Bytes() == "what the stream held" + file);
    if (f.Code == engine::rfEMF || f.Code == engine::rfEMFPlus) {
      // The header's size and record count are those of the whole file.
      EXPECT_EQ(U32At(file, 48), file.size());
      uint32_t records = 0;
      for (size_t at = 0; at + 8 <= file.size() && U32At(file, at + 4) >= 8; at += U32At(file, at + 4)) ++records;
      EXPECT_EQ(U32At(file, 52), records);
      EXPECT_EQ(U32At(file, file.size() - 20), 14u) << "EMR_EOF last";
    }
    if (f.Code == engine::rfWMF) {
      // Placeable header (22 bytes), then the file's size in words.
      EXPECT_EQ(U32At(file, 0), 0x9AC6CDD7u);
      EXPECT_EQ(2 * static_cast<uint64_t>(U32At(file, 22 + 6)), file.size() - 22);
    }
  }
}

TEST(StreamedOutputs, StreamFailingPartWayIsLeftAsItWasAndTheRenderFails) {
  const std::string pdf = ManyPaths(30000);
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf), 0);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.Name);
    TShortStream out(300000);
    out.WriteBuffer("kept");
    std::string log;
    bool failed = false;
    try {
      failed = doc.PageTree->RenderToStream(1, f.Code, {}, 2, log, out, engine::TGDIPlusSettings(), 75, 72) != 1;
    } catch (const plat::EStreamError&) {
      failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(out.Bytes(), "kept");
  }
}
