#include "VoCollectionUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>

#include "VoContainerUnit.h"
#include "VoImagesUnit.h"
#include "VoLinerUnit.h"
#include "VoResourcesUnit.h"
#include "VoSupportUnit.h"
#include "VoUtilsServices.h"
#include "engine/facade/CorvaneCopySession.h"
#include "platform/PlatDeflateStream.h"
#include "platform/PlatSystem.h"
#include "platform/PlatText.h"

namespace app {

using namespace plat;

TVoCollection::TVoCollection(TVoLiner* Owner) : TScrollBox(Owner) {
  SetParent(Owner);
  HorzScrollBar.Tracking = true;
  VertScrollBar.Visible = false;
  SetBounds(Left(), Top(), Width(), kStripHeight);
  // A right press that began a drag which never moved comes back as a
  // release at the press point: it reaches the page under it.
  SetMessageHandler(WM_RBUTTONUP, [this](TMessage& M) {
    const int32_t x = static_cast<int16_t>(M.LParam & 0xFFFF), y = static_cast<int16_t>((M.LParam >> 16) & 0xFFFF);
    if (auto* t = dynamic_cast<TVoThumbnail*>(ControlAtPos({x, y}, true)))
      t->MouseUp(mbRight, static_cast<TShiftState>(M.WParam) & ~(ssLeft | ssRight), x - t->Left(), y - t->Top());
  });
  // Pages dragged over the gaps between pages: the workspace decides.
  OnDragOver = [this](TObject*, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
    Accept = false;
    if (!Events.OnDragAction) return;
    TVoDragRecord r{this, Source, X, Y, 0, static_cast<uint8_t>(State), false};
    Events.OnDragAction(r);
    Accept = r.Accept;
  };
  OnDragDrop = [this](TObject*, TObject* Source, int32_t X, int32_t Y) {
    TVoDragRecord r{this, Source, X, Y, 1, 0, false};
    if (Events.OnDragAction) Events.OnDragAction(r);
  };
  SetMessageHandler(WM_VO_KEY, [this](TMessage& M) {
    if (M.WParam != kTagKey) return;
    if (TVoLiner* row = Liner()) M.Result = row->Perform(WM_VO_KEY, M.WParam, M.LParam);
  });
}

TVoCollection::~TVoCollection() {
  for (TVoThumbnail* t : Thumbnails()) delete t;
}

TVoLiner* TVoCollection::Liner() const { return dynamic_cast<TVoLiner*>(Owner()); }

TVoSupport* TVoCollection::Support() const {
  TVoLiner* row = Liner();
  return row ? row->Support() : nullptr;
}

std::vector<TVoThumbnail*> TVoCollection::Thumbnails() const {
  std::vector<TVoThumbnail*> out;
  for (int32_t i = 0; i < ComponentCount(); ++i)
    if (auto* t = dynamic_cast<TVoThumbnail*>(Components(i))) out.push_back(t);
  return out;
}

int32_t TVoCollection::ContentWidth() const { return HasPages ? PageCount() * kThumbPitch + 12 : -1; }

void TVoCollection::Place(TVoThumbnail* T, int32_t N) {
  T->SetPageNumber(N);
  T->SetName(Name() + "_Thb_" + std::to_string(N));
  T->SetBounds((N - 1) * kThumbPitch - HorzScrollBar.Position(), 0, kThumbSide, kThumbSide);
}

double TVoCollection::ScrollRatio() {
  const int32_t range = HorzScrollBar.Range();
  return range == 0 ? 0.0 : static_cast<double>(HorzScrollBar.Position() + Width()) / range;
}

void TVoCollection::RestoreScroll(double Ratio, bool FitsTest) {
  const int32_t content = PageCount() * kThumbPitch;
  if (FitsTest && content < Width()) {
    HorzScrollBar.SetPosition(0);
    HorzScrollBar.SetRange(0);
    return;
  }
  HorzScrollBar.SetRange(content);
  HorzScrollBar.SetPosition(std::max(0, static_cast<int32_t>(content * Ratio - Width())));
}

std::pair<TVoThumbnail*, TVoThumbnail*> TVoCollection::GapNeighbours(int32_t X) const {
  TVoThumbnail *left = nullptr, *right = nullptr;
  for (TVoThumbnail* t : Thumbnails()) {
    if (X >= t->Left() && X < t->Left() + t->Width()) return {nullptr, nullptr};  // on a page
    if (t->Left() + t->Width() <= X) left = t;
    else if (!right) right = t;
  }
  return {left, right};
}

void TVoCollection::InvalidatePages() {
  Invalidate();
  for (TVoThumbnail* t : Thumbnails()) t->Redraw();
}

void TVoCollection::SetEvents(const TVoEvents& E) {
  Events = E;
  for (TVoThumbnail* t : Thumbnails()) {
    t->OnMouseAction = E.OnMouseAction;
    t->OnDragAction = E.OnDragAction;
    t->OnContextMenu = E.OnContextMenu;
  }
}

void TVoCollection::SetName(const std::string& Value) {
  TScrollBox::SetName(Value);
  SetCaption("");
  for (TVoThumbnail* t : Thumbnails()) t->SetName(Value + "_Thb_" + std::to_string(t->PageNumber));
}

void TVoCollection::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  const bool changed = ALeft != Left() || AWidth != Width();
  const double ratio = changed ? ScrollRatio() : 0;
  TScrollBox::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (changed && Parent()) {
    HorzScrollBar.SetPosition(0);
    RestoreScroll(ratio, true);
  }
}

