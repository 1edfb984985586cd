// Copy of a list of pages into a new file, object by object: the page tree
// is rebuilt from the chosen pages (TSmartPDFDocument::BuildPageSubset) and
// every object reachable from the catalog and Info is written under its own
// number. A copy of some of the file's pages carries the outline items,
// named destinations, fields and structure elements that lead to them, not
// the whole document's (CorvaneCopyNavigation.h); one of every page, or one
// asked for the whole navigation, carries all of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/CorvaneSmartWriter.h"

namespace plat {
class TStream;
}

namespace engine {

// Writes the pages that range selects (page-range text, in its order,
// repeats kept) from in to out. Returns a failure code of
// CorvaneSmartWriter.h: 409 unreadable input or one without pages, 410
// encrypted input, 412 no page selected, 403 write failure.
// Phase 1 rebuilds the page tree and collects the needed objects, phase 2
// writes them.
// With a cache, what it knows about the input's unchanged objects is used
// and added to (the caller keeps it for one input file).
// wholeNavigation: the copy keeps all of the file's navigation.
// leaveDocumentToRow: a copy of some of the pages leaves out the files the
// catalog carries and takes its outline items without the headings above
// them (TSmartPDFDocument::LeaveOutAttachments, FlatOutline): for a row
// that keeps them once, in the copy of the file's whole navigation.
int32_t SmartCopyPagesToStream(plat::TStream& in, plat::TStream& out, std::string_view range,
                               const TSmartProgressEvent& progress = {},
                               const TSmartPhaseEvent& phase = {}, TSmartObjectCache* cache = nullptr,
                               bool wholeNavigation = false);
// The same over a reader that the caller keeps for several copies of one
// file. Each copy readies the reader's newest trailer for its output, and
// the objects it changed are dropped from the reader's cache afterwards, so
// the next copy starts again from the file's own objects.
int32_t SmartCopyPagesFromReader(TSmartPDFReader& reader, plat::TStream& out, std::string_view range,
                                 const TSmartProgressEvent& progress = {}, const TSmartPhaseEvent& phase = {},
                                 TSmartObjectCache* cache = nullptr, bool wholeNavigation = false,
                                 bool leaveDocumentToRow = false);
// The same over files (401 input cannot be opened, 402 existing output
// cannot be removed). A failed copy leaves a file that stood under the
// output's name as it was; the small file of an empty range is written
// only where none stood.
int32_t SmartCopyPagesToFile(const std::u16string& in, const std::u16string& out, std::string_view range,
                             const TSmartProgressEvent& progress = {});
// Whether a copy to a file that ended with code keeps its output: a success
// does, and so does an empty range when no file stood under the output's
// name before (existed).
bool SmartKeepCopyOutput(int32_t code, bool existed);

// A trailer whose Root reads as no dictionary gets a new, empty catalog, as
// the document loader gives it; a direct one becomes an object of its own.
void SmartGiveCatalog(TSmartPDFDocument& view, TPDFDictionary* trailer);
// A catalog whose Pages is missing or no dictionary gets a new, empty root
// node, whose pages are then the file's page objects.
void SmartGivePagesNode(TSmartPDFDocument& view);

}  // namespace engine
