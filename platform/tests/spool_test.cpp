// Output written a block at a time: the write buffer hands on what it is
// given in order, large pieces straight, and tells a failed write at the
// end; the spool gives back what was written, from memory or, past its
// limit, from its file.
#include <gtest/gtest.h>

#include <string>

#include "platform/PlatSpool.h"
#include "platform/PlatStreams.h"

namespace {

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

std::string Pieces() {
  std::string all;
  for (int i = 0; i < 5000; ++i) all += "piece " + std::to_string(i) + ";";
  all += std::string(300000, 'L');  // one piece larger than a block
  return all;
}

}  // namespace

TEST(Spool, WriteBufferHandsOnEveryPieceInOrder) {
  const std::string all = Pieces();
  plat::TMemoryStream target;
  target.WriteBuffer("head:");
  {
    plat::TBufferedWriter out(target, 4096);
    EXPECT_EQ(out.Position(), 5);
    for (int i = 0; i < 5000; ++i) out.WriteBuffer("piece " + std::to_string(i) + ";");
    out.WriteBuffer(std::string(300000, 'L'));
    EXPECT_EQ(out.Position(), 5 + static_cast<int64_t>(all.size()));
    EXPECT_THROW(out.Seek(0, plat::soBeginning), plat::EStreamError);
  }
  EXPECT_TRUE(target.Bytes() == "head:" + all);

  // Dropped pieces never reach the target.
  plat::TMemoryStream other;
  {
    plat::TBufferedWriter out(other, 4096);
    out.WriteBuffer("gone");
    out.Discard();
  }
  EXPECT_EQ(other.Size(), 0);
}

TEST(Spool, WriteBufferTellsAFailedWriteAtTheEnd) {
  TShortStream target(1000);
  plat::TBufferedWriter out(target, 256);
  bool raised = false;
  for (int i = 0; i < 200; ++i) {
    try {
      out.WriteBuffer("0123456789");
    } catch (const plat::EStreamError&) {
      raised = true;  // met while writing, and perhaps passed over there
    }
  }
  EXPECT_TRUE(raised);
  EXPECT_THROW(out.Flush(), plat::EWriteError);
}

TEST(Spool, SpoolGivesBackWhatWasWritten) {
  const std::string all = Pieces();
  for (const int64_t limit : {int64_t{1} << 30, int64_t{1000}}) {
    SCOPED_TRACE(limit);
    plat::TSpoolStream spool(limit);
    for (size_t at = 0; at < all.size(); at += 777) spool.WriteBuffer(all.substr(at, 777));
    EXPECT_EQ(spool.InFile(), limit < static_cast<int64_t>(all.size()));
    EXPECT_EQ(spool.Size(), static_cast<int64_t>(all.size()));
    EXPECT_EQ(spool.Position(), static_cast<int64_t>(all.size()));
    plat::TMemoryStream out;
    out.WriteBuffer(">");
    spool.CopyTo(out);
    EXPECT_TRUE(out.Bytes() == ">" + all);
    EXPECT_TRUE(spool.Text() == all) << "read back again";
    spool.SetSize(0);
    EXPECT_EQ(spool.Size(), 0);
    EXPECT_FALSE(spool.InFile());
    spool.WriteBuffer("again");
    EXPECT_EQ(spool.Text(), "again");
  }
}
