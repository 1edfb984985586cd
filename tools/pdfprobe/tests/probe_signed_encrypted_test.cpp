// A signed form, plain and encrypted (RC4 and AES-128 with 128-bit keys,
// AES-256), through every road of the harness that writes it: a signature's
// Contents is stored in clear whatever the file's handler, so each road
// writes it back with the bytes the source holds, and qpdf reads the same
// value in the output as in the source. Roads that cannot keep a file's
// encryption refuse it and write nothing. AES strings that do not decrypt
// are written back as the source stores them too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PageTexts;
using testsupport::Quote;
using testsupport::RunCommand;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A detached signature's bytes: a DER container's tag first, no text, and
// zeros at the end as a container padded to its reserved size has.
std::string SignatureBytes(size_t size) {
  std::string bytes = "\x30\x82";
  for (size_t i = 2; i < size; ++i) bytes += static_cast<char>(i + 64 < size ? (i * 37 + 0x81) & 0xFF : 0);
  return bytes;
}

// One page with a signature field whose value is the signature dictionary
// (typed /Sig, or untyped with a ByteRange as some signers write it).
std::string SignedForm(const std::string& signature, bool typed) {
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 6 0 R >> >> /Annots [5 0 R] >>",
      "<< /Length 41 >>\nstream\nBT /F1 18 Tf 20 40 Td (Signed page) Tj ET\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 7 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      std::string("<< ") + (typed ? "/Type /Sig " : "") +
          "/Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 100 200 300] /Contents <" +
          Hex(signature) + "> /M (D:20240101120000Z) /Reason (Approved) >>",
  });
}

class ProbeSignedEncrypted : public testsupport::ProbeFixture {
 protected:
  ProbeSignedEncrypted() : ProbeFixture({"pdftotext", "qpdf"}) {}

};

