// Memory and file windows, the stream helpers, the end-of-data stream and
// filter streams' Transfer.
#include <gtest/gtest.h>

#include <memory>

#include "ASCII85Stream.h"
#include "DCTStream.h"
#include "EOFStream.h"
#include "FileStream.h"
#include "MemoryStream.h"
#include "StreamExceptions.h"
#include "platform/PlatStreams.h"

namespace toolkit {
namespace {

// A step of 7 is odd, so the values run through all 256 before they repeat: s[20] is 141, and a
// read at a wrong offset shows up unless it is off by a multiple of 256.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
  return s;
}

// A window of either class over a platform stream the test keeps.
struct Window {
  // Declared ahead of stream, so it is destroyed after the window that points at it.
  plat::TMemoryStream platform;
  std::unique_ptr<TznBaseStream> stream;
  Window(const std::string& bytes, bool file, int64_t start, int64_t length, bool bounded) {
    platform.SetBytes(bytes);
    if (file)
      stream = std::make_unique<TznFileStream>(&platform, start, length, bounded);
    else
      stream = std::make_unique<TznMemoryStream>(&platform, start, length, bounded, false);
  }
};

// Reads from wherever s stands, so callers Reset or Seek first when they want another start.
// ReadByte's wide result keeps a 0xFF byte (255) apart from the negative end mark.
std::string Drain(TznStream& s) {
  std::string out;
  for (int32_t b; (b = s.ReadByte()) >= 0;) out += static_cast<char>(b);
  return out;
}

TEST(ToolkitStreams, WindowsOfBothClasses) {
  const std::string data = Bytes(400);
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file window" : "memory window");
    {
      // Length 0 on a bounded window means no bytes at all; the same 0 with bounded off, as in the
      // last window of this test, sets no limit.
      Window empty(data, file, 10, 0, true);
      EXPECT_EQ(empty.stream->PeekByte(), -1);
      EXPECT_EQ(empty.stream->ReadByte(), -1);
      EXPECT_EQ(empty.stream->GetSize(), 400);  // the whole platform stream
    }
    Window w(data, file, 20, 300, true);
    TznBaseStream& s = *w.stream;
    EXPECT_EQ(s.GetStreamKind(), 0);
    EXPECT_EQ(s.GetBaseStream(), &s);
    // Positions count from the start of the platform stream, not of the window, so a fresh window
    // at 20 reports 20.
    EXPECT_EQ(s.GetPosition(), 20);
    EXPECT_EQ(s.PeekByte(), static_cast<uint8_t>(data[20]));
    EXPECT_EQ(s.GetPosition(), 20);  // peeking does not move
    EXPECT_EQ(s.ReadByte(), static_cast<uint8_t>(data[20]));
    EXPECT_EQ(s.GetPosition(), 21);
    s.Reset();
    EXPECT_EQ(Drain(s), data.substr(20, 300));
    s.Reset();
    // The start moves by a relative amount, 20 + 10 = 30, and the read position goes with it.
    s.MoveStart(10);
    EXPECT_EQ(s.GetStartOffset(), 30);
    EXPECT_EQ(s.ReadByte(), static_cast<uint8_t>(data[30]));
    // An absolute platform offset again: with the start now at 30 this lands on data[100], not
    // data[130].
    s.Seek(100, 0);
    EXPECT_EQ(s.GetPosition(), 100);
    EXPECT_EQ(s.ReadByte(), static_cast<uint8_t>(data[100]));
    // The start is a platform offset too: 5 lies before this window's own start at 30, yet is
    // read. The caller owns the returned stream.
    std::unique_ptr<TznBaseStream> sub(s.CreateSubStream(5, 3, true));
    sub->Reset();
    EXPECT_EQ(Drain(*sub), data.substr(5, 3));
    // An unbounded window runs to the end of the platform stream.
    Window open(data, file, 390, 0, false);
    EXPECT_EQ(Drain(*open.stream), data.substr(390));
  }
}

