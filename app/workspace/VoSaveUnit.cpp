#include "VoSaveUnit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cctype>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VoCollectionUnit.h"
#include "VoLinerUnit.h"
#include "VoPageFiles.h"
#include "VoSupportUnit.h"
#include "VoUtilsServices.h"
#include "VoUtilsUnit.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/facade/Corvane.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/images/CorvanePNG.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"
#include "platform/PlatTIFF.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Target's folder, without a trailing delimiter ("." for a bare name).
std::string FolderName(const std::string& Target) {
  const std::string f = fs::path(Target).parent_path().string();
  return f.empty() ? "." : f;
}

// A save that could not write Target: the message names the file the user
// chose and the folder written in (Written's: the folder of the file a link
// leads to), never the program's temporary twin, and the system's reason.
[[noreturn]] void ThrowSaveError(const std::string& Target, int Error, const std::string& Written = "") {
  throw EVoSaveError(GetNLSText(75, "Cannot save \"%1\" in the folder \"%2\": %3.",
                                {plat::Utf8ToAnsi(fs::path(Target).filename().string()),
                                 plat::Utf8ToAnsi(FolderName(Written.empty() ? Target : Written)),
                                 std::strerror(Error != 0 ? Error : EIO)}));
}

// The file a save to Path writes: Path itself, or, where Path is a symbolic
// link or a chain of them, the file the last one leads to (which need not
// exist yet), as other editors do: the link stays a link and its file gets
// the new content. Raises when the links go round in a loop.
std::string WrittenFile(const std::string& Path) {
  std::string p = Path;
  // The system's own limit on links followed in one path.
  constexpr int kMaxLinks = 40;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec || target.empty()) return p;
    p = target.is_absolute() ? target.string() : (fs::path(p).parent_path() / target).lexically_normal().string();
  }
  ThrowSaveError(Path, ELOOP);
}

// The twins of a target: "stem~" + a tag of eight hex digits + a suffix.
bool IsTwinName(const std::string& Name, const std::string& Stem, const std::string& Suffix) {
  constexpr size_t kTag = 8;
  if (Name.size() != Stem.size() + 1 + kTag + Suffix.size() || Name.compare(0, Stem.size(), Stem) != 0 ||
      Name[Stem.size()] != '~' || Name.compare(Stem.size() + 1 + kTag, Suffix.size(), Suffix) != 0)
    return false;
  for (size_t i = Stem.size() + 1; i < Stem.size() + 1 + kTag; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(Name[i]))) return false;
  return true;
}

// Removes the twins of Target that no program holds locked: a twin is
// locked for as long as it is written, so an unlocked one was left by a
// program stopped midway (killed, or the session ended).
void RemoveStaleTwins(const std::string& Target, const std::string& Suffix) {
  const fs::path t(Target);
  const std::string stem = t.stem().string();
  std::error_code ec;
  fs::directory_iterator it(t.parent_path().empty() ? fs::path(".") : t.parent_path(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!IsTwinName(it->path().filename().string(), stem, Suffix)) continue;
    const std::string path = it->path().string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
      ::unlink(path.c_str());
    ::close(fd);
  }
}