TEST_F(ProbeSignedEncrypted, EveryRoadKeepsTheSignatureBytes) {
  struct Encryption {
    const char* name;
    const char* qpdf;  // qpdf's encryption arguments; empty: none
  } encryptions[] = {
      {"plain", ""},
      {"RC4 128", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --"},
      {"AES-128", "--encrypt '' owner 128 --use-aes=y --"},
      {"AES-256", "--encrypt '' owner 256 --"},
  };
  struct Signature {
    const char* name;
    size_t size;  // a whole number of AES blocks or not
    bool typed;
    // Stored in clear, as signers write it; else as qpdf writes an untyped
    // one, encrypted like any string.
    bool clear;
  } signatures[] = {{"typed", 4096, true, true},
                    {"untyped", 3001, false, true},
                    {"untyped, encrypted", 3001, false, false}};

  for (const Signature& sig : signatures) {
    const std::string bytes = SignatureBytes(sig.size);
    const std::string hex = Hex(bytes);
    const fs::path plain = dir_ / "plain.pdf";
    std::ofstream(plain, std::ios::binary) << SignedForm(bytes, sig.typed);
    for (const Encryption& e : encryptions) {
      SCOPED_TRACE(std::string(sig.name) + ", " + e.name);
      const bool encrypted = *e.qpdf != 0;
      if (!encrypted && !sig.clear) continue;
      fs::path in = plain;
      if (encrypted) {
        in = dir_ / "in.pdf";
        const fs::path made = dir_ / "made.pdf";
        // A fixed ID, so that RC4 stores the same bytes in each run.
        const auto run = RunCommand("qpdf --static-id " + std::string(e.qpdf) + " " +
                                    Quote(plain.string()) + " " + Quote(made.string()) + " 2>&1");
        ASSERT_TRUE(run.status == 0 || run.status == 3) << run.out;
        // Signers store the signature in clear; qpdf encrypts an untyped
        // one like any string: its digits are put back in place, the rest
        // of the string blanked.
        std::string bytes = testsupport::ReadFile(made);
        const size_t at = bytes.find("/Contents <");
        ASSERT_NE(at, std::string::npos);
        const size_t from = at + 11, end = bytes.find('>', from);
        ASSERT_GE(end - from, hex.size());
        if (sig.clear) bytes.replace(from, end - from, hex + std::string(end - from - hex.size(), ' '));
        std::ofstream(in, std::ios::binary) << bytes;
      }
      const std::string stored = Lower(testsupport::ReadFile(in));
      const size_t contents = stored.find("/contents <") + 11;
      const std::string storedHex = stored.substr(contents, stored.find('>', contents) - contents);
      ASSERT_EQ(storedHex.find(hex) == 0, sig.clear);
      const std::string keptHex = sig.clear ? hex : storedHex;
      const std::string q = Quote(in.string());
      // qpdf takes a typed signature's Contents as stored and decrypts an
      // untyped one: where that is not what the file holds, only the stored
      // bytes are compared.
      auto qpdfReads = [&hex, &sig](const fs::path& file) {
        if (!sig.typed && sig.clear) return true;
        const auto json =
            RunCommand("qpdf --password= --json=2 --json-key=qpdf " + Quote(file.string()) + " 2>/dev/null");
        return json.out.find("\"b:" + hex + "\"") != std::string::npos;
      };
      ASSERT_TRUE(qpdfReads(in));
      ASSERT_EQ(PageTexts(in), "Signed page|");

      struct Road {
        std::string name;
        std::string args;
        fs::path out;
        bool writes;  // false: the road refuses the file
      };
      const fs::path out = dir_ / "out.pdf";
      const fs::path split = dir_ / "split";
      const bool rc4 = std::string(e.name).rfind("RC4", 0) == 0;
      const std::vector<Road> roads = {
          {"save", "save " + q + " " + Quote(out.string()), out, true},
          {"tk-save", "tk-save " + q + " " + Quote(out.string()), out, !encrypted || rc4},
          {"tk-stamp",
           "tk-stamp " + q + " " + Quote(out.string()) + " --page 1 --at 20 70 --title Seen", out, !encrypted},
          {"copy", "copy " + q + " 1 " + Quote(out.string()), out, !encrypted},
          {"merge", "merge " + q + " " + q + " " + Quote(out.string()), out, !encrypted},
          {"facade-split", "facade-split " + q + " " + Quote(split.string()), split / "page-0001.pdf", !encrypted},
          {"facade-merge", "facade-merge " + Quote(out.string()) + " " + q + " " + q, out, !encrypted},
      };
      for (const Road& r : roads) {
        SCOPED_TRACE(r.name);
        fs::remove(out);
        fs::remove_all(split);
        fs::create_directories(split);
        const auto run = Probe(r.args);
        if (!r.writes) {
          EXPECT_NE(run.status, 0) << run.out;
          EXPECT_FALSE(fs::exists(r.out));
          continue;
        }
        ASSERT_EQ(run.status, 0) << run.out;
        // The stored bytes; a road that numbers objects afresh encrypts
        // what was encrypted with the new numbers' keys.
        if (sig.clear || r.name == "save")
          EXPECT_NE(Lower(testsupport::ReadFile(r.out)).find(keptHex), std::string::npos) << "the stored bytes";
        EXPECT_TRUE(qpdfReads(r.out)) << "the value qpdf reads";
        const auto check = RunCommand("qpdf --password= --check " + Quote(r.out.string()) + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(PageTexts(r.out).find("Signed page"), std::string::npos);
      }
    }
  }
}

// The values qpdf reads in the Info dictionary of an encrypted file.
nlohmann::json InfoAsQpdfReadsIt(const fs::path& file) {
  const auto run = RunCommand("qpdf --password= --json=2 --json-key=qpdf " + Quote(file.string()) + " 2>/dev/null");
  const nlohmann::json all = nlohmann::json::parse(run.out, nullptr, false);
  if (all.is_discarded()) return {};
  const nlohmann::json& objects = all["qpdf"][1];
  const std::string info = objects["trailer"]["value"].value("/Info", "");
  return objects.value("obj:" + info, nlohmann::json())["value"];
}

// AES strings no encryption made (an IV alone, nothing at all, a bad
// padding: hex digits of an AES-128 file blanked or changed in place) read
// as qpdf reads them in the source after a save: the saved file stores them
// as the source does, where they once became encrypted empty strings.
TEST_F(ProbeSignedEncrypted, AesStringsThatDoNotDecryptAreWrittenAsStored) {
  std::string plain = testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
       "<< /Title (a title) /Subject (a subject) /Keywords (some words) /Author (kept) >>"});
  plain.replace(plain.rfind("/Root 1 0 R"), 11, "/Root 1 0 R /Info 4 0 R");
  std::ofstream(dir_ / "plain.pdf", std::ios::binary) << plain;
  const fs::path made = dir_ / "made.pdf";
  const auto enc = RunCommand("qpdf --encrypt '' owner 128 --use-aes=y -- " + Quote((dir_ / "plain.pdf").string()) +
                              " " + Quote(made.string()) + " 2>&1");
  ASSERT_EQ(enc.status, 0) << enc.out;
  std::string bytes = testsupport::ReadFile(made);
  auto hexOf = [&bytes](const std::string& key) {
    const size_t at = bytes.find("/" + key + " <");
    EXPECT_NE(at, std::string::npos) << key;
    const size_t from = at + key.size() + 3;
    return std::make_pair(from, bytes.find('>', from) - from);
  };
  {
    auto [at, n] = hexOf("Title");  // the IV alone: 16 bytes
    bytes.replace(at + 32, n - 32, std::string(n - 32, ' '));
  }
  {
    auto [at, n] = hexOf("Subject");  // nothing
    bytes.replace(at, n, std::string(n, ' '));
  }
  {
    auto [at, n] = hexOf("Keywords");  // the last block changed: a bad padding
    bytes[at + n - 1] = bytes[at + n - 1] == '0' ? '1' : '0';
    bytes[at + n - 2] = bytes[at + n - 2] == '0' ? '1' : '0';
  }
  const fs::path in = dir_ / "in.pdf";
  std::ofstream(in, std::ios::binary) << bytes;
  const nlohmann::json source = InfoAsQpdfReadsIt(in);
  ASSERT_TRUE(source.is_object());
  ASSERT_EQ(source.value("/Author", ""), "u:kept");
  const fs::path out = dir_ / "out.pdf";
  const auto run = Probe("save " + Quote(in.string()) + " " + Quote(out.string()));
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json saved = InfoAsQpdfReadsIt(out);
  for (const char* key : {"/Title", "/Subject", "/Keywords", "/Author"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(saved.value(key, std::string("missing")), source.value(key, std::string("missing")));
  }
  const auto check = RunCommand("qpdf --password= --check " + Quote(out.string()) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
}

}  // namespace