bool TVoCollection::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (OnMouseWheel) return TScrollBox::DoMouseWheel(Shift, WheelDelta, MousePos);
  HorzScrollBar.SetPosition(HorzScrollBar.Position() - WheelDelta);
  return true;
}

void TVoCollection::KeyDown(uint16_t& Key, TShiftState Shift) {
  TVoKeyRecord rec{this, ShiftByte(Shift), Key};
  if (TVoLiner* row = Liner()) row->Perform(WM_VO_KEY, kTagKey, reinterpret_cast<intptr_t>(&rec));
}

void TVoCollection::MouseEnter() {
  bool d = true;
  if (Events.OnMouseAction) Events.OnMouseAction(0, 0, this, d);
}

void TVoCollection::MouseLeave() {
  bool d = true;
  if (Events.OnMouseAction) Events.OnMouseAction(1, 0, this, d);
}

void TVoCollection::SetAnchorThumbnail(TVoThumbnail* Thumbnail) {
  Anchor = Thumbnail;
  TVoLiner* row = Liner();
  if (!row) return;
  if (TVoContainer* cont = row->Container()) {
    cont->CurrentAnchor = Thumbnail;
    if (TVoSupport* root = cont->Support()) root->SetActiveLiner(row);
  }
}

namespace {
// Busy on for the life of a job, and the strip disabled meanwhile.
struct TStripJob {
  TVoCollection& Strip;
  TObject* Sender;
  TStripJob(TVoCollection& S, TObject* Sndr) : Strip(S), Sender(Sndr) {
    if (TVoSupport* root = Strip.Support()) root->SetBusy(Sender, true);
    Strip.SetEnabled(false);
  }
  ~TStripJob() {
    Strip.SetEnabled(true);
    if (TVoSupport* root = Strip.Support()) root->SetBusy(Sender, false);
  }
};
}  // namespace

