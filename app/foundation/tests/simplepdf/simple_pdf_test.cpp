// The application's door to the toolkit: the blank document, page
// properties, the wrapped errors, saving over the loaded file, passwords and
// pages made from pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/foundation/SimplePDF.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatText.h"
#include "toolkit/document/PDContentStream.h"

namespace {

namespace fs = std::filesystem;
using app::ESimplePDF;
using app::TPDFSimple;

// Drives TPDFSimple through its public calls: a document comes from NewDocument or LoadFromFile,
// is changed by page number and is written by SaveToFile. Failures arrive as ESimplePDF with the
// operation's name in front, which MessageOf turns into plain text for comparison. Two small
// subclasses override the file move and the password request to reach paths that are hard to
// provoke otherwise. The remaining tests check the file move on its own and the resolution read
// from PNG and JPEG bytes, which decides the size of a page made from a picture.
const std::string kCorpus = CORVANE_CORPUS_DIR;

// A file that can't be opened gives an empty string and no error, so callers check for emptiness
// where that matters.
std::string ReadAll(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is closed on return, so the file is complete for whoever opens it next.
void WriteAll(const std::string& Name, const std::string& Bytes) {
  std::ofstream out(Name, std::ios::binary);
  out << Bytes;
}

// A private directory for one test, removed with its contents when the object goes out of scope.
// Declare it before the documents that use it, so that they are destroyed first.
class Folder {
 public:
  Folder() {
    // Must be a writable array, because mkdtemp replaces the six X characters in place.
    char name[] = "/tmp/simplepdf-XXXXXX";
    Path = ::mkdtemp(name);
  }
  ~Folder() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
  // Counts direct entries only; the save test uses it to show that no temporary file was left
  // beside the document.
  int Count() const {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(Path)) ++n;
    return n;
  }
  std::string Path;
};

// Catches ESimplePDF alone. An exception of another type passes through and fails the test, so a
// matching message also proves that the error was wrapped.
std::string MessageOf(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const ESimplePDF& e) {
    return e.what();
  }
  return "(nothing raised)";
}

TEST(SimplePDFTest, BlankTemplateHasItsOffsets) {
  // The cross-reference table stores byte offsets, so a single character added or removed in the
  // template moves every object after it. The number after startxref, 282, has to equal the
  // position at which xref itself is found.
  const std::string t = TPDFSimple::BlankTemplateText();
  EXPECT_EQ(t.find("3 0 obj"), 10u);
  EXPECT_EQ(t.find("2 0 obj"), 85u);
  EXPECT_EQ(t.find("1 0 obj"), 172u);
  EXPECT_EQ(t.find("4 0 obj"), 223u);
  EXPECT_EQ(t.find("xref\r\n"), 282u);
  EXPECT_NE(t.find("startxref \r\n282\r\n%%EOF\r\n"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 7), "%%EOF\r\n");

  TPDFSimple pdf;
  pdf.NewDocument();
  EXPECT_EQ(pdf.Template->Bytes(), t);
  EXPECT_TRUE(pdf.Modified);
  EXPECT_EQ(pdf.Document->GetPageCount(), 1);
  EXPECT_FALSE(pdf.Document->IsEncrypted());
}

TEST(SimplePDFTest, PagePropertiesInScreenPixels) {
  TPDFSimple pdf;
  pdf.NewDocument();
  struct Case {
    uint8_t Command;
    int32_t Expected;
  } cases[] = {{0, 793}, {1, 1123}, {2, 793}, {3, 1123}, {4, 0}, {6, 2}};
  for (const Case& c : cases) {
    // No command in the table answers -1, so a call that leaves the variable untouched can't pass,
    // not even where 0 is expected.
    int32_t v = -1;
    pdf.GetPageProperty(1, c.Command, v);
    EXPECT_EQ(v, c.Expected) << int(c.Command);
  }
  // Command 5 reads the variable as its input, while the others here write their answer into it.
  // An angle of -90 is stored as 270, that is -90 + 360.
  int32_t angle = -90;
  pdf.GetPageProperty(1, 5, angle);
  int32_t v = 0;
  pdf.GetPageProperty(1, 4, v);
  EXPECT_EQ(v, 270);
  // With the page on its side, commands 2 and 3 have swapped their answers: 1123 and 793, where
  // they gave 793 and 1123 before.
  pdf.GetPageProperty(1, 2, v);
  EXPECT_EQ(v, 1123);
  pdf.GetPageProperty(1, 3, v);
  EXPECT_EQ(v, 793);

  EXPECT_EQ(MessageOf([&] {
              // The parameter is a reference, so even an input angle needs a variable of its own.
              int32_t a = 45;
              pdf.GetPageProperty(1, 5, a);
            }),
            "[TPDFSimple.GetPageProperty:SetAngle on page 1]..Invalid rotation angle.");
  EXPECT_EQ(MessageOf([&] {
              int32_t a = -45;
              pdf.GetPageProperty(1, 5, a);
            }),
            "[TPDFSimple.GetPageProperty:SetAngle on page 1]..Invalid rotation angle.");
  EXPECT_EQ(MessageOf([&] { pdf.GetPageProperty(1, 9, v); }),
            "[TPDFSimple.GetPageProperty:Cmd-9 on page 1]..Unknown command.");
  EXPECT_EQ(MessageOf([&] { pdf.GetPageProperty(2, 0, v); }),
            "[TPDFSimple.GetPageProperty:GetAbsoluteWidth on page 2]..Can not get page 2.");
}

