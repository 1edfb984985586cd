// Long rows of one-page documents split from a file of many objects: each
// split keeps the file's numbers, so its table lists every number of the
// file; the row writer reads each at the cost of its own objects and writes
// the objects the pages share once. Also a row that drops most of a large
// Dests dictionary.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"
#include "smart_pdf_fixture.h"

namespace {

using namespace engine;
using smartfix::BuildPdf;
using smartfix::Opened;

constexpr int kFonts = 5;
// Each page's objects stand this far apart, so a split of a file of a few
// hundred pages lists some ten thousand numbers.
constexpr int kStride = 40;

// pages pages (/No 1..pages), all using one Resources object with kFonts
// fonts (each a font, a descriptor and a font file), each with a content
// stream using every font and a form of its own.
std::string ManyObjects(int pages) {
  std::vector<std::pair<int, std::string>> objects;
  const int firstPage = 100;
  std::string kids, fonts;
  for (int f = 0; f < kFonts; ++f) {
    const int font = 10 + 3 * f;
    const std::string program = "FontProgram" + std::to_string(f) + std::string(300, static_cast<char>('a' + f));
    objects.push_back({font, "<< /Type /Font /Subtype /TrueType /BaseFont /Shared" + std::to_string(f) +
                                 " /FontDescriptor " + std::to_string(font + 1) + " 0 R >>"});
    objects.push_back({font + 1, "<< /Type /FontDescriptor /FontName /Shared" + std::to_string(f) + " /FontFile2 " +
                                     std::to_string(font + 2) + " 0 R >>"});
    objects.push_back({font + 2, "<< /Length " + std::to_string(program.size()) + " >>\nstream\n" + program +
                                     "\nendstream"});
    fonts += " /F" + std::to_string(f) + " " + std::to_string(font) + " 0 R";
  }
  objects.push_back({3, "<< /Font <<" + fonts + " >> /ProcSet [ /PDF /Text ] >>"});
  for (int p = 1; p <= pages; ++p) {
    const int page = firstPage + p * kStride;
    kids += std::to_string(page) + " 0 R ";
    std::string content;
    for (int f = 0; f < kFonts; ++f) content += "BT /F" + std::to_string(f) + " 12 Tf (page " + std::to_string(p) + ") Tj ET ";
    const std::string form = "0 0 m 10 " + std::to_string(p) + " l S";
    objects.push_back({page, "<< /Type /Page /Parent 2 0 R /No " + std::to_string(p) + " /Contents " +
                                 std::to_string(page + 1) + " 0 R /Resources 3 0 R /Own " +
                                 std::to_string(page + 2) + " 0 R >>"});
    objects.push_back({page + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                     "\nendstream"});
    objects.push_back({page + 2, "<< /Type /XObject /Subtype /Form /BBox [ 0 0 10 10 ] /Length " +
                                     std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"});
  }
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) +
                            " /MediaBox [ 0 0 200 200 ] >>"});
  return BuildPdf(objects, "/ID [ <0B0B> <0B0B> ]");
}

std::string Split(const std::string& pdf, int page) {
  plat::TMemoryStream in, out;
  in.SetBytes(pdf);
  EXPECT_EQ(SmartCopyPagesToStream(in, out, std::to_string(page)), kSmartErrorNone);
  return out.Bytes();
}

