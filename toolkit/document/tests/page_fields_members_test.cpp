// The page's own fonts, form fields placed through the document, and the
// signature field's appearance and envelope kind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "PD8bitFont.h"
#include "PDFont.h"
#include "PDPage.h"
#include "PDPlacedFields.h"
#include "PDResource.h"
#include "PDSignatureField.h"
#include "model_fixture.h"
#include "testing/TestSupport.h"

namespace {

using namespace toolkit;
using testsupport::Quote;
using testsupport::RunCommand;

TznPDDictionary* Dict(TznPDBaseObject* O) { return DictionaryOf(O); }

// The same font description is added twice and must give two resources, so AddFont does not reuse
// an earlier font that looks alike.
TEST(PageAddFont, EachCallRegistersANewFontResource) {
  model_test::Model m(model_test::OnePagePdf());
  TznPDPage* page = m.Doc->GetPage(1);
  TznFont font;
  font.SetName("Helvetica");
  font.SetSize(10);
  TznPD8bitFont* a = page->AddFont(m.Doc.get(), page->GetResources(), font);
  TznPD8bitFont* b = page->AddFont(m.Doc.get(), page->GetResources(), font);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->GetResourceName(), b->GetResourceName());
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(a->GetResourceName().rfind("QZFnt", 0), 0u) << a->GetResourceName();
  TznPDDictionary* fonts = Dict(Dict(page->GetDictionary()->GetValue("Resources"))->GetValue("Font"));
  ASSERT_NE(fonts, nullptr);
  // Compares pointers: the page's resource entry must lead to the very dictionary the font object
  // holds, not to an equal copy.
  EXPECT_EQ(Dict(fonts->GetValue(a->GetResourceName())), a->GetDictionary());
  EXPECT_EQ(Dict(fonts->GetValue(b->GetResourceName())), b->GetDictionary());
  // A missing document gives null instead of a font.
  EXPECT_EQ(page->AddFont(nullptr, page->GetResources(), font), nullptr);
}

TEST(DocumentAddFormField, PlacesOnTheNamedPageOnly) {
  model_test::Model m(model_test::OnePagePdf());
  TznPlacedField check;
  check.Kind = TznPDFieldKind::CheckBox;
  check.FieldName = "agree";
  check.Rect = {10, 50, 30, 30};
  // Pages count from 1 and the file has one, so page 2 does not exist. The refused call must also
  // leave no AcroForm behind, which is why the catalog is checked before a field is placed.
  EXPECT_EQ(m.Doc->AddFormField(check, 2), nullptr);
  EXPECT_EQ(m.Doc->GetCatalog()->GetDictionary()->GetValue("AcroForm"), nullptr);
  TznPlacedField text;
  text.Kind = TznPDFieldKind::Text;
  text.FieldName = "name";
  text.Rect = {10, 100, 200, 80};
  ASSERT_NE(m.Doc->AddFormField(check, 1), nullptr);
  ASSERT_NE(m.Doc->AddFormField(text, 1), nullptr);
  TznPDDictionary* form = Dict(m.Doc->GetCatalog()->GetDictionary()->GetValue("AcroForm"));
  ASSERT_NE(form, nullptr);
  auto* fields = static_cast<TznPDArray*>(form->GetValue("Fields"));
  ASSERT_NE(fields, nullptr);
  // Both fields are in one form: the second call joins the AcroForm already there. The refused
  // call added nothing, or the count would be 3.
  EXPECT_EQ(fields->GetCount(), 2);
  // Neither field is a signature, so placing them must not make the next save sign.
  EXPECT_FALSE(m.Base()->SignOnSave);
}

// The decoded normal appearance of the first annotation of page 1.
std::string AppearanceOf(TznPDPage* Page) {
  // Follows Annots, the first item, AP and N. The page must already have an annotation with an AP
  // dictionary; only N itself is checked. The text returned for a missing stream matches none of
  // the searched pieces and shows up in the failure message.
  auto* annots = static_cast<TznPDArray*>(Page->GetDictionary()->GetValue("Annots"));
  TznPDDictionary* field = Dict(annots->GetItem(0));
  TznPDBaseObject* n = Dict(field->GetValue("AP"))->GetValue("N");
  return n && n->IsStream() ? StreamBytes(static_cast<TznPDStream*>(n)) : std::string("<no stream>");
}

