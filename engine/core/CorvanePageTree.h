// The page list of a document: finds pages by number in the Pages/Kids
// tree, keeps one page current with its content streams ready for the
// painter, reads page boxes, adds resources and note annotations.
//
// The tree works over a structure, the catalog's Pages dictionary and the
// structure's two events (OnResolveReference to follow references,
// OnNewIndirectObject to number new objects); it needs no document.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/CorvaneAnnots.h"
#include "engine/core/CorvaneGDIPlusSettings.h"
#include "engine/core/CorvaneOCG.h"
#include "engine/core/CorvanePagePainter.h"

namespace plat {
class TStream;
}

namespace engine {

class TPDFStructure;
class TPDFObject;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFIndRef;
class TPDFPainter;
class TPDFFont;
class TPDFImage;

// A content stream that carries this value under LC in its dictionary was
// made by the page tree and may be appended to.
inline constexpr const char* kContentMarkKey = "LC";
inline constexpr const char* kContentMarkValue = "wRTV";
// A marked stream whose stored data is larger than this is left alone and a
// new stream is started after it, so one stream does not grow without end.
inline constexpr size_t kMaxAppendableContentBytes = 500000;

// One entry of a Kids array as readers take it: a reference (Number and
// Generation, Item the reference or nullptr where a pair of whole numbers
// lost its "R") or a dictionary held directly (Number 0, Item the
// dictionary).
struct TPDFKidEntry {
  TPDFObject* Item = nullptr;
  int32_t Number = 0;
  int32_t Generation = 0;
};

// The entries of a Kids array: references and dictionaries as they stand,
// "N G" followed by no "R" read as the reference N G and a lone whole
// number N as N 0 (a Kids array holds nothing but references; once per
// object number, a repeat being no new page), and anything else passed
// over. damaged (optional) tells
// whether the array held anything but references and dictionaries.
std::vector<TPDFKidEntry> PDFKidEntries(const TPDFArray* kids, bool* damaged = nullptr);

// True when a dictionary met in a Kids array is a page: Type Page, or no
// Kids of its own and no Type or one that names no other kind of object (a
// leaf whose Type was lost or damaged is a page to other readers as well;
// a catalog or a font named by a wrong reference is not).
bool PDFIsPageKid(const TPDFDictionary* kid, const TPDFObject* kidsValue);

// For rebuilding a page list when a file has no page of Type Page: a
// dictionary with a MediaBox and no Kids that is no catalog or node (a page
// whose Type was damaged).
bool PDFIsUntypedPage(const TPDFDictionary* dict);

// Whether the Parent chain from start loops before it ends (a link parentOf
// gives as none) or reaches end (the tree's root). Every link met keeps its
// chain's answer in known, so judging all the pages and nodes of a tree
// takes one step per link.
template <class Key, class ParentOf>
bool PDFParentChainLoops(Key start, Key end, Key none, ParentOf&& parentOf, std::unordered_map<Key, bool>& known) {
  std::vector<Key> path;
  bool loops = false;
  for (Key k = start; k != none && k != end; k = parentOf(k)) {
    if (auto found = known.find(k); found != known.end()) {
      loops = found->second;
      break;
    }
    if (std::find(path.begin(), path.end(), k) != path.end()) {
      loops = true;
      break;
    }
    path.push_back(k);
  }
  for (const Key& k : path) known[k] = loops;
  return loops;
}

class TPDFPageTree {
 public:
  // Page number of a reference that the tree's own list cannot place.
  using TPageNumberNeededEvent = std::function<int32_t(const TPDFIndRef* page)>;

  // With a root, takes its owner structure and selects page 1; without one,
  // there is no page and no structure.
  explicit TPDFPageTree(TPDFDictionary* root);
  ~TPDFPageTree();
  TPDFPageTree(const TPDFPageTree&) = delete;
  TPDFPageTree& operator=(const TPDFPageTree&) = delete;

