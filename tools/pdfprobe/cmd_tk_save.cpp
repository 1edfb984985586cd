// pdfprobe tk-save IN OUT [--password P] [--incremental] [--touch-page N]
// [--again OUT2]: loads IN through the document toolkit and saves it to
// OUT, in full or as an incremental update. --touch-page marks page N
// (1-based) as changed without changing what it shows, so an incremental
// save rewrites it. Prints what the load and save reported; exit status 0
// on success. With --again the document component loads IN, saves it to
// OUT and then saves the same loaded document again to OUT2; it prints
// {"pages": n}, n being the pages of OUT2 read back. A save that would hold
// fewer pages than were read, by the toolkit or by the document engine's
// loader, is refused: exit status 1, a message, and nothing written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneSecurity.h"
#include "engine/core/CorvaneUnicode.h"
#include "platform/PlatStreams.h"
#include "toolkit/objects/PDArray.h"
#include "toolkit/objects/PDBaseDoc.h"
#include "toolkit/objects/PDDictionary.h"
#include "toolkit/objects/PDName.h"
#include "toolkit/objects/PDReader.h"
#include "toolkit/objects/PDXRef.h"
#include "toolkit/document/PDPage.h"
#include "toolkit/document/znCstPDFDoc.h"

namespace {

// Page Index (0-based) of the page tree under Root, or nullptr: depth
// first with an explicit stack, each node once, however deep the tree.
toolkit::TznPDDictionary* FindPage(toolkit::TznPDBaseDoc& Doc, toolkit::TznPDDictionary* Root, int32_t Index) {
  std::set<const toolkit::TznPDBaseObject*> seen;
  std::vector<toolkit::TznPDDictionary*> stack{Root};
  while (!stack.empty()) {
    toolkit::TznPDDictionary* node = stack.back();
    stack.pop_back();
    if (!seen.insert(node).second) continue;
    auto* kids = node->GetValue("Kids");
    if (!node->IsType("Pages") && (node->IsType("Page") || !kids)) {
      if (toolkit::IsPageLeaf(*node, &Doc) && Index-- == 0) return node;
      continue;
    }
    if (!kids->IsArray()) continue;
    auto* a = static_cast<toolkit::TznPDArray*>(kids);
    for (int32_t i = a->GetCount(); i-- > 0;)
      if (auto* kid = a->GetItem(i); kid && kid->IsDictionary()) stack.push_back(static_cast<toolkit::TznPDDictionary*>(kid));
  }
  return nullptr;
}

// Load, save, save again through the component.
int SaveTwice(const std::string& In, const std::string& Out, const std::string& Out2, const std::string& Password,
              bool Incremental, int32_t Touch) {
  try {
    toolkit::TznPDFDocument doc;
    bool asked = false;
    doc.OnPassword = [&](toolkit::TznCustomPDFDocument*, std::string& P, bool& Continue, int32_t) {
      P = engine::PasswordBytesCodePage(engine::Utf8ToWide(Password));
      Continue = !asked;
      asked = true;
    };
    if (!doc.LoadFromFile(In)) {
      std::fprintf(stderr, "pdfprobe tk-save: %s cannot be opened\n", In.c_str());
      return 1;
    }
    const int32_t read = doc.GetPageCount();
    std::string source;
    const int32_t loader = probe::ReadFile(In, source) ? probe::LoaderPages(std::move(source), Password) : -1;
    if (Touch > 0) {
      toolkit::TznPDPage* page = doc.GetRoot()->GetPage(Touch);
      if (!page) {
        std::fprintf(stderr, "pdfprobe tk-save: no page %d\n", Touch);
        return 1;
      }
      page->GetDictionary()->SetModified(true);
    }
    doc.SaveToFile(Out, Incremental);
    doc.SaveToFile(Out2, Incremental);
    toolkit::TznPDFDocument check;
    check.OnPassword = doc.OnPassword;
    asked = false;
    if (!check.LoadFromFile(Out2)) {
      std::fprintf(stderr, "pdfprobe tk-save: %s cannot be read back\n", Out2.c_str());
      return 1;
    }
    if (check.GetPageCount() < std::max(read, loader)) {
      const int32_t saved = check.GetPageCount();
      check.Reset();
      std::remove(Out.c_str());
      std::remove(Out2.c_str());
      std::fprintf(stderr, "pdfprobe tk-save: %s\n", probe::ShortOfPages(saved, read, loader).c_str());
      return 1;
    }
    std::printf("{\"pages\": %d}\n", check.GetPageCount());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfprobe tk-save: %s\n", e.what());
    return 1;
  }
  return 0;
}

int TkSaveCommand(const std::vector<std::string>& args) {
  const probe::Args parsed(args, {"--password", "--touch-page", "--again"}, {"--incremental"});
  const std::string& password = parsed.Value("--password");
  const bool incremental = parsed.Has("--incremental");
  const int32_t touch = std::atoi(parsed.Value("--touch-page").c_str());
  const std::vector<std::string>& files = parsed.Positional();
  if (files.size() != 2) {
    std::fprintf(stderr,
                 "usage: pdfprobe tk-save IN OUT [--password P] [--incremental] [--touch-page N] [--again OUT2]\n");
    return 2;
  }
  if (parsed.Has("--again")) return SaveTwice(files[0], files[1], parsed.Value("--again"), password, incremental, touch);
  const std::string& in = files[0];
  const std::string& out = files[1];
  // The file is read from disk as the readers ask for its parts, and the
  // save goes to a file beside OUT, read back from there and moved over OUT
  // when it keeps the pages: no copy of either file is held whole.
  std::unique_ptr<plat::TFileStream> source;
  try {
    source = std::make_unique<plat::TFileStream>(engine::Utf8ToWide(in), plat::fmOpenRead | plat::fmShareDenyWrite);
  } catch (const std::exception&) {
    std::fprintf(stderr, "pdfprobe tk-save: cannot read %s\n", in.c_str());
    return 1;
  }
  // The pages the document engine's loader reads: a save holding fewer is
  // refused, whatever the toolkit read.
  const int32_t loader = probe::LoaderPagesOfFile(in, password);
  const std::string twin = probe::TwinOf(out);
  try {
    toolkit::TznPDBaseDoc doc;
    // The toolkit takes 8-bit passwords: a UTF-8 argument is given in the
    // 8-bit code page.
    doc.LoadFromStream(source.get(), engine::PasswordBytesCodePage(engine::Utf8ToWide(password)));
    if (doc.GetReport().Rebuilt) std::printf("rebuilt cross-reference data\n");
    if (doc.IsEncrypted()) std::printf("encrypted, %s access\n", doc.HasOwnerAccess() ? "owner" : "user");
    const int32_t read = probe::ToolkitPages(doc, false);
    if (touch > 0) {
      auto* pages = doc.GetCatalog()->GetValue("Pages");
      auto* page =
          pages && pages->IsDictionary() ? FindPage(doc, static_cast<toolkit::TznPDDictionary*>(pages), touch - 1) : nullptr;
      if (!page) {
        std::fprintf(stderr, "pdfprobe tk-save: no page %d\n", touch);
        return 1;
      }
      page->SetValue("Type", toolkit::TznPDName::Create("Page"));
    }
    toolkit::TznPDSaveOptions options = doc.GetSaveOptions();
    options.Incremental = incremental;
    doc.SetSaveOptions(options);
    {
      plat::TFileStream target(engine::Utf8ToWide(twin), plat::fmCreate);
      doc.SaveToStream(&target);
    }
    // Missing objects are told once, with their count: a list may name a
    // hundred thousand of them.
    {
      const std::vector<int32_t>& missing = doc.GetReport().MissingReferences;
      const std::set<int32_t> distinct(missing.begin(), missing.end());
      if (distinct.size() == 1)
        std::printf("missing object %d written as null or left out\n", *distinct.begin());
      else if (distinct.size() > 1)
        std::printf("%zu missing objects written as null or left out (the first: %d)\n", distinct.size(),
                    *distinct.begin());
    }
    if (doc.GetReport().NothingChanged) std::printf("nothing changed\n");
    // What was written is read back as the source was.
    {
      plat::TFileStream written(engine::Utf8ToWide(twin), plat::fmOpenRead);
      toolkit::TznPDBaseDoc back;
      back.LoadFromStream(&written, engine::PasswordBytesCodePage(engine::Utf8ToWide(password)));
      if (const int32_t saved = probe::ToolkitPages(back, true); saved < std::max(read, loader)) {
        probe::DropTwin(out);
        std::fprintf(stderr, "pdfprobe tk-save: %s\n", probe::ShortOfPages(saved, read, loader).c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    probe::DropTwin(out);
    std::fprintf(stderr, "pdfprobe tk-save: %s\n", e.what());
    return 1;
  }
  return probe::KeepTwin("tk-save", out) ? 0 : 1;
}

}  // namespace

PDFPROBE_COMMAND("tk-save", "IN OUT [--password P] [--incremental] [--touch-page N] [--again OUT2]  (load and save through the toolkit)",
                 TkSaveCommand);
