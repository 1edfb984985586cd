// pdfprobe tk-sign IN.pdf OUT.pdf --pfx F.p12 --password P [--page N]
// [--rect X1 Y1 X2 Y2] [--reason R] [--location L]: adds a signature field on
// page N (PDF points; by default 200 x 50 points at the page's bottom left,
// 36 points in) and signs the saved file through the toolkit. Prints
// {"signed": true, "byteRange": [a, b, c, d]}; exit 1 with nothing written
// when the certificate file cannot be used.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Probe.h"
#include "toolkit/document/PDPage.h"
#include "toolkit/document/PDSignatureField.h"
#include "toolkit/document/znCstPDFDoc.h"
#include "toolkit/objects/PDEnvelope.h"

namespace {

int TkSignCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string pfx, password, reason, location;
  bool havePassword = false;
  int32_t pageNo = 1;
  std::vector<double> rect;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pfx" && i + 1 < args.size()) pfx = args[++i];
    else if (args[i] == "--password" && i + 1 < args.size()) password = args[++i], havePassword = true;
    else if (args[i] == "--page" && i + 1 < args.size()) pageNo = std::atoi(args[++i].c_str());
    else if (args[i] == "--reason" && i + 1 < args.size()) reason = args[++i];
    else if (args[i] == "--location" && i + 1 < args.size()) location = args[++i];
    else if (args[i] == "--rect" && i + 4 < args.size()) {
      for (int k = 0; k < 4; ++k) rect.push_back(std::atof(args[++i].c_str()));
    } else files.push_back(args[i]);
  }
  if (files.size() != 2 || pfx.empty() || !havePassword) {
    std::fprintf(stderr,
                 "usage: pdfprobe tk-sign IN.pdf OUT.pdf --pfx F.p12 --password P [--page N] [--rect X1 Y1 X2 Y2] "
                 "[--reason R] [--location L]\n");
    return 2;
  }
  try {
    // The certificate first: a file that cannot sign writes nothing.
    toolkit::TznSigningCertificatePtr cert = toolkit::TznPKCS7::GetSigningCertificate(pfx, password);
    toolkit::TznPDFDocument doc;
    if (!doc.LoadFromFile(files[0])) {
      std::fprintf(stderr, "pdfprobe tk-sign: cannot load %s\n", files[0].c_str());
      return 1;
    }
    toolkit::TznPDPage* page = doc.GetRoot()->GetPage(pageNo);
    if (!page) {
      std::fprintf(stderr, "pdfprobe tk-sign: no page %d\n", pageNo);
      return 1;
    }
    if (rect.empty()) {
      toolkit::TznPDRect* box = page->GetCropBox();
      if (!box) box = page->GetMediaBox();
      const double x = box ? std::min(box->GetLeft(), box->GetRight()) : 0;
      const double y = box ? std::min(box->GetBottom(), box->GetTop()) : 0;
      rect = {x + 36, y + 36, x + 236, y + 86};
    }
    toolkit::TznPDSignature sig(doc.GetRoot());
    sig.Name = toolkit::TznPKCS7::GetCertificateName(*cert);
    sig.Reason = reason;
    sig.Location = location;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    sig.SigningTime = now / 86400.0 + 25569.0;
    toolkit::TznPDBaseDoc* base = doc.GetRoot()->GetBaseDoc();
    base->SetSigningCertificate(std::move(cert));
    toolkit::AddSignatureField(*doc.GetRoot(), *page, rect.data(), sig, "Signature1");
    doc.SaveToFile(files[1]);
    const int64_t* r = base->SignedByteRange;
    std::printf("{\"signed\": true, \"byteRange\": [%lld, %lld, %lld, %lld]}\n", static_cast<long long>(r[0]),
                static_cast<long long>(r[1]), static_cast<long long>(r[2]), static_cast<long long>(r[3]));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfprobe tk-sign: %s\n", e.what());
    return 1;
  }
}

}  // namespace

PDFPROBE_COMMAND("tk-sign",
                 "IN.pdf OUT.pdf --pfx F.p12 --password P [--page N] [--rect X1 Y1 X2 Y2] [--reason R] "
                 "[--location L]  (sign through the toolkit)",
                 TkSignCommand);
