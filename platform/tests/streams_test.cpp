#include "platform/PlatStreams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlatSystem.h"
#include "platform/PlatText.h"

using namespace plat;

namespace {

std::u16string TempName(const std::u16string& leaf) {
  return GetTempPath() + u"corvane_streams_" + Utf8ToUtf16(std::to_string(::getpid())) + u"_" + leaf;
}

// A folder of its own for kept files ("/" at the end), and what it holds.
std::string TempFolder() {
  std::string f = Utf16ToUtf8(TempName(u"kept_XXXXXX"));
  if (!::mkdtemp(f.data())) return {};
  return f + "/";
}
std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().string());
  return out;
}
size_t FilesIn(const std::string& folder) { return FileNames(folder).size(); }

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

namespace {
// Compressible bytes of some size, each one told apart by Seed.
std::string Text(int Seed) {
  std::string s;
  for (int i = 0; s.size() < 20000; ++i) s += "line " + std::to_string(i * Seed) + " of the page\n";
  return s;
}
}  // namespace

TEST(MemoryStream, PackedBytesComeBackOnEveryUse) {
  const std::string text = Text(3);
  struct TUse {
    const char* Name;
    std::function<void(TMemoryStream&)> Run;
    std::string Want;
  };
  const std::vector<TUse> uses = {
      {"read", [](TMemoryStream& m) { char b[5]; m.ReadBuffer(b, 5); EXPECT_EQ(std::string(b, 5), "ne 0 "); }, text},
      {"bytes", [&](TMemoryStream& m) { EXPECT_EQ(m.Bytes(), text); }, text},
      {"memory", [](TMemoryStream& m) { m.Memory()[0] = 'L'; }, "L" + text.substr(1)},
      {"write", [](TMemoryStream& m) { m.WriteBuffer("XY"); }, text.substr(0, 2) + "XY" + text.substr(4)},
      {"append", [&](TMemoryStream& m) { m.Seek(0, soEnd); m.WriteBuffer("!"); }, text + "!"},
      {"grow", [&](TMemoryStream& m) { m.SetSize(static_cast<int64_t>(text.size()) + 1); }, text + std::string(1, '\0')},
      {"empty", [](TMemoryStream& m) { m.SetSize(0); }, ""},
      {"save", [&](TMemoryStream& m) { TMemoryStream o; m.SaveToStream(o); EXPECT_EQ(o.Bytes(), text); }, text},
      {"replace", [](TMemoryStream& m) { m.SetBytes("new"); }, "new"},
      {"clear", [](TMemoryStream& m) { m.Clear(); }, ""},
  };
  const std::string folder = TempFolder();
  // Deflated in memory, or moved to a file of their own.
  for (const bool inFile : {false, true})
    for (const TUse& use : uses) {
      SCOPED_TRACE(std::string(use.Name) + (inFile ? " (file)" : " (deflated)"));
      TMemoryStream m;
      m.SetBytes(text);
      m.SetPosition(2);
      ASSERT_TRUE(inFile ? m.Store(folder) : m.Pack());
      EXPECT_TRUE(m.Packed());
      EXPECT_EQ(FilesIn(folder), inFile ? 1u : 0u);
      // Size, position and a copy of the bytes leave the stream packed.
      EXPECT_EQ(m.Size(), static_cast<int64_t>(text.size()));
      EXPECT_EQ(m.Position(), 2);
      std::string copy;
      m.CopyBytes(copy);
      EXPECT_EQ(copy, text);
      EXPECT_TRUE(m.Packed());
      use.Run(m);
      EXPECT_FALSE(m.Packed());
      EXPECT_EQ(m.Bytes(), use.Want);
      // Bytes that came back leave no file behind.
      EXPECT_EQ(FilesIn(folder), 0u);
    }
  ::rmdir(folder.c_str());
}

TEST(MemoryStream, KeptFilesGoWithTheirBytes) {
  const std::string folder = TempFolder();
  const std::string text = Text(4);
  {
    // Freed while stored: its file goes with it; bytes that do not shrink
    // are stored as they are, and deflated bytes read back the same.
    TMemoryStream a, b;
    a.SetBytes(text);
    ASSERT_TRUE(a.Store(folder));
    TKeptBytes deflated;
    ASSERT_TRUE(deflated.Store(text, folder, true));
    EXPECT_EQ(FilesIn(folder), 2u);
    b.SetKeptBytes(std::move(deflated));
    std::string copy;
    b.CopyBytes(copy);
    EXPECT_EQ(copy, text);
  }
  EXPECT_EQ(FilesIn(folder), 0u);
  {
    // Replacing or clearing the bytes removes the file.
    TMemoryStream m;
    m.SetBytes(text);
    ASSERT_TRUE(m.Store(folder));
    m.SetBytes("new");
    EXPECT_EQ(FilesIn(folder), 0u);
    ASSERT_TRUE(m.Store(folder));
    m.Clear();
    EXPECT_EQ(FilesIn(folder), 0u);
  }
  // A folder that cannot be written leaves the bytes in memory.
  TMemoryStream m;
  m.SetBytes(text);
  EXPECT_FALSE(m.Store(folder + "missing/"));
  EXPECT_FALSE(m.Packed());
  EXPECT_EQ(m.Bytes(), text);
  // A file that went, or was cut short, is an error, not other bytes.
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "removed");
    TMemoryStream gone;
    gone.SetBytes(text);
    ASSERT_TRUE(gone.Store(folder));
    for (const std::string& f : FileNames(folder))
      if (cut) ASSERT_EQ(::truncate(f.c_str(), 10), 0);
      else ::unlink(f.c_str());
    std::string copy;
    EXPECT_THROW(gone.CopyBytes(copy), EStreamError);
    EXPECT_THROW(gone.Bytes(), EStreamError);
  }
  for (const std::string& f : FileNames(folder)) ::unlink(f.c_str());
  ::rmdir(folder.c_str());
}