// A file written beside Target under a name of its own (a twin: Target's
// stem, "~", a unique tag and Suffix) and moved over Target only when
// whole, so Target holds either its old content or the whole new one. The
// twin is locked while it is written; one that is not committed is removed
// when this object goes, and one left by a stopped program is removed by
// the next write to the same target.
class TTwinFile {
 public:
  TTwinFile(const std::string& Target, const std::string& Suffix) : target_(Target), written_(WrittenFile(Target)) {
    RemoveStaleTwins(written_, Suffix);
    struct stat old {};
    const bool replaces = ::stat(written_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (;;) {
      path_ = UniqueSiblingName(written_, Suffix);
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        if (errno == EEXIST) continue;
        ThrowSaveError(Target, errno, written_);
      }
      // Another program's sweep may have taken the twin between its making
      // and the lock: then it is gone, and another name is taken.
      struct stat held {}, named {};
      if (::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
          named.st_ino == held.st_ino && named.st_dev == held.st_dev)
        break;
      ::close(fd_);
      fd_ = -1;
    }
    // The new file keeps the permissions of the one it replaces.
    if (replaces) (void)::fchmod(fd_, old.st_mode & 07777);
  }
  ~TTwinFile() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
  }
  TTwinFile(const TTwinFile&) = delete;
  TTwinFile& operator=(const TTwinFile&) = delete;

  int Handle() const { return fd_; }
  // A failure of the system's (its error number) to write the twin: raised
  // as one to save Target.
  [[noreturn]] void Fail(int Error) const { ThrowSaveError(target_, Error, written_); }
  // Appends Size bytes; a failure is one to save Target.
  void Write(const char* Data, size_t Size) {
    while (Size > 0) {
      const ssize_t n = ::write(fd_, Data, Size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ThrowSaveError(target_, n < 0 ? errno : EIO, written_);
      Data += n;
      Size -= static_cast<size_t>(n);
    }
  }
  // Moves the twin over Target (over the file a link Target leads to); on
  // failure the twin is removed and the error names Target.
  void Commit() {
    if (std::rename(path_.c_str(), written_.c_str()) != 0) {
      const int error = errno;
      ::unlink(path_.c_str());
      ::close(fd_);
      fd_ = -1;
      ThrowSaveError(target_, error, written_);
    }
    ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string target_, written_, path_;
  int fd_ = -1;
};

// A document written into a twin as it is made, a buffer at a time, so a
// long row's file never stands whole in memory. Only its own position is
// sought. A write that fails keeps its error (it names the target and the
// system's reason) for the caller, and stops the writer.
class TTwinStream : public plat::TStream {
 public:
  explicit TTwinStream(TTwinFile& Twin) : twin_(Twin) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    if (failure_) std::rethrow_exception(failure_);
    buffer_.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    written_ += Count;
    if (buffer_.size() >= kBufferBytes) Flush();
    return Count;
  }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
    if ((Origin == plat::soBeginning ? Offset : written_ + Offset) != written_)
      throw plat::EStreamError("A twin file is written from start to end");
    return written_;
  }
  void SetSize(int64_t) override { throw plat::EStreamError("A twin file is written from start to end"); }
  // Writes what is buffered; raises the failure of this or any earlier
  // write as the twin raised it (naming the target and the system's reason),
  // whether the writer or the last flush met it.
  void Flush() {
    if (failure_) std::rethrow_exception(failure_);
    try {
      twin_.Write(buffer_.data(), buffer_.size());
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
    buffer_.clear();
  }

 private:
  static constexpr size_t kBufferBytes = size_t{1} << 20;
  TTwinFile& twin_;
  std::string buffer_;
  int64_t written_ = 0;
  std::exception_ptr failure_;
};

// The twin suffix of a PDF save.
constexpr const char* kPDFTwin = "~tmp.pdf";

// Writes S into Twin.
void WriteStream(TPDFMemoryStream* S, TTwinFile& Twin) {
  struct TRewind {
    TPDFMemoryStream* S;
    ~TRewind() { S->SetPosition(0); }
  } rewind{S};
  if (S->Packed()) {
    // A packed document is written from an inflated copy and stays packed.
    std::string bytes;
    S->CopyBytes(bytes);
    Twin.Write(bytes.data(), bytes.size());
  } else {
    Twin.Write(S->Memory(), static_cast<size_t>(S->Size()));
  }
}

// A page document kept out of the way (in a file of the temporary folder,
// or deflated), read by the row writer where it lies rather than copied
// whole. The row writer reads one file's pages together and goes back to
// each page as it writes: only the few read last keep their file open and
// what they inflated, so a long row's save holds a handful at once and
// opens no more files than that.
class TKeptPageReader final : public plat::TStream {
 public:
  struct TRecent {
    size_t Limit = 8;
    std::list<TKeptPageReader*> List;  // most recently read first
  };
  TKeptPageReader(const plat::TMemoryStream& Source, TRecent& Recent) : reader_(Source), recent_(Recent) {}
  ~TKeptPageReader() override {
    if (listed_) recent_.List.erase(where_);
  }

