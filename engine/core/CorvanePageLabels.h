// Page labels (ISO 32000 12.4.2): what a document's PageLabels number tree
// gives each page, and a fresh tree for a new sequence of pages, so that a
// page copied, merged or moved into another file shows the label it showed
// where it came from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

class TPDFObject;
class TPDFDictionary;
class TPDFStructure;
class TSmartPDFDocument;

// A label prefix's bytes, shared by every range and entry that has the same
// one: a file may give many ranges one long prefix. nullptr: no prefix.
using TLabelPrefix = std::shared_ptr<const std::string>;

// The label ranges of one document, read from its number tree.
class TPageLabels {
 public:
  using TResolve = std::function<TPDFObject*(TPDFObject*)>;

  struct TRange {
    int64_t First = 0;       // index (0-based) of the range's first page
    bool Labelled = false;   // false: the entry names no label dictionary
    std::string Style;       // "D", "R", "r", "A", "a", or empty: no numeric part
    TLabelPrefix Prefix;     // the P string's bytes; one object read once
    int32_t PrefixObject = 0;  // the object that holds them when P is a reference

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
  // Makes value (of the catalog's structure) an object of the output and
  // gives the reference to it; nullptr keeps the value direct.
  using TShare = std::function<TPDFObject*(TPDFObject* value)>;
  // A prefix of this many bytes or more that several ranges have is written
  // once, as an object of its own that they refer to (with share), so the
  // output does not grow with the number of ranges.
  static constexpr size_t kSharedPrefixBytes = 32;
  // The PageLabels dictionary (owned by owner); nullptr when no page came
  // labelled. Without share every value is direct.
  TPDFDictionary* Build(TPDFStructure& owner, const TShare& share = {}) const;
  // Gives catalog the tree Build makes, or takes its PageLabels away when
  // no page came labelled. True when the catalog changed.
  bool ApplyTo(TPDFDictionary& catalog, const TShare& share = {}) const;

 private:
  void AddRun(bool labelled, const std::string& style, const TLabelPrefix& prefix, int64_t start, int64_t count);
  // The one prefix object of the builder with the same bytes as prefix.
  TLabelPrefix Canonical(const TLabelPrefix& prefix);

  struct TEntry {
    int64_t Index = 0;
    std::string Style;
    TLabelPrefix Prefix;
    int64_t Start = 1;
  };
  std::vector<TEntry> Entries_;
  // Each prefix met (kept alive) and the builder's one prefix of its bytes.
  std::unordered_map<const std::string*, std::pair<TLabelPrefix, TLabelPrefix>> Seen_;
  std::unordered_map<std::string_view, TLabelPrefix> ByText_;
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
