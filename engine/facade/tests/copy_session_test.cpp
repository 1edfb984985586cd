// The copy session: page copies of one file into memory, as the workspace
// opens a document, give what the facade's file copy gives and fail the
// same way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/tests/document_fixture.h"
#include "engine/facade/Corvane.h"
#include "engine/facade/CorvaneCopySession.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;
using doctest_fixture::TestPdf;

std::u16string W(const std::string& s) { return Utf8ToWide(s); }

// Catalog 1, Pages 2 over an intermediate node 3 (which carries the
// MediaBox and the Resources the pages inherit); pages 4, 6, ... each with
// content drawing its own number, so copies tell apart.
TestPdf Tree(int count, int listed) {
  TestPdf pdf;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.Objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(count) + " >>";
  std::string kids;
  for (int i = 0; i < listed; ++i) {
    const int page = 4 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    const std::string content = "0 0 m " + std::to_string(i + 1) + " 0 l S";
    pdf.Objects[page] = "<< /Type /Page /Parent 3 0 R /Contents " + std::to_string(page + 1) + " 0 R >>";
    pdf.Objects[page + 1] =
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  pdf.Objects[3] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + std::to_string(count) +
                   " /MediaBox [0 0 300 400] /Resources << /ProcSet [/PDF] >> >>";
  return pdf;
}

// The file with its identifiers blanked: each copy gets a new one.
std::string WithoutID(const std::string& pdf) {
  static const std::regex id(R"(/ID\s*\[[^\]]*\])");
  return std::regex_replace(pdf, id, "/ID []");
}

class CopySessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(::mkdtemp(dir_), nullptr); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  // The file copy of range from in, or "" with its failure code.
  std::string FileCopy(const std::string& in, const std::string& range, int32_t& code) {
    TCorvane facade;
    const std::string out = Path("file-copy.pdf");
    fs::remove(out);
    const int32_t ok = facade.CopyPagesToFile(W(in), W(out), W(range));
    code = facade.LastErrorCode();
    return ok == 1 ? testsupport::ReadFile(out) : std::string();
  }
  std::string SessionCopy(TCorvaneCopySession& session, const std::string& in,
                          const std::string& range) {
    plat::TMemoryStream out;
    if (session.CopyPagesToStream(W(in), W(range), out) != 1) return {};
    return out.Bytes();
  }

 private:
  char dir_[32] = "/tmp/copy_session_XXXXXX";
};

TEST_F(CopySessionTest, EachPageEqualsTheFileCopyWithProgressToTheEnd) {
  const std::string in = Write("tree.pdf", Tree(4, 4).Build());
  TCorvane facade;
  std::vector<int32_t> progress;
  facade.OnProgress = [&progress](TCorvane*, int32_t p) { progress.push_back(p); };
  TCorvaneCopySession session(facade);
  // Pages out of order and again, so a copy sees what the ones before it
  // left in the session.
  for (const char* range : {"2", "1", "4", "2", "3", "1-4", "3,1"}) {
    SCOPED_TRACE(range);
    progress.clear();
    int32_t code = -1;
    const std::string expected = FileCopy(in, range, code);
    ASSERT_EQ(code, 0);
    const std::string got = SessionCopy(session, in, range);
    EXPECT_EQ(facade.LastErrorCode(), 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(WithoutID(got), WithoutID(expected));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(facade.ProgressWeight, 1.0);
  }
  // The one-page result is a document of its own that loads.
  TCorvane check;
  plat::TMemoryStream one;
  one.SetBytes(SessionCopy(session, in, "3"));
  ASSERT_EQ(check.LoadFromStream(one, u""), 1);
  EXPECT_EQ(check.PageCount(), 1);
}

TEST_F(CopySessionTest, FailuresAreReportedAsTheFileCopyReportsThem) {
  const std::string in = Write("tree.pdf", Tree(3, 3).Build());
  const std::string damaged = Write("damaged.pdf", Tree(3, 2).Build());  // Count 3, two pages
  const std::string text = Write("text.pdf", "just some text");
  const std::string encrypted = std::string(CORVANE_SOURCE_DIR) + "/engine/core/tests/data/encrypted/r3-rc4-128.pdf";
  struct Case {
    const char* name;
    std::string file, range;
    int32_t code;
  };
  const Case cases[] = {
      {"a page the tree does not hold", damaged, "3", kCorvaneErrorEmptyRange},
      {"empty range", in, "", kCorvaneErrorEmptyRange},
      {"not a PDF", text, "1", kCorvaneErrorNotPDF},
      {"encrypted input", encrypted, "1", kCorvaneErrorEncrypted},
      {"missing input", Path("absent.pdf"), "1", kCorvaneErrorCannotRead},
  };
  TCorvane facade;
  TCorvaneCopySession session(facade);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t fileCode = -1;
    FileCopy(c.file, c.range, fileCode);
    EXPECT_EQ(fileCode, c.code);
    // Each failure between good copies of the same session.
    ASSERT_FALSE(SessionCopy(session, in, "2").empty());
    plat::TMemoryStream out;
    EXPECT_EQ(session.CopyPagesToStream(W(c.file), W(c.range), out), 0);
    EXPECT_EQ(facade.LastErrorCode(), c.code);
    ASSERT_FALSE(SessionCopy(session, damaged, "1").empty());
  }
}

