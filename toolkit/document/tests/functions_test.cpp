// Functions: reading each type, evaluating, and what a malformed one gives.
#include <gtest/gtest.h>

#include "PDFunction.h"
#include "model_fixture.h"

using namespace toolkit;
using model_test::Model;

namespace {

std::string FunctionPdf(const std::map<int, std::string>& Objects) { return model_test::OnePagePdf(Objects); }

double Eval(const TznPDFunction& f, double x, int out = 0) {
  TznFunctionValues in{}, res{};
  in[0] = x;
  f.Evaluate(in, res);
  return res[static_cast<size_t>(out)];
}

}  // namespace

TEST(ModelFunctions, ExponentialClipsItsInput) {
  Model m(FunctionPdf({{4, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>"}}));
  auto f = CreateFunction(m.Obj(4));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetType(), 2);
  EXPECT_DOUBLE_EQ(Eval(*f, 0.5), 0.25);
  EXPECT_DOUBLE_EQ(Eval(*f, 2), 1);
}

TEST(ModelFunctions, SampledInterpolatesBetweenSamples) {
  Model m(FunctionPdf({{4, "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Length 2 >>"
                           "\nstream\n\x01\xFF\nendstream"},
                       {5, "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 4 "
                           "/Length 1 >>\nstream\n\x0F\nendstream"}}));
  // Sample 0 is 1/255 here so that the stream holds no NUL; the ends are exact.
  auto f = CreateFunction(m.Obj(4));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetType(), 1);
  EXPECT_NEAR(Eval(*f, 0), 1.0 / 255, 1e-12);
  EXPECT_NEAR(Eval(*f, 1), 1, 1e-12);
  EXPECT_NEAR(Eval(*f, 0.5), (1.0 / 255 + 1) / 2, 1e-12);
  // Two outputs of 4 bits each: samples (0, 15) at the one grid point read
  // twice.
  auto g = CreateFunction(m.Obj(5));
  ASSERT_NE(g, nullptr);
  EXPECT_NEAR(Eval(*g, 0.3, 0), 0, 1e-12);
  EXPECT_NEAR(Eval(*g, 0.3, 1), 0.7, 1e-12);  // the second grid point is missing: reads 0
}

TEST(ModelFunctions, SampledFromZeroAndFull) {
  // The stated case: samples 0 and 255 give 0.5 at 0.5 and 0.3 at 0.3. A
  // hex-encoded stream carries the zero byte.
  Model m(FunctionPdf({{4, "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
                           "/Filter /ASCIIHexDecode /Length 5 >>\nstream\n00FF>\nendstream"}}));
  auto f = CreateFunction(m.Obj(4));
  ASSERT_NE(f, nullptr);
  EXPECT_NEAR(Eval(*f, 0.5), 0.5, 1e-12);
  EXPECT_NEAR(Eval(*f, 0.3), 0.3, 1e-12);
}

TEST(ModelFunctions, StitchingPicksTheSubFunctionByBounds) {
  Model m(FunctionPdf({{4, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
                           "/Functions [5 0 R 6 0 R] >>"},
                       {5, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.1] /N 1 >>"},
                       {6, "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [1] /N 1 >>"}}));
  auto f = CreateFunction(m.Obj(4));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetType(), 3);
  EXPECT_DOUBLE_EQ(Eval(*f, 0.5), 0.5);   // the second, at its start
  EXPECT_DOUBLE_EQ(Eval(*f, 0.25), 0.05);  // the first, half way
  EXPECT_DOUBLE_EQ(Eval(*f, 1), 1);
}

TEST(ModelFunctions, WhatGivesNoFunction) {
  Model m(FunctionPdf({
      {4, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] /Length 5 >>\nstream\n{ 1 }\nendstream"},
      {5, "<< /FunctionType 7 /Domain [0 1] >>"},
      {6, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>"},             // no N
      {7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>"},      // C1 too short
      {8, "<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>"},                    // two inputs
      {9, "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1 0 1] /Functions [9 0 R] >>"},  // itself
      {10, "<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 /Length 0 >>\nstream\n\nendstream"},
      {11, "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2000000000] /BitsPerSample 8 /Length 0 >>"
           "\nstream\n\nendstream"},
      {12, "<< /FunctionType 2.0 /Domain [0 1] /N 1 >>"},
      {13, "<< /FunctionType 2 /Domain [0 /x] /N 1 >>"},
  }));
  for (int n = 4; n <= 13; ++n) EXPECT_EQ(CreateFunction(m.Obj(n)), nullptr) << n;
  EXPECT_EQ(CreateFunction(nullptr), nullptr);
  auto id = CreateFunction(TznPDName::Create("Identity").get());
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->GetType(), 0);
  EXPECT_DOUBLE_EQ(Eval(*id, 0.7), 0.7);
  EXPECT_EQ(CreateFunction(TznPDName::Create("identity").get()), nullptr);
}
