#include "VoPageFiles.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "VoLinerUnit.h"
#include "VoThumbnailUnit.h"
#include "VoUtilsServices.h"
#include "VoUtilsUnit.h"
#include "engine/facade/Corvane.h"
#include "engine/facade/CorvaneCopySession.h"
#include "platform/PlatText.h"

namespace app {

namespace {

namespace fs = std::filesystem;

struct TReading {
  std::string File;
  TVoFileStamp Stamp;
};

std::map<uint64_t, TReading>& Readings() {
  static std::map<uint64_t, TReading> readings;
  return readings;
}

bool SameStamp(const TVoFileStamp& A, const TVoFileStamp& B) {
  return A.Exists && B.Exists && A.Size == B.Size && A.Time == B.Time && A.Device == B.Device && A.Inode == B.Inode;
}

std::string FileName(const std::string& Path) { return plat::Utf8ToAnsi(fs::path(Path).filename().string()); }

// Page SourcePage of Reading's file copied again into PDF; false with Why
// (for the user) when the file changed since it was read or cannot be read.
bool CopyPageAgain(uint64_t Reading, int32_t SourcePage, plat::TMemoryStream& PDF, std::string& Why) {
  const auto it = Readings().find(Reading);
  if (it == Readings().end() || SourcePage < 1) {
    Why = GetNLSText(93, "no file to read from again is known");
    return false;
  }
  const TReading& r = it->second;
  const TVoFileStamp before = FileStampOf(r.File);
  if (!before.Exists) {
    Why = GetNLSText(94, "the file \"%1\" cannot be read: %2",
                     {FileName(r.File), std::strerror(ENOENT)});
    return false;
  }
  if (!SameStamp(before, r.Stamp)) {
    Why = GetNLSText(95, "the file \"%1\" was changed since it was opened", {FileName(r.File)});
    return false;
  }
  engine::TCorvane facade;
  engine::TCorvaneCopySession copies(facade);
  // As the open copies it: the file's attachments stay with its navigation.
  copies.LeaveDocumentToRow(true);
  plat::TMemoryStream out;
  const bool copied =
      copies.CopyPagesToStream(plat::Utf8ToUtf16(r.File), plat::Utf8ToUtf16(std::to_string(SourcePage)), out) != 0;
  // A file that changed while it was read gives no page of it.
  if (!copied || !SameStamp(FileStampOf(r.File), r.Stamp)) {
    Why = copied ? GetNLSText(95, "the file \"%1\" was changed since it was opened", {FileName(r.File)})
                 : GetNLSText(94, "the file \"%1\" cannot be read: %2",
                              {FileName(r.File), "code " + std::to_string(facade.LastErrorCode())});
    return false;
  }
  PDF.SetBytes(out.Bytes());
  return true;
}

// Takes Bytes as the stream's own, in memory while the page streams' budget
// holds them, else in a new file of the temporary folder.
void TakeBytes(TVoMemoryStream& Stream, const std::string& Bytes) {
  TPageMemory charge = TPageMemory::Take(static_cast<int64_t>(Bytes.size()));
  Stream.SetBytes(Bytes);
  if (!charge.Taken() && TempFolderMade() && Stream.Store(TempFolder)) {
    Stream.Charge = TPageMemory();
    return;
  }
  Stream.Charge = std::move(charge);
}

// The thumbnail of a page document drawn again, from a copy of its bytes
// (a document kept in a file stays there).
bool DrawAgain(const plat::TMemoryStream& PDF, std::string& Bitmap) {
  engine::TCorvane facade;
  plat::TMemoryStream copy;
  std::string bytes;
  PDF.CopyBytes(bytes);
  copy.SetBytes(std::move(bytes));
  if (facade.LoadFromStream(copy, u"") != 1) return false;
  facade.SelectPage(1);
  facade.SetUnits(engine::kUnitInches);
  plat::TMemoryStream bmp;
  if (!RenderThumbnailToStream(facade, bmp, INT_MAX) && !MakeBlankThumbnail(bmp)) return false;
  Bitmap = bmp.Bytes();
  return true;
}

}  // namespace

void RememberReading(uint64_t Reading, const std::string& File, const TVoFileStamp& Stamp) {
  Readings()[Reading] = {File, Stamp};
}

void RecoverLostPages(const TVoLiner* Row, const std::vector<TVoThumbnail*>& Pages) {
  std::string lost, why, folder;
  int32_t lostCount = 0;
  // Streams shared by copies of a page are read again once.
  std::map<const TVoMemoryStream*, bool> done;
  for (TVoThumbnail* t : Pages) {
    TPDFMemoryStream* pdf = t->PDFStream;
    if (pdf && !pdf->KeptFileIntact()) {
      auto [at, first] = done.try_emplace(pdf, false);
      if (first) {
        if (folder.empty()) folder = fs::path(pdf->KeptFile()).parent_path().string();
        plat::TMemoryStream again;
        std::string reason;
        if (CopyPageAgain(t->SourceDocument, t->SourcePage, again, reason)) {
          TakeBytes(*pdf, again.Bytes());
          at->second = true;
        } else if (why.empty()) {
          why = reason;
        }
      }
      if (!at->second) {
        lost += (lost.empty() ? "" : ", ") + std::to_string(t->PageNumber);
        ++lostCount;
        continue;
      }
    }
    // A thumbnail is drawn again from its page's document.
    TBMPMemoryStream* bmp = t->BitmapStream;
    if (pdf && bmp && !bmp->KeptFileIntact() && done.try_emplace(bmp, true).second) {
      std::string bitmap;
      if (DrawAgain(*pdf, bitmap)) TakeBytes(*bmp, bitmap);
      else bmp->SetBytes(std::string());
      t->Redraw();
    }
  }
  if (lostCount == 0) return;
  const std::string document = Row ? FileName(Row->FileName) : std::string();
  throw EVoPagesLost(GetNLSText(lostCount == 1 ? 96 : 92,
                                lostCount == 1 ? "The page %1 of \"%2\" can no longer be read: its file in the "
                                                 "temporary folder \"%3\" was removed or cut short, and %4."
                                               : "The pages %1 of \"%2\" can no longer be read: their files in the "
                                                 "temporary folder \"%3\" were removed or cut short, and %4.",
                                {lost, document, plat::Utf8ToAnsi(folder), why}));
}

}  // namespace app
