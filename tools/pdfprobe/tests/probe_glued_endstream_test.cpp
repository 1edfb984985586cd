// Content streams whose data runs straight into "endstream" (no line end
// between them) under a Length a little off: each reader takes the data
// up to the keyword, so every road draws the page's square, and every
// writing road puts the whole data out with a true Length and a line end
// before "endstream". The same for AES-256 and RC4 files, where the data
// is the encrypted bytes glued to the keyword.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunCommand;

const std::string kSquare = "0 0 1 rg 10 10 80 80 re f";  // 25 bytes

// A one-page file of 100 x 100 pt whose content stream says Length for
// data glued to "endstream"; with Length -1 the true length and a line
// end before the keyword (the file to encrypt).
std::string GluedFile(int Length) {
  const bool sound = Length < 0;
  const std::string stream = "<< /Length " + std::to_string(sound ? kSquare.size() : Length) + " >>\nstream\n" +
                             kSquare + (sound ? "\n" : "") + "endstream";
  return testsupport::AssemblePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
                                   stream});
}

// The grey level of the pixel at (x, y) of a binary PPM or PGM; -1 when
// the file is none or too small.
int PixelGrey(const std::string& Image, int X, int Y) {
  if (Image.size() < 2 || Image[0] != 'P' || (Image[1] != '5' && Image[1] != '6')) return -1;
  const int channels = Image[1] == '6' ? 3 : 1;
  size_t at = 2;
  int fields[3] = {0, 0, 0};
  for (int& f : fields) {
    while (at < Image.size() && std::isspace(static_cast<unsigned char>(Image[at]))) ++at;
    while (at < Image.size() && std::isdigit(static_cast<unsigned char>(Image[at]))) f = f * 10 + (Image[at++] - '0');
  }
  ++at;
  const size_t pixel = at + (static_cast<size_t>(Y) * fields[0] + X) * channels;
  if (X >= fields[0] || Y >= fields[1] || pixel + channels > Image.size()) return -1;
  int sum = 0;
  for (int c = 0; c < channels; ++c) sum += static_cast<unsigned char>(Image[pixel + c]);
  return sum / channels;
}

// The centre of the page as pdftoppm draws the file (the square is dark).
int PopplerCentre(const fs::path& File, const std::string& Password = {}) {
  const auto r = RunCommand("pdftoppm -gray -r 72 " + (Password.empty() ? "" : "-upw " + Quote(Password) + " ") +
                            Quote(File.string()) + " 2>/dev/null", 60);
  return PixelGrey(r.out, 50, 50);
}

class GluedEndstream : public testsupport::ProbeFixture {
 protected:
  GluedEndstream() : ProbeFixture({"qpdf", "pdftoppm"}) {}

  // What a written file must be: passes qpdf --check without a warning,
  // holds no data glued to "endstream", and pdftoppm draws the square.
  void ExpectWhole(const fs::path& Out, const std::string& Password, const std::string& Label) {
    const auto check = RunCommand("qpdf --check " + (Password.empty() ? "" : "--password=" + Quote(Password) + " ") +
                                  Quote(Out.string()) + " 2>&1", 60);
    EXPECT_EQ(check.status, 0) << Label << "\n" << check.out;
    EXPECT_EQ(ReadFile(Out).find("fendstream"), std::string::npos) << Label;
    EXPECT_LT(PopplerCentre(Out, Password), 128) << Label;
  }

  // Every road over the file: our drawing, and save, tk-save (unless
  // Toolkit is false: it reads no AES files) and copy (plain files only)
  // each written and checked.
  void ExpectRoads(const fs::path& In, const std::string& Password, const std::string& Label, bool Toolkit = true) {
    const std::string pw = Password.empty() ? "" : " --password " + Quote(Password);
    const fs::path ppm = dir_ / "page.ppm";
    const auto render = Probe("render " + Quote(In.string()) + " 1 72 " + Quote(ppm.string()) + pw);
    EXPECT_EQ(render.status, 0) << Label << render.out;
    EXPECT_LT(PixelGrey(ReadFile(ppm), 50, 50), 128) << Label << ": render";
    std::vector<std::pair<std::string, std::string>> roads = {
        {"save", "save " + Quote(In.string()) + " " + Quote((dir_ / "save.pdf").string()) + pw}};
    if (Toolkit)
      roads.push_back({"tk-save", "tk-save " + Quote(In.string()) + " " + Quote((dir_ / "tk-save.pdf").string()) + pw});
    if (Password.empty())
      roads.push_back({"copy", "copy " + Quote(In.string()) + " 1 " + Quote((dir_ / "copy.pdf").string())});
    for (const auto& [name, args] : roads) {
      const auto r = Probe(args);
      ASSERT_EQ(r.status, 0) << Label << ": " << name << "\n" << r.out;
      ExpectWhole(dir_ / (name + ".pdf"), Password, Label + ": " + name);
    }
  }
};

TEST_F(GluedEndstream, PlainDataKeptWholeOnEveryRoad) {
  // Short by one, right, and long by one and by five (into the keyword).
  for (int length : {24, 25, 26, 30}) {
    const fs::path in = Write("glued.pdf", GluedFile(length));
    ExpectRoads(in, "", "Length " + std::to_string(length));
  }
}