namespace {

// A stream's bytes as a worker leaves them: in memory while the page
// streams' budget holds them, else in a file of the temporary folder
// (Folder, "/" at its end), deflated first when Deflate and that pays. A
// page's document is never deflated: it is mostly deflated data already,
// and what is deflated costs again on every use. What is deflated (a page's
// picture, mostly paper) is deflated in one pass, with no sample first.
struct TPageBytes {
  std::string Bytes;
  plat::TKeptBytes Kept;
  TPageMemory Memory;
  void Take(const std::string& Raw, bool Deflate, const std::string& Folder) {
    if (Deflate && PackPicture(Raw)) {
      Memory = TPageMemory::Take(Kept.HeldBytes());
      // No file could be written: they stay deflated in memory all the same.
      if (!Memory.Taken() && !Folder.empty()) Kept.MoveToFile(Folder);
      return;
    }
    Memory = TPageMemory::Take(static_cast<int64_t>(Raw.size()));
    if (!Memory.Taken() && !Folder.empty() && Kept.Store(Raw, Folder, false)) return;
    Bytes = Raw;
  }
  // Pictures of pages alike (blank paper) come in runs: a thread keeps its
  // last picture and its deflated bytes, and one equal to it takes them
  // again instead of deflating.
  bool PackPicture(const std::string& Raw) {
    thread_local std::string lastRaw, lastPacked;
    if (!lastPacked.empty() && Raw == lastRaw) {
      Kept.SetPacked(lastPacked, static_cast<int64_t>(Raw.size()));
      return true;
    }
    std::string packed;
    if (!plat::TMemoryStream::PackBytes(Raw, packed, false)) return false;
    lastRaw = Raw;
    lastPacked = packed;
    Kept.SetPacked(std::move(packed), static_cast<int64_t>(Raw.size()));
    return true;
  }
  // Takes the file at Path, written whole, as where the bytes lie.
  bool TakeFile(const std::string& Path) {
    Memory = TPageMemory();
    Bytes.clear();
    return Kept.Adopt(Path);
  }
  void GiveTo(TVoMemoryStream& Stream) {
    if (!Kept.Empty()) Stream.SetKeptBytes(std::move(Kept));
    else Stream.SetBytes(std::move(Bytes));
    Stream.Charge = std::move(Memory);
  }
};

// What a worker writes a page's document into: its memory stream while the
// document is small, a file of the temporary folder (Folder, "/" at its
// end) once it passes Limit bytes, its bytes so far moved there, so that a
// page holding a large attachment never stands whole in memory (it would
// go to a file past the page streams' budget anyway). Written only at its
// end, as the document writer writes; the file goes with the stream unless
// taken.
class TSpillStream final : public plat::TStream {
 public:
  TSpillStream(plat::TMemoryStream& Memory, std::string Folder, int64_t Limit)
      : memory_(Memory), folder_(std::move(Folder)), limit_(Limit) {}
  ~TSpillStream() override {
    Close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    if (fd_ < 0 && !folder_.empty() && memory_.Size() + Count > limit_) Spill();
    if (fd_ < 0) return memory_.Write(Buffer, Count);
    if (!WriteAll(static_cast<const char*>(Buffer), Count)) return 0;
    size_ += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
    if (fd_ < 0) return memory_.Seek(Offset, Origin);
    const int64_t at = Origin == plat::soBeginning ? Offset : size_ + Offset;
    if (at != size_) throw plat::EStreamError("A page's document is written only at its end");
    return size_;
  }
  void SetSize(int64_t) override { throw plat::EStreamError("A page's document is written only at its end"); }
  bool Spilled() const { return fd_ >= 0 || !path_.empty(); }
  // The file, closed and handed over (no longer removed here); empty when
  // it could not be written whole.
  std::string TakeFile() {
    if (!Close()) return {};
    return std::exchange(path_, std::string());
  }

 private:
  void Spill() {
    std::string path = folder_ + "~Kept_XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    // No file: the document stays in memory.
    if (fd < 0) {
      folder_.clear();
      return;
    }
    fd_ = fd;
    path_ = std::move(path);
    const std::string& bytes = memory_.Bytes();
    if (!WriteAll(bytes.data(), static_cast<int64_t>(bytes.size()))) throw plat::EWriteError("Cannot write a page's file");
    size_ = static_cast<int64_t>(bytes.size());
    memory_.Clear();
  }
  bool WriteAll(const char* Data, int64_t Count) {
    while (Count > 0) {
      const ssize_t n = ::write(fd_, Data, static_cast<size_t>(std::min<int64_t>(Count, 1 << 30)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        return false;
      }
      Data += n;
      Count -= n;
    }
    return true;
  }
  bool Close() {
    if (fd_ >= 0) {
      if (::close(fd_) != 0) failed_ = true;
      fd_ = -1;
    }
    return !failed_ && !path_.empty();
  }
  plat::TMemoryStream& memory_;
  std::string folder_;
  int64_t limit_;
  int fd_ = -1;
  std::string path_;
  int64_t size_ = 0;
  bool failed_ = false;
};

// One page split off and drawn by a worker: the one-page document's bytes,
// its thumbnail and the annotations it has. Past the page streams' budget
// they lie in files until they are used: a long document's pages would
// otherwise hold most of the memory of its row.
struct TPageWork {
  bool Done = false;
  bool Copied = false;
  bool Rendered = false;
  TPageBytes PDF;
  TPageBytes Bitmap;
  int32_t Annotations = 0;
};

// Splits the pages of a file into one-page documents in memory and draws
// their thumbnails on worker threads, each with its own engine facade.
// Results are taken in page order by the caller; the destructor stops the
// workers. No work file is written.
class TPageSplitter {
  // From this many pages on, a document is long: its thumbnails are
  // deflated.
  static constexpr int32_t kLongDocument = 256;

