// The deflating stream: what is written in pieces comes back whole from the
// memory stream it is finished into; only its own position can be sought.
#include "platform/PlatDeflateStream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace plat;

namespace {

TEST(DeflateStream, PiecesComeBackWholeFromTheMemoryStream) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t piece;
  };
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "<< /Type /Annot /Rect [ 0 0 " + std::to_string(i) + " 20 ] >>\n";
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const Case cases[] = {
      {"object text, written in small pieces", text, 37},
      {"object text, in one piece", text, text.size()},
      {"bytes that do not shrink", noise, 4096},
      {"nothing at all", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDeflateStream out;
    // The last piece may be short, as substr stops at the end: 300000 bytes by 4096 make 73 full
    // pieces and one of 992. Empty input writes nothing before Finish.
    for (size_t at = 0; at < c.bytes.size(); at += c.piece) out.WriteBuffer(std::string_view(c.bytes).substr(at, c.piece));
    EXPECT_EQ(out.Position(), static_cast<int64_t>(c.bytes.size()));
    TMemoryStream kept;
    // Finish has to replace what the target held: if these three bytes stayed, the size and
    // contents checked below would differ.
    kept.WriteBuffer("old");
    ASSERT_TRUE(out.Finish(kept));
    EXPECT_TRUE(kept.Packed());
    EXPECT_EQ(kept.Size(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(kept.Position(), 0);
    // Compared inside EXPECT_TRUE so that a failure does not print the long strings.
    EXPECT_TRUE(kept.Bytes() == c.bytes);
    // Finished once: nothing more is taken.
    EXPECT_EQ(out.Write("x", 1), 0);
    EXPECT_FALSE(out.Finish(kept));
  }
}

TEST(DeflateStream, OnlyItsOwnPositionIsSought) {
  TDeflateStream out;
  out.WriteBuffer("12345");
  // With five bytes written, these three seeks all name offset 5, where the stream already stands.
  EXPECT_EQ(out.Seek(0, soCurrent), 5);
  EXPECT_EQ(out.Seek(5, soBeginning), 5);
  EXPECT_EQ(out.Seek(0, soEnd), 5);
  EXPECT_THROW(out.Seek(0, soBeginning), EStreamError);
  EXPECT_THROW(out.SetSize(2), EStreamError);
  char c;
  EXPECT_EQ(out.Read(&c, 1), 0);
}

}  // namespace