TEST_F(CopySessionTest, AChangedOrDeletedFileIsNotServedFromWhatTheSessionKept) {
  const std::string in = Write("doc.pdf", Tree(3, 3).Build());
  TCorvane facade;
  TCorvaneCopySession session(facade);
  ASSERT_NE(SessionCopy(session, in, "3").find("0 0 m 3 0 l S"), std::string::npos);

  // Rewritten with other pages: copies follow the new file.
  TestPdf other = Tree(2, 2);
  other.Objects[5] = "<< /Length 13 >>\nstream\n0 0 m 77 0 l S\nendstream";
  fs::remove(in);
  Write("doc.pdf", other.Build());
  const std::string first = SessionCopy(session, in, "1");
  EXPECT_NE(first.find("0 0 m 77 0 l S"), std::string::npos);
  int32_t code = -1;
  EXPECT_EQ(WithoutID(first), WithoutID(FileCopy(in, "1", code)));
  plat::TMemoryStream out;
  EXPECT_EQ(session.CopyPagesToStream(W(in), u"3", out), 0);
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorEmptyRange);

  // Deleted while the session holds it open.
  ASSERT_FALSE(SessionCopy(session, in, "2").empty());
  fs::remove(in);
  EXPECT_EQ(session.CopyPagesToStream(W(in), u"2", out), 0);
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorCannotRead);
}

TEST_F(CopySessionTest, KnowledgeSeedsSessionsOfTheSameUnchangedFileOnly) {
  // Page 1 names an object of its own that is no stream.
  TestPdf original = Tree(3, 3);
  original.Objects[4] = "<< /Type /Page /Parent 3 0 R /Contents 5 0 R /Extra 20 0 R >>";
  original.Objects[20] = "<< /Note (old) >>";
  const std::string in = Write("doc.pdf", original.Build());
  TCorvane facade;
  TCorvaneCopySession first(facade);
  EXPECT_EQ(first.Knowledge(), nullptr);
  ASSERT_FALSE(SessionCopy(first, in, "1").empty());
  const auto knowledge = first.Knowledge();
  ASSERT_NE(knowledge, nullptr);

  TCorvane other;
  TCorvaneCopySession seeded(other);
  seeded.Seed(knowledge);
  int32_t code = -1;
  EXPECT_EQ(WithoutID(SessionCopy(seeded, in, "3")), WithoutID(FileCopy(in, "3", code)));

  // The same name with other content: what the first session learnt about
  // the old file must not leak into copies of the new one.
  TestPdf changed = original;
  changed.Objects[20] = "<< /Note (newer) >>";
  changed.Objects[5] = "<< /Length 13 >>\nstream\n0 0 m 77 0 l S\nendstream";
  fs::remove(in);
  Write("doc.pdf", changed.Build());
  TCorvaneCopySession late(other);
  late.Seed(knowledge);
  const std::string copy = SessionCopy(late, in, "1");
  EXPECT_NE(copy.find("0 0 m 77 0 l S"), std::string::npos);
  EXPECT_NE(copy.find("/Note (newer)"), std::string::npos);
  EXPECT_EQ(WithoutID(copy), WithoutID(FileCopy(in, "1", code)));
}