TEST(ToolkitStreams, FileWindowReadsInBlocks) {
  // Reads on the platform stream, counted.
  class Counting : public plat::TMemoryStream {
   public:
    // Records the size asked for rather than the size delivered, so the checks below see how the
    // window chose its blocks.
    int64_t Read(void* Buffer, int64_t Count) override {
      sizes.push_back(Count);
      return plat::TMemoryStream::Read(Buffer, Count);
    }
    std::vector<int64_t> sizes;
  };
  Counting platform;
  platform.SetBytes(Bytes(1000));
  TznFileStream s(&platform, 100, 300, true);
  EXPECT_EQ(Drain(s).size(), 300u);
  // The second block is cut to what the window has left, 300 - 256 = 44, and reaching the end
  // costs no further platform read.
  EXPECT_EQ(platform.sizes, (std::vector<int64_t>{256, 44}));

  // A long read takes blocks that double up to 64 KiB; a seek starts small
  // again, and the bytes are those of the window whatever the block.
  const std::string data = Bytes(300000);
  platform.SetBytes(data);
  platform.sizes.clear();
  TznFileStream big(&platform, 10, 200000, true);
  EXPECT_EQ(Drain(big), data.substr(10, 200000));
  // The eight doubling blocks from 256 to 32768 add up to 65280; two of 65536 bring that to
  // 196352, and the last block takes the remaining 3648.
  const std::vector<int64_t> blocks = {256,   512,   1024,  2048,  4096, 8192,
                                       16384, 32768, 65536, 65536, 200000 - 196352};
  EXPECT_EQ(platform.sizes, blocks);
  platform.sizes.clear();
  big.Seek(150000, 0);
  EXPECT_EQ(big.ReadByte(), static_cast<uint8_t>(data[150000]));
  EXPECT_EQ(platform.sizes, (std::vector<int64_t>{256}));
}

TEST(ToolkitStreams, WindowsOverStreamsBeyondTwoGiB) {
  // A sparse file-backed platform stream; positions past 2^31 work.
  const std::string name = testing::TempDir() + "toolkit_big_window.bin";
  // 2147483771, which no longer fits a signed 32-bit offset.
  const int64_t at = (int64_t{1} << 31) + 123;
  {
    plat::TFileStream f(std::u16string(name.begin(), name.end()), plat::fmCreate);
    f.Seek(at, plat::soBeginning);
    f.WriteBuffer("xyz");
  }
  plat::TFileStream f(std::u16string(name.begin(), name.end()), plat::fmOpenRead);
  TznFileStream s(&f, at, 3, true);
  EXPECT_EQ(Drain(s), "xyz");
  EXPECT_EQ(s.GetPosition(), at + 3);
  // Shares f with s, whose reads have moved f's position, so this window has to find its own
  // start.
  TznMemoryStream m(&f, at + 1, 2, true, false);
  EXPECT_EQ(Drain(m), "yz");
  std::remove(name.c_str());
}

TEST(ToolkitStreams, BlockHelpers) {
  Window w("abcdef", false, 0, 6, true);
  TznStream& s = *w.stream;
  uint8_t buffer[8] = {};
  EXPECT_EQ(s.ReadBytes(buffer, 0), 0);
  EXPECT_EQ(s.ReadBytes(buffer, 2), 2);
  std::string text(10, 'x');
  // Two of the six bytes are gone, so four arrive; the rest of the ten requested are set to zero.
  // The string must already hold the requested count, or the call throws as it does below.
  EXPECT_EQ(s.ReadString(text, 10), 4);
  EXPECT_EQ(text, std::string("cdef\0\0\0\0\0\0", 10));
  std::string shortText(3, 'x');
  EXPECT_THROW(s.ReadString(shortText, 10), ExInvalidBuffer);

  plat::TMemoryStream sink;
  // Start 0 with no bound: the window grows with the sink, and each write continues where the
  // previous one ended.
  TznMemoryStream target(&sink, 0, 0, false, false);
  EXPECT_EQ(s.CopyTo(target, 5), 0);  // at the end: nothing
  s.Reset();
  EXPECT_EQ(s.CopyTo(target, 4), 4);
  EXPECT_EQ(sink.Bytes(), "abcd");
  EXPECT_EQ(target.WriteString("XY"), 2);
  EXPECT_EQ(target.WriteByte('!'), 1);
  EXPECT_EQ(sink.Bytes(), "abcdXY!");
}