std::string Row(const std::vector<std::string>& docs) {
  std::vector<plat::TMemoryStream> streams(docs.size());
  std::vector<TSmartRowPage> pages;
  for (size_t i = 0; i < docs.size(); ++i) {
    streams[i].SetBytes(docs[i]);
    pages.push_back({&streams[i], 0, 0});
  }
  plat::TMemoryStream out;
  EXPECT_EQ(SmartWriteRow(pages, out), kSmartErrorNone);
  return out.Bytes();
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The /No of the output's pages in order.
std::vector<int> PageOrder(const std::string& bytes) {
  Opened o(bytes);
  std::vector<int> order;
  TPDFIndRef* rootRef = o.reader->TrailerReference("Root");
  TPDFDictionary* root = rootRef ? o.Dict(rootRef->ObjectNumber) : nullptr;
  auto* treeRef = root ? dynamic_cast<TPDFIndRef*>(root->GetValue("Pages", false)) : nullptr;
  TPDFDictionary* tree = treeRef ? o.Dict(treeRef->ObjectNumber) : nullptr;
  auto* kids = tree ? dynamic_cast<TPDFArray*>(tree->GetValue("Kids", false)) : nullptr;
  if (!kids) return order;
  for (TPDFObject* kid : kids->Items()) {
    auto* ref = dynamic_cast<TPDFIndRef*>(kid);
    TPDFDictionary* page = ref ? o.Dict(ref->ObjectNumber) : nullptr;
    order.push_back(page ? page->GetInteger("No", -1) : -1);
  }
  return order;
}

TEST(RowWriterLong, EveryPageOfAManyObjectFileKeptAndWhatThePagesShareWrittenOnce) {
  constexpr int kPages = 300;
  const std::string source = ManyObjects(kPages);
  std::vector<std::string> splits;
  for (int p = 1; p <= kPages; ++p) splits.push_back(Split(source, p));
  // A split of the last page keeps the file's numbers but lists only what
  // it writes: the catalog, the page tree, the page, its content and form,
  // the resources and the fonts, not a line for every number of the file.
  {
    const std::string& split = splits.back();
    size_t lines = 0;
    for (size_t at = split.find(" n \n"); at != std::string::npos; at = split.find(" n \n", at + 1)) ++lines;
    for (size_t at = split.find(" f \n"); at != std::string::npos; at = split.find(" f \n", at + 1)) ++lines;
    EXPECT_EQ(lines, 6u + 3u * kFonts + 1u);
    EXPECT_NE(split.find("/Size " + std::to_string(100 + kPages * kStride + 3)), std::string::npos);
  }

  // The last page moved to the front, then the first half alone.
  std::vector<std::string> all{splits.back()};
  all.insert(all.end(), splits.begin(), splits.end() - 1);
  const std::string whole = Row(all);
  const std::string half = Row(std::vector<std::string>(splits.begin(), splits.begin() + kPages / 2));

  std::vector<int> expected{kPages};
  for (int p = 1; p < kPages; ++p) expected.push_back(p);
  EXPECT_EQ(PageOrder(whole), expected);
  ASSERT_EQ(PageOrder(half).size(), static_cast<size_t>(kPages / 2));
  for (const std::string* out : {&whole, &half}) {
    // Each font, descriptor and font file and the resources once; every
    // page its own content and form.
    for (int f = 0; f < kFonts; ++f) {
      EXPECT_EQ(Occurrences(*out, "/BaseFont /Shared" + std::to_string(f)), 1u) << f;
      EXPECT_EQ(Occurrences(*out, "FontProgram" + std::to_string(f)), 1u) << f;
    }
    EXPECT_EQ(Occurrences(*out, "/ProcSet"), 1u);
    const size_t pages = out == &whole ? kPages : kPages / 2;
    EXPECT_EQ(Occurrences(*out, "/Subtype /Form"), pages);
    EXPECT_EQ(Occurrences(*out, "BT /F0 "), pages);
  }
  // Twice the pages, less than twice the bytes: the shared objects are not
  // written again, and nothing grows faster than the pages.
  EXPECT_LT(whole.size(), 2 * half.size());
  EXPECT_GT(whole.size(), 3 * half.size() / 2);
}

// A split's table is taken from its in-use lines only when the file is laid
// out as one clean section (one run of numbers or several in rising order);
// any other file is left to the full reader.
TEST(RowWriterLong, OneSectionTablesAreTakenOnlyFromCleanSingleSections) {
  const std::string clean = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [ 5 0 R ] /Count 1 >>"},
                                      {5, "<< /Type /Page /Parent 2 0 R >>"}});
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string out = clean;
    const size_t at = out.rfind(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
  };
  // The table's line of object 5 (the last line).
  const size_t xref = clean.rfind("\nxref\n") + 1;
  const size_t line5 = clean.find("\n", xref + 5) + 1 + 5 * 20;
  auto withLine5 = [&](const std::string& line) { return std::string(clean).replace(line5, 20, line); };
  std::string crlf = clean;
  for (size_t at = crlf.find(" \n", xref); at != std::string::npos && at < crlf.find("trailer");
       at = crlf.find(" \n", at + 2))
    crlf.replace(at, 2, "\r\n");
  // A split of the last page of a long file lists only the runs of numbers
  // it writes, up to its Size.
  constexpr int kPages = 300;
  const int32_t lastPage = 100 + kPages * kStride;
  const std::string runs = Split(ManyObjects(kPages), kPages);
  // The second run's first line: after "0 count" and its lines.
  const size_t firstRun = runs.rfind("\nxref\n") + 6;
  const size_t secondRun = runs.find('\n', firstRun) + 1 + std::stoul(runs.substr(firstRun + 2)) * 20;
  ASSERT_NE(runs.compare(secondRun, 7, "trailer"), 0) << "a second run";
  const std::string sizeText = "/Size " + std::to_string(lastPage + 3);
  ASSERT_NE(runs.find(sizeText), std::string::npos);
  const std::string sizePast = std::string(runs).replace(runs.find(sizeText), sizeText.size(), "/Size 99999");
  // The second run renumbered to start at 0 again.
  std::string overlapping = runs;
  overlapping[secondRun] = '0';
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Taken;
    int32_t Page = 5;
  } cases[] = {
      {"clean", clean, true},
      {"runs of numbers", runs, true, lastPage},
      {"a Size past the last run", sizePast, false},
      {"a run overlapping the one before", overlapping, false},
      {"lines ended by CR LF", crlf, true},
      {"an older section before it", smartfix::WithOlderEntry(clean, 5, 9), false},
      {"a trailer naming another section", replaced("/Root 1 0 R", "/Root 1 0 R /Prev 9"), false},
      {"a line whose kind is damaged", withLine5(clean.substr(line5, 17) + "x \n"), false},
      {"a line pointing at another object", withLine5(clean.substr(line5 - 3 * 20, 20)), false},
      {"a line one byte short", std::string(clean).erase(line5 + 18, 1), false},
      {"startxref pointing elsewhere", replaced("startxref\n" + std::to_string(xref), "startxref\n9"), false},
      {"no startxref", replaced("startxref", "startxreg"), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::TMemoryStream s;
    s.SetBytes(c.Bytes);
    TSmartReaderTable table;
    ASSERT_EQ(SmartOneSectionTable(s, table), c.Taken);
    if (!c.Taken) continue;
    // The same objects as the full reader finds.
    Opened full(c.Bytes);
    std::set<int32_t> listed;
    for (int32_t n = 1; n <= full.reader->HighestObjectNumber(); ++n)
      if (full.reader->Entry(n).Kind == 'n') listed.insert(n);
    std::set<int32_t> taken;
    for (const TSmartXRefEntry& e : table.Entries) {
      taken.insert(e.Number);
      EXPECT_EQ(e.Value1, full.reader->Entry(e.Number).Value1);
    }
    EXPECT_EQ(taken, listed);
    EXPECT_EQ(table.Length, full.reader->HighestObjectNumber() + 1);
    TSmartPDFReader reader(s, table);
    ASSERT_EQ(reader.Status, TSmartPDFReader::StatusReady);
    auto* page = dynamic_cast<TPDFDictionary*>(reader.GetObject(c.Page, nullptr));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->TypeName(), "Page");
  }
}