 public:
  TPageSplitter(const std::u16string& File, const std::u16string& TempFolder, int32_t Count)
      : file_(File),
        temp_(TempFolder),
        pages_(Count + 1),
        pack_(Count >= kLongDocument) {
    if (!temp_.empty() && temp_.back() != u'/') temp_ += u'/';
    folder_ = Utf16ToUtf8(temp_);
    int32_t n = std::clamp<int32_t>(plat::UsableProcessors(), 1, 8);
    // What a worker's copies hold (their reader of the file: the file's
    // cross-reference table, the objects they parsed, what they learnt)
    // grows with the document, while the pages appear no faster than the
    // window's thread takes them: long documents get fewer workers. A
    // document of more than twice kLongDocument pages gets two that share
    // one copy session (one reader, one table, one index of the file's
    // navigation), taking turns to copy a page, each drawing its own
    // thumbnails meanwhile: a copy takes only its page's own entries, so
    // the turns are short, and the second worker costs its drawing alone.
    if (Count > 2 * kLongDocument) {
      n = std::min(n, 2);
      if (n > 1) {
        copyFacade_ = std::make_unique<engine::TCorvane>();
        sharedCopies_ = std::make_unique<engine::TCorvaneCopySession>(*copyFacade_);
        sharedCopies_->LeaveDocumentToRow(true);
      }
    } else if (Count >= kLongDocument) {
      n = std::min(n, std::max(1, 4 * kLongDocument / Count));
    }
    workerCount_ = std::min(n, Count);
    for (int32_t k = 0; k < workerCount_; ++k) workers_.emplace_back([this, k] { Work(k); });
  }
  ~TPageSplitter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    known_.notify_all();
    for (auto& w : workers_) w.join();
  }
  // Waits for page N, calling Pump meanwhile.
  TPageWork Take(int32_t N, const std::function<void()>& Pump) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!pages_[N].Done) {
      lock.unlock();
      Pump();
      lock.lock();
      done_.wait_for(lock, std::chrono::milliseconds(5), [&] { return pages_[N].Done; });
    }
    return std::move(pages_[N]);
  }
  // Waits for the document of the file's whole navigation (nullptr when
  // the file has one page, or it could not be made), calling Pump meanwhile.
  std::shared_ptr<const plat::TMemoryStream> Navigation(const std::function<void()>& Pump) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!navigationDone_) {
      lock.unlock();
      Pump();
      lock.lock();
      done_.wait_for(lock, std::chrono::milliseconds(5), [&] { return navigationDone_.load(); });
    }
    return navigation_;
  }

 private:
  void Work(int32_t K) {
    engine::TCorvane facade;
    if (!temp_.empty()) facade.SetTempFolder(temp_);
    facade.SelectRenderer(1);
    for (int32_t item = 0; item < 4; ++item) facade.SetGDIPlusOption(item, 1);
    // One copy session per worker (or one for all, see the constructor)
    // keeps the file read and parsed across its pages. Each thumbnail is
    // drawn from its page's own document, which goes with its fonts,
    // pictures and parsed objects once drawn: what a worker holds does not
    // grow with the pages it has drawn.
    engine::TCorvaneCopySession own(facade);
    engine::TCorvaneCopySession& copies = sharedCopies_ ? *sharedCopies_ : own;
    // The files the document carries (attachments) stay out of its pages'
    // documents: the copy of its whole navigation holds them once, and the
    // row writes them from there.
    own.LeaveDocumentToRow(true);
    // Copies through the shared session take turns.
    std::unique_lock<std::mutex> turn(copyTurn_, std::defer_lock);
    auto takeTurn = [&] {
      if (sharedCopies_) turn.lock();
    };
    auto endTurn = [&] {
      if (turn.owns_lock()) turn.unlock();
    };
    // The first copy reads and parses every object the pages share. Worker
    // 0 makes it alone and hands what it learnt to the others.
    if (K > 0 && !sharedCopies_) {
      std::unique_lock<std::mutex> lock(mutex_);
      known_.wait(lock, [this] { return knowledgeReady_ || stop_; });
      copies.Seed(knowledge_);
      // Each session takes its own copy: the last to take it lets it go.
      if (++seeded_ == workerCount_ - 1) knowledge_.reset();
    }
    // Written again for every page: its memory is kept, and each page's
    // document is taken out at its own size.
    plat::TMemoryStream pdf;
    for (;;) {
      const int32_t n = next_.fetch_add(1);
      if (stop_ || n >= static_cast<int32_t>(pages_.size())) break;
      TPageWork w;
      try {
        pdf.SetSize(0);
        pdf.SetPosition(0);
        // A document larger than the page streams' budget is written
        // straight into its file.
        TSpillStream out(pdf, folder_, TPageMemory::Budget);
        takeTurn();
        w.Copied = copies.CopyPagesToStream(file_, Utf8ToUtf16(std::to_string(n)), out) != 0;
        endTurn();
        if (K == 0 && !knowledgeReady_) Publish(sharedCopies_ ? nullptr : copies.Knowledge());
        if (w.Copied) {
          if (out.Spilled()) w.Copied = w.PDF.TakeFile(out.TakeFile());
          else w.PDF.Take(pdf.Bytes(), false, folder_);
          pdf.SetPosition(0);
        }
        if (w.Copied) {
          // A page past the memory budget lies in a file of its own: it is
          // drawn from there, read as the drawing needs it.
          const bool loaded = w.PDF.Kept.InFile()
                                  ? facade.LoadFromFile(Utf8ToUtf16(w.PDF.Kept.FilePath()), u"") == 1
                                  : facade.LoadFromStream(pdf, u"") == 1;
          if (loaded) {
            const int32_t page = facade.SelectedDocument();
            if (facade.SelectPage(1) && facade.SelectedPage() == 1) {
              facade.SetUnits(engine::kUnitInches);
              plat::TMemoryStream bmp;
              w.Rendered = RenderThumbnailToStream(facade, bmp, INT_MAX);
              if (w.Rendered) w.Bitmap.Take(bmp.Bytes(), pack_, folder_);
              w.Annotations = facade.AnnotationCount();
            }
            facade.RemoveDocument(page);
          }
        }
      } catch (...) {
        endTurn();
        w.Rendered = false;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        w.Done = true;
        pages_[n] = std::move(w);
      }
      done_.notify_all();
      // Each page's document carries only the navigation that leads to its
      // page; the file's whole navigation is copied once, after the first
      // page, for the row writer to join the pages back with.
      if (K == 0 && !navigationDone_) {
        takeTurn();
        MakeNavigation(copies);
        endTurn();
      }
    }
    if (K == 0) {
      Publish(nullptr);
      PublishNavigation(nullptr);
    }
  }
  // The navigation of a long file (a form's fields, a tagged file's
  // structure) grows with its pages and is read only by a save: it is kept
  // deflated for the row's life (mostly object text, which packs well),
  // and deflated as it is written, so it never stands whole in memory.
  void MakeNavigation(engine::TCorvaneCopySession& Copies) {
    std::shared_ptr<plat::TMemoryStream> made;
    if (pages_.size() > 2) try {
        plat::TDeflateStream packing;
        auto nav = std::make_shared<plat::TMemoryStream>();
        if (Copies.CopyNavigationToStream(file_, packing) != 0 && packing.Finish(*nav)) made = std::move(nav);
      } catch (...) {
      }
    PublishNavigation(std::move(made));
    // What the copy of the whole navigation read is free again: its pages
    // go back to the system.
    malloc_trim(0);
  }
  void PublishNavigation(std::shared_ptr<const plat::TMemoryStream> Navigation) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (navigationDone_) return;
      navigation_ = std::move(Navigation);
      navigationDone_ = true;
    }
    done_.notify_all();
  }
  // Once: lets the other workers start, from what worker 0 learnt.
  void Publish(std::shared_ptr<const engine::TCorvaneCopySession::TKnowledge> Knowledge) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (knowledgeReady_) return;
      knowledge_ = std::move(Knowledge);
      knowledgeReady_ = true;
    }
    known_.notify_all();
  }

  std::u16string file_, temp_;
  std::string folder_;  // temp_ in UTF-8: where pages past the budget go
  std::vector<TPageWork> pages_;  // by page number; entry 0 unused
  const bool pack_;
  std::atomic<int32_t> next_{1};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  // Worker 0's knowledge of the file after its first copy.
  std::shared_ptr<const engine::TCorvaneCopySession::TKnowledge> knowledge_;
  std::atomic<bool> knowledgeReady_{false};
  int32_t workerCount_ = 0;
  int32_t seeded_ = 0;  // workers that took the knowledge (under mutex_)
  std::condition_variable known_;
  std::shared_ptr<const plat::TMemoryStream> navigation_;
  std::atomic<bool> navigationDone_{false};
  // The copy session the workers of a long document share, with a facade
  // of its own (its error codes and progress), and whose turn it is.
  std::unique_ptr<engine::TCorvane> copyFacade_;
  std::unique_ptr<engine::TCorvaneCopySession> sharedCopies_;
  std::mutex copyTurn_;
  std::vector<std::thread> workers_;
};

}  // namespace

