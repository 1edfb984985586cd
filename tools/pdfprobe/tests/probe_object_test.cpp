// Drives `pdfprobe object` as a separate process over stdin/stdout.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>

namespace {

struct RunResult {
  int status = -1;
  std::string out;
};

RunResult RunProbe(const std::string& input) {
  char path[] = "/tmp/probe_object_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  {
    std::ofstream f(path, std::ios::binary);
    f.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  std::string cmd = std::string(PDFPROBE_EXE) + " object < " + path;
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  close(fd);
  unlink(path);
  return r;
}

TEST(ProbeObjectTest, PrintsCountAndWrittenText) {
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"<</Type/Page/Parent 3 0 R/MediaBox[0 0 612 792]>> trailing",
       "49\n<<\n/Type /Page\n/Parent 3 0 R\n/MediaBox [ 0 0 612 792 ]\n>>\n"},
      {"  12 0 obj", "4\n12"},
      {"", "0\nnull"},
      {"+5", "0\nnull"},
      {std::string("(a\0b)", 5), std::string("5\n(a\0b)", 7)},  // bytes pass unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RunResult r = RunProbe(c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.output);
  }
}

}  // namespace
