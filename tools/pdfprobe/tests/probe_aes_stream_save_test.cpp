// `pdfprobe save` of AES files holding a stored stream of over 1 MiB,
// which the writer decrypts and encrypts again a block at a time: the
// saved file passes qpdf --check with the password and the stream's data
// reads back as it was made, for data that ends inside a block and data
// whose padding fills a whole block, under AES-128 and AES-256.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunCommand;

class AesStreamSave : public testsupport::ProbeFixture {
 protected:
  AesStreamSave() : ProbeFixture({"qpdf"}) {}
};

// The number of the object whose dictionary holds Marker, from the
// object's header before it; -1 when there is none.
int ObjectHolding(const std::string& Bytes, const std::string& Marker) {
  const size_t at = Bytes.find(Marker);
  if (at == std::string::npos) return -1;
  const size_t obj = Bytes.rfind(" 0 obj", at);
  if (obj == std::string::npos) return -1;
  size_t start = obj;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(Bytes[start - 1]))) --start;
  return std::stoi(Bytes.substr(start, obj - start));
}

TEST_F(AesStreamSave, LargeStreamReadsBackAsMade) {
  std::mt19937 random(7);
  for (const std::string bits : {"128", "256"}) {
    for (size_t size : {(size_t{1} << 20) + 5, (size_t{1} << 20) + 32}) {
      const std::string label = "AES-" + bits + ", " + std::to_string(size) + " bytes";
      std::string data(size, '\0');
      for (char& c : data) c = static_cast<char>(random());
      const fs::path plain = Write(
          "plain.pdf",
          testsupport::AssemblePDF({"<< /Type /Catalog /Pages 2 0 R /Big 5 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
                                    testsupport::StreamObject("", "0 0 1 rg 10 10 80 80 re f"),
                                    testsupport::StreamObject("/Marker (big)", data)}));
      const fs::path sealed = dir_ / "sealed.pdf";
      const fs::path out = dir_ / "out.pdf";
      ASSERT_EQ(RunCommand("qpdf --compress-streams=n --encrypt u o " + bits + (bits == "128" ? " --use-aes=y" : "") +
                           " -- " + Quote(plain.string()) + " " + Quote(sealed.string()) + " 2>&1")
                    .status,
                0)
          << label;
      const auto save = Probe("save " + Quote(sealed.string()) + " " + Quote(out.string()) + " --password u");
      ASSERT_EQ(save.status, 0) << label << "\n" << save.out;
      const auto check = RunCommand("qpdf --check --password=u " + Quote(out.string()) + " 2>&1", 120);
      EXPECT_EQ(check.status, 0) << label << "\n" << check.out;
      const int number = ObjectHolding(ReadFile(out), "/Marker");
      ASSERT_GT(number, 0) << label;
      const auto back = RunCommand("qpdf --password=u --show-object=" + std::to_string(number) +
                                       " --filtered-stream-data " + Quote(out.string()) + " 2>/dev/null",
                                   120);
      EXPECT_EQ(back.out.size(), data.size()) << label;
      EXPECT_TRUE(back.out == data) << label;
    }
  }
}

}  // namespace