bool TVoCollection::Process(const std::string& FileName) {
  bool result = true;
  TVoLiner* row = Liner();
  {
    TStripJob job(*this, nullptr);
    try {
      engine::TCorvane& facade = *EngineFacade;
      const int32_t count = facade.PageCount();
      // A document whose pages would pass the graphics limit is refused
      // before any page is made.
      CheckGraphicRoom(count);
      const std::string stripName = Name();
      if (Width() == 0 && row) {
        SetWidth(row->ClientWidth() - Left());
        CallProcessMessages(nullptr);
      }
      // The pages are split and drawn ahead on workers; here they appear in
      // order, with the progress and its cancel between them.
      // Pages past the memory budget go to files of the program's own
      // temporary folder; without one they all stay in memory.
      TPageSplitter splitter(Utf8ToUtf16(FileName), TempFolderMade() ? Utf8ToUtf16(TempFolder) : u"", count);
      // Each reading of a file gets a number of its own, which its pages
      // keep wherever they are copied.
      static uint64_t readings = 0;
      const uint64_t reading = ++readings;
      if (row) row->HomeDocument = reading;
      constexpr auto kFollowEvery = std::chrono::milliseconds(40);
      auto followed = std::chrono::steady_clock::time_point{};
      for (int32_t n = 1; n <= count; ++n) {
        if (Events.OnProgress) {
          bool cancel = false;
          Events.OnProgress(this, &cancel, count, n);
          if (cancel) {
            if (row) row->Cancelled = true;
            break;
          }
        }
        TPageWork page = splitter.Take(n, [] { CallProcessMessages(nullptr); });
        if (!page.Copied)
          throw std::runtime_error("Error processing the page " + std::to_string(n) + " in \"" + FileName +
                                   "\" document (Process)");
        facade.SelectPage(n);
        if (facade.SelectedPage() != n) throw std::runtime_error("Selected page inconsistency detected (Process)");
        auto* bmp = new TBMPMemoryStream;
        if (page.Rendered) {
          page.Bitmap.GiveTo(*bmp);
        } else if (!MakeBlankThumbnail(*bmp)) {
          result = false;
        }
        bmp->SetPosition(0);
        auto* t = new TVoThumbnail(this, "", bmp, LeftMarkerPicture(), RightMarkerPicture(), n);
        auto* pdf = new TPDFMemoryStream;
        page.PDF.GiveTo(*pdf);
        t->AdoptPDFStream(pdf);
        t->SourcePage = n;
        t->SourcePages = count;
        t->SourceDocument = reading;
        const int32_t x = n * kThumbPitch;
        int32_t left = x - kThumbPitch;
        if (x >= Width()) {
          // Pages beyond the view: the view follows the newest page, as
          // often as a screen shows it (and at the last page), not at every
          // page: the pages made in between lie beyond the view meanwhile.
          const auto now = std::chrono::steady_clock::now();
          if (n == count || now - followed >= kFollowEvery) {
            followed = now;
            HorzScrollBar.SetRange(x);
            HorzScrollBar.SetPosition(x - Width());
          }
          left = x - kThumbPitch - HorzScrollBar.Position();
        }
        t->SetBounds(left, 0, kThumbSide, kThumbSide);
        t->SetName(stripName + "_Thb_" + std::to_string(n));
        t->OnMouseAction = Events.OnMouseAction;
        t->OnDragAction = Events.OnDragAction;
        t->OnContextMenu = Events.OnContextMenu;
        t->AnnotationCount = page.Annotations;
        t->Invalidate();
        CallProcessMessages(nullptr);
      }
      if (!(row && row->Cancelled)) {
        // The pages of this reading share the file's whole navigation.
        const std::shared_ptr<const plat::TMemoryStream> navigation =
            splitter.Navigation([] { CallProcessMessages(nullptr); });
        if (navigation)
          for (TVoThumbnail* t : Thumbnails())
            if (t->SourceDocument == reading) t->NavigationPDF = navigation;
      }
    } catch (...) {
      HorzScrollBar.SetPosition(0);
      RefreshHasPages();
      throw;
    }
    HorzScrollBar.SetPosition(0);
    CallProcessMessages(nullptr);
    RefreshHasPages();
  }
  if (row && row->Cancelled)
    if (TVoContainer* cont = row->Container()) cont->RemoveLiner(row);
  return result;
}

