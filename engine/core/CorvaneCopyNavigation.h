// What a copy of some pages of a file carries of the file's navigation: the
// outline items, named destinations, form fields and structure elements that
// lead to those pages, and not the rest of the document's. A page split off
// a long tagged document otherwise carries the whole structure tree,
// outline, name tree and form.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace engine {

class TSmartPDFDocument;
struct TSmartNavigationIndex;

// The index of view's file navigation (outline targets, named destinations,
// the fields and the pages their widgets name, the structure's parent tree),
// read once: taken from the view's object cache when an earlier copy of the
// same file made it, else made and left there for the next copy.
std::shared_ptr<const TSmartNavigationIndex> SmartNavigationIndex(TSmartPDFDocument& view);

// Puts into view's replacement table a catalog whose outline, named
// destinations, form and structure tree lead only to the chosen pages
// (object numbers): outline items that lead to them (with their ancestors as
// headings), the names of destinations on them, the top fields with a widget
// on them, and their structure elements with the ancestors and the parent
// tree entries they need. The file's objects stay as they are; the trimmed
// ones are copies.
void SmartTrimNavigation(TSmartPDFDocument& view, const std::unordered_set<int32_t>& chosen);

}  // namespace engine
