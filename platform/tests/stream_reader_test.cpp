// Reading a memory stream's bytes where they are kept: in memory, deflated
// whole or in blocks, in a file as they are or deflated, without bringing
// them back into the stream.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/PlatDeflateStream.h"
#include "platform/PlatStreams.h"

using namespace plat;

namespace {

// Object text that deflates well and tells every place apart.
std::string ObjectText(size_t Bytes) {
  std::string text;
  for (int i = 0; text.size() < Bytes; ++i)
    text += std::to_string(i) + " 0 obj\n<< /Type /Annot /Rect [ 0 0 " + std::to_string(i * 7 % 613) + " 20 ] >>\nendobj\n";
  text.resize(Bytes);
  return text;
}

// Text deflated as TDeflateStream deflates it: a full flush after every
// block, and where each block starts.
void DeflateInBlocks(const std::string& Text, std::string& Packed, std::vector<int64_t>& Blocks) {
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 1), Z_OK);
  Packed.assign(compressBound(static_cast<uLong>(Text.size())) + 64 * (Text.size() / TKeptBytes::kPackBlock + 1), '\0');
  z.next_out = reinterpret_cast<Bytef*>(Packed.data());
  z.avail_out = static_cast<uInt>(Packed.size());
  Blocks.clear();
  for (size_t at = 0; at < Text.size(); at += TKeptBytes::kPackBlock) {
    if (at > 0) ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    Blocks.push_back(at == 0 ? 2 : static_cast<int64_t>(z.total_out));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data() + at));
    z.avail_in = static_cast<uInt>(std::min<size_t>(TKeptBytes::kPackBlock, Text.size() - at));
    ASSERT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
    ASSERT_EQ(z.avail_in, 0u);
  }
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  Packed.resize(z.total_out);
  deflateEnd(&z);
}

std::string NewFolder() {
  std::string f = (std::filesystem::temp_directory_path() / "corvane_reader_XXXXXX").string();
  if (!::mkdtemp(f.data())) return {};
  return f + "/";
}

// Reads Count bytes at Pos through Reader.
std::string ReadAt(TStream& Reader, int64_t Pos, int64_t Count) {
  std::string out(static_cast<size_t>(Count), '\0');
  Reader.Seek(Pos, soBeginning);
  out.resize(static_cast<size_t>(Reader.Read(out.data(), Count)));
  return out;
}

