// pdfprobe save-merge [--cancel-at K] [--keep-steps DIR] [--whole] OUT IN...:
// saves the one-page documents IN... as one document OUT the way a row of
// pages is saved: page 1 goes into a work file, each further page k into
// "~Out_Temp.pdf" and is merged with the result so far into the other of
// "~Coll_Temp.pdf" and the target's temporary twin (chosen so that the last
// merge writes the twin), and the twin is moved over OUT. The merges run in
// one merge session of the facade; --whole runs each through the facade's
// plain MergeFiles instead. --cancel-at K stops before page K as a cancelled
// save does; --keep-steps DIR keeps a copy of every merge's output there as
// step-K.pdf. Prints {"pages": n} (the saved file's page count), or
// {"cancelled": K}; a failed step prints its page and the facade's code on
// standard error and exits with 1, leaving OUT as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/facade/Corvane.h"
#include "platform/PlatStreams.h"

namespace {

namespace fs = std::filesystem;

// Pages the saved file's page tree holds, or -1 when it cannot be read.
int32_t SavedPageCount(const std::string& path) {
  try {
    plat::TFileStream in(engine::Utf8ToWide(path), plat::fmOpenRead | plat::fmShareDenyWrite);
    engine::TSmartPDFReader reader(in);
    if (reader.Status != engine::TSmartPDFReader::StatusReady) return -1;
    engine::TSmartPDFDocument doc(reader);
    return doc.FoundPageCount();
  } catch (const std::exception&) {
    return -1;
  }
}

int SaveMergeCommand(const std::vector<std::string>& raw) {
  const probe::Args args(raw, {"--cancel-at", "--keep-steps"}, {"--whole"});
  const auto& pos = args.Positional();
  if (pos.empty()) {
    std::fprintf(stderr, "usage: pdfprobe save-merge [--cancel-at K] [--keep-steps DIR] [--whole] OUT IN...\n");
    return 2;
  }
  int32_t cancelAt = 0;
  if (args.Has("--cancel-at") && !probe::ParseInt(args.Value("--cancel-at"), cancelAt))
    return probe::Fail("save-merge", "--cancel-at takes a page number");
  const std::string keep = args.Value("--keep-steps");
  const std::string target = pos[0];
  const std::vector<std::string> pages(pos.begin() + 1, pos.end());
  const size_t n = pages.size();
  if (n == 0) {
    probe::WriteStdout("{\"pages\": 0}\n");
    return 0;
  }

  // The twin lives beside the target, under a name no user file has.
  const fs::path targetPath(target);
  const std::string twin =
      (targetPath.parent_path() / (targetPath.stem().string() + "~" + engine::UniqueTag() + "~tmp.pdf")).string();
  engine::TCorvane facade;
  const std::string folder = engine::WideToUtf8(facade.GetTempFolder());
  const std::string coll = folder + "~Coll_Temp.pdf";
  const std::string b = folder + "~Out_Temp.pdf";
  std::string a = coll;
  std::error_code ec;
  auto cleanUp = [&] {
    for (const std::string& file : {twin, b, coll}) fs::remove(file, ec);
  };
  auto moveOverTarget = [&](const std::string& from) {
    if (std::rename(from.c_str(), target.c_str()) == 0) return true;
    const std::string message = std::strerror(errno);
    fs::remove(from, ec);
    std::fprintf(stderr, "%s for \"%s\"\n", message.c_str(), from.c_str());
    return false;
  };

  if (n == 1) {
    // One page is written as its stream stands.
    if (!fs::copy_file(pages[0], twin, fs::copy_options::overwrite_existing, ec)) {
      std::fprintf(stderr, "%s for \"%s\"\n", ec.message().c_str(), twin.c_str());
      cleanUp();
      return 1;
    }
    if (!moveOverTarget(twin)) return 1;
  } else {
    for (const std::string& file : {a, b}) {
      if (fs::exists(file, ec) && !fs::remove(file, ec)) {
        std::fprintf(stderr, "%s for \"%s\"\n", ec.message().c_str(), file.c_str());
        return 1;
      }
    }
    std::string r = twin;
    // With n - 1 merges and an exchange after each, the last merge writes
    // the twin.
    if (n % 2 == 1) std::swap(a, r);
    int32_t code = 0;
    size_t failedAt = 0;
    if (!fs::copy_file(pages[0], a, fs::copy_options::overwrite_existing, ec)) {
      code = engine::kCorvaneErrorWrite;
      failedAt = 1;
    }
    engine::TCorvaneMergeSession session(facade);
    for (size_t k = 2; k <= n && code == 0; ++k) {
      if (cancelAt > 0 && k == static_cast<size_t>(cancelAt)) {
        cleanUp();
        probe::WriteStdout("{\"cancelled\": " + std::to_string(cancelAt) + "}\n");
        return 0;
      }
      // Removed rather than truncated: cutting a file with data back to
      // nothing waits for the file system on some systems.
      fs::remove(b, ec);
      if (!fs::copy_file(pages[k - 1], b, ec)) {
        code = engine::kCorvaneErrorWrite;
      } else {
        const std::u16string wa = engine::Utf8ToWide(a), wb = engine::Utf8ToWide(b), wr = engine::Utf8ToWide(r);
        const int32_t ok = args.Has("--whole") ? facade.MergeFiles(wa, wb, wr) : session.MergeFiles(wa, wb, wr, k == n);
        if (!ok) code = facade.LastErrorCode() ? facade.LastErrorCode() : engine::kCorvaneErrorWrite;
      }
      if (code != 0) {
        failedAt = k;
        break;
      }
      if (!keep.empty()) fs::copy_file(r, fs::path(keep) / ("step-" + std::to_string(k) + ".pdf"),
                                       fs::copy_options::overwrite_existing, ec);
      std::swap(a, r);
    }
    if (code != 0) {
      std::fprintf(stderr, "merge of page %zu failed: %s\n", failedAt, probe::SmartCodeText(code).c_str());
      cleanUp();
      return 1;
    }
    // a names the last merge's output, the twin.
    if (!moveOverTarget(a)) {
      cleanUp();
      return 1;
    }
  }
  cleanUp();
  const int32_t count = SavedPageCount(target);
  probe::WriteStdout("{\"pages\": " + std::to_string(count) + "}\n");
  return count < 0 ? 1 : 0;
}

}  // namespace

PDFPROBE_COMMAND("save-merge",
                 "[--cancel-at K] [--keep-steps DIR] [--whole] OUT IN...  (save one-page documents as one, "
                 "merging page by page)",
                 SaveMergeCommand);