void TVoCollection::InsertThumbnails(int32_t Position, const std::vector<TVoThumbnail*>& Pages) {
  if (Pages.empty()) return;
  CheckGraphicRoom(static_cast<int32_t>(Pages.size()));
  const bool appending = Position == -1;
  if (appending || Position > PageCount() + 1 || Position < 1) Position = PageCount() + 1;
  TStripJob job(*this, this);
  const double ratio = appending ? 1.0 : ScrollRatio();
  const int32_t scrolled = HorzScrollBar.Position();
  HorzScrollBar.SetPosition(0);
  std::vector<TVoThumbnail*> moved;
  for (TVoThumbnail* t : Thumbnails())
    if (t->PageNumber >= Position) {
      RemoveComponent(t);
      t->SetName("Tmp_" + std::to_string(t->PageNumber));
      moved.push_back(t);
    }
  try {
    for (size_t i = 0; i < Pages.size(); ++i) {
      const int32_t p = Position + static_cast<int32_t>(i);
      TVoThumbnail* c = Pages[i]->Clone(this, p);
      Place(c, p);
      if (appending) {
        c->SetSelected(true);
        if (i + 1 == Pages.size()) SetAnchorThumbnail(c);
      }
      CallProcessMessages(nullptr);
    }
  } catch (...) {
    // The clones made so far go: the strip is as it was.
    const auto now = Thumbnails();
    for (size_t i = static_cast<size_t>(Position - 1); i < now.size(); ++i) {
      if (Anchor == now[i]) Anchor = nullptr;
      delete now[i];
    }
    for (TVoThumbnail* t : moved) {
      InsertComponent(t);
      Place(t, t->PageNumber);
    }
    moved.clear();
    RefreshHasPages();
    HorzScrollBar.SetPosition(scrolled);
    throw;
  }
  int32_t next = Position + static_cast<int32_t>(Pages.size());
  for (TVoThumbnail* t : moved) {
    InsertComponent(t);
    Place(t, next++);
  }
  RefreshHasPages();
  HorzScrollBar.SetRange(0);
  if (TVoLiner* row = Liner()) row->RequestLayout();
  RestoreScroll(ratio, false);
  if (TVoLiner* row = Liner()) {
    row->SetModified(true);
    row->UpdateCaption();
  }
}

