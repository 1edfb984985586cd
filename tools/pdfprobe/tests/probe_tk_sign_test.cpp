// Drives `pdfprobe tk-sign` and `pdfprobe tk-fields`: a file signed with a
// self-signed test certificate verifies with pdfsig and stops verifying
// when a signed byte changes; a wrong password or a certificate file
// without a key gives exit 1 and no file; the fields listed agree with
// qpdf's view of the same form (names, kinds, pages and rects).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// Each test signs or lists a PDF by running the probe as a separate process, then judges the
// result with other programs: pdfsig for the signature, qpdf for the file structure and the form.
// SetUp makes a scratch folder and, with openssl, a fresh key, a certificate and two PKCS#12
// files, one with the key and one without. The tests reach these through Path and pass them to
// Sign, which returns exit status and printed text together. TearDown removes the folder, so no
// test sees another's output.
class ProbeTkSignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    // A skip returns from SetUp and the test body does not run, but TearDown still does. The
    // folder is therefore made first, so that TearDown has its real name to remove.
    for (const char* tool : {"openssl", "pdfsig", "qpdf"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    corpus_ = CORVANE_CORPUS_DIR;
    input_ = corpus_ + "/pdf/pypdf__minimal-document.pdf";
    if (!fs::exists(input_)) GTEST_SKIP() << "corpus absent";
    const std::string key = Path("k.pem"), cert = Path("c.pem");
    // -nodes leaves the key unencrypted, so the later openssl calls that read k.pem need no
    // passphrase and cannot stop at a prompt.
    ASSERT_EQ(RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Quote(key) + " -out " + Quote(cert) +
                         " -days 2 -subj '/CN=Probe Signer' >/dev/null 2>&1")
                  .status,
              0);
    ASSERT_EQ(RunCommand("openssl pkcs12 -export -inkey " + Quote(key) + " -in " + Quote(cert) + " -out " +
                         Quote(Path("t.p12")) + " -passout pass:secret >/dev/null 2>&1")
                  .status,
              0);
    // The password is the same as for t.p12, so when this file is refused the cause is the absent
    // key and not the password.
    ASSERT_EQ(RunCommand("openssl pkcs12 -export -nokeys -in " + Quote(cert) + " -out " + Quote(Path("nokey.p12")) +
                         " -passout pass:secret >/dev/null 2>&1")
                  .status,
              0);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }
  // The error stream is merged into the result's text, so tests can match messages as well as the
  // JSON line. extra goes to the shell as it stands: the caller must quote any value with spaces
  // or special characters.
  testsupport::RunResult Sign(const std::string& out, const std::string& pfx, const std::string& password,
                              const std::string& extra = {}) {
    return RunCommand(std::string(PDFPROBE_EXE) + " tk-sign " + Quote(input_) + " " + Quote(out) + " --pfx " +
                      Quote(pfx) + " --password " + Quote(password) + " " + extra + " 2>&1");
  }
  std::string corpus_, input_;

 private:
  // mkdtemp overwrites the six X characters in place, which is why this is a writable array and
  // not a constant string.
  char dir_[32] = "/tmp/probe_tksign_XXXXXX";
};

