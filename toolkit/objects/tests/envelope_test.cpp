// The signing certificate read from a PKCS#12 file: the password is wiped
// whether the file opens or not, and a wrong password is refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "testing/TestSupport.h"
#include "toolkit/objects/PDEnvelope.h"

namespace {

using namespace toolkit;
using testsupport::Quote;
using testsupport::RunCommand;

// Builds a throwaway self-signed certificate with the openssl command line, packs it with its key
// into a PKCS#12 file, and loads that through TznPKCS7, first with the right password and then
// with a wrong one. The test is skipped where the tool is absent.
TEST(SigningCertificate, PasswordIsWipedAndAWrongOneRefused) {
  if (!testsupport::HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
  // mkdtemp writes the final name over the six X, so this has to be a writable array.
  char dir[] = "/tmp/envelope_test_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string d = dir;
  // Joined by &&, so status 0 means that both commands worked.
  ASSERT_EQ(RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Quote(d + "/k.pem") + " -out " +
                       Quote(d + "/c.pem") + " -days 2 -subj '/CN=Envelope Signer/O=Tests' >/dev/null 2>&1 && "
                       "openssl pkcs12 -export -inkey " + Quote(d + "/k.pem") + " -in " + Quote(d + "/c.pem") +
                       " -out " + Quote(d + "/t.p12") + " -passout pass:secret >/dev/null 2>&1")
                .status,
            0);
  std::string password = "secret";
  TznSigningCertificatePtr cert = TznPKCS7::GetSigningCertificate(d + "/t.p12", password);
  ASSERT_NE(cert, nullptr);
  EXPECT_TRUE(password.empty());
  EXPECT_EQ(TznPKCS7::GetCertificateName(*cert), "Envelope Signer");
  EXPECT_FALSE(TznPKCS7::SignData(*cert, "data").empty());

  // A second string is needed because the first call emptied its own.
  std::string wrong = "not it";
  EXPECT_THROW(TznPKCS7::GetSigningCertificate(d + "/t.p12", wrong), ExSignature);
  EXPECT_TRUE(wrong.empty());
  std::filesystem::remove_all(d);
}

}  // namespace