TEST(ToolkitStreams, WriteFromTakesEverythingTheSourceDelivers) {
  // The source's platform stream is empty, yet its ReadByte delivers bytes:
  // the count is only a starting capacity.
  class Generated : public TznMemoryStream {
   public:
    explicit Generated(plat::TStream* empty) : TznMemoryStream(empty, 0, 0, true, false) {}
    // Once the bytes run out every further call still gives -1, as left only falls further below
    // zero.
    int32_t ReadByte() override { return left-- > 0 ? 'q' : -1; }
    int left = 100000;
  };
  plat::TMemoryStream empty;
  Generated source(&empty);
  plat::TMemoryStream sink;
  TznMemoryStream target(&sink, 0, 0, false, false);
  EXPECT_EQ(target.WriteFrom(source, 0), 100000);
  EXPECT_EQ(sink.Bytes(), std::string(100000, 'q'));
}

TEST(ToolkitStreams, ReadLine) {
  std::string line;
  Window crlf("ab\r\ncd", false, 0, 6, true);
  // A CR directly before an LF ends the line and is consumed.
  crlf.stream->ReadLine(line, 100);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(crlf.stream->ReadByte(), '\n');  // the LF stays
  // A CR without an LF is ordinary text, while a bare LF ends the line and is consumed, so 'z'
  // comes next.
  Window lone("ab\rcd\nz", true, 0, 7, true);
  lone.stream->ReadLine(line, 100);
  EXPECT_EQ(line, "ab\rcd");
  EXPECT_EQ(lone.stream->ReadByte(), 'z');
  Window longLine("abcdef", false, 0, 6, true);
  // The limit ends the line after four characters even though no line break was met.
  longLine.stream->ReadLine(line, 4);
  EXPECT_EQ(line, "abcd");
}

TEST(ToolkitStreams, EndOfDataStream) {
  Window w("raw", false, 0, 3, true);
  TznEOFStream eof(w.stream.get());
  EXPECT_EQ(eof.GetStreamKind(), 11);
  // Peeking and block reads report the end at once, while ReadByte passes the wrapped bytes
  // through.
  EXPECT_EQ(eof.PeekByte(), -1);
  uint8_t buffer[4];
  EXPECT_EQ(eof.ReadBytes(buffer, 4), 0);
  EXPECT_EQ(eof.ReadByte(), 'r');  // raw bytes for callers that copy
  // Rewinds the wrapped window; the 'r' just read would otherwise be absent from the copy.
  eof.Reset();
  plat::TMemoryStream sink;
  TznMemoryStream target(&sink, 0, 0, false, false);
  EXPECT_EQ(target.WriteFrom(eof, 3), 3);
  EXPECT_EQ(sink.Bytes(), "raw");
  EXPECT_EQ(eof.GetBaseStream(), w.stream.get());
  EXPECT_EQ(eof.GetStream(), &w.platform);
}

TEST(ToolkitStreams, TransferInDecodeModeCopiesTheEncodedBytes) {
  const std::string encoded = "9jqo~>";
  for (int kind : {2, 6}) {
    SCOPED_TRACE(kind);
    // The final true hands the platform stream to the window, and the filter constructors below
    // take the window the same way, so deleting the filter frees the whole chain.
    auto* window = new TznMemoryStream(new plat::TMemoryStream(), 0, 0, false, true);
    window->WriteString(encoded);
    window->Reset();
    std::unique_ptr<TznFilterStream> filter;
    if (kind == 2)
      filter = std::make_unique<TznASCII85Stream>(window, true);
    else
      filter = std::make_unique<TznDCTStream>(window, true, -1);
    EXPECT_EQ(filter->GetStreamKind(), kind);
    filter->SetDecodeMode(true);
    plat::TMemoryStream sink;
    TznMemoryStream target(&sink, 0, 0, false, false);
    // Success is 0 here, not the number of bytes copied.
    EXPECT_EQ(filter->Transfer(target, static_cast<int64_t>(encoded.size())), 0);
    EXPECT_EQ(sink.Bytes(), encoded);
    EXPECT_THROW(filter->Write("x", 1), ExInvalidStream);
    filter->Reset();
    // Reading, unlike Transfer, does decode ASCII85: the four characters before ~> form a short
    // group that yields three bytes.
    EXPECT_EQ(Drain(*filter), kind == 2 ? "Man" : "");  // DCT data is never decoded here
  }
}

}  // namespace
}  // namespace toolkit