TEST_F(ProbeTkSignTest, SignedFileVerifiesAndATamperedOneDoesNot) {
  const std::string out = Path("signed.pdf");
  // The reason holds parentheses and backslashes, which have a meaning of their own inside a PDF
  // literal string; the qpdf check below would notice a file whose syntax they broke.
  const auto run = Sign(out, Path("t.p12"), "secret", "--reason 'Checked (twice) \\\\ ok' --location Here");
  ASSERT_EQ(run.status, 0) << run.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.out, m,
                               std::regex(R"(\{"signed": true, "byteRange": \[0, (\d+), (\d+), (\d+)\]\}\n)")))
      << run.out;
  const auto size = static_cast<long long>(fs::file_size(out));
  // ByteRange holds two pairs of offset and length, and the first offset is matched as 0 above.
  // The second pair's offset plus its length must equal the file size, so no byte after the
  // signature stays unsigned.
  EXPECT_EQ(std::stoll(m[2]) + std::stoll(m[3]), size);
  EXPECT_EQ(RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
  const std::string report = RunCommand("pdfsig " + Quote(out) + " 2>&1").out;
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  EXPECT_NE(report.find("adbe.pkcs7.detached"), std::string::npos) << report;

  // One byte of the first signed range changed.
  std::string bytes = testsupport::ReadFile(out);
  const size_t at = bytes.find("/Type");
  ASSERT_NE(at, std::string::npos);
  // "/Type" becomes "/type". The length stays the same, so every offset in the file and in
  // ByteRange still fits and only the signed content differs.
  bytes[at + 1] = 't';
  const std::string tampered = Path("tampered.pdf");
  std::ofstream(tampered, std::ios::binary) << bytes;
  const std::string bad = RunCommand("pdfsig " + Quote(tampered) + " 2>&1").out;
  EXPECT_EQ(bad.find("Signature is Valid"), std::string::npos) << bad;

  // The new field is listed as a signature.
  const std::string fields = RunCommand(std::string(PDFPROBE_EXE) + " tk-fields " + Quote(out)).out;
  // The whole output is compared, so a second field would fail too. Sign passes no name or
  // position, hence these are the command's defaults: a box 200 wide and 50 high with its corner
  // at 36, 36.
  EXPECT_EQ(fields,
            "{\"fields\": [{\"page\": 1, \"name\": \"Signature1\", \"kind\": \"signature\", \"subtype\": \"Widget\", "
            "\"rect\": [36, 36, 236, 86], \"value\": \"\"}]}\n");
}

