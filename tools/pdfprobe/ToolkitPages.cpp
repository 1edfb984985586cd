// The pages a toolkit document holds as its saving roads count them.
#include <exception>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Probe.h"
#include "toolkit/objects/PDArray.h"
#include "toolkit/objects/PDBaseDoc.h"
#include "toolkit/objects/PDDictionary.h"
#include "toolkit/objects/PDReader.h"
#include "toolkit/objects/PDXRef.h"

namespace {

// The table of Doc lists object Num as one in use or in an object stream.
// A table rebuilt from the object headers lists only what could be found,
// not what the file's own table named: there every number counts as listed.
bool Listed(toolkit::TznPDBaseDoc& Doc, int32_t Num) {
  const toolkit::TznPDXRef* xref = Doc.GetReader() ? Doc.GetReader()->GetXRef() : nullptr;
  if (xref && xref->WasRebuilt()) return true;
  const toolkit::TznPDXRefEntry* entry = xref && Num > 0 ? xref->GetEntry(Num) : nullptr;
  return entry && entry->GetKind() != toolkit::TznPDXRefEntry::kFree;
}

// Object Num is read, and its value is a reference: one whose chain ends at
// no object, or loops, is null to every reader, not a page lost.
bool ReadsAsReference(toolkit::TznPDBaseDoc& Doc, int32_t Num) {
  toolkit::TznPDReader* reader = Doc.GetReader();
  const toolkit::TznPDBaseObjectPtr obj = reader ? reader->GetObject(Num) : nullptr;
  return obj && obj->IsIndirectRef();
}

}  // namespace

namespace probe {

// The pages of the tree under the catalog of Doc, walked depth first in the
// order the Kids arrays list them: each node entered once, a page counted
// each time a Kids array lists it. A leaf is a page as the toolkit and other
// readers take it (IsPageLeaf). Unless Strict, a listed kid that the table
// lists but that cannot be read counts too (other readers may find it where
// the toolkit does not); a reference to an object the table does not list
// (beyond its end, or free), or to one whose value is a reference that leads
// to no object, names no page.
int32_t ToolkitPages(toolkit::TznPDBaseDoc& Doc, bool Strict) {
  toolkit::TznPDBaseObject* root = nullptr;
  try {
    root = Doc.GetCatalog()->GetValue("Pages");
  } catch (const std::exception&) {
    return 0;
  }
  if (!root || !root->IsDictionary()) return 0;
  std::set<const toolkit::TznPDBaseObject*> nodes{root};
  // Numbers that lost their R are read as references, as the save writes
  // them: once per object, none that the walk reached before.
  std::unordered_set<int32_t> reached;
  std::vector<std::pair<toolkit::TznPDArray*, int32_t>> stack;
  auto enter = [&](toolkit::TznPDBaseObject* Node) {
    auto* kids = static_cast<toolkit::TznPDDictionary*>(Node)->GetValue("Kids");
    if (!kids || !kids->IsArray()) return;
    auto* a = static_cast<toolkit::TznPDArray*>(kids);
    toolkit::RepairKidNumbers(*a, &reached);
    stack.emplace_back(a, 0);
  };
  enter(root);
  int32_t count = 0;
  while (!stack.empty()) {
    auto& [a, next] = stack.back();
    if (next >= a->GetCount()) {
      stack.pop_back();
      continue;
    }
    const int32_t i = next++;
    auto* raw = a->GetRawItem(i);
    if (raw && raw->IsIndirectRef()) reached.insert(raw->GetObjNum());
    auto* kid = a->GetItem(i);
    if (!kid || !kid->IsDictionary()) {
      if (!Strict && raw && raw->IsIndirectRef() && (!kid || kid->IsNull()) && Listed(Doc, raw->GetObjNum()) &&
          !ReadsAsReference(Doc, raw->GetObjNum()))
        ++count;
      continue;
    }
    auto* d = static_cast<toolkit::TznPDDictionary*>(kid);
    if (d->IsType("Pages") || (!d->IsType("Page") && d->GetValue("Kids"))) {
      if (nodes.insert(d).second) enter(d);
    } else if (toolkit::IsPageLeaf(*d, &Doc)) {
      ++count;
    }
  }
  return count;
}

}  // namespace probe
