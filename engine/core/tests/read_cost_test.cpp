// What reading a file costs the readers that take it from a stream: the
// byte source over a stream gives the bytes the stream holds, and the
// streaming reader and the page copy check thousands of table lines (the
// free chain of a page copied from a long document) through a few reads of
// the stream, not a seek and a read each.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneXRef.h"
#include "testing/CountingStream.h"

using namespace engine;

namespace {

// Reads a stream's bytes may cost: a block each, and a few straight ones.
int64_t ReadBound(const std::string& bytes) {
  return static_cast<int64_t>(bytes.size()) / TPDFStreamByteSource::kBlockSize + 16;
}

}  // namespace

TEST(ReadCost, StreamSourceGivesTheBytesTheStreamHolds) {
  std::string data;
  for (int i = 0; data.size() < 3 * static_cast<size_t>(TPDFStreamByteSource::kBlockSize) + 123; ++i)
    data += std::to_string(i) + ' ';
  plat::TMemoryStream stream;
  stream.SetBytes(data);
  const TPDFStreamByteSource source(stream);
  const TPDFMemoryByteSource memory(data);
  const int64_t block = TPDFStreamByteSource::kBlockSize;
  const int64_t size = static_cast<int64_t>(data.size());
  struct Case {
    const char* what;
    int64_t position, count;
  };
  const Case cases[] = {
      {"a header's 64 bytes", 100, 64},
      {"across a block's end", block - 10, 64},
      {"over three blocks", block / 2, 2 * block - 1},
      {"a block or more, read straight", 5, block},
      {"up to the end", size - 30, 30},
      {"past the end: what there is", size - 10, 64},
      {"the last byte", size - 1, 1},
  };
  EXPECT_EQ(source.Size(), size);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(source.Read(c.position, c.count), memory.Read(c.position, std::min(c.count, size - c.position)));
  }
  EXPECT_EQ(source.Read(size, 10), "");
  EXPECT_EQ(source.Read(-1, 10), "");
  EXPECT_EQ(source.Read(10, 0), "");
  // Blocks read once serve every later read.
  const TPDFStreamByteSource again(stream);
  for (int64_t at = 0; at + 64 < size; at += 97) EXPECT_EQ(again.Read(at, 64), memory.Read(at, 64));
}

// A source's kept blocks hold no more room than the bytes they keep (a
// short stream's one block its bytes), and once let go they hold none and
// are read again as they were.
TEST(ReadCost, KeptBlocksGoWhenReleasedAndAreReadAgain) {
  std::string data;
  for (int i = 0; data.size() < 2 * static_cast<size_t>(TPDFStreamByteSource::kBlockSize) + 500; ++i)
    data += std::to_string(i) + ' ';
  plat::TMemoryStream stream;
  stream.SetBytes(data);
  const TPDFStreamByteSource source(stream);
  const TPDFMemoryByteSource memory(data);
  const int64_t size = static_cast<int64_t>(data.size());
  EXPECT_EQ(source.KeptBytes(), 0u);
  for (int64_t at = 0; at + 64 < size; at += 301) EXPECT_EQ(source.Read(at, 64), memory.Read(at, 64));
  EXPECT_GE(source.KeptBytes(), data.size());
  EXPECT_LT(source.KeptBytes(), data.size() + 1024);
  source.ReleaseBlocks();
  EXPECT_EQ(source.KeptBytes(), 0u);
  EXPECT_EQ(source.Read(size - 40, 40), memory.Read(size - 40, 40));
  EXPECT_EQ(source.Read(3, 64), memory.Read(3, 64));

  // A reader lets its input's blocks go and reads on as before.
  const std::string bytes = testsupport::SparseOnePagePDF(200);
  plat::TMemoryStream in;
  in.SetBytes(bytes);
  TSmartPDFReader reader(in);
  ASSERT_EQ(reader.Status, TSmartPDFReader::StatusReady);
  EXPECT_GT(reader.KeptBlockBytes(), 0u);
  reader.ReleaseBlocks();
  EXPECT_EQ(reader.KeptBlockBytes(), 0u);
  for (int n : {1, 2, 3, 4}) EXPECT_NE(reader.GetObject(n, nullptr), nullptr) << n;
}

TEST(ReadCost, ManyTableLinesCostAFewReads) {
  const std::string bytes = testsupport::SparseOnePagePDF(20000);
  testsupport::TCountingStream in;
  in.SetBytes(bytes);
  in.ResetCounts();
  {
    TSmartPDFReader reader(in);
    ASSERT_EQ(reader.Status, TSmartPDFReader::StatusReady);
    for (int n : {1, 2, 3, 4}) EXPECT_NE(reader.GetObject(n, nullptr), nullptr) << n;
    EXPECT_EQ(reader.GetObject(5, nullptr), nullptr);
    EXPECT_EQ(reader.GetObject(19999, nullptr), nullptr);
    EXPECT_EQ(reader.HeldNumbers(true), (std::vector<int32_t>{1, 2, 3, 4}));
  }
  EXPECT_LE(in.Reads, ReadBound(bytes));

  // The page copy over the same stream, its output checked by a reader.
  in.ResetCounts();
  plat::TMemoryStream out;
  ASSERT_EQ(SmartCopyPagesToStream(in, out, "1"), kSmartErrorNone);
  EXPECT_LE(in.Reads, ReadBound(bytes));
  TSmartPDFReader copy(out);
  ASSERT_EQ(copy.Status, TSmartPDFReader::StatusReady);
  auto* content = dynamic_cast<TPDFStream*>(copy.GetObject(4, nullptr));
  ASSERT_NE(content, nullptr);
  EXPECT_NE(content->Data.find("(Kept page) Tj"), std::string::npos);
}