TEST_F(GluedEndstream, EncryptedDataKeptWholeOnEveryRoad) {
  const fs::path plain = Write("plain.pdf", GluedFile(-1));
  const fs::path sealed = dir_ / "sealed.pdf";
  // AES-256: an IV and two blocks, 48 bytes; RC4 (128-bit key): as long
  // as the data. qpdf glues such data to "endstream".
  struct Cipher {
    std::string name, options;
    size_t length;
    bool toolkit;
  };
  const Cipher ciphers[] = {{"AES-256", "256 --", 48, false},
                            {"RC4", "128 --use-aes=n --", kSquare.size(), true}};
  for (const Cipher& c : ciphers) {
    // The content stream, the only one of its Length. Its encrypted data
    // must not end in a white-space byte: glued to "endstream" with a
    // Length short by one, such a byte reads as the line end before the
    // keyword, and the data of that Length is the sound reading. Each
    // encryption draws a new key, so the file is sealed again until the
    // last byte is none.
    const std::string stated = "/Length " + std::to_string(c.length);
    std::string bytes;
    size_t length = std::string::npos, data = 0;
    for (int attempt = 0; attempt < 32; ++attempt) {
      ASSERT_EQ(RunCommand("qpdf --allow-weak-crypto --compress-streams=n --encrypt u o " + c.options + " " +
                           Quote(plain.string()) + " " + Quote(sealed.string()) + " 2>&1")
                    .status,
                0)
          << c.name;
      bytes = ReadFile(sealed);
      length = bytes.find(stated + " ");
      ASSERT_NE(length, std::string::npos) << c.name;
      data = bytes.find("stream\n", length) + 7;
      ASSERT_LT(data + c.length, bytes.size()) << c.name;
      if (std::string_view(" \t\r\n\f", 6).find(bytes[data + c.length - 1]) == std::string_view::npos) break;
      bytes.clear();
    }
    ASSERT_FALSE(bytes.empty()) << c.name << ": every sealing ended its data in white space";
    EXPECT_LT(PopplerCentre(sealed, "u"), 128) << c.name;
    // A line end between the data and "endstream" is moved after the
    // keyword, so that every offset stays. Its Length is then set off by
    // -1, +1 and +5.
    if (bytes.compare(data + c.length, 10, "\nendstream") == 0) bytes.replace(data + c.length, 10, "endstream\n");
    ASSERT_EQ(bytes.compare(data + c.length, 9, "endstream"), 0) << c.name;
    for (int off : {-1, 1, 5}) {
      std::string glued = bytes;
      glued.replace(length, stated.size(), "/Length " + std::to_string(static_cast<int>(c.length) + off));
      const fs::path in = Write("glued.pdf", glued);
      ExpectRoads(in, "u", c.name + ", Length " + std::to_string(static_cast<int>(c.length) + off), c.toolkit);
    }
  }
}

// A stream of 2^31 bytes (a hole in a sparse file, so no disk is used for
// it) is copied and saved with its Length exact and a line end before
// "endstream".
TEST_F(GluedEndstream, StreamOfTwoGibibytesKeepsItsLength) {
  constexpr int64_t kSize = int64_t{1} << 31;
  std::error_code error;
  const auto space = fs::space(dir_, error);
  if (error || space.available < static_cast<uintmax_t>(3 * kSize)) GTEST_SKIP() << "no room for the written files";
  std::string bytes = "%PDF-1.5\n";
  std::vector<int64_t> offsets;
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      testsupport::StreamObject("", "q 100 0 0 100 0 0 cm /Im1 Do Q")};
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(static_cast<int64_t>(bytes.size()));
    bytes += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  offsets.push_back(static_cast<int64_t>(bytes.size()));
  bytes += "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 65536 /Height 32768 /ColorSpace /DeviceGray "
           "/BitsPerComponent 8 /Length " + std::to_string(kSize) + " >>\nstream\n";
  const int64_t dataAt = static_cast<int64_t>(bytes.size());
  std::string tail = "\nendstream\nendobj\n";
  const int64_t xref = dataAt + kSize + static_cast<int64_t>(tail.size());
  tail += "xref\n0 6\n0000000000 65535 f \n";
  for (int64_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(o));
    tail += line;
  }
  tail += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const fs::path in = dir_ / "huge.pdf";
  {
    std::ofstream f(in, std::ios::binary);
    f << bytes;
    f.seekp(dataAt + kSize);
    f << tail;
  }
  struct stat st {};
  if (::stat(in.c_str(), &st) != 0 || st.st_blocks * 512 > (int64_t{64} << 20)) {
    fs::remove(in);
    GTEST_SKIP() << "the file system holds no sparse files";
  }
  // Each written file: the dictionary of the picture's stream in its first
  // bytes says the whole length, and the data is followed by a line end
  // and the keyword.
  for (const std::string road : {"copy", "save"}) {
    const fs::path out = dir_ / (road + ".pdf");
    const auto r = Probe(road == "copy" ? "copy " + Quote(in.string()) + " 1 " + Quote(out.string())
                                        : "save " + Quote(in.string()) + " " + Quote(out.string()),
                         600);
    ASSERT_EQ(r.status, 0) << road << "\n" << r.out;
    std::ifstream f(out, std::ios::binary);
    std::string first(64 * 1024, '\0');
    f.read(first.data(), static_cast<std::streamsize>(first.size()));
    first.resize(static_cast<size_t>(f.gcount()));
    const size_t length = first.find("/Length " + std::to_string(kSize));
    ASSERT_NE(length, std::string::npos) << road;
    size_t data = first.find("stream", length) + 6;
    if (first[data] == '\r') ++data;
    if (first[data] == '\n') ++data;
    std::string after(12, '\0');
    f.clear();
    f.seekg(static_cast<std::streamoff>(data) + kSize);
    f.read(after.data(), static_cast<std::streamsize>(after.size()));
    EXPECT_TRUE(after.rfind("\nendstream", 0) == 0 || after.rfind("\r\nendstream", 0) == 0) << road << ": " << after;
    fs::remove(out);
  }
  fs::remove(in);
}

}  // namespace
