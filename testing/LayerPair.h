// Small one-page documents with optional content (layers), for the tests
// that write several of them into one file: each page shows "<word> plain"
// outside any layer, "<word> shown" in layer "On <word>" (on) and
// "<word> hidden" in layer "Off <word>" (off), so a reader's text tells
// which layers it draws.
#pragma once

#include <string>

#include "testing/FormPair.h"

namespace testsupport {

// baseOff: the default configuration is written with BaseState OFF and ON
// (and an Order headed by a label, radio-button groups and a locked group),
// all of it in the catalog. Otherwise it names OFF and an Order, with the
// OCProperties, its D, OCGs and OFF each an object of its own.
inline std::string LayeredPdf(const std::string& word, bool baseOff, const std::string& hexID) {
  const std::string text = "BT /F1 12 Tf 20 250 Td (" + word + " plain) Tj ET\n" +
                           "/OC /On BDC BT /F1 12 Tf 20 200 Td (" + word + " shown) Tj ET EMC\n" +
                           "/OC /Off BDC BT /F1 12 Tf 20 150 Td (" + word + " hidden) Tj ET EMC";
  const std::string properties =
      baseOff ? "<< /OCGs [5 0 R 6 0 R] /D << /Name (" + word + " view) /BaseState /OFF /ON [5 0 R] /Order [(" + word +
                    " layers) 5 0 R 6 0 R] /RBGroups [[5 0 R 6 0 R]] /Locked [6 0 R] >> >>"
              : "8 0 R";
  return WithFileID(
      AssemblePDF({
          "<< /Type /Catalog /Pages 2 0 R /OCProperties " + properties + " >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
          "<< /Type /Page /Parent 2 0 R /Contents 7 0 R "
          "/Resources << /Font << /F1 4 0 R >> /Properties << /On 5 0 R /Off 6 0 R >> >> >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
          "<< /Type /OCG /Name (On " + word + ") >>",
          "<< /Type /OCG /Name (Off " + word + ") >>",
          "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
          "<< /OCGs 9 0 R /D 10 0 R >>",
          "[5 0 R 6 0 R]",
          "<< /OFF 11 0 R /Order [5 0 R 6 0 R] >>",
          "[6 0 R]",
      }),
      hexID);
}

}  // namespace testsupport