TEST(SignatureFieldAppearance, ShowsTheSignaturesLines) {
  model_test::Model m(model_test::OnePagePdf());
  TznPDPage* page = m.Doc->GetPage(1);
  TznPDSignature sig(m.Doc.get());
  sig.Name = "A. Signer";
  sig.Reason = "Approved";
  sig.Location = "Office";
  const double rect[4] = {36, 36, 336, 136};
  AddSignatureField(*m.Doc, *page, rect, sig, "Signature1");
  const std::string ap = AppearanceOf(page);
  // Each piece is searched for on its own, so neither the order of the lines nor their positions
  // are fixed here.
  for (const char* piece : {"re f", "BT /", "(Digitally signed by: A. Signer) Tj", "(Reason: Approved) Tj",
                            "(Location: Office) Tj", "ET"})
    EXPECT_NE(ap.find(piece), std::string::npos) << piece << " in " << ap;
  // Without labels (bit 0x10) and with only the reason (bit 1).
  model_test::Model m2(model_test::OnePagePdf());
  sig.DisplayFlags = 1;
  AddSignatureField(*m2.Doc, *m2.Doc->GetPage(1), rect, sig, "Signature1");
  // A second document is used because AppearanceOf reads the first annotation, which in the first
  // document is still the fully labelled field.
  const std::string ap2 = AppearanceOf(m2.Doc->GetPage(1));
  EXPECT_NE(ap2.find("(Approved) Tj"), std::string::npos) << ap2;
  EXPECT_EQ(ap2.find("A. Signer"), std::string::npos) << ap2;
}

TEST(SignatureFieldAppearance, SignedFileNamesTheEnvelopeItCarries) {
  if (!testsupport::HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char dir[] = "/tmp/tk_sig_subfilter_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string d = dir;
  // Makes a self-signed certificate with its key, then packs both into the one PKCS#12 file the
  // signature takes. The && lets a single exit status cover both commands.
  ASSERT_EQ(RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Quote(d + "/k.pem") + " -out " +
                       Quote(d + "/c.pem") + " -days 2 -subj '/CN=Field Signer' >/dev/null 2>&1 && "
                       "openssl pkcs12 -export -inkey " + Quote(d + "/k.pem") + " -in " + Quote(d + "/c.pem") +
                       " -out " + Quote(d + "/t.p12") + " -passout pass:secret >/dev/null 2>&1")
                .status,
            0);
  model_test::Model m(model_test::OnePagePdf());
  TznPDSignature sig(m.Doc.get());
  // Asked for a digest envelope: what is written is a detached one.
  sig.SubFilter = sfPkcs7Sha1;
  // The certificate is set before the field is added because the appearance already shows its
  // common name: sig.Name is left unset, yet "Field Signer" is expected before any save.
  sig.CertificateFile = d + "/t.p12";
  sig.CertificatePassword = "secret";
  const double rect[4] = {36, 36, 336, 136};
  AddSignatureField(*m.Doc, *m.Doc->GetPage(1), rect, sig, "Signature1");
  EXPECT_NE(AppearanceOf(m.Doc->GetPage(1)).find("(Digitally signed by: Field Signer) Tj"), std::string::npos);
  const std::string saved = m.Save();
  // Searches the raw bytes of the saved file, so the signature dictionary has to be written
  // uncompressed for this to match.
  EXPECT_NE(saved.find("/SubFilter /adbe.pkcs7.detached"), std::string::npos);
  EXPECT_EQ(saved.find("adbe.pkcs7.sha1"), std::string::npos);
  // Removed only after the save, since the signature refers to the certificate file in this
  // directory.
  std::filesystem::remove_all(d);
}

}  // namespace