void TVoCollection::MoveThumbnails(int32_t Position, const std::vector<TVoThumbnail*>& Pages) {
  if (Pages.empty()) return;
  const std::unordered_set<TVoThumbnail*> moving(Pages.begin(), Pages.end());
  const auto before = Thumbnails();
  const int32_t count = static_cast<int32_t>(before.size());
  const bool appending = Position == -1;
  if (appending || Position > count + 1 || Position < 1) Position = count + 1;
  TStripJob job(*this, this);
  // The other strips the pages leave, their anchors and views as they were.
  struct TSource {
    TVoCollection* Strip;
    TVoThumbnail* Anchor;
    double Ratio;
  };
  std::vector<TSource> sources;
  bool fromHere = false;
  for (TVoThumbnail* t : Pages) {
    TVoCollection* s = t->Strip();
    if (s == this) fromHere = true;
    else if (s && std::none_of(sources.begin(), sources.end(), [s](const TSource& e) { return e.Strip == s; }))
      sources.push_back({s, s->Anchor, s->ScrollRatio()});
  }
  TVoThumbnail* const ownAnchor = Anchor;
  TVoContainer* cont = Liner() ? Liner()->Container() : nullptr;
  TVoThumbnail* const current = cont ? cont->CurrentAnchor : nullptr;
  const double ratio = appending ? 1.0 : ScrollRatio();
  HorzScrollBar.SetPosition(0);
  for (const TSource& e : sources) e.Strip->HorzScrollBar.SetPosition(0);

  std::vector<TVoThumbnail*> order;
  order.reserve(before.size() + Pages.size());
  for (int32_t i = 0; i < Position - 1; ++i)
    if (!moving.count(before[i])) order.push_back(before[i]);
  order.insert(order.end(), Pages.begin(), Pages.end());
  for (int32_t i = Position - 1; i < count; ++i)
    if (!moving.count(before[i])) order.push_back(before[i]);
  for (TVoThumbnail* t : Pages) t->MoveTo(this, appending);
  // Owned in page order: from the first place that differs on, the pages
  // go to the end of the list in their new order.
  const auto now = Thumbnails();
  size_t same = 0;
  while (same < now.size() && same < order.size() && now[same] == order[same]) ++same;
  for (size_t i = same; i < order.size(); ++i) InsertComponent(order[i]);
  for (size_t i = 0; i < order.size(); ++i) Place(order[i], static_cast<int32_t>(i) + 1);
  if (appending) SetAnchorThumbnail(Pages.back());

  // What deleting the originals does: an anchor among them is dropped (a
  // page pasted here is the new anchor, not an original).
  for (const TSource& e : sources)
    if (e.Anchor && moving.count(e.Anchor) && e.Strip->Anchor == e.Anchor) e.Strip->SetAnchorThumbnail(nullptr);
  if (!appending && ownAnchor && moving.count(ownAnchor) && Anchor == ownAnchor) SetAnchorThumbnail(nullptr);
  if (!appending && cont && current && moving.count(current) && cont->CurrentAnchor == current)
    cont->CurrentAnchor = nullptr;

  for (const TSource& e : sources) {
    TVoCollection& s = *e.Strip;
    int32_t n = 1;
    for (TVoThumbnail* t : s.Thumbnails()) s.Place(t, n++);
    s.RefreshHasPages();
    s.HorzScrollBar.SetRange(0);
    if (TVoLiner* row = s.Liner()) row->RequestLayout();
    s.RestoreScroll(e.Ratio, true);
    if (TVoLiner* row = s.Liner()) {
      row->SetModified(true);
      row->UpdateCaption();
    }
  }
  RefreshHasPages();
  HorzScrollBar.SetRange(0);
  if (TVoLiner* row = Liner()) row->RequestLayout();
  RestoreScroll(ratio, fromHere);
  if (TVoLiner* row = Liner()) {
    row->SetModified(true);
    row->UpdateCaption();
  }
}