TEST(MemoryStream, OnlyBytesWorthPackingArePackedAndOthersStayAsTheyAre) {
  TMemoryStream small;
  small.SetBytes(std::string(100, 'a'));
  EXPECT_FALSE(small.Pack());
  EXPECT_FALSE(small.Packed());
  EXPECT_EQ(small.Bytes(), std::string(100, 'a'));
  // Bytes that do not shrink (already deflated) stay unpacked.
  std::string packed;
  ASSERT_TRUE(TMemoryStream::PackBytes(Text(5), packed));
  std::string again;
  EXPECT_FALSE(TMemoryStream::PackBytes(packed, again));
  EXPECT_TRUE(again.empty());
  TMemoryStream dense;
  dense.SetBytes(packed);
  EXPECT_FALSE(dense.Pack());
  EXPECT_EQ(dense.Bytes(), packed);
  {
    // Large bytes are judged by a sample first: dense bytes with a little
    // text stay as they are; a quarter of dense bytes among text is packed.
    std::string noise(300000, '\0');
    uint32_t seed = 7;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::string out;
    EXPECT_FALSE(TMemoryStream::PackBytes(noise + std::string(20000, 'a'), out));
    EXPECT_TRUE(out.empty());
    std::string text;
    while (text.size() < 900000) text += Text(5);
    const std::string mixed = text.substr(0, 300000) + noise + text.substr(300000, 600000);
    ASSERT_TRUE(TMemoryStream::PackBytes(mixed, out));
    TMemoryStream m;
    m.SetPackedBytes(out, static_cast<int64_t>(mixed.size()));
    EXPECT_EQ(m.Bytes(), mixed);
    // Packed in one pass, with no sample: the same judgement on the whole,
    // and bytes that unpack as any others.
    EXPECT_FALSE(TMemoryStream::PackBytes(noise + std::string(20000, 'a'), out, false));
    ASSERT_TRUE(TMemoryStream::PackBytes(mixed, out, false));
    m.SetPackedBytes(out, static_cast<int64_t>(mixed.size()));
    EXPECT_EQ(m.Bytes(), mixed);
  }
  // Bytes packed elsewhere are taken as they are, with their size.
  TMemoryStream m;
  m.SetPackedBytes(packed, static_cast<int64_t>(Text(5).size()));
  EXPECT_TRUE(m.Packed());
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.Size(), static_cast<int64_t>(Text(5).size()));
  EXPECT_EQ(m.Bytes(), Text(5));
  // A wrong size is refused as damage, not read beyond the bytes.
  TMemoryStream bad;
  bad.SetPackedBytes(packed, 7);
  EXPECT_THROW(bad.Bytes(), EStreamError);
  EXPECT_THROW(bad.SetPackedBytes(packed, -1), EStreamError);
  // Each pack starts afresh whatever the thread packed before (the deflate
  // state is kept between packs): the same bytes pack the same.
  std::string first, between, second;
  ASSERT_TRUE(TMemoryStream::PackBytes(Text(40), first));
  ASSERT_TRUE(TMemoryStream::PackBytes(std::string(70000, 'z') + Text(3), between));
  ASSERT_TRUE(TMemoryStream::PackBytes(Text(40), second));
  EXPECT_EQ(first, second);
  TMemoryStream back;
  back.SetPackedBytes(second, static_cast<int64_t>(Text(40).size()));
  EXPECT_EQ(back.Bytes(), Text(40));
}

TEST(MemoryStream, PackedBytesAreInflatedOnceWhenThreadsReadThemTogether) {
  const std::string text = Text(7);
  for (int round = 0; round < 20; ++round) {
    TMemoryStream m;
    m.SetBytes(text);
    ASSERT_TRUE(m.Pack());
    std::vector<std::thread> readers;
    std::vector<int> same(4, 0);
    for (int k = 0; k < 4; ++k)
      readers.emplace_back([&, k] {
        std::string copy;
        m.CopyBytes(copy);
        same[k] = copy == text && m.Bytes() == text;
      });
    for (auto& r : readers) r.join();
    EXPECT_EQ(same, std::vector<int>(4, 1));
  }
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
