// pdfprobe render-file PDF PAGES DPI OUTPATTERN
//                      --format bmp|png|jpeg|gif|tiff|g4|wmf|emf|emfplus|eps|html
//                      [--renderer default|cairo] [--thumb PX] [--jobs N] [--password P]:
// renders the pages of a page-range text ("1-3,7") through the facade, one
// file per page; OUTPATTERN holds %d for the page number. --thumb PX makes
// the application's thumbnail instead: the page at 300 dpi, shrunk with the
// halftone stretch until its longest side is PX pixels, written in the
// format. --renderer cairo draws through the cairo canvas (bitmap formats
// only). Pages are shared out between N worker processes (default: the
// processor count), each with its own copy of the document.
// A page with a picture that could not be drawn at all is written without
// it, counted as incomplete and said on stderr.
// Prints one JSON line {"pages": n, "written": w, "incomplete": k}. Exit
// status 0 when every page was written whole, 1 when the file or a page
// failed or a page is incomplete, 2 usage.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "platform/PlatSystem.h"

namespace {

constexpr double kThumbDpi = 300;

// The --format names and their format codes.
struct TFormatName {
  const char* Name;
  int Code;
};
constexpr TFormatName kFormats[] = {
    {"bmp", engine::rfBMP},  {"jpeg", engine::rfJPEG}, {"jpg", engine::rfJPEG},    {"png", engine::rfPNG},
    {"gif", engine::rfGIF},  {"tiff", engine::rfTIFF}, {"g4", engine::rfG4TIFF},   {"eps", engine::rfEPS},
    {"html", engine::rfHTML},  {"wmf", engine::rfWMF},   {"emf", engine::rfEMF},      {"emfplus", engine::rfEMFPlus},
};

int FormatCode(const std::string& Name) {
  for (const TFormatName& f : kFormats)
    if (Name == f.Name) return f.Code;
  return -1;
}

// OUTPATTERN with its first %d replaced by the page number.
std::string OutputName(const std::string& Pattern, int32_t Page) {
  const size_t at = Pattern.find("%d");
  if (at == std::string::npos) return Pattern;
  return Pattern.substr(0, at) + std::to_string(Page) + Pattern.substr(at + 2);
}

// The thumbnail of a page rendered as a BMP: the longest side becomes Px.
bool MakeThumbnail(engine::TCorvane& Facade, plat::TMemoryStream& Scratch, int32_t Page, int32_t Px,
                   int32_t Format, plat::TStream& Out) {
  Scratch.SetSize(0);
  if (Facade.RenderPageToStream(static_cast<int32_t>(kThumbDpi), Page, engine::rfBMP, Scratch) != 1) return false;
  Scratch.SetPosition(0);
  plat::TBitmap page;
  page.LoadFromStream(Scratch);
  const int32_t w = page.Width(), h = page.Height();
  if (w <= 0 || h <= 0) return false;
  const double scale = static_cast<double>(Px) / std::max(w, h);
  const int32_t tw = std::max(1, static_cast<int32_t>(std::lround(w * scale)));
  const int32_t th = std::max(1, static_cast<int32_t>(std::lround(h * scale)));
  plat::TBitmap thumb;
  thumb.SetPixelFormat(plat::pf24bit);
  thumb.SetSize(tw, th);
  plat::StretchDraw(thumb, plat::TRect{0, 0, tw, th}, page, plat::smHalftone);
  return engine::WriteRenderedBitmap(thumb, Format, kThumbDpi * scale, 75, Facade.GDIPlusSettings(), Out);
}

// What one worker did: pages written (incomplete ones among them).
struct TShare {
  int32_t Written = 0;
  int32_t Incomplete = 0;
};

// Renders Pages[i] for every i with i % Workers == Worker.
// The document reads its file from disk as it needs its parts, and each
// page is written to a file beside its own as it is made (a large vector
// output is not held in memory), moved over it only when the page was
// written whole.
TShare RenderShare(const std::string& Path, const std::string& Password, const std::vector<int32_t>& Pages,
                    size_t Worker, size_t Workers, double Dpi, int32_t Format, int32_t Thumb,
                    const std::string& Pattern, bool Cairo) {
  engine::InstallPageRenderEntry();
  engine::TCorvane facade;
  if (Cairo) facade.SelectRenderer(2);
  TShare share;
  if (facade.LoadFromFile(engine::Utf8ToWide(Path), engine::Utf8ToWide(Password)) == 0) return share;
  plat::TMemoryStream scratch;
  for (size_t i = Worker; i < Pages.size(); i += Workers) {
    const std::string name = OutputName(Pattern, Pages[i]);
    const std::string twin = probe::TwinOf(name);
    bool ok = false, incomplete = false;
    try {
      plat::TFileStream out(engine::Utf8ToWide(twin), plat::fmCreate);
      ok = Thumb > 0 ? MakeThumbnail(facade, scratch, Pages[i], Thumb, Format, out)
                     : facade.RenderPageToStream(static_cast<int32_t>(std::lround(Dpi)), Pages[i], Format, out) == 1;
      // Written without a picture that could not be drawn: kept, and said.
      incomplete = !ok && facade.LastErrorCode() == engine::kCorvaneErrorPictureRefused && out.Size() > 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pdfprobe render-file: page %d: %s\n", Pages[i], e.what());
      ok = incomplete = false;
    }
    if ((ok || incomplete) && std::rename(twin.c_str(), name.c_str()) == 0) {
      ++share.Written;
      if (incomplete) {
        ++share.Incomplete;
        std::fprintf(stderr, "pdfprobe render-file: page %d written without a picture (%s)\n", Pages[i],
                     facade.RenderLog().c_str());
      }
    } else {
      probe::DropTwin(name);
      std::fprintf(stderr, "pdfprobe render-file: page %d not written (%s)\n", Pages[i], facade.RenderLog().c_str());
    }
  }
  return share;
}

int RenderFileCommand(const std::vector<std::string>& args) {
  const probe::Args parsed(args, {"--format", "--thumb", "--jobs", "--password", "--renderer"});
  const std::vector<std::string>& positional = parsed.Positional();
  const std::string& format = parsed.Value("--format");
  const std::string& password = parsed.Value("--password");
  const int32_t thumb = std::atoi(parsed.Value("--thumb").c_str());
  const long jobs = std::atol(parsed.Value("--jobs").c_str());
  const std::string& renderer = parsed.Value("--renderer", "default");
  const bool cairo = renderer == "cairo";
  const bool badRenderer = !cairo && renderer != "default";
  const int code = FormatCode(format);
  const double dpi = positional.size() == 4 ? std::strtod(positional[2].c_str(), nullptr) : 0;
  if (positional.size() != 4 || code < 0 || badRenderer || (thumb <= 0 && !(dpi > 0)) ||
      (std::count(args.begin(), args.end(), "--thumb") && thumb <= 0)) {
    std::fprintf(stderr,
                 "usage: pdfprobe render-file PDF PAGES DPI OUTPATTERN --format "
                 "bmp|png|jpeg|gif|tiff|g4|wmf|emf|emfplus|eps|html [--renderer default|cairo] [--thumb PX] "
                 "[--jobs N] [--password P]\n");
    return 2;
  }
  const std::string& path = positional[0];
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      std::fprintf(stderr, "pdfprobe render-file: cannot read %s\n", path.c_str());
      return 1;
    }
    std::fclose(f);
  }
  int32_t pageCount = 0;
  {
    engine::TCorvane facade;
    if (facade.LoadFromFile(engine::Utf8ToWide(path), engine::Utf8ToWide(password)) == 0) {
      std::fprintf(stderr, "pdfprobe render-file: cannot load %s\n", path.c_str());
      return 1;
    }
    pageCount = facade.PageCount();
  }
  const std::vector<int32_t> pages =
      engine::ParsePageRange(positional[1], 1, pageCount, false, false, false, true, false);
  if (pages.empty()) {
    std::fprintf(stderr, "pdfprobe render-file: no page of %d in \"%s\"\n", pageCount, positional[1].c_str());
    return 1;
  }
  // One worker per processor this process may use: workers beyond them only
  // wait their turn, each holding a document of its own.
  size_t workers = jobs > 0 ? static_cast<size_t>(jobs) : static_cast<size_t>(plat::UsableProcessors());
  workers = std::min(workers, pages.size());
  int32_t written = 0, incomplete = 0;
  if (workers == 1) {
    const TShare share = RenderShare(path, password, pages, 0, 1, dpi, code, thumb, positional[3], cairo);
    written = share.Written, incomplete = share.Incomplete;
  } else {
    // Worker processes: each renders its share with its own document and
    // reports the count it wrote through a pipe.
    std::vector<std::pair<pid_t, int>> children;
    for (size_t w = 0; w < workers; ++w) {
      int fds[2];
      if (pipe(fds) != 0) break;
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        const TShare n = RenderShare(path, password, pages, w, workers, dpi, code, thumb, positional[3], cairo);
        const ssize_t put = write(fds[1], &n, sizeof n);
        _exit(put == static_cast<ssize_t>(sizeof n) ? 0 : 1);
      }
      close(fds[1]);
      if (pid < 0) {
        close(fds[0]);
        break;
      }
      children.emplace_back(pid, fds[0]);
    }
    for (auto& [pid, fd] : children) {
      TShare n;
      if (read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) written += n.Written, incomplete += n.Incomplete;
      close(fd);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  std::printf("{\"pages\": %zu, \"written\": %d, \"incomplete\": %d}\n", pages.size(), written, incomplete);
  return written == static_cast<int32_t>(pages.size()) && incomplete == 0 ? 0 : 1;
}

}  // namespace

PDFPROBE_COMMAND("render-file",
                 "PDF PAGES DPI OUTPATTERN --format bmp|png|jpeg|gif|tiff|g4|wmf|emf|emfplus|eps|html "
                 "[--renderer default|cairo] [--thumb PX] [--jobs N] [--password P]",
                 RenderFileCommand);