  int64_t Read(void* Buffer, int64_t Count) override {
    Touch();
    return reader_.Read(Buffer, Count);
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override { return reader_.Seek(Offset, Origin); }
  int64_t Size() override { return reader_.Size(); }
  void SetSize(int64_t) override { throw plat::EStreamError("A page document is read only"); }

 private:
  void Touch() {
    if (listed_) {
      if (recent_.List.front() != this) recent_.List.splice(recent_.List.begin(), recent_.List, where_);
      return;
    }
    recent_.List.push_front(this);
    where_ = recent_.List.begin();
    listed_ = true;
    while (recent_.List.size() > recent_.Limit) {
      TKeptPageReader* oldest = recent_.List.back();
      oldest->reader_.Release();
      oldest->listed_ = false;
      recent_.List.pop_back();
    }
  }

  plat::TMemoryStreamReader reader_;
  TRecent& recent_;
  bool listed_ = false;
  std::list<TKeptPageReader*>::iterator where_;
};

// Saves of this workspace to each file (by its canonical path) in this run.
std::map<std::string, uint64_t>& SaveCounts() {
  static std::map<std::string, uint64_t> counts;
  return counts;
}

std::string FileKey(const std::string& Path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::path(Path), ec);
  return ec ? fs::absolute(fs::path(Path), ec).lexically_normal().string() : p.string();
}

bool SameFile(const std::string& A, const std::string& B) { return A == B || FileKey(A) == FileKey(B); }

// Target was written by this workspace.
void CountSave(const std::string& Target) { ++SaveCounts()[FileKey(Target)]; }

// Before writing over Row's file that changed since Row recorded it: true
// when the user lets it be replaced.
bool MayReplace(TVoLiner* Row, const std::string& Target) {
  if (!FileChangedSince(Row, Target)) return true;
  TVoSupport* root = Row->Support();
  return root && root->OnAskReplaceChanged && root->OnAskReplaceChanged(Row, Target);
}

std::string FolderOf(const std::string& Path) {
  const std::string f = fs::path(Path).parent_path().string();
  return f.empty() ? f : f + "/";
}

void SetPartnerModified(const std::string& Name, const std::string& Path) {
  const std::string key = Name + "=";
  for (std::string& e : PartnerModified)
    if (e.compare(0, key.size(), key) == 0) {
      e = key + Path;
      return;
    }
  PartnerModified.push_back(key + Path);
}

void RemovePartnerModified(const std::string& Name) {
  const std::string key = Name + "=";
  PartnerModified.erase(std::remove_if(PartnerModified.begin(), PartnerModified.end(),
                                       [&](const std::string& e) { return e.compare(0, key.size(), key) == 0; }),
                        PartnerModified.end());
}

}  // namespace

TVoFileStamp FileStampOf(const std::string& Path) {
  TVoFileStamp s;
  s.Known = true;
  struct stat st {};
  if (::stat(Path.c_str(), &st) == 0) {
    s.Exists = true;
    s.Size = static_cast<uintmax_t>(st.st_size);
    s.Time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.Device = static_cast<uint64_t>(st.st_dev);
    s.Inode = static_cast<uint64_t>(st.st_ino);
  }
  const auto it = SaveCounts().find(FileKey(Path));
  s.Saves = it == SaveCounts().end() ? 0 : it->second;
  return s;
}

void RecordFileStamp(TVoLiner* Row) { Row->DiskStamp = FileStampOf(Row->FileName); }