TEST(SimplePDFTest, ErrorsAreWrappedWithTheOperation) {
  Folder dir;
  WriteAll(dir / "x.png", "just some text, not a picture");
  TPDFSimple pdf;
  // These calls have to come before NewDocument, since they rely on there being no document yet.
  EXPECT_EQ(MessageOf([&] { pdf.DeletePage(1); }), "[TPDFSimple.DeletePage]..Can't do this on a null document.");
  EXPECT_EQ(MessageOf([&] { pdf.SaveToFile(dir / "a.pdf", false); }),
            "[TPDFSimple.SaveToFile]..Can't do this on a null document.");
  EXPECT_EQ(MessageOf([&] { pdf.LoadFromFile("", ""); }), "[TPDFSimple.LoadFromFile]..Undefined filename.");
  pdf.NewDocument();
  EXPECT_EQ(MessageOf([&] { pdf.DeletePage(2); }), "[TPDFSimple.DeletePage]..Can not delete page 2.");
  app::TPDFPageImage image;
  image.FileName = dir / "x.png";
  EXPECT_EQ(MessageOf([&] { pdf.CreatePageFromImage(1, image); }),
            "[TPDFSimple.CreatePageFromImage]..Can not handle \"" + image.FileName + "\" image format.");
  image.FileName = dir / "missing.png";
  EXPECT_EQ(MessageOf([&] { pdf.CreatePageFromImage(1, image); }),
            "[TPDFSimple.CreatePageFromImage]..File \"" + image.FileName + "\" does not exist");
  // Needs a picture that can really be read, so that page 3 of a one-page document is the only
  // thing wrong. The page count afterwards shows that the failed call added nothing.
  image.FileName = kCorpus + "/pictures/pypdf__smile.png";
  if (fs::exists(image.FileName)) {
    EXPECT_EQ(MessageOf([&] { pdf.CreatePageFromImage(3, image); }),
              "[TPDFSimple.CreatePageFromImage]..Can not get page 3.");
    EXPECT_EQ(pdf.Document->GetPageCount(), 1);
  }
  // A failed reload inside a save nests the prefixes.
  pdf.Password = "";
  // The comma runs the save and then the load in one body. The message carries the load's prefix
  // alone, so the save before it raised nothing.
  EXPECT_EQ(MessageOf([&] { pdf.SaveToFile(dir / "nested.pdf", false), pdf.LoadFromFile(dir / "none.pdf", ""); }),
            "[TPDFSimple.LoadFromFile]..File Not Found");
}

// Saves whose move over the loaded file fails, as on a file system that
// refuses the rename.
class FailingMove : public TPDFSimple {
 public:
  // Starts as true so that the first save fails; once cleared, the next save uses the real move on
  // the same object.
  bool Fail = true;

 protected:
  bool MoveSaved(const std::string& Temp, const std::string& Target) override {
    return Fail ? false : TPDFSimple::MoveSaved(Temp, Target);
  }
};

