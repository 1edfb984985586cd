// Signature fields read from a file, and the texts a signature dictionary
// carries written as bounded, escaped strings.
#include <gtest/gtest.h>

#include "PDSignatureField.h"
#include "model_fixture.h"
#include "toolkit/objects/PDEnvelope.h"

namespace {

using namespace toolkit;

// Each case places its text in object 4 of a small PDF built in memory, and the field built on
// that dictionary hands out the parsed signature. The string writer is tested apart from it, for
// escapes and for its length limit.
TEST(SignatureFieldTest, ReadsTheValueDictionary) {
  struct Case {
    const char* name;
    std::string v;
    uint8_t subFilter;
    std::string signer;
    int32_t range1;
  };
  const std::vector<Case> cases = {
      {"detached", "/V << /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name (A. Signer) /ByteRange [0 840 960 240] >>",
       sfPkcs7Detached, "A. Signer", 840},
      {"unknown subfilter", "/V << /SubFilter /ETSI.CAdES.detached >>", sfPkcs7Sha1, "", 0},
      {"unsigned", "", sfPkcs7Sha1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_test::Model m(model_test::OnePagePdf({{4, "<< /FT /Sig /T (S) " + c.v + " >>"}}));
    TznPDSignatureField field(m.Doc.get(), m.Dict(4), nullptr);
    TznPDSignature* s = field.GetSignature();
    EXPECT_EQ(s->SubFilter, c.subFilter);
    EXPECT_EQ(s->Name, c.signer);
    // This holds in all three cases, even where the file names no filter or has no /V.
    EXPECT_EQ(s->Filter, "Adobe.PPKLite");
    EXPECT_EQ(s->ByteRange[1], c.range1);
    // Asking again gives the same object, so the pointer s stays current between calls.
    EXPECT_EQ(field.GetSignature(), s);
  }
}

TEST(SignatureFieldTest, TextsAreEscapedAndBounded) {
  EXPECT_EQ(PDFLiteral("a(b)\\c", 100), "(a\\(b\\)\\\\c)");
  EXPECT_EQ(PDFLiteral("x\ny", 100), "(x\\012y)");
  // An escape is never cut in half.
  EXPECT_EQ(PDFLiteral("ab(cd", 5), "(ab)");
  // The limit counts the parentheses too. In the case above, (ab plus the two bytes of the escape
  // and the closing parenthesis would make 6, over the limit of 5, so the text stops after ab.
  EXPECT_LE(PDFLiteral(std::string(1000, 'z'), 64).size(), 64u);
}

}  // namespace