void TVoCollection::DeleteThumbnails(std::vector<TVoThumbnail*>& Pages) {
  if (Pages.empty()) return;
  TStripJob job(*this, this);
  const double ratio = ScrollRatio();
  HorzScrollBar.SetPosition(0);
  for (TVoThumbnail* t : Thumbnails()) {
    if (Pages.empty()) break;
    if (t != Pages.front()) continue;
    Pages.erase(Pages.begin());
    if (t == Anchor) SetAnchorThumbnail(nullptr);
    if (TVoContainer* cont = Liner() ? Liner()->Container() : nullptr)
      if (cont->CurrentAnchor == t) cont->CurrentAnchor = nullptr;
    delete t;
    CallProcessMessages(nullptr);
  }
  int32_t n = 1;
  for (TVoThumbnail* t : Thumbnails()) Place(t, n++);
  RefreshHasPages();
  HorzScrollBar.SetRange(0);
  if (TVoLiner* row = Liner()) row->RequestLayout();
  RestoreScroll(ratio, true);
  if (TVoLiner* row = Liner()) {
    row->SetModified(true);
    row->UpdateCaption();
  }
}

bool TVoCollection::AddImages(const std::vector<std::string>& Files) {
  if (Files.empty()) return true;
  // Each picture makes a page at least: pictures that would pass the
  // graphics limit are refused before any is read.
  CheckGraphicRoom(static_cast<int32_t>(Files.size()));
  TVoLiner* row = Liner();
  const int32_t before = PageCount();
  // A pictures row that was still empty was made for this import.
  const bool madeForImport = row && row->CreationKind == -3 && before == 0;
  bool result = true;
  {
    TStripJob job(*this, nullptr);
    struct TFinish {
      TVoCollection& S;
      TVoLiner* Row;
      int32_t Before;
      bool MadeForImport;
      // The import stopped on an error that ends it (the graphics limit):
      // its pages are taken back.
      bool Failed = false;
      ~TFinish() {
        try {
          Run();
        } catch (...) {
        }
      }
      void Run() {
        S.HorzScrollBar.SetPosition(0);
        if (Row && ((Row->Cancelled && !MadeForImport) || Failed)) {
          // A cancelled import into an existing document, and a failed
          // one, take back only their own pages.
          for (TVoThumbnail* t : S.Thumbnails())
            if (t->PageNumber > Before) {
              if (TVoContainer* cont = Row->Container())
                if (cont->CurrentAnchor == t) cont->CurrentAnchor = nullptr;
              if (S.Anchor == t) S.Anchor = nullptr;
              delete t;
            }
          S.HorzScrollBar.SetRange(S.PageCount() * kThumbPitch);
          if (!Failed) Row->Cancelled = false;
        }
        S.RefreshHasPages();
        CallProcessMessages(nullptr);
        if (Row) {
          if (S.PageCount() > Before) Row->SetModified(true);
          Row->UpdateCaption();
          Row->RequestLayout();
        }
      }
    } finish{*this, row, before, madeForImport};
    if (row && Width() < row->ClientWidth() - Left()) {
      SetWidth(row->ClientWidth() - Left());
      CallProcessMessages(nullptr);
    }
    HorzScrollBar.SetPosition(std::max(0, (before + 1) * kThumbPitch - Width()));
    CallProcessMessages(nullptr);
    try {
      result = ConvertImagesToPages(this, Files);
    } catch (const EGraphicLimit&) {
      finish.Failed = true;
      throw;
    }
  }
  if (row && row->Cancelled)
    if (TVoContainer* cont = row->Container()) cont->RemoveLiner(row);
  return result;
}

}  // namespace app