TEST(SimplePDFTest, SavingOverTheLoadedFile) {
  Folder dir;
  const std::string name = dir / "doc.pdf";
  {
    TPDFSimple pdf;
    pdf.NewDocument();
    pdf.SaveToFile(name, false);
    EXPECT_FALSE(pdf.Document->IsLoaded());
  }
  const std::string original = ReadAll(name);
  ASSERT_FALSE(original.empty());

  // Unchanged: nothing is written.
  {
    TPDFSimple pdf;
    pdf.LoadFromFile(name, "");
    struct stat before {};
    ::stat(name.c_str(), &before);
    ::chmod(name.c_str(), 0444);
    // The file is read-only at this point, so an ordinary user could not open it for writing; the
    // save has to notice that nothing changed. The mode is restored afterwards because later saves
    // replace the file.
    pdf.SaveToFile(name, true);
    ::chmod(name.c_str(), 0644);
    EXPECT_EQ(ReadAll(name), original);
    EXPECT_TRUE(pdf.Document->IsLoaded());
    EXPECT_EQ(pdf.FileName, name);
  }

  // A failed move keeps the document and its changes; the file is untouched
  // and no temporary file is left. A second try saves.
  FailingMove pdf;
  pdf.LoadFromFile(name, "");
  int32_t angle = 90;
  pdf.GetPageProperty(1, 5, angle);
  // An unchanged document is not written over its own file, so the flag must be set for the save
  // to get as far as the move.
  pdf.Modified = true;
  EXPECT_EQ(MessageOf([&] { pdf.SaveToFile(name, false); }), "[TPDFSimple.SaveToFile]..Failed to save the " + name + ".");
  EXPECT_EQ(ReadAll(name), original);
  // One entry, doc.pdf itself: the temporary file written before the move has been cleaned up.
  EXPECT_EQ(dir.Count(), 1);
  EXPECT_TRUE(pdf.Document->IsLoaded());
  // If the flag were cleared by the failed save, the second try would find nothing to do and the
  // rotation would be lost.
  EXPECT_TRUE(pdf.Modified);
  pdf.Fail = false;
  pdf.SaveToFile(name, true);
  int32_t v = 0;
  pdf.GetPageProperty(1, 4, v);
  EXPECT_EQ(v, 90);
  EXPECT_EQ(dir.Count(), 1);
}

TEST(SimplePDFTest, PasswordIsTriedThreeTimes) {
  const std::string file = kCorpus + "/pdf/qpdf__20-pages.pdf";
  if (!fs::exists(file)) GTEST_SKIP() << "corpus absent";
  TPDFSimple pdf;
  pdf.LoadFromFile(file, "user");
  EXPECT_TRUE(pdf.Document->IsEncrypted());
  // Opening with an accepted password is not enough to allow changes; the document still counts as
  // encrypted.
  EXPECT_EQ(MessageOf([&] { pdf.DeletePage(1); }), "[TPDFSimple.DeletePage]..Can't do this on an encrypted document.");

  // Counts the requests and passes each on to the base class, so the answers and the point of
  // giving up stay those of TPDFSimple.
  struct Counting : TPDFSimple {
    int Asked = 0;
    void PasswordNeeded(toolkit::TznCustomPDFDocument* S, std::string& P, bool& C, int32_t T) override {
      ++Asked;
      TPDFSimple::PasswordNeeded(S, P, C, T);
    }
  } wrong;
  EXPECT_EQ(MessageOf([&] { wrong.LoadFromFile(file, "nope"); }),
            "[TPDFSimple.LoadFromFile]..Loading file " + file + " failed.");
  EXPECT_EQ(wrong.Asked, 4);  // three answers, then the refusal
}

TEST(SimplePDFTest, MoveFileReplacing) {
  Folder dir;
  WriteAll(dir / "a", "new");
  WriteAll(dir / "b", "old");
  EXPECT_TRUE(app::MoveFileReplacing(plat::Utf8ToUtf16(dir / "a"), plat::Utf8ToUtf16(dir / "b")));
  EXPECT_EQ(ReadAll(dir / "b"), "new");
  EXPECT_FALSE(fs::exists(dir / "a"));
  // A source that doesn't exist gives false and no exception.
  EXPECT_FALSE(app::MoveFileReplacing(u"/x", plat::Utf8ToUtf16(dir / "b")));
  EXPECT_FALSE(app::MoveFileReplacing(plat::Utf8ToUtf16(dir / "missing"), plat::Utf8ToUtf16(dir / "b")));
  // Across file systems the file is copied, then the source deleted.
  struct stat shm {}, tmp {};
  // Different device numbers mean that a plain rename can't work, which forces the copying path.
  // Where /dev/shm is absent, not writable or on the same device, this part is left out.
  if (::stat("/dev/shm", &shm) == 0 && ::stat(dir.Path.c_str(), &tmp) == 0 && shm.st_dev != tmp.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    // Lies outside the test's folder, so the move itself has to remove it; the process id keeps
    // parallel runs apart.
    const std::string src = "/dev/shm/simplepdf-move-" + std::to_string(::getpid());
    WriteAll(src, "across");
    EXPECT_TRUE(app::MoveFileReplacing(plat::Utf8ToUtf16(src), plat::Utf8ToUtf16(dir / "b")));
    EXPECT_EQ(ReadAll(dir / "b"), "across");
    EXPECT_FALSE(fs::exists(src));
  }
}

