// Two small one-page forms whose default resources (DR) differ, for the
// tests that join one form's fields into another's: the same name meaning
// another font in each, a font only one of them has, a font both hold alike,
// and fields that rely on their form's default appearance (DA, Q). Each
// field's value is the word that tells it apart.
#pragma once

#include <string>

#include "testing/TestSupport.h"

namespace testsupport {

// AssemblePDF's file with a first file identifier in its trailer (files
// split from it keep it, so their pages are known as one file's).
inline std::string WithFileID(const std::string& pdf, const std::string& hexID) {
  std::string out = pdf;
  const std::string root = "/Root 1 0 R >>";
  out.replace(out.rfind(root), root.size(), "/Root 1 0 R /ID [<" + hexID + "> <" + hexID + ">] >>");
  return out;
}

// Field Alpha in Times-Roman 10 (/F0); /Helv is Helvetica; the form's DA
// names /Helv.
inline std::string ReceivingFormPdf() {
  const std::string text = "BT /F0 14 Tf 20 260 Td (Receiving) Tj ET";
  return WithFileID(
      AssemblePDF({
          "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
          "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /Font << /F0 6 0 R >> >> /Annots [5 0 R] >>",
          "<< /Fields [5 0 R] /DR << /Font << /F0 6 0 R /Helv 7 0 R >> >> /DA (/Helv 0 Tf 0 g) /NeedAppearances true >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (alpha) /V (Alpha) /Rect [20 200 200 220] /P 3 0 R "
          "/DA (/F0 10 Tf 0 g) >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
          "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
      }),
      "0A0A");
}

// /F0 is Courier here. Bravo names /F0 in its own DA (Courier 12); Charlie
// has no DA and inherits the form's /F0 11 Tf and Q 1; Delta, the widget of
// field "parent", names /HeBo (Helvetica-Bold, which the receiving form
// lacks); Echo names /Helv, the same Helvetica as the receiving form's.
inline std::string IncomingFormPdf(const std::string& hexID = "0B0B") {
  const std::string text = "BT /F0 14 Tf 20 260 Td (Incoming) Tj ET";
  return WithFileID(
      AssemblePDF({
          "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
          "<< /Type /Page /Parent 2 0 R /Contents 14 0 R /Resources << /Font << /F0 10 0 R >> >> "
          "/Annots [5 0 R 6 0 R 8 0 R 9 0 R] >>",
          "<< /Fields [5 0 R 6 0 R 7 0 R 9 0 R] /DR << /Font << /F0 10 0 R /Helv 11 0 R /HeBo 12 0 R >> >> "
          "/DA (/F0 11 Tf 0 g) /Q 1 /NeedAppearances true >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (bravo) /V (Bravo) /Rect [20 200 200 220] /P 3 0 R "
          "/DA (/F0 12 Tf 0 0 1 rg) >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (charlie) /V (Charlie) /Rect [20 160 200 180] /P 3 0 R >>",
          "<< /FT /Tx /T (parent) /Kids [8 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /V (Delta) /Rect [20 120 200 140] /P 3 0 R "
          "/DA (/HeBo 9 Tf 0 g) >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (echo) /V (Echo) /Rect [20 80 200 100] /P 3 0 R "
          "/DA (/Helv 8 Tf 0 g) >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding 13 0 R >>",
          "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding >>",
          "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
      }),
      hexID);
}

// Fields that carry DRs of their own, which a reader consults before the
// form's and without falling back to it. /F0 is Courier, as in
// IncomingFormPdf. Foxtrot's DR shares the form's Font dictionary (object
// 12); Golf's DR holds its own direct Font dictionary; Hotel is a widget
// under field "hparent", whose DR (object 13, apart) has no /F0, so Hotel's
// /F0 is the form's; India names /F0 too, and with unclosed its DA holds a
// string that does not end after the font.
inline std::string FieldDRFormPdf(bool unclosed = false, const std::string& hexID = "0D0D") {
  const std::string text = "BT /F0 14 Tf 20 260 Td (Field DR) Tj ET";
  return WithFileID(
      AssemblePDF({
          "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
          "<< /Type /Page /Parent 2 0 R /Contents 14 0 R /Resources << /Font 12 0 R >> "
          "/Annots [5 0 R 6 0 R 8 0 R 9 0 R] >>",
          "<< /Fields [5 0 R 6 0 R 7 0 R 9 0 R] /DR << /Font 12 0 R >> /DA (/F0 10 Tf 0 g) /NeedAppearances true >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (foxtrot) /V (Foxtrot) /Rect [20 200 200 220] /P 3 0 R "
          "/DA (/F0 12 Tf 0 g) /DR << /Font 12 0 R >> >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (golf) /V (Golf) /Rect [20 160 200 180] /P 3 0 R "
          "/DA (0 g /F0 11 Tf) /DR << /Font << /F0 10 0 R /Z 11 0 R >> >> >>",
          "<< /FT /Tx /T (hparent) /Kids [8 0 R] /DR 13 0 R >>",
          "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /V (Hotel) /Rect [20 120 200 140] /P 3 0 R "
          "/DA (/F0 9 Tf 0 g) >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (india) /V (India) /Rect [20 80 200 100] /P 3 0 R "
          "/DA (/F0 8 Tf " + std::string(unclosed ? "\\( 0 g" : "0 g") + ") >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
          "<< /F0 10 0 R >>",
          "<< /Font << /Z 11 0 R >> >>",
          "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
      }),
      hexID);
}

}  // namespace testsupport