// Every page of every corpus file the facade opens, copied by one session
// in page order, against the file copy of the same page.
TEST_F(CopySessionTest, CorpusPagesEqualTheFileCopy) {
  const fs::path corpus = fs::path(CORVANE_CORPUS_DIR) / "pdf";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.path().extension() == ".pdf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  int compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    TCorvane facade;
    if (facade.LoadFromFile(W(file.string()), u"") != 1) continue;
    const int32_t pages = facade.PageCount();
    facade.RemoveDocument(facade.SelectedDocument());
    TCorvaneCopySession session(facade);
    for (int32_t n = 1; n <= pages; ++n) {
      SCOPED_TRACE(n);
      int32_t code = -1;
      const std::string expected = FileCopy(file.string(), std::to_string(n), code);
      plat::TMemoryStream out;
      const int32_t ok = session.CopyPagesToStream(W(file.string()), W(std::to_string(n)), out);
      EXPECT_EQ(facade.LastErrorCode(), code);
      if (ok != 1) continue;
      EXPECT_EQ(WithoutID(out.Bytes()), WithoutID(expected));
      ++compared;
    }
  }
  EXPECT_GT(compared, 117);
}

}  // namespace

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A file's attachment is the document's, not its pages': a session that
// leaves attachments out copies each page without it, the copy of the
// file's navigation carries it, and the row written back from them holds
// it once. The facade's copy keeps it in every copy, as the file copy does.
TEST_F(CopySessionTest, AttachmentsStayWithTheNavigationOnce) {
  TestPdf pdf = Tree(3, 3);
  const std::string data(1 << 20, 'a');
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.bin) 20 0 R] >> >> >>";
  pdf.Objects[20] = "<< /Type /Filespec /F (a.bin) /EF << /F 21 0 R >> >>";
  pdf.Objects[21] = "<< /Type /EmbeddedFile /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                    "\nendstream";
  const std::string in = Write("attached.pdf", pdf.Build());

  TCorvane facade;
  TCorvaneCopySession kept(facade);
  for (const char* range : {"1", "3"}) {
    const std::string page = SessionCopy(kept, in, range);
    EXPECT_GT(page.size(), data.size()) << range;
    EXPECT_EQ(Occurrences(page, "/Type /EmbeddedFile"), 1u) << range;
  }

  TCorvaneCopySession row(facade);
  row.LeaveDocumentToRow(true);
  std::vector<std::string> pages;
  for (const char* range : {"1", "2", "3"}) {
    pages.push_back(SessionCopy(row, in, range));
    EXPECT_LT(pages.back().size(), size_t{4096}) << range;
    EXPECT_EQ(pages.back().find("EmbeddedFiles"), std::string::npos) << range;
  }
  plat::TMemoryStream navigation;
  ASSERT_EQ(row.CopyNavigationToStream(W(in), navigation), 1);
  EXPECT_GT(navigation.Size(), static_cast<int64_t>(data.size()));

  std::vector<plat::TMemoryStream> streams(pages.size());
  std::vector<TSmartRowPage> rowPages;
  for (size_t i = 0; i < pages.size(); ++i) {
    streams[i].SetBytes(pages[i]);
    TSmartRowPage p;
    p.PDF = &streams[i];
    p.SourcePage = static_cast<int32_t>(i + 1);
    p.SourcePages = 3;
    p.Source = 7;
    p.Navigation = &navigation;
    rowPages.push_back(p);
  }
  plat::TMemoryStream out;
  ASSERT_EQ(SmartWriteRow(rowPages, out), kSmartErrorNone);
  const std::string saved = out.Bytes();
  EXPECT_EQ(Occurrences(saved, "/EmbeddedFiles"), 1u);
  EXPECT_EQ(Occurrences(saved, "/Type /EmbeddedFile"), 1u);
  EXPECT_NE(saved.find(data), std::string::npos);
  EXPECT_LT(saved.size(), 2 * data.size());
}

}  // namespace
