// The check every saving road of the harness makes on what it wrote: the
// written page tree is counted as strict readers count it (each node's
// Count the pages below it), and a file holding fewer pages than were read
// is a failure, not a success.
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"
#include "platform/PlatStreams.h"

namespace probe {

namespace {

// Pages below root when it and every node below it has a Count that says
// so; -1 otherwise. Depth first with an explicit stack (trees can be deep).
int32_t CountedBelow(engine::TSmartPDFDocument& doc, engine::TPDFDictionary* root, std::set<int32_t>& visited) {
  struct TFrame {
    engine::TPDFDictionary* Node;
    engine::TPDFArray* Kids;
    int32_t Next;
    int64_t Below;
  };
  auto kidsOf = [&doc](engine::TPDFDictionary* node) {
    return dynamic_cast<engine::TPDFArray*>(doc.Resolve(node->GetValue("Kids", false)));
  };
  std::vector<TFrame> stack;
  if (engine::TPDFArray* kids = kidsOf(root)) stack.push_back({root, kids, 0, 0});
  else return -1;
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next >= top.Kids->Count()) {
      auto* count = dynamic_cast<engine::TPDFNumeric*>(doc.Resolve(top.Node->GetValue("Count", false)));
      if (!count || count->Value() != static_cast<double>(top.Below)) return -1;
      const int64_t below = top.Below;
      stack.pop_back();
      if (stack.empty()) return static_cast<int32_t>(below);
      stack.back().Below += below;
      continue;
    }
    engine::TPDFObject* item = top.Kids->ItemAt(top.Next++);
    auto* ref = dynamic_cast<engine::TPDFIndRef*>(item);
    auto* kid = dynamic_cast<engine::TPDFDictionary*>(doc.Resolve(item));
    if (!kid) continue;
    engine::TPDFObject* kidKids = kid->GetValue("Kids", false);
    if (engine::PDFIsPageKid(kid, kidKids)) {
      ++top.Below;
      continue;
    }
    if (ref && !visited.insert(ref->ObjectNumber).second) return -1;
    engine::TPDFArray* kids = kidsOf(kid);
    if (!kids) return -1;
    stack.push_back({kid, kids, 0, 0});
  }
  return -1;
}

// Pages a file holds as its object-at-a-time reader finds them; with
// counted, as the Counts of its tree give them (-1 when a node's Count is
// missing or wrong). -2 when the file is encrypted: its tree is not read
// here.
int32_t Pages(const std::string& path, bool counted) {
  try {
    plat::TFileStream in(engine::Utf8ToWide(path), plat::fmOpenRead | plat::fmShareDenyWrite);
    engine::TSmartPDFReader reader(in);
    if (reader.Status != engine::TSmartPDFReader::StatusReady) return -1;
    if (reader.Encrypted) return -2;
    engine::TSmartPDFDocument doc(reader);
    if (!counted) return doc.FoundPageCount();
    engine::TPDFDictionary* root = reader.TrailerDictionary("Root");
    auto* pages = root ? dynamic_cast<engine::TPDFDictionary*>(doc.Resolve(root->GetValue("Pages", false))) : nullptr;
    if (!pages) return -1;
    std::set<int32_t> visited;
    if (auto* ref = dynamic_cast<engine::TPDFIndRef*>(root->GetValue("Pages", false))) visited.insert(ref->ObjectNumber);
    return CountedBelow(doc, pages, visited);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

int32_t FoundPages(const std::string& path) { return Pages(path, false); }

int32_t CopiedPages(const std::string& in, const std::string& range) {
  const int32_t found = Pages(in, false);
  if (found < 1) return found;
  return static_cast<int32_t>(engine::ParsePageRange(range, 1, found, false, false, false, true, false).size());
}

bool WrittenKeepsPages(const char* cmd, const std::string& out, int32_t read) {
  if (read < 0) return true;
  const int32_t written = Pages(out, true);
  if (written == -2 || written >= read) return true;
  std::remove(out.c_str());
  std::fprintf(stderr, "pdfprobe %s: the written file holds %s of the %d pages read: it is not kept\n", cmd,
               written < 0 ? "a page tree that cannot be counted instead" : std::to_string(written).c_str(),
               read);
  return false;
}

int32_t LoaderPages(std::string data, const std::string& password) {
  try {
    engine::TPDFDocument doc;
    if (doc.LoadFromBytes(std::move(data), engine::Utf8ToWide(password)) != 0 || !doc.PageTree) return -1;
    return doc.PageTree->PageCount();
  } catch (const std::exception&) {
    return -1;
  }
}

int32_t LoaderPagesOfFile(const std::string& path, const std::string& password) {
  try {
    engine::TPDFDocument doc;
    auto file = std::make_unique<plat::TFileStream>(engine::Utf8ToWide(path), plat::fmOpenRead | plat::fmShareDenyWrite);
    if (doc.LoadFromFile(std::move(file), engine::Utf8ToWide(password)) != 0 || !doc.PageTree) return -1;
    return doc.PageTree->PageCount();
  } catch (const std::exception&) {
    return -1;
  }
}

std::string ShortOfPages(int32_t saved, int32_t toolkitRead, int32_t loaderRead) {
  if (loaderRead > toolkitRead)
    return "the saved file has " + std::to_string(saved) + " of the " + std::to_string(loaderRead) +
           " pages the document engine reads (the toolkit read " + std::to_string(toolkitRead) + "): it is not written";
  return "the saved file has " + std::to_string(saved) + " of the " + std::to_string(toolkitRead) +
         " pages read: it is not written";
}

std::string TwinOf(const std::string& out) { return out + ".pdfprobe-part"; }

bool KeepTwin(const char* cmd, const std::string& out) {
  if (std::rename(TwinOf(out).c_str(), out.c_str()) == 0) return true;
  std::fprintf(stderr, "pdfprobe %s: cannot move the written file over %s\n", cmd, out.c_str());
  DropTwin(out);
  return false;
}

void DropTwin(const std::string& out) { std::remove(TwinOf(out).c_str()); }

}  // namespace probe
