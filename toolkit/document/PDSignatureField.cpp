#include "PDSignatureField.h"

#include "PDDocument.h"
#include <cmath>

#include "PDPage.h"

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
  Signature = std::make_unique<TznPDSignature>(Document);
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
    for (int32_t i = 0; i < 4 && i < a->GetCount(); ++i)
      if (auto* n = a->GetItem(i); n && n->IsInteger()) Signature->ByteRange[i] = static_cast<TznPDInteger*>(n)->GetValue();
  }
  return Signature.get();
}

TznPDDictionary* AddSignatureField(TznPDDocument& Document, TznPDPage& Page, const double Rect[4],
                                   const TznPDSignature& Signature, const std::string& FieldName) {
  TznPDBaseDoc& base = *Document.GetBaseDoc();
  // The value dictionary reserves the space the signing step fills.
  std::unique_ptr<TznPDIndirectRef> valueRef;
  TznPDDictionary* value = CreateIndirectDictionary(base, &valueRef);
  value->Add(kSignatureMarkerKey, TznPDName::Create(std::string(static_cast<size_t>(kSignatureMarkerLength), 'x')));

  // An empty appearance: the field shows nothing of its own.
  auto apDict = TznPDDictionary::Create(&base);
  apDict->Add("Type", TznPDName::Create("XObject"));
  apDict->Add("Subtype", TznPDName::Create("Form"));
  auto bbox = TznPDArray::Create(&base);
  for (double v : {0.0, 0.0, std::fabs(Rect[2] - Rect[0]), std::fabs(Rect[3] - Rect[1])}) bbox->Add(TznPDReal::Create(v));
  apDict->Add("BBox", std::move(bbox));
  std::unique_ptr<TznPDIndirectRef> apRef;
  CreateIndirectStream(base, MemoryDataStream(""), std::move(apDict), false, &apRef);

  std::unique_ptr<TznPDIndirectRef> fieldRef;
  TznPDDictionary* field = CreateIndirectDictionary(base, &fieldRef);
  field->Add("Type", TznPDName::Create("Annot"));
  field->Add("Subtype", TznPDName::Create("Widget"));
  field->Add("FT", TznPDName::Create("Sig"));
  field->Add("T", TznPDString::Create(FieldName, false));
  auto rect = TznPDArray::Create(&base);
  for (int i = 0; i < 4; ++i) rect->Add(TznPDReal::Create(Rect[i]));
  field->Add("Rect", std::move(rect));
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
    annots = pageDict->GetValue("Annots");
  }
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
  if (!Signature.CertificateFile.empty() || base.GetSigningCertificate()) base.SignOnSave = true;
  Document.MarkChanged();
  return field;
}

}  // namespace toolkit