  TPDFStructure* Structure() const { return Structure_; }
  TPDFDictionary* Root() const { return Root_; }

  // Number of pages: the leaves found under the root (never more than the
  // file's structure really holds, whatever Count says).
  int32_t PageCount();
  // Page dictionary n (1-based) or nullptr; records the last lookup.
  TPDFDictionary* GetPage(int32_t n);
  // Forgets the page list so the next lookup walks the tree again (call
  // after changing Kids or Count).
  void InvalidatePages();

  // Makes page n current (n out of range keeps the current number) and
  // readies its content streams and the painter.
  void SelectPage(int32_t n);
  int32_t CurrentPageNumber() const { return CurrentNumber_; }
  TPDFDictionary* CurrentPage() const { return CurrentPage_; }
  // The painter serves the current page. Its first drawing gives the page
  // a stream it may write (ContentWritable); before that the page is
  // untouched.
  bool ContentReady() const { return ContentReady_; }
  bool ContentWritable() const { return ContentWritable_; }
  // The current page's content streams: as found, and once written, the
  // whole Contents array with the stream the painter writes last.
  const std::vector<TPDFStream*>& ContentStreams() const { return Contents_; }

  // Media box size of the current page in points.
  double PageWidth();
  double PageHeight();
  // Item 0 left, 1 top, 2 width, 3 height, 4 right, 5 bottom of the named
  // box of the current page, with the usual fallbacks to CropBox and
  // MediaBox; 0 when there is no valid box.
  double PageBoxValue(std::string_view boxName, int32_t item);
  // Value of key on page or its nearest ancestor through Parent, resolved;
  // nullptr when none has it.
  TPDFObject* InheritedValue(TPDFDictionary* page, std::string_view key) const;

  // The current page's Resources dictionary, made when missing.
  TPDFDictionary* PageResources();
  // A font's and an image's resources. Defined by the content writer
  // (CorvanePageTreeWriter.cpp), whose objects they read.
  void AddFontResource(TPDFFont* font);
  void AddImageResources(TPDFImage* image);
  void AddExtGStateResource(std::string_view name, const TPDFIndRef* reference);
  void AddPatternResource(std::string_view name, const TPDFIndRef* reference);

  // Painter flush handler: stores the painter's text in the last content
  // stream of the current page, uncompressed.
  void StoreContent();

  // Adds a text note with its popup to the current page. Icon codes 0..6
  // (Note, Comment, Help, Insert, Key, NewParagraph, Paragraph); 100 + code
  // leaves out the modification date.
  void AddNoteAnnotation(int32_t icon, const std::u16string& title, double noteX,
                         double noteY, double popupX, double popupY, double popupWidth,
                         double popupHeight, const std::u16string& contents, double red,
                         double green, double blue, bool open);

  // 1-based number of the page that reference names, 0 when unknown.
  int32_t PageNumberOfReference(const TPDFIndRef* reference);
  // The Kids reference of page n (nullptr for a page held directly or out
  // of range). The current page does not change.
  TPDFIndRef* PageReference(int32_t n);

  // Renders page Page into Stream as a picture file of Format (0 BMP, 1
  // JPEG, 4 EPS, 5 PNG, 6 GIF, 7 TIFF, 9 canvas script page, 10 Group 4 TIFF) at Dpi, seen through the
  // page box Box (1..5) with the optional-content states; Log receives the
  // renderer's log. 1 when the picture was written, 0 (nothing written)
  // for a missing page, a format without a writer or a failed write; 0
  // with the picture written when a picture on the page could not be drawn
  // at all (the log names it and says why).
  // Defined by the renderer (CorvanePageRender.cpp): only programs linking
  // the renderer may call it.
  int32_t RenderToStream(int32_t Page, int32_t Format, const TVRXOCGStateList& OCGStates, int32_t Box,
                         std::string& Log, plat::TStream& Stream, const TGDIPlusSettings& Settings,
                         int32_t Quality, double Dpi);
  // The same drawn by the cairo canvas loaded from CairoLibrary (formats 0,
  // 1, 5 and 6; a library that does not load leaves the ordinary canvas to
  // draw the page).
  int32_t RenderToStreamCairo(int32_t Page, int32_t Format, const TVRXOCGStateList& OCGStates, int32_t Box,
                              std::string& Log, plat::TStream& Stream, const std::u16string& CairoLibrary,
                              int32_t Quality, double Dpi);

