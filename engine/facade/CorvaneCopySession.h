// Page copies of one file, one after another, as a document is opened page
// by page: the file, its cross-reference data, its parsed objects and what
// earlier copies learnt about them are kept from one copy to the next, and
// each copy is written straight into a stream the caller gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class TStream;
}

namespace engine {

class TCorvane;

// Each CopyPagesToStream keeps the contract of TCorvane::CopyPagesToFile
// (result 1 or 0, the facade's LastErrorCode and progress, the same output
// apart from the file identifier) with a stream as output, written from its
// position; after a failure the stream may hold part of a file. What the
// session keeps holds only while the input is the same, unchanged file
// (device, inode, size and times); any other input, a changed file or a
// failed copy starts it afresh. A deleted file fails with
// kCorvaneErrorCannotRead, as the file copy does. The input stays open
// while the session lives. Not for use from two threads at once.
class TCorvaneCopySession {
 public:
  // stableID: copies of a file without an identifier get one made from the
  // file's identity, so that a row of them is known as one file.
  explicit TCorvaneCopySession(TCorvane& facade, bool stableID = true);
  ~TCorvaneCopySession();
  TCorvaneCopySession(const TCorvaneCopySession&) = delete;
  TCorvaneCopySession& operator=(const TCorvaneCopySession&) = delete;

  int32_t CopyPagesToStream(const std::u16string& inputFileName, const std::u16string& pageRanges,
                            plat::TStream& output);
  // A copy of the file's first page that carries the file's whole
  // navigation (outline, names, form, structure tree), which the copies of
  // single pages carry only as far as it leads to their page: the row
  // writer takes the file's navigation from it when it writes the pages
  // back as one file. Same results as CopyPagesToStream.
  int32_t CopyNavigationToStream(const std::u16string& inputFileName, plat::TStream& output);
  // Copies of some of the pages are made for a row that keeps the
  // document's own data once, in the copy of the file's navigation: they
  // leave out the files the catalog carries (attachments) and take the
  // outline items that lead to their pages without the headings above
  // them. Off by default.
  void LeaveDocumentToRow(bool leave) { LeaveDocumentToRow_ = leave; }
  // Closes the input and forgets everything kept (also what Seed gave).
  void Reset();

  // What the session learnt about its input so far (the texts and
  // references of unchanged objects, the page list), frozen; nullptr before
  // a successful copy. Sessions over the same file on other threads start
  // from it (Seed) instead of reading and parsing those objects again.
  struct TKnowledge;
  std::shared_ptr<const TKnowledge> Knowledge() const;
  // Taken by the next copy that opens the input, when the knowledge is of
  // the same file, unchanged; ignored otherwise.
  void Seed(std::shared_ptr<const TKnowledge> knowledge);

 private:
  struct TSource;
  int32_t Copy(const std::u16string& inputFileName, const std::u16string& pageRanges, plat::TStream& output,
               bool wholeNavigation);
  TCorvane& Facade_;
  std::unique_ptr<TSource> Source_;
  std::shared_ptr<const TKnowledge> Seed_;
  bool StableID_;
  bool LeaveDocumentToRow_ = false;
};

}  // namespace engine
