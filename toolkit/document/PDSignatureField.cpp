/*
 * Reads the signature described by a form field's value dictionary, and builds new signature
 * fields. For a new field the shown lines and the signer's name are gathered and the appearance is
 * built first; then the value and field dictionaries are made and linked into the page's Annots
 * and the form's Fields. Last, the signature's details are copied to the base document's pending
 * signature for the save.
 */
#include "PDSignatureField.h"

#include <algorithm>
#include <cmath>

#include "PDDocument.h"
#include "PDEnvelope.h"
#include "PDPage.h"
#include "PDPlacedFields.h"

namespace toolkit {

std::string_view SubFilterName(uint8_t SubFilter) {
  switch (SubFilter) {
    case sfX509RsaSha1: return "adbe.x509.rsa_sha1";
    case sfPkcs7Detached: return "adbe.pkcs7.detached";
    default: return "adbe.pkcs7.sha1";
  }
}

TznPDSignatureField::~TznPDSignatureField() = default;

TznPDSignature* TznPDSignatureField::GetSignature() {
  if (Signature) return Signature.get();
  // The object is stored before V is looked at, so a field without a value dictionary yields the
  // defaults, and later calls return this same object without reading V again.
  Signature = std::make_unique<TznPDSignature>(Document);
  // A new TznPDSignature starts as detached. One read from a field starts from this code instead
  // and keeps it when SubFilter is missing, is not a name or matches none of the three known
  // names.
  Signature->SubFilter = sfPkcs7Sha1;
  TznPDBaseObject* v = Dictionary ? Dictionary->GetValue("V") : nullptr;
  if (!v || !v->IsDictionary()) return Signature.get();
  auto* d = static_cast<TznPDDictionary*>(v);
  auto text = [&](std::string_view Key, std::string& Out) {
    TznPDBaseObject* s = d->GetValue(Key);
    if (s && s->IsString()) Out = static_cast<TznPDString*>(s)->GetValue();
  };
  text("Name", Signature->Name);
  text("Reason", Signature->Reason);
  text("Location", Signature->Location);
  text("ContactInfo", Signature->ContactInfo);
  if (auto* f = d->GetValue("Filter"); f && f->IsName()) Signature->Filter = static_cast<TznPDName*>(f)->GetValue();
  if (auto* f = d->GetValue("SubFilter"); f && f->IsName())
    for (uint8_t k = 0; k < 3; ++k)
      if (f->IsNameEqual(SubFilterName(k))) Signature->SubFilter = k;
  if (auto* r = d->GetValue("ByteRange"); r && r->IsArray()) {
    auto* a = static_cast<TznPDArray*>(r);
    // Takes at most four integers; a short array or an element of another type leaves 0 in that
    // place, so [0 840 960] gives 0, 840, 960, 0.
    for (int32_t i = 0; i < 4 && i < a->GetCount(); ++i)
      if (auto* n = a->GetItem(i); n && n->IsInteger()) Signature->ByteRange[i] = static_cast<TznPDInteger*>(n)->GetValue();
  }
  return Signature.get();
}

TznPDDictionary* AddSignatureField(TznPDDocument& Document, TznPDPage& Page, const double Rect[4],
                                   const TznPDSignature& Signature, const std::string& FieldName) {
  TznPDBaseDoc& base = *Document.GetBaseDoc();
  // The appearance shows the signature's lines (signer, reason, location,
  // date) over the field's background and border. The signer's name comes
  // from the certificate that will sign, read before anything is added so
  // that a certificate that cannot be opened leaves the document as it was.
  TznPlacedField shown;
  shown.Kind = TznPDFieldKind::Signature;
  shown.FieldName = FieldName;
  // Rect may name any two opposite corners with y growing upwards, whereas the placed field
  // measures from the top, so the higher y becomes Top. If FlipY gives 800 - y, the y values 100
  // and 150 become Bottom 700 and Top 650.
  const double top = Page.FlipY(std::max(Rect[1], Rect[3])), bottom = Page.FlipY(std::min(Rect[1], Rect[3]));
  shown.Rect.Left = std::min(Rect[0], Rect[2]);
  shown.Rect.Right = std::max(Rect[0], Rect[2]);
  shown.Rect.Top = std::min(top, bottom);
  shown.Rect.Bottom = std::max(top, bottom);
  shown.Signature.Name = Signature.Name;
  shown.Signature.Reason = Signature.Reason;
  shown.Signature.Location = Signature.Location;
  shown.Signature.ContactInfo = Signature.ContactInfo;
  shown.Signature.SigningTime = Signature.SigningTime;
  shown.SignatureDisplay = Signature.DisplayFlags;
  std::string signer = Signature.Name;
  // Flag 2 asks for the certificate's own name. A certificate the base document already holds
  // comes before the one in the file; without the flag, or without either certificate, the given
  // Name is used.
  if (Signature.DisplayFlags & 2) {
    if (const TznSigningCertificate* cert = base.GetSigningCertificate()) {
      signer = TznPKCS7::GetCertificateName(*cert);
    } else if (!Signature.CertificateFile.empty()) {
      std::string password = Signature.CertificatePassword;
      TznSigningCertificatePtr loaded = TznPKCS7::GetSigningCertificate(Signature.CertificateFile, password);
      signer = TznPKCS7::GetCertificateName(*loaded);
    }
  }
  std::unique_ptr<TznPDIndirectRef> apRef = BuildSignatureAppearance(Document, Page, shown, signer);

  // The value dictionary reserves the space the signing step fills.
  std::unique_ptr<TznPDIndirectRef> valueRef;
  TznPDDictionary* value = CreateIndirectDictionary(base, &valueRef);
  value->Add(kSignatureMarkerKey, TznPDName::Create(std::string(static_cast<size_t>(kSignatureMarkerLength), 'x')));

  std::unique_ptr<TznPDIndirectRef> fieldRef;
  TznPDDictionary* field = CreateIndirectDictionary(base, &fieldRef);
  field->Add("Type", TznPDName::Create("Annot"));
  field->Add("Subtype", TznPDName::Create("Widget"));
  field->Add("FT", TznPDName::Create("Sig"));
  field->Add("T", TznPDString::Create(FieldName, false));
  auto rect = TznPDArray::Create(&base);
  // Written in the caller's corner order, not the sorted one the appearance uses.
  for (int i = 0; i < 4; ++i) rect->Add(TznPDReal::Create(Rect[i]));
  field->Add("Rect", std::move(rect));
  // 4 is the Print flag of a PDF annotation, so the widget is printed with the page.
  field->Add("F", TznPDInteger::Create(4));
  TznPDDictionary* pageDict = Page.GetDictionary();
  field->Add("P", TznPDIndirectRef::Create(pageDict->GetObjNum(), std::max(pageDict->GetGenNum(), 0)));
  field->Add("V", std::move(valueRef));
  auto ap = TznPDDictionary::Create(&base);
  ap->Add("N", std::move(apRef));
  field->Add("AP", std::move(ap));

  TznPDBaseObject* annots = pageDict->GetValue("Annots");
  if (!annots || !annots->IsArray()) {
    pageDict->SetValue("Annots", TznPDArray::Create(&base));
    // The new array was moved into the dictionary, so it is fetched back to be filled in place.
    annots = pageDict->GetValue("Annots");
  }
  // One dictionary serves as both widget and form field, so the page gets a clone of the reference
  // and the form takes the original below.
  static_cast<TznPDArray*>(annots)->Add(fieldRef->Clone());
  pageDict->SetModified(true);

  TznPDDictionary* catalog = Document.GetCatalog()->GetDictionary();
  TznPDBaseObject* form = catalog->GetValue("AcroForm");
  if (!form || !form->IsDictionary()) {
    catalog->SetValue("AcroForm", TznPDDictionary::Create(&base));
    form = catalog->GetValue("AcroForm");
  }
  auto* acro = static_cast<TznPDDictionary*>(form);
  TznPDBaseObject* fields = acro->GetValue("Fields");
  if (!fields || !fields->IsArray()) {
    acro->SetValue("Fields", TznPDArray::Create(&base));
    fields = acro->GetValue("Fields");
  }
  static_cast<TznPDArray*>(fields)->Add(std::move(fieldRef));
  // Signatures exist; the file is to be appended to only.
  acro->SetValue("SigFlags", TznPDInteger::Create(3));
  acro->SetModified(true);
  catalog->SetModified(true);

  TznSignature& pending = base.GetSignature();
  pending.Name = Signature.Name;
  pending.ContactInfo = Signature.ContactInfo;
  pending.Location = Signature.Location;
  pending.Reason = Signature.Reason;
  pending.Filter = Signature.Filter;
  pending.SubFilter = std::string(SubFilterName(Signature.SubFilter));
  pending.CertificateFile = Signature.CertificateFile;
  pending.CertificatePassword = Signature.CertificatePassword;
  pending.SigningTime = Signature.SigningTime;
  // Without a certificate the field is still placed, but SignOnSave is left as it was.
  if (!Signature.CertificateFile.empty() || base.GetSigningCertificate()) base.SignOnSave = true;
  Document.MarkChanged();
  return field;
}

}  // namespace toolkit