// A row of page 1 of a file whose catalog's Dests names 40,000 places, half
// of them on page 2: the names of page 1 stay, each leading to it, and the
// others go.
TEST(RowWriterLong, ARowDropsTheLostHalfOfALargeDestsDictionary) {
  constexpr int kNames = 40000;
  std::string dests;
  for (int i = 0; i < kNames; ++i)
    dests += "/N" + std::to_string(i) + " [ " + (i % 2 ? "4" : "3") + " 0 R /Fit ]\n";
  const std::string source = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R /Dests 5 0 R >>"},
                                       {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 9 9 ] >>"},
                                       {3, "<< /Type /Page /Parent 2 0 R /No 1 >>"},
                                       {4, "<< /Type /Page /Parent 2 0 R /No 2 >>"},
                                       {5, "<< " + dests + ">>"}},
                                      "/ID [ <0D0D> <0D0D> ]");
  const std::string out = Row({Split(source, 1)});
  Opened o(out);
  TPDFIndRef* rootRef = o.reader->TrailerReference("Root");
  TPDFDictionary* root = rootRef ? o.Dict(rootRef->ObjectNumber) : nullptr;
  ASSERT_NE(root, nullptr);
  auto* destsRef = dynamic_cast<TPDFIndRef*>(root->GetValue("Dests", false));
  TPDFDictionary* kept = destsRef ? o.Dict(destsRef->ObjectNumber) : nullptr;
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->Count(), kNames / 2);
  int32_t page = 0;
  for (int i = 0; i < kNames; ++i) {
    auto* dest = dynamic_cast<TPDFArray*>(kept->GetValue("N" + std::to_string(i), false));
    if (i % 2) {
      ASSERT_EQ(dest, nullptr) << i;
      continue;
    }
    ASSERT_NE(dest, nullptr) << i;
    auto* ref = dynamic_cast<TPDFIndRef*>(dest->ItemAt(0));
    ASSERT_NE(ref, nullptr) << i;
    if (!page) page = ref->ObjectNumber;
    ASSERT_EQ(ref->ObjectNumber, page) << i;
  }
  // The names are written in byte order, as the name tree beside them.
  for (int32_t i = 1; i < kept->Count(); ++i) ASSERT_LT(kept->EntryAt(i - 1).Key->Value(), kept->EntryAt(i).Key->Value());
  ASSERT_NE(o.Dict(page), nullptr);
  EXPECT_EQ(o.Dict(page)->GetInteger("No", 0), 1);
}

}  // namespace
