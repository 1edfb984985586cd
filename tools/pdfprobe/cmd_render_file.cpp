// pdfprobe render-file PDF PAGES DPI OUTPATTERN
//                      --format bmp|png|jpeg|gif|tiff|g4|wmf|emf|emfplus|eps|html
//                      [--renderer default|cairo] [--thumb PX] [--jobs N] [--password P]:
// renders the pages of a page-range text ("1-3,7") through the facade, one
// file per page; OUTPATTERN holds %d for the page number. --thumb PX makes
// the application's thumbnail instead: the page at 300 dpi, shrunk with the
// halftone stretch until its longest side is PX pixels, written in the
// format. --renderer cairo draws through the cairo canvas (bitmap formats
// only). Pages are shared out between N worker processes (default, and at
// most, the processors the process may use). The document is read once,
// before the workers start:
// each worker process begins with it read and reads the file through a
// handle of its own.
// A page with a picture that could not be drawn at all is written without
// it, counted as incomplete and said on stderr.
// Prints one JSON line {"pages": n, "written": w, "incomplete": k, "workers":
// j, "font_programs": f, "pictures": p} (f and p: font programs parsed and
// pictures decoded, by the workers and before they started). Exit
// status 0 when every page was written whole, 1 when the file or a page
// failed or a page is incomplete, 2 usage.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/fonts/CorvaneFontPrograms.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/render/CorvaneRenderer.h"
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

// What one worker did: pages written (incomplete ones among them), and the
// font programs it parsed and pictures it decoded.
struct TShare {
  int32_t Written = 0;
  int32_t Incomplete = 0;
  uint64_t FontPrograms = 0;
  uint64_t Pictures = 0;
};

// In a worker process: every handle open on File gets a file description
// of its own under the same number, at the same place. A forked process
// shares its parent's handles and their reading positions, so the workers'
// seeks and reads of the document would move each other's.
void ReopenOwnHandles(const std::string& File) {
  struct stat file{};
  if (stat(File.c_str(), &file) != 0) return;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  std::vector<int> handles;
  while (const dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    struct stat st{};
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && fd != dirfd(dir) && fstat(fd, &st) == 0 &&
        st.st_dev == file.st_dev && st.st_ino == file.st_ino)
      handles.push_back(fd);
  }
  closedir(dir);
  for (const int fd : handles) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const int own = open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0) continue;
    if (at > 0) lseek(own, at, SEEK_SET);
    dup3(own, fd, O_CLOEXEC);
    close(own);
  }
}

// Renders Pages[i] for every i with i % Workers == Worker.
// The document reads its file from disk as it needs its parts, and each
// page is written to a file beside its own as it is made (a large vector
// output is not held in memory), moved over it only when the page was
// written whole.
TShare RenderShare(engine::TCorvane& facade, const std::vector<int32_t>& Pages, size_t Worker, size_t Workers,
                    double Dpi, int32_t Format, int32_t Thumb, const std::string& Pattern) {
  TShare share;
  const uint64_t programs = engine::FontProgramsParsed(), pictures = engine::ImageXObjectsDecoded();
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
  share.FontPrograms = engine::FontProgramsParsed() - programs;
  share.Pictures = engine::ImageXObjectsDecoded() - pictures;
  return share;
}

// Page-sized pictures come from the heap. In transparent huge pages a
// worker faults in a 300 dpi page in a few dozen steps instead of tens of
// thousands, which on some machines cost more than drawing the page; the
// allocator reads that setting only as the program starts, so the command
// starts itself again once with it (nothing is written before). Where the
// allocator or the system has no huge pages the setting does nothing.
void StartWithHugePages() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
  // The arguments as started (a file of the kernel's, of no stated size).
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (line.empty()) return;
  std::vector<std::string> parts;
  for (size_t at = 0; at < line.size();) {
    const size_t end = line.find('\0', at);
    parts.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& p : parts) argv.push_back(p.data());
  argv.push_back(nullptr);
  const std::string value =
      tunables && *tunables ? std::string(tunables) + ":glibc.malloc.hugetlb=1" : std::string("glibc.malloc.hugetlb=1");
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv.data());
  // Not started again: the command goes on as it is.
}

int RenderFileCommand(const std::vector<std::string>& args) {
  StartWithHugePages();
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
  engine::InstallPageRenderEntry();
  engine::TCorvane facade;
  if (cairo) facade.SelectRenderer(2);
  if (facade.LoadFromFile(engine::Utf8ToWide(path), engine::Utf8ToWide(password)) == 0) {
    std::fprintf(stderr, "pdfprobe render-file: cannot load %s\n", path.c_str());
    return 1;
  }
  const int32_t pageCount = facade.PageCount();
  const std::vector<int32_t> pages =
      engine::ParsePageRange(positional[1], 1, pageCount, false, false, false, true, false);
  if (pages.empty()) {
    std::fprintf(stderr, "pdfprobe render-file: no page of %d in \"%s\"\n", pageCount, positional[1].c_str());
    return 1;
  }
  // One worker per processor this process may use, and no more however
  // many are asked for: workers beyond them only wait their turn, each
  // paying for its start and its own memory.
  const size_t usable = static_cast<size_t>(std::max<int32_t>(1, plat::UsableProcessors()));
  size_t workers = jobs > 0 ? std::min(static_cast<size_t>(jobs), usable) : usable;
  workers = std::min(workers, pages.size());
  TShare all;
  if (workers == 1) {
    all = RenderShare(facade, pages, 0, 1, dpi, code, thumb, positional[3]);
  } else {
    // Worker processes: each starts from the document read here, with the
    // fonts of every page loaded (each program parsed here once, not once
    // per worker), renders its share and reports what it did through a pipe.
    const uint64_t programs = engine::FontProgramsParsed();
    facade.LoadPageFonts(pages);
    all.FontPrograms = engine::FontProgramsParsed() - programs;
    std::fflush(nullptr);
    std::vector<std::pair<pid_t, int>> children;
    for (size_t w = 0; w < workers; ++w) {
      int fds[2];
      if (pipe(fds) != 0) break;
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        ReopenOwnHandles(path);
        const TShare n = RenderShare(facade, pages, w, workers, dpi, code, thumb, positional[3]);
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
      if (read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
        all.Written += n.Written, all.Incomplete += n.Incomplete;
        all.FontPrograms += n.FontPrograms, all.Pictures += n.Pictures;
      }
      close(fd);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  std::printf(
      "{\"pages\": %zu, \"written\": %d, \"incomplete\": %d, \"workers\": %zu, \"font_programs\": %llu, "
      "\"pictures\": %llu}\n",
      pages.size(), all.Written, all.Incomplete, workers, static_cast<unsigned long long>(all.FontPrograms),
      static_cast<unsigned long long>(all.Pictures));
  return all.Written == static_cast<int32_t>(pages.size()) && all.Incomplete == 0 ? 0 : 1;
}

}  // namespace

PDFPROBE_COMMAND("render-file",
                 "PDF PAGES DPI OUTPATTERN --format bmp|png|jpeg|gif|tiff|g4|wmf|emf|emfplus|eps|html "
                 "[--renderer default|cairo] [--thumb PX] [--jobs N] [--password P]",
                 RenderFileCommand);