// The CRC-32 that PNG chunks carry, computed bit by bit: the register starts as all ones and is
// inverted at the end. Bytes are taken as unsigned, since a negative char would be sign-extended
// and disturb the upper bits.
uint32_t Crc32(std::string_view Data) {
  uint32_t c = 0xFFFFFFFF;
  for (unsigned char ch : Data) {
    c ^= ch;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFF;
}

// The PNG with a pHYs chunk in dots per metre placed after IHDR.
std::string WithResolution(const std::string& Png, int DpiX, int DpiY) {
  auto u32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)}; };
  // 150 dpi becomes 150 / 0.0254 = 5905.5, stored as 5906 dots per metre, and 300 dpi becomes
  // 11811. The last byte, 1, says that the unit is the metre.
  const std::string body = "pHYs" + u32(std::lround(DpiX / 0.0254)) + u32(std::lround(DpiY / 0.0254)) + "\x01";
  // The length 9 counts the two numbers and the unit byte, 4 + 4 + 1, and not the chunk's name;
  // the checksum covers name and data.
  const std::string chunk = u32(9) + body + u32(Crc32(body));
  // 33 is the 8-byte signature plus the whole IHDR chunk: 4 for length, 4 for name, 13 of data and
  // 4 of checksum. The new chunk must stand before the image data.
  return Png.substr(0, 33) + chunk + Png.substr(33);
}

TEST(SimplePDFTest, OpenResolutionIsTheScreens) {
  // A PNG without pHYs: 96 dpi, so its page is its pixel size in screen pixels.
  plat::TBitmap b;
  b.SetPixelFormat(plat::pf24bit);
  b.SetSize(40, 20);
  std::string png;
  ASSERT_TRUE(plat::gdipcodec::EncodePNG(b, false, 0, 0, png));
  double x = 0, y = 0;
  app::PictureResolution(png, toolkit::ikPNG, x, y);
  EXPECT_EQ(x, 96);
  EXPECT_EQ(y, 96);
  png = WithResolution(png, 150, 300);
  app::PictureResolution(png, toolkit::ikPNG, x, y);
  // Exactly 150, although the 5906 stored in the file works out at 150.01: the resolution is
  // rounded on reading.
  EXPECT_EQ(x, 150);
  EXPECT_EQ(y, 300);

  Folder dir;
  WriteAll(dir / "p.png", png);
  TPDFSimple pdf;
  pdf.NewDocument();
  app::TPDFPageImage image;
  image.FileName = dir / "p.png";
  pdf.CreatePageFromImage(1, image);
  // The picture's page was put in as page 1 and pushed the blank one to 2; deleting that leaves
  // just the picture.
  pdf.DeletePage(2);
  int32_t w = 0, h = 0;
  pdf.GetPageProperty(1, 0, w);
  pdf.GetPageProperty(1, 1, h);
  // In screen pixels: 40 / 150 x 96 = 25.6 becomes 26, and 20 / 300 x 96 = 6.4 becomes 6.
  EXPECT_EQ(w, 26);  // 40 px at 150 dpi: 0.2667 in
  EXPECT_EQ(h, 6);   // 20 px at 300 dpi

  // A JPEG without JFIF density takes its Exif resolution, else 96.
  const std::string jpeg = ReadAll(kCorpus + "/pictures/pypdf__image.jpg");
  // An absent corpus gives an empty string, and the JPEG part is then skipped.
  if (jpeg.size() > 20) {
    // The picture without its JFIF and Exif blocks.
    std::string body;
    // Starts after the two-byte start-of-image marker, which is put back in front when the picture
    // is reassembled.
    size_t at = 2;
    while (at + 4 < jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
      const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
      const size_t len = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
      if (marker != 0xE0 && marker != 0xE1) break;
      // The stored length includes its own two bytes but not the two of the marker, hence the 2
      // added.
      at += 2 + len;
    }
    body = jpeg.substr(at);
    app::PictureResolution(jpeg.substr(0, 2) + body, toolkit::ikJPEG, x, y);
    EXPECT_EQ(x, 96);
    // Exif, big-endian: IFD0 with XResolution 200/1, YResolution 100/1, unit inch.
    std::string tiff("MM\0\x2a\0\0\0\x08", 8);
    auto u16 = [](int v) { return std::string{char(v >> 8), char(v & 255)}; };
    auto u32 = [&](uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); };
    tiff += u16(3);
    // The 50 is the offset of the value: 8 for the header, 2 for the entry count, 3 entries of 12
    // bytes and 4 for the next-directory link. A rational takes 8 bytes, so the second value is at
    // 58.
    tiff += u16(0x011A) + u16(5) + u32(1) + u32(50);
    tiff += u16(0x011B) + u16(5) + u32(1) + u32(58);
    // A short value fits into the entry itself, placed first and padded with zeros to four bytes.
    tiff += u16(0x0128) + u16(3) + u32(1) + u16(2) + u16(0);
    tiff += u32(0);
    tiff += u32(200) + u32(1) + u32(100) + u32(1);
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes, so it is the block's size plus 2.
    const std::string segment = "\xFF\xE1" + u16(static_cast<int>(app1.size()) + 2) + app1;
    app::PictureResolution(jpeg.substr(0, 2) + segment + body, toolkit::ikJPEG, x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
  }
}

}  // namespace