TEST_F(ProbeTkSignTest, UnusableCertificateWritesNothing) {
  struct Case {
    const char* name;
    std::string pfx, password;
  };
  // The cases share one output path and nothing deletes it between them, so a file left by one
  // case also fails those after it.
  for (const Case& c : {Case{"wrong password", Path("t.p12"), "wrong"}, Case{"no key", Path("nokey.p12"), "secret"},
                        Case{"missing file", Path("none.p12"), "secret"}}) {
    SCOPED_TRACE(c.name);
    const std::string out = Path("out.pdf");
    const auto run = Sign(out, c.pfx, c.password);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(ProbeTkSignTest, EnvelopeThatDoesNotFitIsReported) {
  // Ten certificates of the same key as the chain: their envelope is
  // longer than the space reserved for it.
  std::string bundle;
  // Reusing k.pem avoids making ten more RSA keys; the number in each subject keeps the
  // certificates distinct.
  for (int i = 0; i < 10; ++i) {
    const std::string c = Path("chain" + std::to_string(i) + ".pem");
    ASSERT_EQ(RunCommand("openssl req -x509 -key " + Quote(Path("k.pem")) + " -out " + Quote(c) +
                         " -days 2 -subj '/CN=Chain certificate number " + std::to_string(i) +
                         " with a long common name/O=Probe Organisation/OU=Probe Unit' >/dev/null 2>&1")
                  .status,
              0);
    bundle += testsupport::ReadFile(c);
  }
  std::ofstream(Path("chain.pem"), std::ios::binary) << bundle;
  ASSERT_EQ(RunCommand("openssl pkcs12 -export -inkey " + Quote(Path("k.pem")) + " -in " + Quote(Path("c.pem")) +
                       " -certfile " + Quote(Path("chain.pem")) + " -out " + Quote(Path("long.p12")) +
                       " -passout pass:secret >/dev/null 2>&1")
                .status,
            0);
  const std::string out = Path("long.pdf");
  const auto run = Sign(out, Path("long.p12"), "secret");
  EXPECT_EQ(run.status, 1) << run.out;
  // Exit status 1 is also what an unusable certificate gives, so the message is what shows that
  // the run got as far as the envelope.
  EXPECT_NE(run.out.find("envelope is too long"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ProbeTkSignTest, FieldsAgreeWithQpdf) {
  for (const char* name : {"pypdf__pdflatex-forms.pdf", "qpdf__annotations-rotated-90.pdf"}) {
    const std::string in = corpus_ + "/pdf/" + name;
    if (!fs::exists(in)) continue;
    SCOPED_TRACE(name);
    const std::string ours = RunCommand(std::string(PDFPROBE_EXE) + " tk-fields " + Quote(in)).out;
    const std::string theirs = RunCommand("qpdf --json --json-key=acroform " + Quote(in)).out;
    // Every field qpdf names is listed with its kind.
    std::regex field(R"re("fieldtype": "/(\w+)",\s*"fullname": "([^"]*)",\s*"ischeckbox": (\w+),\s*"ischoice": (\w+),\s*"isradiobutton": (\w+))re");
    int seen = 0;
    // The comparison runs from qpdf's list to the probe's. The pattern needs the five keys next to
    // each other in this order; its groups are type, full name, checkbox, choice and radio button.
    for (auto it = std::sregex_iterator(theirs.begin(), theirs.end(), field); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      std::string kind = m[1] == "Tx" ? "text" : m[1] == "Ch" ? "choice" : m[1] == "Sig" ? "signature" : "button";
      // A button type starts as "button" and the flags refine it: "Btn" with ischeckbox true ends
      // as "check".
      if (m[3] == "true") kind = "check";
      if (m[5] == "true") kind = "radio";
      EXPECT_NE(ours.find("\"name\": \"" + m[2].str() + "\", \"kind\": \"" + kind + "\""), std::string::npos)
          << m[2] << " " << kind << "\n"
          << ours;
      ++seen;
      // Its widget's page and Rect as qpdf shows the annotation object.
      const std::string after = theirs.substr(static_cast<size_t>(m.position(0)));
      std::smatch page;
      ASSERT_TRUE(std::regex_search(after, page, std::regex(R"re("pageposfrom1": (\d+))re")));
      // The annotation object is the last "object" before this field's type.
      const std::string before = theirs.substr(0, static_cast<size_t>(m.position(0)));
      // The closing quote is part of the search text, so a longer key that merely begins with this
      // word is not taken for the annotation entry.
      const size_t objAt = before.rfind("\"annotation\"");
      std::smatch obj;
      ASSERT_NE(objAt, std::string::npos);
      const std::string annot = before.substr(objAt);
      ASSERT_TRUE(std::regex_search(annot, obj, std::regex(R"re("object": "(\d+) 0 R")re")));
      const std::string shown = RunCommand("qpdf --show-object=" + obj[1].str() + " " + Quote(in)).out;
      std::smatch r;
      ASSERT_TRUE(std::regex_search(shown, r, std::regex(R"re(/Rect \[ ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) \])re")))
          << shown;
      // A field with several widgets is listed once per widget: one of
      // them has this page and rect.
      const std::regex ourField(
          R"re(\{"page": (\d+), "name": "([^"]*)", [^}]*"rect": \[([-\d.]+), ([-\d.]+), ([-\d.]+), ([-\d.]+)\])re");
      bool found = false;
      for (auto w = std::sregex_iterator(ours.begin(), ours.end(), ourField); w != std::sregex_iterator() && !found; ++w) {
        const std::smatch& l = *w;
        bool same = l[1].str() == page[1].str() && l[2].str() == m[2].str();
        // Groups 1 and 2 of the probe's entry are page and name, so its rect numbers sit two
        // places later than those of /Rect: l[3] is compared with r[1], l[6] with r[4].
        for (int i = 1; i <= 4; ++i) same = same && std::fabs(std::stod(l[i + 2].str()) - std::stod(r[i].str())) < 1e-3;
        found = same;
      }
      EXPECT_TRUE(found) << m[2] << " on page " << page[1] << " at " << r[0] << "\n" << ours;
    }
    // Without this, a pattern that matched nothing in qpdf's output would let the test pass with
    // no field compared.
    EXPECT_GT(seen, 0);
  }
}

}  // namespace
