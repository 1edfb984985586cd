#include "engine/facade/CorvaneCopySession.h"

#include <algorithm>
#include <exception>

#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvaneSecurity.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/facade/Corvane.h"
#include "engine/facade/CorvaneBlockCache.h"
#include "platform/PlatStreams.h"

namespace engine {

namespace {
// Parsed objects a reader may hold before they are let go: a copy re-parses
// what dropped out of the reader's small object cache (the page list of a
// long document, on every copy), and several sessions run side by side.
constexpr int32_t kMaxReaderObjects = 60000;
// A long file's reader lets its parsed objects go (keeping its table) no
// sooner than after the copies parsed this many objects for each number of
// the file: the parses of what every copy reads again (the page list's
// node) then stay a fixed part of the copies' work however long the file.
// Bounded by what the parsed objects hold: a long form's copies each parse
// its whole Fields array, and 150,000 parsed objects are some 30 MB a
// reader, which a reader of twice a long file's numbering would pass
// several times over.
constexpr int64_t kReaderObjectsPerNumber = 2;
constexpr int64_t kMaxReaderObjectsBound = 150000;
// Blocks of 64 KB the session's file cache keeps.
constexpr size_t kSessionBlocks = 64;

// Every copy of one file carries the same first file identifier, so a row of
// them is known as one file when it is saved: a file without one gets an
// identifier made from the file's identity, the same in every session.
void GiveStableID(TSmartPDFReader& reader, const std::string& identity) {
  TPDFDictionary* trailer = reader.NewestTrailer;
  if (!trailer || identity.empty() || trailer->GetValue("ID", false)) return;
  TPDFStructure& s = reader.Structure();
  const std::string id = MD5Digest("corvane-split:" + identity);
  trailer->SetValue("ID", s.NewArrayOf({s.NewString(id, 1), s.NewString(id, 1)}));
}
}  // namespace

// The open input: its file, a block cache over it, the reader that keeps
// the cross-reference data, parsed and decoded objects, and the texts and
// references of unchanged objects earlier copies collected.
struct TCorvaneCopySession::TSource {
  std::u16string Name;
  std::string Identity;
  std::unique_ptr<plat::TFileStream> File;
  std::unique_ptr<TBlockCacheStream> Cached;
  std::unique_ptr<TSmartPDFReader> Reader;
  // Parsed objects the reader held after its first copy: what every copy
  // needs (a long form's Fields list every field), held between copies.
  size_t BaseObjects = 0;
  TSmartObjectCache Objects;
  // A copy of pages was made (or what one learnt was seeded).
  bool Copied = false;
};

struct TCorvaneCopySession::TKnowledge {
  std::u16string Name;
  std::string Identity;
  TSmartObjectCache Objects;
};

TCorvaneCopySession::TCorvaneCopySession(TCorvane& facade, bool stableID) : Facade_(facade), StableID_(stableID) {}
TCorvaneCopySession::~TCorvaneCopySession() = default;

void TCorvaneCopySession::Reset() {
  Source_.reset();
  Seed_.reset();
}

std::shared_ptr<const TCorvaneCopySession::TKnowledge> TCorvaneCopySession::Knowledge() const {
  if (!Source_ || Source_->Identity.empty()) return nullptr;
  auto k = std::make_shared<TKnowledge>();
  k->Name = Source_->Name;
  k->Identity = Source_->Identity;
  k->Objects = Source_->Objects;
  return k;
}

void TCorvaneCopySession::Seed(std::shared_ptr<const TKnowledge> knowledge) { Seed_ = std::move(knowledge); }

int32_t TCorvaneCopySession::CopyPagesToStream(const std::u16string& inputFileName,
                                               const std::u16string& pageRanges, plat::TStream& output) {
  return Copy(inputFileName, pageRanges, output, false);
}

int32_t TCorvaneCopySession::CopyNavigationToStream(const std::u16string& inputFileName, plat::TStream& output) {
  return Copy(inputFileName, u"1", output, true);
}

int32_t TCorvaneCopySession::Copy(const std::u16string& inputFileName, const std::u16string& pageRanges,
                                  plat::TStream& output, bool wholeNavigation) {
  TCorvane& f = Facade_;
  f.LastErrorCode_ = kCorvaneNoError;
  const std::string identity = TCorvane::FileIdentity(inputFileName);
  if (!Source_ || identity.empty() || Source_->Name != inputFileName || Source_->Identity != identity) {
    Source_.reset();
    auto source = std::make_unique<TSource>();
    source->Name = inputFileName;
    source->Identity = identity;
    source->File = SmartOpenInputFile(inputFileName);
    if (!source->File) {
      f.LastErrorCode_ = kCorvaneErrorCannotRead;
      return 0;
    }
    try {
      // Kept while the session lives (an open's workers each hold one): a
      // few megabytes serve the objects one page copy reads.
      source->Cached = std::make_unique<TBlockCacheStream>(*source->File, 64 * 1024, kSessionBlocks);
      source->Reader = std::make_unique<TSmartPDFReader>(*source->Cached);
      if (StableID_) GiveStableID(*source->Reader, identity);
    } catch (const std::exception&) {
      f.SetSmartCode(kSmartErrorCannotOpen);
      return 0;
    }
    if (Seed_ && !identity.empty() && Seed_->Name == inputFileName && Seed_->Identity == identity) {
      source->Objects = Seed_->Objects;
      source->Copied = true;
    }
    Seed_.reset();
    source->Objects.Key = identity;
    Source_ = std::move(source);
  }
  // The first copy keeps what it read: the objects every page shares. Later
  // copies keep only what they meet again (a long document's own objects
  // are each read by the copy of their page); the whole navigation, read
  // once, keeps nothing.
  using TKeep = TSmartObjectCache::TKeep;
  Source_->Objects.Keep = wholeNavigation ? TKeep::None : Source_->Copied ? TKeep::Repeated : TKeep::All;
  // Phase 1 rebuilds the page tree, phase 2 writes the objects: half each.
  int32_t code = kSmartErrorNone;
  try {
    code = SmartCopyPagesFromReader(
        *Source_->Reader, output, WideToUtf8(pageRanges), [&f](void*, int32_t percent) { f.ReportProgress(percent); },
        [&f](int32_t phase) {
          f.ProgressWeight = 0.5;
          f.ProgressBase = phase == 1 ? 0 : 50;
        },
        &Source_->Objects, wholeNavigation, LeaveDocumentToRow_);
  } catch (const std::exception&) {
    code = kSmartErrorWrite;
  }
  f.ProgressWeight = 1.0;
  f.ProgressBase = 0;
  // A file that cannot be examined is not kept: it may change unseen.
  if (code != kSmartErrorNone || identity.empty()) {
    Source_.reset();
  } else {
    if (!wholeNavigation) Source_->Copied = true;
    const size_t parsed = static_cast<size_t>(Source_->Reader->Structure().ObjectCount());
    if (Source_->BaseObjects == 0) {
      Source_->BaseObjects = parsed;
    } else if (static_cast<int64_t>(parsed) >
               static_cast<int64_t>(Source_->BaseObjects) +
                   std::clamp<int64_t>(kReaderObjectsPerNumber * (int64_t{Source_->Reader->HighestObjectNumber()} + 1),
                                       kMaxReaderObjects, kMaxReaderObjectsBound)) {
      // What the reader parsed stays in its structure while it lives: a long
      // run of copies lets it go now and then (what the copies learnt about
      // the objects stays). What one copy needs does not count:
      // a form whose Fields alone pass the bound would otherwise take a new
      // reader, and read the file's table again, for every page.
      // The reader keeps its table (read once for the session) and lets
      // its parsed objects go.
      try {
        Source_->Reader->DropParsedObjects();
        Source_->BaseObjects = 0;
      } catch (const std::exception&) {
        Source_.reset();
      }
    }
  }
  if (code == kSmartErrorNone) f.ProgressDone();
  f.SetSmartCode(code);
  return code == kSmartErrorNone ? 1 : 0;
}

}  // namespace engine