  // The painter of the current page, made on first use. Defined by the
  // content writer (CorvanePageTreeWriter.cpp): only programs linking the
  // writer may call it.
  TPDFPainter& Painter();
  TPDFAnnots& Annotations() { return Annots_; }

  // What the renderer keeps from one render of this document to the next
  // (its loaded fonts). Opaque here: made and read by the renderer, freed
  // with the tree.
  std::shared_ptr<void> RenderCache;

  TPageNumberNeededEvent OnPageNumberNeeded;
  double DefaultWidth = 612;
  double DefaultHeight = 792;

  // What the last GetPage found: the Kids array holding the page, the
  // reference there (nullptr when held directly) and the Pages node.
  TPDFArray* LastKids = nullptr;
  TPDFIndRef* LastReference = nullptr;
  int32_t LastObjectNumber = 0;
  int32_t LastGeneration = 0;
  TPDFDictionary* LastParent = nullptr;

 private:
  struct TLeaf {
    TPDFDictionary* Page = nullptr;
    TPDFArray* Kids = nullptr;
    TPDFIndRef* Reference = nullptr;
    int32_t Node = -1;  // index into Nodes_ of the holding Pages node
  };
  struct TNode {
    TPDFDictionary* Dictionary = nullptr;
    int32_t Parent = -1;  // index into Nodes_, -1 for the root
  };

  void BuildPages();
  // A page or node whose Parent chain loops (a page naming itself, nodes
  // naming each other) inherits nothing through it: it is given the node the
  // walk reached it under as its Parent, so that it inherits along the path
  // it was reached by, as other readers take it.
  void MendLoopingParents();
  // Brings the painter (when there is one yet) to the current page: empty,
  // storing into the page, continuing the page's appendable stream.
  void PreparePainter();
  TPDFObject* FindContentStreams();
  void MakeContentWritable();
  bool PagesStale() const;
  TPDFIndRef* MakeIndirect(TPDFObject* object);
  TPDFStream* NewMarkedStream();
  bool IsAppendable(TPDFStream* stream) const;
  double MediaSize(bool width);
  TPDFDictionary* CategoryDictionary(std::string_view category);
  void AddResource(std::string_view category, std::string_view name,
                   const TPDFIndRef* reference);
  TPDFDictionary* InheritedResources(int32_t leafIndex) const;
  TPDFDictionary* CopyResourcesDown(TPDFDictionary* inherited);

  TPDFStructure* Structure_ = nullptr;
  TPDFDictionary* Root_ = nullptr;
  int32_t CurrentNumber_ = 0;
  TPDFDictionary* CurrentPage_ = nullptr;
  std::vector<TPDFStream*> Contents_;
  bool ContentReady_ = false;
  bool ContentWritable_ = false;
  std::unique_ptr<TPDFPagePainter> Painter_;
  TPDFAnnots Annots_;
  double Width_ = 0;
  double Height_ = 0;
  bool WidthValid_ = false;
  bool HeightValid_ = false;

  // Page list built by one walk of the tree, and what it was built from so
  // a changed root is noticed.
  std::vector<TLeaf> Leaves_;
  std::vector<TNode> Nodes_;
  // Page index by (object number, generation) of its Kids reference.
  std::unordered_map<uint64_t, int32_t> RefIndex_;
  bool PagesBuilt_ = false;
  const TPDFArray* BuiltKids_ = nullptr;
  int32_t BuiltKidsCount_ = -1;
  int32_t BuiltCount_ = -1;
};

}  // namespace engine
