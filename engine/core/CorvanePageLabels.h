// Page labels (ISO 32000 12.4.2): what a document's PageLabels number tree
// gives each page, and a fresh tree for a new sequence of pages, so that a
// page copied, merged or moved into another file shows the label it showed
// where it came from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

class TPDFObject;
class TPDFDictionary;
class TPDFStructure;
class TSmartPDFDocument;

// The label ranges of one document, read from its number tree.
class TPageLabels {
 public:
  using TResolve = std::function<TPDFObject*(TPDFObject*)>;

  struct TRange {
    int64_t First = 0;       // index (0-based) of the range's first page
    bool Labelled = false;   // false: the entry names no label dictionary
    std::string Style;       // "D", "R", "r", "A", "a", or empty: no numeric part
    std::string Prefix;      // the P string's bytes
    int64_t Start = 1;       // the number of the range's first page
  };

  TPageLabels() = default;
  // Reads the tree whose root is tree (the catalog's PageLabels value).
  // resolve turns a reference into its object (nullptr when none). Leaves
  // (Nums) and nodes (Kids) are read to any depth up to the nesting cap,
  // each node once; a key that is no whole number is passed over; a value
  // that is no dictionary starts a range without a label.
  TPageLabels(TPDFObject* tree, const TResolve& resolve);
  // The labels of the view's catalog.
  static TPageLabels Of(TSmartPDFDocument& view);

  bool Empty() const { return Ranges_.empty(); }
  const std::vector<TRange>& Ranges() const { return Ranges_; }
  // The range that page index falls in; nullptr when none begins at or
  // before it.
  const TRange* RangeOf(int64_t index) const;
  // The label text of page index as a reader shows it; "" when the page
  // has no label or its range no numeric part and no prefix.
  std::string LabelText(int64_t index) const;

 private:
  std::vector<TRange> Ranges_;  // by First, each First once
};

// Builds the labels of a new page sequence, page run by page run. Each run
// keeps the labels its pages had in their source; a page whose source gives
// it none is numbered in decimal from its place in the new sequence (the
// label a file without labels shows). Runs whose labels follow on (same
// style and prefix, numbers counting on) share one range.
class TPageLabelBuilder {
 public:
  // Appends count pages that stand from index first (0-based) in source.
  void AddPages(const TPageLabels& source, int64_t first, int64_t count);
  int64_t PageCount() const { return Count_; }
  // Whether some page came with a label from its source.
  bool AnyLabelled() const { return AnyLabelled_; }
  // The PageLabels dictionary (owned by owner, direct values only);
  // nullptr when no page came labelled.
  TPDFDictionary* Build(TPDFStructure& owner) const;
  // Gives catalog the tree Build makes, or takes its PageLabels away when
  // no page came labelled. True when the catalog changed.
  bool ApplyTo(TPDFDictionary& catalog) const;

 private:
  void AddRun(bool labelled, const std::string& style, const std::string& prefix, int64_t start, int64_t count);

  struct TEntry {
    int64_t Index = 0;
    std::string Style, Prefix;
    int64_t Start = 1;
  };
  std::vector<TEntry> Entries_;
  int64_t Count_ = 0;
  bool AnyLabelled_ = false;
};

// The copy of pages (1-based, in order, repeats kept) of view into a new
// file: the catalog gets the tree of their labels (or loses its
// PageLabels when no page has one) and is recorded when it changed.
void SmartLabelPageSubset(TSmartPDFDocument& view, const std::vector<int32_t>& pages);
// A merge of b's pages after a's: a's catalog gets the tree of both files'
// labels (none when neither labels a page) and is recorded when it changed.
void SmartLabelMerge(TSmartPDFDocument& a, int64_t pagesA, TSmartPDFDocument& b, int64_t pagesB);

}  // namespace engine
