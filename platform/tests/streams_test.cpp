#include "platform/PlatStreams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/PlatSystem.h"
#include "platform/PlatText.h"

using namespace plat;

namespace {

std::u16string TempName(const std::u16string& leaf) {
  return GetTempPath() + u"corvane_streams_" + Utf8ToUtf16(std::to_string(::getpid())) + u"_" + leaf;
}

struct TempFile {
  std::u16string name;
  explicit TempFile(const std::u16string& leaf) : name(TempName(leaf)) {}
  ~TempFile() { ::unlink(Utf16ToUtf8(name).c_str()); }
};

}  // namespace

TEST(MemoryStream, WriteSeekReadAndGrowth) {
  TMemoryStream m;
  m.WriteBuffer("hello");
  EXPECT_EQ(m.Position(), 5);
  EXPECT_EQ(m.Size(), 5);
  // Writing past the end fills the gap with zeros.
  m.Seek(2, soEnd);
  m.WriteBuffer("!");
  EXPECT_EQ(m.Bytes(), std::string("hello\0\0!", 8));
  m.SetPosition(1);
  char buf[4] = {};
  EXPECT_EQ(m.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  // Reading at or past the end gives 0 bytes.
  m.Seek(10, soEnd);
  EXPECT_EQ(m.Read(buf, 3), 0);
  EXPECT_EQ(m.Read(buf, -1), 0);
  // Shrinking clamps the position.
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  EXPECT_EQ(m.Bytes(), "he");
}

TEST(MemoryStream, ErrorsAreRaised) {
  TMemoryStream m;
  m.WriteBuffer("abc");
  m.SetPosition(1);
  char buf[8];
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  EXPECT_THROW(m.Seek(INT64_MAX, soEnd), EStreamError);
  EXPECT_THROW(m.SetSize(-1), EStreamError);
  // An absurd size is an error, not a crash.
  EXPECT_THROW(m.SetSize(INT64_MAX), EStreamError);
}

TEST(MemoryStream, CopyFromWholeAndPart) {
  TMemoryStream src, dst;
  src.WriteBuffer("0123456789");
  src.SetPosition(7);
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);  // 0 copies everything from the start
  EXPECT_EQ(dst.Bytes(), "0123456789");
  src.SetPosition(2);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(src, 3), 3);
  EXPECT_EQ(part.Bytes(), "234");
  src.SetPosition(8);
  EXPECT_THROW(part.CopyFrom(src, 5), EReadError);
}

TEST(FileStream, CreateWriteReopenWithUnicodeName) {
  TempFile f(u"\u00e9t\u00e9 \u6587\u4ef6.bin");
  {
    TFileStream s(f.name, fmCreate);
    s.WriteBuffer("abcdef");
    s.SetSize(4);
    EXPECT_EQ(s.Size(), 4);
  }
  {
    TFileStream s(f.name, fmOpenRead | fmShareDenyNone);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // Writing to a read-only stream transfers nothing and WriteBuffer raises.
    EXPECT_EQ(s.Write("x", 1), 0);
    EXPECT_THROW(s.WriteBuffer("x"), EWriteError);
  }
  TMemoryStream m;
  m.LoadFromFile(f.name);
  EXPECT_EQ(m.Bytes(), "abcd");
  // fmCreate replaces an existing file.
  { TFileStream s(f.name, fmCreate | fmShareExclusive); }
  TFileStream s(f.name, fmOpenReadWrite);
  EXPECT_EQ(s.Size(), 0);
}

TEST(FileStream, SixtyFourBitOffsets) {
  TempFile f(u"big.bin");
  TFileStream s(f.name, fmCreate);
  const int64_t far = (int64_t{5} << 30) + 3;  // past 4 GiB; sparse on disk
  EXPECT_EQ(s.Seek(far, soBeginning), far);
  s.WriteBuffer("z");
  EXPECT_EQ(s.Size(), far + 1);
  s.SetPosition(far);
  char c = 0;
  s.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'z');
}

TEST(FileStream, OpenFailuresRaiseTheirErrors) {
  EXPECT_THROW(TFileStream(TempName(u"missing.bin"), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(u"/nonexistent-dir-corvane/x.bin", fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(u"/tmp", fmOpenRead), EFOpenError);  // a directory
  EXPECT_THROW(TFileStream(u"", fmOpenRead), EFOpenError);
  try {
    TFileStream s(u"/nonexistent-dir-corvane/x.bin", fmOpenRead);
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-dir-corvane/x.bin"), std::string::npos);
  }
}
