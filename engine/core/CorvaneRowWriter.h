// Writing a row of documents (as a document of the workspace is held: one
// small document per page, split from the files the user opened) as one
// new file in a single pass.
//
// Documents split from the same file carry that file's navigation (outline,
// named destinations, open action, form), or the part of it that leads to
// their page, and through it stubs of the pages the navigation names, all
// under the file's own object numbers. Where the file's whole navigation
// comes with the pages (TSmartRowPage::Navigation) it is taken from there. The row writer recognises them (the same opened file, or where
// that is not known the same first file identifier, catalog and page-tree
// numbers and navigation; and no object that differs under the same
// number) and writes them as one: each file's navigation once, every
// destination on the page where that page now stands (its first occurrence),
// a destination whose page is gone dropped (from its link or the name
// tree), an outline item that leads only to pages that are gone dropped
// with it, a field none of whose widgets is on a page of the row dropped
// from the form, and only the objects the new catalog and Info reach. An
// object is written once for all the documents that hold it as the same
// text leading to the same objects, also where a page rotated or edited
// on its own gave a number of the file to an object of its own.
// A page placed a second time gets its own copies of its annotations. Each
// page keeps the label it has in its document (a fresh PageLabels tree).
//
// The output is the document of the row's own file (its first page that
// was not copied in from another document; the first page's when there is
// none): its catalog (Info, metadata, language, viewer settings, structure
// tree, layers, attachments, scripts) and its open action while its page
// stays. Every file's named destinations that lead to pages of the output
// are kept by name, a name that an earlier file uses renamed (with what
// uses it). The structure elements of other tagged files join the row's
// structure tree under its one top element (or, where the row's file has
// several or none, all go under one new Document element, the root's only
// kid), their parent-tree keys renumbered after its own; when the row's
// document has no structure tree they lose their StructParents.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace plat {
class TStream;
}

namespace engine {

struct TSmartRowPage {
  // A complete PDF document (usually of one page), read from position 0.
  plat::TStream* PDF = nullptr;
  // Where its page stood in the document it was split from (1-based) and
  // how many pages that document had; 0 when not known.
  int32_t SourcePage = 0;
  int32_t SourcePages = 0;
  // The page was copied in from another document (or its row was read from
  // no file): the output's document-level data comes from the first page
  // that was not.
  bool Copied = false;
  // The opened file the page came from (one reading of it; 0 when not
  // known). Pages of different readings are never written as one file's,
  // even when the files share their identifier and numbering (two revisions
  // of one file, one file opened twice, files of one template).
  uint64_t Source = 0;
  // The navigation of the file the page was split from: a copy that carries
  // the file's whole outline, named destinations, form and structure tree
  // (TCorvaneCopySession::CopyNavigationToStream), read from position 0 and
  // shared by the pages of one reading. A copy of a single page carries
  // only the navigation that leads to its page; with this the row keeps
  // the file's navigation whole as far as it leads to the row's pages.
  // nullptr: the file's navigation is taken from its first page's document.
  plat::TStream* Navigation = nullptr;
};

// Told after each input was read (done of total); false cancels the write.
using TSmartRowProgress = std::function<bool(int32_t done, int32_t total)>;

// Writes the pages of the inputs, in order, into out as one PDF file.
// Returns 0 (kSmartErrorNone) or a failure code of CorvaneSmartWriter.h:
// an input that is not a readable PDF gives kSmartErrorNotPDF, an encrypted
// one kSmartErrorEncrypted, a failure while writing kSmartErrorWrite. When
// progress cancels, cancelled is set and nothing more is written.
int32_t SmartWriteRow(const std::vector<TSmartRowPage>& pages, plat::TStream& out,
                      const TSmartRowProgress& progress = {}, bool* cancelled = nullptr);

}  // namespace engine