bool FileChangedSince(const TVoLiner* Row, const std::string& Target) {
  const TVoFileStamp& was = Row->DiskStamp;
  if (!was.Known || !SameFile(Target, Row->FileName)) return false;
  const TVoFileStamp now = FileStampOf(Target);
  // A file gone since is not replaced by writing it again.
  if (!now.Exists) return false;
  return !was.Exists || now.Saves != was.Saves || now.Size != was.Size || now.Time != was.Time ||
         now.Device != was.Device || now.Inode != was.Inode;
}

std::string UniqueSiblingName(const std::string& Path, const std::string& Suffix) {
  const fs::path p(Path);
  for (;;) {
    const fs::path candidate = p.parent_path() / (p.stem().string() + "~" + engine::UniqueTag() + Suffix);
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return candidate.string();
  }
}

bool SaveDocument(TVoLiner* Row, const std::string& TargetIn, bool ClearFlags) {
  std::string Target = TargetIn;
  const bool partner = ProgramMode == pmPartner;
  const bool wasUntitled = Row->Untitled;
  const bool wasModifiedFile = Row->Modified && !Row->Untitled;
  if (partner && ClearFlags) Target = FolderOf(Row->FileName) + fs::path(Target).filename().string();
  // In normal mode the row takes Target as its file only once Target holds
  // the pages: a failed or cancelled save leaves its name, file and flags.
  // A file the user chose is never the program's to delete: a New row that
  // takes it stops being a temporary document.
  auto takeUserFile = [&] {
    Row->SetFileName(Target);
    if (Row->Origin == 2) Row->Origin = 0;
  };
  auto adoptTarget = [&] {
    if (!partner) takeUserFile();
    if (ClearFlags) {
      Row->SetModified(false);
      Row->SetUntitled(false);
    }
  };

  const std::vector<TVoThumbnail*> pages = Row->Strip()->Thumbnails();
  const size_t n = pages.size();
  bool cancelled = false;
  // A page split from a longer file carries that file's navigation and
  // stubs of its other pages: it is written through the row writer like
  // several pages, which keeps what the page still reaches only.
  const bool stubs = n == 1 && pages[0]->SourcePages > 1;
  // Pages whose files in the temporary folder were lost are read again, or
  // named, before anything is asked or written.
  if (n >= 1) RecoverLostPages(Row, pages);
  // Another program, or another row of this workspace, may have written the
  // row's file since the row read it: replacing it is asked first.
  if (n >= 1 && !MayReplace(Row, Target)) return false;
  bool saved = false;
  if (n == 1 && !stubs) {
    if (Row->Events().OnProgress) Row->Events().OnProgress(Row, nullptr, 1, 1);
    TTwinFile twin(Target, kPDFTwin);
    WriteStream(pages[0]->PDFStream, twin);
    twin.Commit();
    saved = true;
    adoptTarget();
  } else if (n >= 1) {
    // What earlier jobs freed (the thumbnail workers' memory, which the
    // allocator keeps for threads that are gone) goes back to the system
    // before the row writer takes its own, and what the row writer took
    // goes back once the save is done (declared first, it goes last).
    malloc_trim(0);
    struct TTrimAfter {
      ~TTrimAfter() { malloc_trim(0); }
    } trimAfter;
    CallProcessMessages(nullptr);
    // The pages are written in one pass: every file the row's pages were
    // split from keeps its navigation once, on the pages where they now are.
    // Page documents kept out of the way are read where they are kept, so
    // they stay there.
    std::vector<engine::TSmartRowPage> rowPages;
    TKeptPageReader::TRecent recent;
    std::vector<std::unique_ptr<TKeptPageReader>> readers;
    std::unordered_map<const plat::TMemoryStream*, std::unique_ptr<plat::TMemoryStreamReader>> navigations;
    for (TVoThumbnail* t : pages) {
      if (!t->PDFStream) throw EVoSaveError("A page has no document for \"" + Target + "\"");
      plat::TStream* pdf = t->PDFStream;
      if (t->PDFStream->Packed()) {
        readers.push_back(std::make_unique<TKeptPageReader>(*t->PDFStream, recent));
        pdf = readers.back().get();
      }
      // A page of another reading than the row's was copied in from
      // another document; a row read from no file has no pages of its own.
      // The document-level data comes from the row's own file. Each reading
      // keeps its own names and links, also where two readings share the
      // file identifier (revisions of one file, one file opened twice).
      // The pages of one reading carry only the navigation that leads to
      // them; the file's whole navigation comes once beside them.
      plat::TStream* navigation = nullptr;
      // The navigation of a long form or tagged file is large: it is read
      // where it is kept, a block at a time, never inflated whole.
      if (t->NavigationPDF) {
        auto [it, added] = navigations.try_emplace(t->NavigationPDF.get());
        if (added) it->second = std::make_unique<plat::TMemoryStreamReader>(*t->NavigationPDF);
        navigation = it->second.get();
      }
      rowPages.push_back({pdf, t->SourcePage, t->SourcePages,
                          Row->HomeDocument == 0 || t->SourceDocument != Row->HomeDocument, t->SourceDocument,
                          navigation});
    }
    TVoCollection* strip = Row->Strip();
    bool cancel = false;
    auto progress = [&](int32_t done, int32_t total) {
      if (strip->Events.OnProgress && done >= 2) strip->Events.OnProgress(strip, &cancel, total, done);
      if (!cancel) CallProcessMessages(nullptr);
      return !cancel;
    };
    // Written straight into the twin, which takes the target's place only
    // when whole (a failed or cancelled save removes it).
    TTwinFile twin(Target, kPDFTwin);
    TTwinStream written(twin);
    int32_t code = 0;
    try {
      code = engine::SmartWriteRow(rowPages, written, progress, &cancelled);
      if (!cancelled) written.Flush();
    } catch (...) {
      for (TVoThumbnail* t : pages) t->PDFStream->SetPosition(0);
      throw;
    }
    for (TVoThumbnail* t : pages) t->PDFStream->SetPosition(0);
    if (!cancelled) {
      if (code != 0)
        throw EVoSaveError("The pages could not be written (code " + std::to_string(code) + ") for \"" + Target +
                           "\"");
      twin.Commit();
      saved = true;
      adoptTarget();
    }
  } else if (!partner) {
    takeUserFile();
  }
  if (cancelled) return false;
  if (partner && ClearFlags && (Row->FileName != Target || wasUntitled || wasModifiedFile)) {
    if (!Row->PartnerName.empty()) {
      Row->SetFileName(Target);
      SetPartnerModified(Row->PartnerName, Target);
    } else {
      const std::string old = Row->FileName;
      Row->SetFileName(Target);
      auto it = std::find(PartnerNew.begin(), PartnerNew.end(), old);
      if (it == PartnerNew.end()) {
        PartnerNew.push_back(Target);
        if (Row->Origin >= 2) Row->Origin = 3;
      } else {
        *it = Target;
      }
    }
  }
  if (saved) {
    CountSave(Target);
    if (SameFile(Row->FileName, Target)) RecordFileStamp(Row);
  }
  return true;
}

