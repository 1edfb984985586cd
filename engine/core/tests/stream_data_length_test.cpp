// Where a stream's data ends when its Length is a little off and the data
// runs straight into "endstream", through each of the engine's readers of
// stream data; and Lengths of 2 GiB or more, which must be taken whole.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/core/CorvaneXRef.h"

namespace engine {
namespace {

const std::string kData = "0 0 1 rg 10 10 80 80 re f";  // 25 bytes

TEST(GluedEndstream, KeywordAfterDataIsFound) {
  struct Case {
    std::string text;
    size_t at;  // npos: no keyword ends data there
  };
  const Case cases[] = {
      {"re fendstream\nendobj", 4},
      {"re f\nendstream", 5},
      {"(endstream is text) x\nendstream", 22},
      {" /endstream x endstream", 14},
      {"<endstream> [endstream] endstream.", std::string::npos},
      {"fendstreamx", std::string::npos},
  };
  for (const Case& c : cases) EXPECT_EQ(PDFFindDataEndstream(c.text, 0), c.at) << c.text;
  // Binary data may end in a byte that opens a token.
  EXPECT_EQ(PDFFindDataEndstream("\x9b(endstream\n", 0), 2u);
}

TEST(GluedEndstream, EveryReaderTakesTheDataUpToTheKeyword) {
  const std::string object = "stream\n" + kData + "endstream\nendobj\n";
  const size_t start = 7;
  TPDFStructure s;
  // Short by one, right, long by one, by five, and past the object.
  for (int length : {0, 20, 24, 25, 26, 30, 33, 200}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(PDFStreamDataLength(object, start, length), kData.size());
    EXPECT_EQ(PDFDocumentStreamDataLength(object, start, s.NewNumeric(length)), kData.size());
    // The streaming reader's test gives -1 (read the object whole) for a
    // Length that runs into the keyword.
    if (length <= 25) {
      const TPDFMemoryByteSource source(object);
      EXPECT_EQ(PDFStreamDataLengthAround(source, start, static_cast<int64_t>(object.size()), s.NewNumeric(length)),
                25);
    }
  }
  // With no Length at all; and with a line end before the keyword, which
  // a short Length stretched to the keyword keeps and one past it drops.
  EXPECT_EQ(PDFStreamDataLength(object, start, -1), kData.size());
  const std::string ended = "stream\n" + kData + "\r\nendstream\nendobj\n";
  for (int length : {20, 24}) EXPECT_EQ(PDFStreamDataLength(ended, start, length), kData.size() + 2) << length;
  EXPECT_EQ(PDFStreamDataLength(ended, start, 30), kData.size());
}

// A stream of Size data bytes that are never held: zeros, then a line end,
// "endstream" and "endobj".
class HugeStream : public TPDFByteSource {
 public:
  explicit HugeStream(int64_t Size) : size_(Size) {}
  int64_t Size() const override { return size_ + static_cast<int64_t>(kTail.size()); }
  std::string Read(int64_t position, int64_t count) const override {
    std::string out;
    for (int64_t p = position; p < position + count && p < Size(); ++p)
      out += p < size_ ? '\0' : kTail[static_cast<size_t>(p - size_)];
    return out;
  }

 private:
  const std::string kTail = "\nendstream\nendobj\n";
  int64_t size_;
};

TEST(GluedEndstream, LengthsOfTwoGibibytesAndMoreAreExact) {
  TPDFStructure s;
  for (int64_t size : {int64_t{1} << 31, (int64_t{1} << 31) + 1, (int64_t{1} << 32) + 7}) {
    const HugeStream source(size);
    EXPECT_EQ(PDFStreamDataLengthAround(source, 0, source.Size(), s.NewNumeric(static_cast<double>(size))), size)
        << size;
  }
}

}  // namespace
}  // namespace engine