TEST(MemoryStreamReader, ReadsEveryKeptFormWhereItIsKept) {
  const std::string text = ObjectText(5 * TKeptBytes::kPackBlock + 1234);
  const int64_t size = static_cast<int64_t>(text.size());
  const int64_t blockCount = (size + TKeptBytes::kPackBlock - 1) / TKeptBytes::kPackBlock;
  const std::string folder = NewFolder();
  ASSERT_FALSE(folder.empty());
  std::string packed;
  std::vector<int64_t> blocks;
  DeflateInBlocks(text, packed, blocks);
  struct Case {
    const char* What;
    std::function<void(TMemoryStream&)> Keep;
    bool Packed;
    int64_t BlocksForOnePass;  // blocks read or inflated by one reading start to end; -1 none
  } cases[] = {
      {"in memory", [&](TMemoryStream& m) { m.SetBytes(text); }, false, 0},
      {"deflated whole", [&](TMemoryStream& m) { m.SetBytes(text); ASSERT_TRUE(m.Pack()); }, true, 0},
      {"deflated in blocks, written in odd pieces",
       [&](TMemoryStream& m) {
         TDeflateStream out;
         for (size_t at = 0; at < text.size(); at += 4093) out.WriteBuffer(std::string_view(text).substr(at, 4093));
         ASSERT_TRUE(out.Finish(m));
       },
       true, blockCount},
      {"in a file", [&](TMemoryStream& m) { m.SetBytes(text); ASSERT_TRUE(m.Store(folder)); }, true, blockCount},
      {"deflated in blocks in a file",
       [&](TMemoryStream& m) {
         TKeptBytes kept;
         kept.SetPacked(packed, size, blocks);
         ASSERT_TRUE(kept.MoveToFile(folder));
         m.SetKeptBytes(std::move(kept));
       },
       true, blockCount},
      {"blocks that do not fit the bytes: inflated whole",
       [&](TMemoryStream& m) { m.SetPackedBytes(packed, size, {2}); }, true, 0},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryStream m;
    c.Keep(m);
    if (testing::Test::HasFatalFailure()) return;
    TMemoryStreamReader reader(m);
    EXPECT_EQ(reader.Size(), size);
    // One pass from start to end, in pieces that cross the blocks.
    std::string whole;
    for (int64_t at = 0; at < size; at += 10007) whole += ReadAt(reader, at, 10007);
    EXPECT_TRUE(whole == text);
    EXPECT_EQ(reader.BlocksRead(), c.BlocksForOnePass);
    // Parts anywhere, on both sides of block edges, and past the end.
    for (int i = 0; i < 200; ++i) {
      const int64_t edge = static_cast<int64_t>(random() % (blockCount + 1)) * TKeptBytes::kPackBlock;
      const int64_t pos = std::clamp<int64_t>(edge + static_cast<int64_t>(random() % 64) - 32, 0, size);
      const int64_t count = 1 + static_cast<int64_t>(random() % 150000);
      ASSERT_EQ(ReadAt(reader, pos, count), text.substr(static_cast<size_t>(pos), static_cast<size_t>(count)))
          << pos << " " << count;
    }
    EXPECT_EQ(reader.Seek(-3, soEnd), size - 3);
    char tail[8];
    EXPECT_EQ(reader.Read(tail, 8), 3);
    // What the reader held goes; the next read takes it again.
    reader.Release();
    EXPECT_EQ(reader.HeldBytes(), 0);
    EXPECT_EQ(ReadAt(reader, size / 2, 100), text.substr(static_cast<size_t>(size / 2), 100));
    // The stream itself stays as it was kept.
    EXPECT_EQ(m.Packed(), c.Packed);
    EXPECT_THROW(reader.SetSize(1), EStreamError);
  }
  std::filesystem::remove_all(folder);
}

TEST(MemoryStreamReader, AFileThatChangedOrADamagedBlockIsAnErrorNotOtherBytes) {
  const std::string text = ObjectText(3 * TKeptBytes::kPackBlock);
  const std::string folder = NewFolder();
  ASSERT_FALSE(folder.empty());
  for (const char* how : {"removed", "cut short", "replaced"}) {
    SCOPED_TRACE(how);
    TMemoryStream m;
    m.SetBytes(text);
    ASSERT_TRUE(m.Store(folder));
    const std::string file = m.KeptFile();
    TMemoryStreamReader reader(m);
    EXPECT_EQ(ReadAt(reader, 0, 10), text.substr(0, 10));
    reader.Release();
    if (std::string(how) == "removed") {
      ::unlink(file.c_str());
    } else if (std::string(how) == "cut short") {
      ASSERT_EQ(::truncate(file.c_str(), 100), 0);
    } else {
      // Another file of the same length in its place.
      std::ofstream(file + ".new", std::ios::binary) << std::string(text.size(), 'x');
      ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0);
    }
    char buf[16];
    reader.Seek(0, soBeginning);
    EXPECT_THROW(reader.Read(buf, 16), EStreamError);
    ::unlink(file.c_str());
  }
  // A block whose deflated bytes are damaged.
  std::string packed;
  std::vector<int64_t> blocks;
  DeflateInBlocks(text, packed, blocks);
  ASSERT_EQ(blocks.size(), 3u);
  for (int64_t i = blocks[1]; i < blocks[2]; i += 7) packed[static_cast<size_t>(i)] = static_cast<char>(0xFF);
  TMemoryStream m;
  m.SetPackedBytes(packed, static_cast<int64_t>(text.size()), blocks);
  TMemoryStreamReader reader(m);
  EXPECT_EQ(ReadAt(reader, 0, 100), text.substr(0, 100));
  char buf[16];
  reader.Seek(TKeptBytes::kPackBlock + 5, soBeginning);
  EXPECT_THROW(reader.Read(buf, 16), EStreamError);
  std::filesystem::remove_all(folder);
}

}  // namespace
