// Replays the page-rendering fuzz seeds and every input the fuzzer once
// stopped on.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define RENDER_PAGE_FUZZ_NO_ENTRY
#include "engine/render/fuzz/render_page_fuzzer.cpp"

TEST(RenderPageFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "render_page",
                                render_page_fuzz::RunInput);
}