int32_t ExportFormatOfName(const std::string& Name, bool MultiTIFF) {
  std::string ext = fs::path(Name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".pdf") return efPDF;
  if (ext == ".bmp" || ext == ".dib") return efBMP;
  if (ext == ".png") return efPNG;
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return efJPEG;
  if (ext == ".tif" || ext == ".tiff") return MultiTIFF ? efMultiTIFF : efTIFF;
  return -1;
}

std::string ExportPageName(const std::string& Target, int32_t Index, int32_t Count) {
  if (Count <= 1) return Target;
  const fs::path p(Target);
  char num[16];
  std::snprintf(num, sizeof num, "_%.5d", Index);
  return (p.parent_path() / (p.stem().string() + num + p.extension().string())).string();
}

bool SaveAs(TVoLiner* Row, const std::string& Target, uint8_t Format, const std::function<void()>& Pump,
            const std::function<bool()>& ConfirmReplace) {
  if (Format == efPDF) return SaveDocument(Row, Target, ProgramMode == pmNormal);
  if (Format > efMultiTIFF) throw EVoSaveError("Unknown picture format for \"" + Target + "\"");
  const std::vector<TVoThumbnail*> pages = Row->Strip()->Thumbnails();
  const int32_t n = static_cast<int32_t>(pages.size());
  if (n == 0) return true;
  RecoverLostPages(Row, pages);
  std::error_code ec;
  // Numbered files are names the user did not type: replacing any of them
  // is asked once.
  if (Format != efMultiTIFF && n > 1) {
    bool any = false;
    for (int32_t i = 0; i < n && !any; ++i) any = fs::exists(ExportPageName(Target, i, n), ec);
    if (any && !(ConfirmReplace && ConfirmReplace())) return false;
  }
  engine::TCorvane& facade = *EngineFacade;
  // Every file is written as a twin beside its name and moved over it when
  // whole; the multi-page TIFF gets its pages one after another in one twin.
  auto twinSuffix = [](const std::string& Name) { return "~tmp" + fs::path(Name).extension().string(); };
  std::optional<TTwinFile> multiTwin;
  std::optional<plat::TTIFFFileWriter> multiFile;
  for (int32_t i = 0; i < n; ++i) {
    if (Row->Events().OnProgress) Row->Events().OnProgress(Row, nullptr, n, i + 1);
    TPDFMemoryStream* page = pages[i]->PDFStream;
    page->SetPosition(0);
    const int32_t handle = facade.LoadFromStream(*page, u"") ? facade.SelectedDocument() : 0;
    struct TDone {
      engine::TCorvane& F;
      int32_t H;
      TPDFMemoryStream* P;
      ~TDone() {
        if (H > 0) F.RemoveDocument(H);
        P->SetPosition(0);
      }
    } done{facade, handle, page};
    if (handle <= 0) throw EVoSaveError("Invalid PDF Stream (SaveAs)");
    CallProcessMessages(nullptr);
    facade.SelectPage(1);
    plat::TMemoryStream rendered;
    if (!facade.RenderPageToStream(300, 1, 0, rendered))
      throw EVoSaveError("Invalid PDF Stream (SaveAs)");
    CallProcessMessages(nullptr);
    rendered.SetPosition(0);
    const std::string name = Format == efMultiTIFF ? Target : ExportPageName(Target, i, n);
    std::string bytes;
    if (Format == efBMP) {
      bytes.assign(rendered.Memory(), static_cast<size_t>(rendered.Size()));
    } else {
      plat::TBitmap bmp;
      bmp.LoadFromStream(rendered);
      plat::TMemoryStream out;
      if (Format == efPNG) {
        engine::TPNGWriter png(bmp);
        png.SetResolution(300);
        png.SaveToStream(out);
        bytes.assign(out.Memory(), static_cast<size_t>(out.Size()));
      } else if (Format == efJPEG) {
        engine::TPDFJPEGImage jpeg;
        jpeg.Quality = 90;
        jpeg.Resolution = 300;
        jpeg.AssignBitmap(bmp);
        jpeg.SaveToStream(out);
        bytes.assign(out.Memory(), static_cast<size_t>(out.Size()));
      } else {
        plat::TTIFFParams params;
        params.DpiX = params.DpiY = 300;
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
        params.Compression = plat::TTIFFCompression::JPEG;
        params.JPEGQuality = 90;
        params.JPEGYCbCr = false;
        params.PageIndex = i;
        auto pump = [&](int32_t) {
          if (Pump) Pump();
          return true;
        };
        if (Format == efMultiTIFF) {
          if (!multiTwin) {
            multiTwin.emplace(Target, twinSuffix(Target));
            multiFile.emplace(multiTwin->Handle(), n);
          }
          try {
            multiFile->AddPage(bmp, params, pump);
          } catch (const plat::EInvalidGraphic&) {
            if (multiFile->FileError() != 0) multiTwin->Fail(multiFile->FileError());
            throw;
          }
          continue;
        }
        plat::WriteTIFFPage(bytes, bmp, params, false, pump);
      }
    }
    TTwinFile file(name, twinSuffix(name));
    file.Write(bytes.data(), bytes.size());
    file.Commit();
  }
  if (multiTwin) {
    try {
      multiFile->Close();
    } catch (const plat::EInvalidGraphic&) {
      if (multiFile->FileError() != 0) multiTwin->Fail(multiFile->FileError());
      throw;
    }
    multiTwin->Commit();
  }
  return true;
}

