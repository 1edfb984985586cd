// Small two-page files whose trees lead back to themselves: a field whose
// Kids hold its own ancestor (and a Parent chain that loops), outline items
// whose First and Next come round again, a page tree node among its own
// Kids, a structure element among its own K, and name and number trees whose
// Kids hold their own root. Every other reader walks them to an end; so must
// every road that copies or saves them.
#pragma once

#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace testsupport {

// Which trees of the file loop.
enum TCyclicTree : unsigned {
  kCyclicFields = 1,     // A's Kids hold B; B's hold 120 widgets and A; A's Parent is B
  kCyclicOutlines = 2,   // Next leads back to the first item, First to an ancestor
  kCyclicPages = 4,      // an intermediate node lists itself and the root among its Kids
  kCyclicStructure = 8,  // an element lists its parent and itself among its K; a ParentTree loop
  kCyclicNames = 16,     // Dests and PageLabels: Kids that hold their own root
  kCyclicAll = 31,
};

// Each loop alone, then all at once, with a name for test traces.
struct TCyclicCase {
  const char* Name;
  unsigned Trees;
};
inline constexpr TCyclicCase kCyclicCases[] = {
    {"fields", kCyclicFields},       {"outlines", kCyclicOutlines}, {"pages", kCyclicPages},
    {"structure", kCyclicStructure}, {"names", kCyclicNames},       {"all", kCyclicAll},
};

// Widgets under field B (all on page 1).
inline constexpr int kCyclicWidgets = 120;

// A two-page file ("Page 1", "Page 2" in Helvetica) with the chosen loops.
inline std::string CyclicTreesPDF(unsigned trees) {
  const int firstWidget = 100;
  std::vector<std::string> o(firstWidget - 1 + kCyclicWidgets, "null");
  auto at = [&o](int number) -> std::string& { return o[static_cast<size_t>(number - 1)]; };
  auto ref = [](int number) { return std::to_string(number) + " 0 R"; };

  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  std::string page1 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                      "/Resources << /Font << /F1 7 0 R >> >>";
  std::string page2Parent = "2 0 R";
  if (trees & kCyclicPages) {
    at(2) = "<< /Type /Pages /Kids [3 0 R 11 0 R] /Count 2 >>";
    at(11) = "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 2 0 R 11 0 R] /Count 1 >>";
    page2Parent = "11 0 R";
  } else {
    at(2) = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
  }
  at(4) = "<< /Type /Page /Parent " + page2Parent +
          " /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  std::string text1 = "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET";
  if (trees & kCyclicStructure) text1 = "/P << /MCID 0 >> BDC " + text1 + " EMC";
  at(5) = "<< /Length " + std::to_string(text1.size()) + " >>\nstream\n" + text1 + "\nendstream";
  const std::string text2 = "BT /F1 24 Tf 72 700 Td (Page 2) Tj ET";
  at(6) = "<< /Length " + std::to_string(text2.size()) + " >>\nstream\n" + text2 + "\nendstream";
  at(7) = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

  if (trees & kCyclicFields) {
    catalog += " /AcroForm 20 0 R";
    at(20) = "<< /Fields [21 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >>";
    at(21) = "<< /T (A) /Parent 22 0 R /Kids [22 0 R] >>";
    std::string kids, annots;
    for (int i = 0; i < kCyclicWidgets; ++i) {
      const int n = firstWidget + i;
      const int x = 20 + (i % 10) * 55, y = 40 + (i / 10) * 50;
      at(n) = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (w" + std::to_string(i + 1) + ") /V (v" +
              std::to_string(i + 1) + ") /Parent 22 0 R /P 3 0 R /Rect [" + std::to_string(x) + " " +
              std::to_string(y) + " " + std::to_string(x + 50) + " " + std::to_string(y + 20) + "] /F 4 >>";
      kids += ref(n) + " ";
      annots += ref(n) + " ";
    }
    at(22) = "<< /T (B) /Parent 21 0 R /Kids [" + kids + "21 0 R] >>";
    page1 += " /Annots [" + annots + "]";
  }
  if (trees & kCyclicOutlines) {
    catalog += " /Outlines 40 0 R /PageMode /UseOutlines";
    at(40) = "<< /Type /Outlines /First 41 0 R /Last 42 0 R /Count 3 >>";
    at(41) = "<< /Title (One) /Parent 40 0 R /Next 42 0 R /First 43 0 R /Last 43 0 R /Count 1 /Dest [3 0 R /Fit] >>";
    at(42) = "<< /Title (Two) /Parent 40 0 R /Prev 41 0 R /Next 41 0 R /Dest [4 0 R /Fit] >>";
    at(43) = "<< /Title (Inner) /Parent 41 0 R /First 41 0 R /Last 41 0 R /Next 43 0 R /Count 1 /Dest [3 0 R /Fit] >>";
  }
  if (trees & kCyclicStructure) {
    catalog += " /StructTreeRoot 50 0 R /MarkInfo << /Marked true >>";
    page1 += " /StructParents 0";
    at(50) = "<< /Type /StructTreeRoot /K 51 0 R /ParentTree 53 0 R /ParentTreeNextKey 1 >>";
    at(51) = "<< /Type /StructElem /S /Document /P 50 0 R /K [52 0 R] >>";
    at(52) = "<< /Type /StructElem /S /P /P 51 0 R /Pg 3 0 R /K [0 51 0 R 52 0 R] >>";
    at(53) = "<< /Kids [54 0 R] >>";
    at(54) = "<< /Kids [53 0 R 55 0 R] /Limits [0 0] >>";
    at(55) = "<< /Nums [0 [52 0 R]] /Limits [0 0] >>";
  }
  if (trees & kCyclicNames) {
    catalog += " /Names << /Dests 60 0 R >> /PageLabels 70 0 R";
    at(60) = "<< /Kids [61 0 R] >>";
    at(61) = "<< /Kids [60 0 R 62 0 R] /Limits [(first) (first)] >>";
    at(62) = "<< /Names [(first) [3 0 R /Fit]] /Limits [(first) (first)] >>";
    at(70) = "<< /Kids [71 0 R] >>";
    at(71) = "<< /Kids [70 0 R 72 0 R] /Limits [0 0] >>";
    at(72) = "<< /Nums [0 << /S /r >>] /Limits [0 0] >>";
  }
  at(1) = catalog + " >>";
  at(3) = page1 + " >>";
  return AssemblePDF(o);
}

}  // namespace testsupport
