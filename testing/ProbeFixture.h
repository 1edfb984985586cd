// The fixture of the tests that run pdfprobe on files they write: a folder
// of the test's own (named after its suite and the process, so parallel runs
// keep apart), removed when the test ends; pdfprobe run under a time limit;
// files written into the folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace testsupport {

// A temporary folder made empty on construction and removed with its
// contents on destruction.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& Name)
      : path_(std::filesystem::temp_directory_path() / (Name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& Name) const { return path_ / Name; }

  // Writes bytes to Name in the folder; its path.
  std::filesystem::path Write(const std::string& Name, const std::string& Bytes) const {
    const std::filesystem::path p = path_ / Name;
    std::ofstream(p, std::ios::binary) << Bytes;
    return p;
  }

 private:
  std::filesystem::path path_;
};

#ifdef PDFPROBE_EXE
// Skips each test unless every tool named at construction is installed;
// otherwise gives it dir_, a ScratchFolder of its own.
class ProbeFixture : public ::testing::Test {
 protected:
  explicit ProbeFixture(std::initializer_list<const char*> Tools = {}) : tools_(Tools) {}

  void SetUp() override {
    for (const char* tool : tools_)
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = std::make_unique<ScratchFolder>(std::string("probe_") + info->test_suite_name());
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  // pdfprobe with args (shell words), standard error joined to its output.
  RunResult Probe(const std::string& Args, int Seconds = 120) const {
    return RunCommand(Quote(PDFPROBE_EXE) + " " + Args + " 2>&1", Seconds);
  }
  std::filesystem::path Write(const std::string& Name, const std::string& Bytes) const {
    return scratch_->Write(Name, Bytes);
  }

  std::filesystem::path dir_;

 private:
  std::vector<const char*> tools_;
  std::unique_ptr<ScratchFolder> scratch_;
};
#endif

}  // namespace testsupport