void RenameDocument(TVoLiner* Row, const std::string& NewName) {
  const std::string oldPath = Row->FileName;
  if (NewName.empty() || NewName.find('/') != std::string::npos || NewName == "." || NewName == "..")
    throw EVoSaveError("Invalid file name \"" + NewName + "\"");
  if (NewName == fs::path(oldPath).filename().string())
    throw EVoSaveError("The document already has the name \"" + NewName + "\"");
  std::string target = FolderOf(oldPath) + NewName;
  std::error_code ec;
  if (!fs::exists(oldPath, ec)) {
    Row->SetFileName(target);
    // The row holds no file there yet: one that turns up is asked about.
    Row->DiskStamp = TVoFileStamp{};
    Row->DiskStamp.Known = true;
    return;
  }
  // A moved file is the one the row recorded, under its new name: the
  // record and the workspace's saves to it go along.
  bool moved = false;
  if (Row->Origin <= 0) {
    // The opened file stays where it is; the row points to a copy.
    const std::string dir = CreateUniqueTempDir();
    if (dir.empty()) throw EVoSaveError("No temporary folder for \"" + NewName + "\"");
    target = (fs::path(dir) / NewName).string();
    if (!fs::copy_file(oldPath, target, fs::copy_options::none, ec))
      throw EVoSaveError(ec.message() + " for \"" + target + "\"");
  } else {
    if (fs::exists(target, ec)) throw EVoSaveError(std::strerror(EEXIST) + std::string(" for \"") + target + "\"");
    if (std::rename(oldPath.c_str(), target.c_str()) != 0)
      throw EVoSaveError(std::string(std::strerror(errno)) + " for \"" + target + "\"");
    moved = true;
  }
  Row->SetFileName(target);
  if (moved) {
    const auto it = SaveCounts().find(FileKey(oldPath));
    if (it != SaveCounts().end()) SaveCounts()[FileKey(target)] = it->second;
    else SaveCounts().erase(FileKey(target));
  } else {
    RecordFileStamp(Row);
  }
  if (Row->Untitled) Row->Origin = 2;
  Row->SetModified(true);
  if (!Row->PartnerName.empty()) {
    SetPartnerModified(Row->PartnerName, target);
  } else {
    auto it = std::find(PartnerNew.begin(), PartnerNew.end(), oldPath);
    if (it != PartnerNew.end()) *it = target;
  }
}

void DiscardDocument(TVoLiner* Row) {
  if (!Row->PartnerName.empty()) {
    RemovePartnerModified(Row->PartnerName);
    if (Row->Origin > 1) DeleteTempFile(Row->FileName, true);
    PartnerDestroyed.push_back(Row->PartnerName);
  } else {
    PartnerNew.erase(std::remove(PartnerNew.begin(), PartnerNew.end(), Row->FileName), PartnerNew.end());
    if (Row->Origin > 1) DeleteTempFile(Row->FileName, true);
  }
}

void UnlistDocument(TVoLiner* Row) {
  if (!Row->PartnerName.empty()) RemovePartnerModified(Row->PartnerName);
  else PartnerNew.erase(std::remove(PartnerNew.begin(), PartnerNew.end(), Row->FileName), PartnerNew.end());
}

}  // namespace app
