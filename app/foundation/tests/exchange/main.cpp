// The exchange tests run inside one application object, offscreen, with a
// private runtime folder that the partner processes they start inherit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/PlatForms.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char run[] = "/tmp/exchange-test-XXXXXX";
  if (!mkdtemp(run)) return 1;
  setenv("XDG_RUNTIME_DIR", run, 1);
  testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    plat::TApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ec;
  std::filesystem::remove_all(run, ec);
  return result;
}
