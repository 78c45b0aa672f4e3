// Layer kernels on hand-computed tiny tensors, their refusals, and outputs
// that are too small for the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "src/lib_log_capture.h"
#include "src/netModel/cn_BaseNet.h"
#include "src/netModel/cn_lay_infer.h"
#include "src/netModel/net_layer_runner.h"
#include "src/netModel/net_test_support.h"

namespace {

using net_test::AdaptiveRow;
using net_test::Contains;
using net_test::ConvRow;
using net_test::HasLineMessage;
using net_test::HeapTensor;
using net_test::LayerRun;
using net_test::LinearRow;
using net_test::PoolRow;
using net_test::PoolState;
using net_test::PoolTensor;
using net_test::Row;
using net_test::RunLayer;
using net_test::ScopedNetPool;
using net_test::ShapeOnly;
using net_test::Values;
using testing_support::LibLogCapture;

// Returns n copies of v; the tests use it for uniform inputs, kernels, sentinel blocks and
// expected planes.
std::vector<float> Filled(int n, float v) { return std::vector<float>(n, v); }

// Four 2 x 2 input channels, four outputs, 1 x 1 kernels and two groups, so each output reads two
// inputs through two weights and the kernel block holds 4 x 2 = 8 weights.
TEST(LayerByHand, ConvolutionGroupsPickTheirChannelsInTurn) {
  // Channel i of the input is 10^i everywhere; kernel planes 1..8.
  std::vector<float> in;
  for (float v : {1.0f, 10.0f, 100.0f, 1000.0f}) {
    for (int e = 0; e < 4; ++e) in.push_back(v);
  }
  // Weights 2k and 2k + 1 belong to output k: output 1 gets 3 and 4 on the second group's
  // channels, giving 3 x 100 + 4 x 1000 = 4300.
  const std::vector<float> kernels = {1, 2, 3, 4, 5, 6, 7, 8};
  // RunLayer takes the layer's run and sizing functions, its row and weights, then the input's
  // width, height and channels and its values, and reports the code, output shape, values and
  // weights consumed.
  const LayerRun r = RunLayer(Net_Conv2d_Infer, Net_Conv2d_OutSize_Infer,
                              ConvRow(4, 1, 1, 4, 1, 1, 1, 1, 0, 0, 2, 0), kernels, 2, 2, 4, in);
  ASSERT_EQ(r.code, 0);
  // Outputs 0 and 2 read inputs 0 and 1; outputs 1 and 3 read inputs 2 and 3.
  std::vector<float> want;
  // The expected planes are 21, 4300, 65 and 8700, each repeated over the 4 cells of its 2 x 2
  // output.
  for (float v : {1 * 1 + 2 * 10.0f, 3 * 100 + 4 * 1000.0f, 5 * 1 + 6 * 10.0f,
                  7 * 100 + 8 * 1000.0f}) {
    for (int e = 0; e < 4; ++e) want.push_back(v);
  }
  EXPECT_EQ(r.out, want);
  // Eight weights and no bias, so the count covers the whole kernel block and nothing past it.
  EXPECT_EQ(r.weights_used, 8);
}

// A 4 x 4 plane of ones under a 3 x 3 kernel of ones, so each output counts the real input cells
// its window covers and padded cells add nothing.
TEST(LayerByHand, ConvolutionPaddingIsZero) {
  struct Case {
    const char *what;
    Row row;
    int w, h;
    std::vector<float> want;
  } cases[] = {
      {"pad 1 keeps the plane", ConvRow(1, 3, 3, 1, 1, 1, 1, 1, 1, 1), 4, 4,
       {4, 6, 6, 4, 6, 9, 9, 6, 6, 9, 9, 6, 4, 6, 6, 4}},
      {"pad 0 shrinks it by 2", ConvRow(1, 3, 3, 1), 2, 2, {9, 9, 9, 9}},
      {"bias added once", ConvRow(1, 3, 3, 1, 2, 2, 1, 1, 0, 0, 1, 1), 1, 1, {9.5f}},
  };
  // With pad 1 a corner window covers 2 x 2 real cells (4), an edge one 2 x 3 (6) and an inner one
  // 9; the third case strides by 2 over the unpadded plane, (4 - 3) / 2 + 1 = 1 cell, holding 9 +
  // 0.5.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> w = Filled(9, 1.0f);
    // Element 11 of the row is the bias flag in these cases, and the bias value follows the nine
    // kernel weights in the same block.
    if (c.row[11]) w.push_back(0.5f);
    const LayerRun r =
        RunLayer(Net_Conv2d_Infer, Net_Conv2d_OutSize_Infer, c.row, w, 4, 4, 1, Filled(16, 1));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.w, c.w);
    EXPECT_EQ(r.h, c.h);
    EXPECT_EQ(r.out, c.want);
  }
}

// Pools 2 x 2 windows at stride 2 over an in_w x 2 plane of fours. In ceil mode each case gets one
// window more than in floor mode, even when 2 divides the width: 40 gives 20 in floor mode and 21
// in ceil mode, and the height 2 gives 1 or 2.
TEST(LayerByHand, PoolingWidthsWithAndWithoutCeilMode) {
  struct Case {
    int in_w, ceil, out_w;
  } cases[] = {{40, 0, 20}, {40, 1, 21}, {41, 0, 20}, {41, 1, 21}, {3, 1, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.in_w) + (c.ceil ? " ceil" : ""));
    for (bool average : {false, true}) {
      // Both kinds are sized with the average pooling's sizing function, so the widths checked
      // here come from that one function.
      const LayerRun r = RunLayer(average ? Net_AvgPool2d_Infer : Net_MaxPool2d_Infer,
                                  Net_AvgPool2d_OutSize_Infer, PoolRow(2, 2, 2, 2, 0, 0, c.ceil),
                                  {}, c.in_w, 2, 1, Filled(c.in_w * 2, 4.0f));
      ASSERT_EQ(r.code, 0);
      EXPECT_EQ(r.w, c.out_w);
      EXPECT_EQ(r.h, c.ceil ? 2 : 1);
      // The last column of a ceil-mode walk sees added zero cells.
      const float last = r.out[c.out_w - 1];
      // The last window starts at column 2 (out_w - 1), and its second column, 2 (out_w - 1) + 1,
      // lies outside the plane when it reaches in_w. For 40 in ceil mode the last window starts at
      // 40 and lies wholly outside; for 41 and 3 only its second column does.
      const bool padded_last = c.ceil && 2 * (c.out_w - 1) + 1 >= c.in_w;
      if (average) {
        // The average divides by all four cells, added zeros included: a width of 41 or 3 gives (4
        // + 4 + 0 + 0) / 4 = 2, and a width of 40 gives a window of zeros only.
        EXPECT_EQ(last, padded_last ? (c.in_w % 2 ? 2.0f : 0.0f) : 4.0f);
      } else {
        // The maximum counts the added zeros too, so it falls to 0 only where the whole window is
        // outside the plane, which happens for the even widths.
        EXPECT_EQ(last, padded_last && c.in_w % 2 == 0 ? 0.0f : 4.0f);
      }
    }
  }
}

// Four cells of -3e7 pool to -1e7 because the running maximum is seeded with -10000000, so a
// window wholly below that seed reports the seed instead of its own largest value.
TEST(LayerByHand, MaxPoolingStartsFromMinusTenMillion) {
  const LayerRun r = RunLayer(Net_MaxPool2d_Infer, Net_MaxPool2d_OutSize_Infer,
                              PoolRow(2, 2, 2, 2), {}, 2, 2, 1, Filled(4, -3e7f));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::vector<float>{-10000000.0f});
}

TEST(LayerByHand, ElementWiseLayers) {
  const Row none{};
  // The NaN element checks that the activation keeps NaN rather than turning it into 0 or a scaled
  // value.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  LayerRun r = RunLayer(Net_LeakyReLU_Infer, Net_LeakyReLU_OutSize_Infer, none, {}, 4, 1, 1,
                        {-2.0f, 3.0f, 0.0f, nan}, false, 0);
  ASSERT_EQ(r.code, 0);
  // The negative slope is 0.01, and the result equals the float product exactly, not just nearly.
  EXPECT_EQ(r.out[0], 0.01f * -2.0f);
  EXPECT_FLOAT_EQ(r.out[0], -0.02f);
  EXPECT_EQ(r.out[1], 3.0f);
  EXPECT_EQ(r.out[2], 0.0f);
  EXPECT_TRUE(std::isnan(r.out[3]));

  // (x - m) * s + b per channel; m, s, b one run of 2 each.
  r = RunLayer(Net_BatchNorm2d_Infer, Net_BatchNorm2d_OutSize_Infer, none,
               {1.0f, -1.0f, 0.5f, 2.0f, -1.0f, 0.25f}, 2, 1, 2, {3.0f, 5.0f, 0.0f, 1.0f}, false,
               0);
  ASSERT_EQ(r.code, 0);
  // Channel 0 uses m 1, s 0.5, b -1: (3 - 1) x 0.5 - 1 = 0 and (5 - 1) x 0.5 - 1 = 1. Channel 1
  // uses m -1, s 2, b 0.25: (0 + 1) x 2 + 0.25 = 2.25 and (1 + 1) x 2 + 0.25 = 4.25.
  EXPECT_EQ(r.out, (std::vector<float>{0.0f, 1.0f, 2.25f, 4.25f}));
  // Three values per channel over two channels make 6 weights.
  EXPECT_EQ(r.weights_used, 6);
}

// The 4 x 5 x 2 input of 0..39 is read as one vector of 40, so each row's dot product sees every
// value in block order.
TEST(LayerByHand, LinearFlattensItsInput) {
  std::vector<float> in(40);
  for (int i = 0; i < 40; ++i) in[i] = static_cast<float>(i);
  std::vector<float> w = Filled(80, 1.0f);
  for (int i = 40; i < 80; ++i) w[i] = (i % 2) ? 1.0f : 0.0f;  // second row: odd inputs only
  // Two biases follow the 80 row weights: 0.5 for the first output and -0.5 for the second.
  w.push_back(0.5f);
  w.push_back(-0.5f);
  LayerRun r =
      RunLayer(Net_Linear_Infer, Net_Linear_OutSize_Infer, LinearRow(40, 2, 1), w, 4, 5, 2, in);
  ASSERT_EQ(r.code, 0);
  // The first row sums 0..39 = 780, plus 0.5. The second sums the odd values 1 + 3 + ... + 39 =
  // 400, minus 0.5. In all, 80 weights and 2 biases are consumed.
  EXPECT_EQ(r.out, (std::vector<float>{780.5f, 399.5f}));
  EXPECT_EQ(r.weights_used, 82);

  // Direct calls follow, with a row that claims 39 inputs against the input's 40 elements; the run
  // refuses this with -2.
  ScopedNetPool pool(4096);
  ST_CnnLayInOut x = PoolTensor(4, 5, 2, in);
  HeapTensor out(2);
  int32_t used = -7;
  const Row row = LinearRow(39, 2, 1);
  LibLogCapture log;
  EXPECT_EQ(Net_Linear_Infer(&out.t, row.data(), 12, w.data(), &used, x), -2);
  EXPECT_EQ(out.t.w, 1);
  EXPECT_EQ(out.t.h, 1);
  EXPECT_EQ(out.t.c, 2);
  // The refusal leaves the consumed-weight count untouched.
  EXPECT_EQ(used, -7);
  const std::vector<std::string> m = log.Messages();
  ASSERT_FALSE(m.empty());
  // rfind at position 0 tests that the first message starts with the function's prefix; the
  // message then carries the input's 40 and the row's 39.
  EXPECT_EQ(m[0].rfind("Net_Linear_Infer :code ", 0), 0u);
  EXPECT_NE(m[0].find(";40,39"), std::string::npos);
  int32_t tmp = 0;
  ST_CnnLayInOut shape;
  Zq_Zeros_ST_CnnLayInOut(&shape);
  // The sizing function refuses the same mismatch and gives the shape no data.
  EXPECT_EQ(Net_Linear_OutSize_Infer(&shape, row.data(), 12, &tmp, 1, x), -2);
  EXPECT_EQ(shape.data, nullptr);
}

// Adaptive average pooling is checked here with windows of in - out + 1 cells per axis at stride
// 1: for 6 in and 2 out that is 6 - 2 + 1 = 5, with windows starting at 0 and at 1.
TEST(LayerByHand, AdaptivePoolingSlidesAWindowOfInMinusOutPlusOne) {
  std::vector<float> in(36);
  for (int i = 0; i < 36; ++i) in[i] = static_cast<float>(i);  // (y, x) = 6y + x
  LayerRun r = RunLayer(Net_AdaptiveAvgPool2d_Infer, Net_AdaptiveAvgPool2d_OutSize_Infer,
                        AdaptiveRow(2, 2), {}, 6, 6, 1, in);
  // Cell (y, x) holds 6y + x, so a window's mean is 6 times its mean row plus its mean column.
  // Rows 0..4 and columns 0..4 give 6 x 2 + 2 = 14; shifting the columns by one gives 15, and
  // shifting the rows gives 20.
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out, (std::vector<float>{14, 15, 20, 21}));  // 5 x 5 windows
  r = RunLayer(Net_AdaptiveAvgPool2d_Infer, Net_AdaptiveAvgPool2d_OutSize_Infer,
               AdaptiveRow(1, 1), {}, 6, 6, 1, in);
  // A 1 x 1 output takes the whole 6 x 6 plane, whose mean is 6 x 2.5 + 2.5 = 17.5.
  EXPECT_EQ(r.out, std::vector<float>{17.5f});
}

// Builds two 10 x 10 x 8 tensors from the pool: a holds 0..799 and b holds their negatives.
TEST(LayerByHand, ConcatenationAndChannelScaling) {
  ScopedNetPool pool(1 << 16);
  const Row none{};
  std::vector<float> av(800), bv(800);
  for (int i = 0; i < 800; ++i) {
    av[i] = static_cast<float>(i);
    bv[i] = -static_cast<float>(i);
  }
  ST_CnnLayInOut a = PoolTensor(10, 10, 8, av);
  ST_CnnLayInOut b = PoolTensor(10, 10, 8, bv);
  ST_CnnLayInOut out;
  Zq_Zeros_ST_CnnLayInOut(&out);
  int32_t tmp = -1, used = -1;
  // Sizing adds the channel counts, 8 + 8 = 16, and asks for no scratch bytes.
  ASSERT_EQ(Net_My_cat_2_OutSize_Infer(&out, none.data(), 0, &tmp, 1, a, b), 0);
  EXPECT_EQ(out.c, 16);
  EXPECT_EQ(tmp, 0);
  // Concatenation takes no weights, so the weights pointer is null; the output is a's block
  // followed by b's.
  ASSERT_EQ(Net_My_cat_2_Infer(&out, none.data(), 0, nullptr, &used, a, b), 0);
  std::vector<float> want = av;
  want.insert(want.end(), bv.begin(), bv.end());
  EXPECT_EQ(Values(out), want);
  EXPECT_EQ(used, 0);

  // A second input one row shorter than the first is refused by both the sizing and the run.
  ST_CnnLayInOut short_b = b;
  short_b.h = 9;
  EXPECT_EQ(Net_My_cat_2_OutSize_Infer(&out, none.data(), 0, &tmp, 0, a, short_b), -2);
  EXPECT_EQ(Net_My_cat_2_Infer(&out, none.data(), 0, nullptr, &used, a, short_b), -2);

  // Channel scaling: every element of channel k times gate k.
  ST_CnnLayInOut x = PoolTensor(2, 1, 2, {1, 2, 3, 4});
  // x is 2 x 1 x 2, so channel 0 is {1, 2} and channel 1 is {3, 4}. With one gate per channel, 10
  // and -0.5, the result is {10, 20} and {-1.5, -2}.
  ST_CnnLayInOut gates = PoolTensor(1, 1, 2, {10, -0.5f});
  ST_CnnLayInOut y;
  Zq_Zeros_ST_CnnLayInOut(&y);
  ASSERT_EQ(Net_My_linear_mul_channel_OutSize_Infer(&y, none.data(), 0, &tmp, 1, x, gates), 0);
  ASSERT_EQ(Net_My_linear_mul_channel_Infer(&y, none.data(), 0, nullptr, &used, x, gates), 0);
  EXPECT_EQ(Values(y), (std::vector<float>{10, 20, -1.5f, -2}));
  // In place over x.
  ASSERT_EQ(Net_My_linear_mul_channel_Infer(&x, none.data(), 0, nullptr, &used, x, gates), 0);
  EXPECT_EQ(Values(x), Values(y));
  // A single gate for two channels is refused by sizing and run.
  ST_CnnLayInOut wrong = gates;
  wrong.c = 1;
  EXPECT_EQ(Net_My_linear_mul_channel_OutSize_Infer(&y, none.data(), 0, &tmp, 0, x, wrong), -2);
  EXPECT_EQ(Net_My_linear_mul_channel_Infer(&y, none.data(), 0, nullptr, &used, x, wrong), -2);
  // Two gates laid out as 2 x 1 x 1 have the right count but not the 1 x 1 x c shape, and are
  // refused as well.
  wrong = gates;
  wrong.w = 2;
  wrong.c = 1;
  EXPECT_EQ(Net_My_linear_mul_channel_Infer(&y, none.data(), 0, nullptr, &used, x, wrong), -2);
}

// BatchNorm1d needs a 1 x 1 x c input. This 2 x 1 x 3 one is refused, and the output's 9s and the
// count stay as they were.
TEST(LayerByHand, BatchNorm1dTakesOnlyVectors) {
  ScopedNetPool pool(4096);
  ST_CnnLayInOut in = PoolTensor(2, 1, 3, {1, 2, 3, 4, 5, 6});
  ST_CnnLayInOut out = PoolTensor(2, 1, 3, {9, 9, 9, 9, 9, 9});
  const std::vector<float> bn = Filled(9, 1.0f);
  int32_t used = -7, tmp = -7;
  EXPECT_EQ(Net_BatchNorm1d_Infer(&out, nullptr, 0, bn.data(), &used, in), -2);
  EXPECT_EQ(Values(out), Filled(6, 9));
  EXPECT_EQ(used, -7);
  EXPECT_EQ(Net_BatchNorm1d_OutSize_Infer(&out, nullptr, 0, &tmp, 0, in), -2);
  const Row row{};
  // Given a 12-entry row, these row-less layers return -1 instead of the -2 the shape earns, so
  // the row is checked before the shape.
  EXPECT_EQ(Net_BatchNorm1d_OutSize_Infer(&out, row.data(), 12, &tmp, 0, in), -1);
  EXPECT_EQ(Net_LeakyReLU_OutSize_Infer(&out, row.data(), 12, &tmp, 0, in), -1);
}

// Pooling of an input without data is a failure, not a plane of zeros.
TEST(LayerRefusals, PoolingOfAMissingInputFails) {
  // For both kinds, the input record has a 4 x 4 x 1 shape but no data.
  for (bool average : {false, true}) {
    SCOPED_TRACE(average ? "average" : "max");
    ScopedNetPool pool(4096);
    ST_CnnLayInOut in;
    Zq_Zeros_ST_CnnLayInOut(&in);
    in.w = in.h = 4;
    in.c = 1;
    HeapTensor out(4);
    // A marker in the output's first float shows that the refusal writes nothing.
    out.block[0] = 5.0f;
    int32_t used = -7;
    const Row row = PoolRow(2, 2, 2, 2);
    LibLogCapture log;
    EXPECT_EQ((average ? Net_AvgPool2d_Infer : Net_MaxPool2d_Infer)(&out.t, row.data(), 12,
                                                                      nullptr, &used, in),
              -1);
    EXPECT_EQ(out.block[0], 5.0f);
    EXPECT_EQ(used, -7);
    // The message comes from the padding step, so pooling passes its input through padding before
    // any window is read.
    EXPECT_TRUE(Contains(log.Messages(), "Infer_padding_layInout... address = NULL"));
    // The pool is still empty afterwards, so nothing allocated for the run is kept.
    EXPECT_EQ(PoolState().used, 0);
  }
}

// Every run function with an output block one float short of its result
// refuses without writing, and with an exact block fills it, under the
// address sanitizer's watch (the blocks are exact heap arrays).
TEST(LayerRefusals, OutputOneFloatShortIsRefused) {
  struct Case {
    const char *what;
    int floats;  // the result's size
    int32_t code;
    // Runs the layer into `out`, whose block holds `floats` floats.
    std::function<int32_t(ST_CnnLayInOut *)> run;
  };
  // 64 weights of 0.5 cover the largest consumer here, the convolution's 2 x 9 kernel weights plus
  // 2 biases.
  const std::vector<float> weights = Filled(64, 0.5f);
  int32_t used = 0;
  // One input channel, a 3 x 3 kernel, two outputs, padding and a bias, so the 4 x 4 input gives 4
  // x 4 x 2 = 32 floats.
  const Row conv = ConvRow(1, 3, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1);
  const Row pool = PoolRow(2, 2, 2, 2);
  // 16 inputs, the 4 x 4 x 1 input flattened, feed 3 outputs with a bias.
  const Row linear = LinearRow(16, 3, 1);
  const Row adaptive = AdaptiveRow(2, 2);
  const Row none{};
  ScopedNetPool scoped(1 << 16);
  ST_CnnLayInOut x = PoolTensor(4, 4, 1, Filled(16, 2.0f));
  ST_CnnLayInOut x2 = PoolTensor(2, 2, 2, Filled(8, -2.0f));
  ST_CnnLayInOut v = PoolTensor(1, 1, 4, Filled(4, 1.0f));
  ST_CnnLayInOut g = PoolTensor(1, 1, 2, Filled(2, 3.0f));
  // The convolution refuses a short output with -5; every other layer refuses with -4.
  const Case cases[] = {
      {"Conv2d", 32, -5,
       [&](ST_CnnLayInOut *o) { return Net_Conv2d_Infer(o, conv.data(), 12, weights.data(), &used, x); }},
      {"MaxPool2d", 4, -4,
       [&](ST_CnnLayInOut *o) { return Net_MaxPool2d_Infer(o, pool.data(), 12, nullptr, &used, x); }},
      {"AvgPool2d", 4, -4,
       [&](ST_CnnLayInOut *o) { return Net_AvgPool2d_Infer(o, pool.data(), 12, nullptr, &used, x); }},
      {"BatchNorm2d", 8, -4,
       [&](ST_CnnLayInOut *o) { return Net_BatchNorm2d_Infer(o, none.data(), 0, weights.data(), &used, x2); }},
      {"BatchNorm1d", 4, -4,
       [&](ST_CnnLayInOut *o) {
         // BatchNorm1d needs an output of the input's 1 x 1 x 4 shape, so the shape is set before
         // the run.
         o->w = o->h = 1;
         o->c = 4;
         return Net_BatchNorm1d_Infer(o, none.data(), 0, weights.data(), &used, v);
       }},
      {"LeakyReLU", 8, -4,
       [&](ST_CnnLayInOut *o) { return Net_LeakyReLU_Infer(o, none.data(), 0, nullptr, &used, x2); }},
      {"Linear", 3, -4,
       [&](ST_CnnLayInOut *o) { return Net_Linear_Infer(o, linear.data(), 12, weights.data(), &used, x); }},
      {"AdaptiveAvgPool2d", 4, -4,
       [&](ST_CnnLayInOut *o) { return Net_AdaptiveAvgPool2d_Infer(o, adaptive.data(), 12, nullptr, &used, x); }},
      {"My_cat_2", 32, -4,
       [&](ST_CnnLayInOut *o) { return Net_My_cat_2_Infer(o, none.data(), 0, nullptr, &used, x, x); }},
      {"My_linear_mul_channel", 8, -4,
       [&](ST_CnnLayInOut *o) {
         // The channel scaling also wants its output already shaped like its input, 2 x 2 x 2.
         o->w = o->h = 2;
         o->c = 2;
         return Net_My_linear_mul_channel_Infer(o, none.data(), 0, nullptr, &used, x2, g);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Records pool usage before the case, to show that a refused run returns every temporary it
    // took.
    const int32_t pool_used = PoolState().used;
    HeapTensor exact(c.floats);
    // With an exact block the run succeeds and shapes the output to exactly the float count.
    EXPECT_EQ(c.run(&exact.t), 0);
    EXPECT_EQ(exact.t.w * exact.t.h * exact.t.c, c.floats);
    HeapTensor short_one(c.floats - 1);
    // Puts sentinel 77 in every float of the short block, so any write by the refusal would change
    // one.
    for (int i = 0; i < c.floats - 1; ++i) short_one.block[i] = 77.0f;
    {
      LibLogCapture log;
      // The refusal's log is captured within this inner block only.
      EXPECT_EQ(c.run(&short_one.t), c.code);
    }
    for (int i = 0; i < c.floats - 1; ++i) ASSERT_EQ(short_one.block[i], 77.0f) << i;
    EXPECT_EQ(PoolState().used, pool_used);  // temporaries returned on the refusal too
  }
  // A convolution one float short: 32 floats need 128 bytes and the block has 31 x 4 = 124. The
  // message gives the bytes needed first, then the bytes held.
  HeapTensor out(31);
  LibLogCapture log;
  Net_Conv2d_Infer(&out.t, conv.data(), 12, weights.data(), &used, x);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"*** output is error 128, 124!"});
  // Average pooling logs its own wording for the same refusal.
  HeapTensor avg(3);
  LibLogCapture avg_log;
  Net_AvgPool2d_Infer(&avg.t, pool.data(), 12, nullptr, &used, x);
  EXPECT_TRUE(Contains(avg_log.Messages(), "***odrin output is error!"));
}

// Rows that do not fit the input are refused before anything divides by
// zero or reads outside a plane.
TEST(LayerRefusals, RowsThatDoNotFitTheInput) {
  // A 4 x 4 x 5 input; each case breaks one field of a row that otherwise fits it.
  ScopedNetPool scoped(1 << 16);
  ST_CnnLayInOut x = PoolTensor(4, 4, 5, Filled(80, 1.0f));
  HeapTensor out(4096);
  const std::vector<float> weights = Filled(4096, 1.0f);
  int32_t used = -7, tmp = -7;
  struct Case {
    const char *what;
    Row row;
    int32_t run_code, size_code;
  } conv_cases[] = {
      {"in_channels differ", ConvRow(4, 3, 3, 2), -2, 0},
      {"no output channels", ConvRow(5, 3, 3, 0), -2, -2},
      {"groups 0", ConvRow(5, 3, 3, 2, 1, 1, 1, 1, 0, 0, 0, 0), -2, 0},
      {"groups not dividing the channels", ConvRow(5, 1, 1, 2, 1, 1, 1, 1, 0, 0, 2, 0), -2, 0},
      {"stride 0", ConvRow(5, 3, 3, 2, 0, 1), -2, -2},
      {"dilation 0", ConvRow(5, 3, 3, 2, 1, 1, 0, 1), -2, -2},
      {"kernel wider than the padded plane", ConvRow(5, 3, 7, 2), -2, -2},
      {"negative pad", ConvRow(5, 1, 1, 2, 1, 1, 1, 1, -1, 0), -2, -2},
  };
  // run_code is the run's answer and size_code the sizing's. Sizing accepts a wrong input channel
  // count and bad groups, which only the run checks.
  for (const Case &c : conv_cases) {
    SCOPED_TRACE(c.what);
    LibLogCapture log;
    EXPECT_EQ(Net_Conv2d_Infer(&out.t, c.row.data(), 12, weights.data(), &used, x), c.run_code);
    ST_CnnLayInOut shape;
    Zq_Zeros_ST_CnnLayInOut(&shape);
    EXPECT_EQ(Net_Conv2d_OutSize_Infer(&shape, c.row.data(), 12, &tmp, 0, x), c.size_code);
    // No refusal reports a weight count.
    EXPECT_EQ(used, -7);
  }
  // A zero stride or dilation, or a 5-row window over 4 rows, is refused by both pooling
  // functions.
  const Case pool_cases[] = {
      {"stride 0", PoolRow(2, 2, 0, 2), -2, -2},
      {"dilation 0", PoolRow(2, 2, 2, 2, 0, 0, 0, 0, 1), -2, -2},
      {"window taller than the plane", PoolRow(5, 2, 1, 1), -2, -2},
  };
  for (const Case &c : pool_cases) {
    SCOPED_TRACE(c.what);
    LibLogCapture log;
    EXPECT_EQ(Net_MaxPool2d_Infer(&out.t, c.row.data(), 12, nullptr, &used, x), c.run_code);
    ST_CnnLayInOut shape;
    Zq_Zeros_ST_CnnLayInOut(&shape);
    EXPECT_EQ(Net_MaxPool2d_OutSize_Infer(&shape, c.row.data(), 12, &tmp, 0, x), c.size_code);
  }
  // Adaptive rows asking for 5 rows of a 4-row plane, or for width 0.
  for (const Row &row : {AdaptiveRow(5, 2), AdaptiveRow(2, 0)}) {
    LibLogCapture log;
    EXPECT_EQ(Net_AdaptiveAvgPool2d_Infer(&out.t, row.data(), 12, nullptr, &used, x), -2);
    ST_CnnLayInOut shape;
    Zq_Zeros_ST_CnnLayInOut(&shape);
    EXPECT_EQ(Net_AdaptiveAvgPool2d_OutSize_Infer(&shape, row.data(), 12, &tmp, 0, x), -2);
  }
  EXPECT_EQ(used, -7);
  // Only x's block is still held, so every refused run gave back what it took.
  EXPECT_EQ(PoolState().count, 1);
}

// Each null pointer, and each input without data, is tried on each run and sizing function.
TEST(LayerRefusals, MissingPointers) {
  ScopedNetPool scoped(1 << 16);
  ST_CnnLayInOut x = PoolTensor(2, 2, 1, Filled(4, 1.0f));
  HeapTensor out(64);
  const std::vector<float> w = Filled(64, 1.0f);
  int32_t used = -7, tmp = -7;
  const Row conv = ConvRow(1, 1, 1, 1), pool = PoolRow(1, 1, 1, 1), lin = LinearRow(4, 1, 0);
  const Row ad = AdaptiveRow(1, 1), none{};
  // Copies of x and of the output record with their data cleared and their shapes kept.
  ST_CnnLayInOut no_data = x;
  no_data.data = nullptr;
  ST_CnnLayInOut out_no_data = out.t;
  out_no_data.data = nullptr;
  // The vector layer takes 1 x 1 x c tensors of one shape.
  ST_CnnLayInOut v = PoolTensor(1, 1, 2, Filled(2, 1.0f));
  // The vector layer's output must match v's shape, so it is set to 1 x 1 x 2.
  HeapTensor v_out(2);
  v_out.t.w = v_out.t.h = 1;
  v_out.t.c = 2;
  ST_CnnLayInOut v_no_data = v, v_out_no_data = v_out.t;
  v_no_data.data = nullptr;
  v_out_no_data.data = nullptr;
  ST_CnnLayInOut g1 = PoolTensor(1, 1, 1, {2.0f});  // gate of x's one channel
  ST_CnnLayInOut g1_no_data = g1;
  g1_no_data.data = nullptr;
  LibLogCapture log;
  // Every call runs while the array is being built, before the checking loop, all under one log
  // capture.
  struct Case {
    const char *what;
    int32_t got, want;
  } cases[] = {
      {"conv: no out", Net_Conv2d_Infer(nullptr, conv.data(), 12, w.data(), &used, x), -1},
      {"conv: no row", Net_Conv2d_Infer(&out.t, nullptr, 12, w.data(), &used, x), -1},
      {"conv: no weights", Net_Conv2d_Infer(&out.t, conv.data(), 12, nullptr, &used, x), -1},
      {"conv: no count", Net_Conv2d_Infer(&out.t, conv.data(), 12, w.data(), nullptr, x), -1},
      {"conv: no input", Net_Conv2d_Infer(&out.t, conv.data(), 12, w.data(), &used, no_data), -1},
      {"max: no row", Net_MaxPool2d_Infer(&out.t, nullptr, 12, nullptr, &used, x), -1},
      {"max: no count", Net_MaxPool2d_Infer(&out.t, pool.data(), 12, nullptr, nullptr, x), -1},
      {"max: no out", Net_MaxPool2d_Infer(nullptr, pool.data(), 12, nullptr, &used, x), -1},
      {"avg: no out", Net_AvgPool2d_Infer(nullptr, pool.data(), 12, nullptr, &used, x), -1},
      {"bn2d: no out", Net_BatchNorm2d_Infer(nullptr, none.data(), 0, w.data(), &used, x), -1},
      {"bn2d: no input", Net_BatchNorm2d_Infer(&out.t, none.data(), 0, w.data(), &used, no_data), -1},
      {"bn2d: no weights", Net_BatchNorm2d_Infer(&out.t, none.data(), 0, nullptr, &used, x), -1},
      {"bn2d: no count", Net_BatchNorm2d_Infer(&out.t, none.data(), 0, w.data(), nullptr, x), -1},
      {"bn2d: out without data", Net_BatchNorm2d_Infer(&out_no_data, none.data(), 0, w.data(), &used, x), -2},
      {"bn1d: no input", Net_BatchNorm1d_Infer(&v_out.t, none.data(), 0, w.data(), &used, v_no_data), -1},
      {"bn1d: no out", Net_BatchNorm1d_Infer(nullptr, none.data(), 0, w.data(), &used, v), -1},
      {"bn1d: out without data", Net_BatchNorm1d_Infer(&v_out_no_data, none.data(), 0, w.data(), &used, v), -1},
      {"bn1d: no weights", Net_BatchNorm1d_Infer(&v_out.t, none.data(), 0, nullptr, &used, v), -1},
      {"bn1d: no count", Net_BatchNorm1d_Infer(&v_out.t, none.data(), 0, w.data(), nullptr, v), -1},
      {"leaky: no out", Net_LeakyReLU_Infer(nullptr, none.data(), 0, nullptr, &used, x), -1},
      {"leaky: no count", Net_LeakyReLU_Infer(&out.t, none.data(), 0, nullptr, nullptr, x), -1},
      {"leaky: out without data", Net_LeakyReLU_Infer(&out_no_data, none.data(), 0, nullptr, &used, x), -2},
      {"leaky: no input", Net_LeakyReLU_Infer(&out.t, none.data(), 0, nullptr, &used, no_data), -1},
      {"linear: no out", Net_Linear_Infer(nullptr, lin.data(), 12, w.data(), &used, x), -1},
      {"linear: no input", Net_Linear_Infer(&out.t, lin.data(), 12, w.data(), &used, no_data), -1},
      {"linear: no row", Net_Linear_Infer(&out.t, nullptr, 12, w.data(), &used, x), -1},
      {"linear: no weights", Net_Linear_Infer(&out.t, lin.data(), 12, nullptr, &used, x), -1},
      {"linear: no count", Net_Linear_Infer(&out.t, lin.data(), 12, w.data(), nullptr, x), -1},
      {"linear: out without data", Net_Linear_Infer(&out_no_data, lin.data(), 12, w.data(), &used, x), -1},
      {"adaptive: no out", Net_AdaptiveAvgPool2d_Infer(nullptr, ad.data(), 12, nullptr, &used, x), -1},
      {"adaptive: no input", Net_AdaptiveAvgPool2d_Infer(&out.t, ad.data(), 12, nullptr, &used, no_data), -1},
      {"adaptive: no row", Net_AdaptiveAvgPool2d_Infer(&out.t, nullptr, 12, nullptr, &used, x), -1},
      {"adaptive: out without data", Net_AdaptiveAvgPool2d_Infer(&out_no_data, ad.data(), 12, nullptr, &used, x), -1},
      {"adaptive: no count", Net_AdaptiveAvgPool2d_Infer(&out.t, ad.data(), 12, nullptr, nullptr, x), -1},
      {"cat: no out", Net_My_cat_2_Infer(nullptr, none.data(), 0, nullptr, &used, x, x), -1},
      {"cat: out without data", Net_My_cat_2_Infer(&out_no_data, none.data(), 0, nullptr, &used, x, x), -1},
      {"cat: no count", Net_My_cat_2_Infer(&out.t, none.data(), 0, nullptr, nullptr, x, x), -1},
      {"cat: no first input", Net_My_cat_2_Infer(&out.t, none.data(), 0, nullptr, &used, no_data, x), -1},
      {"cat: no second input", Net_My_cat_2_Infer(&out.t, none.data(), 0, nullptr, &used, x, no_data), -1},
      {"mul: no out", Net_My_linear_mul_channel_Infer(nullptr, none.data(), 0, nullptr, &used, x, g1), -1},
      {"mul: out without data", Net_My_linear_mul_channel_Infer(&out_no_data, none.data(), 0, nullptr, &used, x, x), -1},
      {"mul: no count", Net_My_linear_mul_channel_Infer(&out.t, none.data(), 0, nullptr, nullptr, x, g1), -1},
      {"mul: no input", Net_My_linear_mul_channel_Infer(&out.t, none.data(), 0, nullptr, &used, no_data, g1), -1},
      {"mul: no gates", Net_My_linear_mul_channel_Infer(&out.t, none.data(), 0, nullptr, &used, x, g1_no_data), -1},
      {"conv size: no out", Net_Conv2d_OutSize_Infer(nullptr, conv.data(), 12, &tmp, 0, x), -1},
      {"conv size: no tmp", Net_Conv2d_OutSize_Infer(&out.t, conv.data(), 12, nullptr, 0, x), -1},
      {"conv size: no row", Net_Conv2d_OutSize_Infer(&out.t, nullptr, 12, &tmp, 0, x), -1},
      {"max size: no out", Net_MaxPool2d_OutSize_Infer(nullptr, pool.data(), 12, &tmp, 0, x), -1},
      {"max size: no tmp", Net_MaxPool2d_OutSize_Infer(&out.t, pool.data(), 12, nullptr, 0, x), -1},
      {"max size: no row", Net_MaxPool2d_OutSize_Infer(&out.t, nullptr, 12, &tmp, 0, x), -1},
      {"bn2d size: no out", Net_BatchNorm2d_OutSize_Infer(nullptr, none.data(), 0, &tmp, 0, x), -1},
      {"bn2d size: no tmp", Net_BatchNorm2d_OutSize_Infer(&out.t, none.data(), 0, nullptr, 0, x), -1},
      {"bn1d size: no out", Net_BatchNorm1d_OutSize_Infer(nullptr, nullptr, 0, &tmp, 0, x), -1},
      {"bn1d size: no tmp", Net_BatchNorm1d_OutSize_Infer(&out.t, nullptr, 0, nullptr, 0, v), -1},
      {"leaky size: no out", Net_LeakyReLU_OutSize_Infer(nullptr, nullptr, 0, &tmp, 0, x), -1},
      {"leaky size: no tmp", Net_LeakyReLU_OutSize_Infer(&out.t, nullptr, 0, nullptr, 0, x), -1},
      {"linear size: no row", Net_Linear_OutSize_Infer(&out.t, nullptr, 12, &tmp, 0, x), -1},
      {"linear size: no tmp", Net_Linear_OutSize_Infer(&out.t, lin.data(), 12, nullptr, 0, x), -1},
      {"linear size: no out", Net_Linear_OutSize_Infer(nullptr, lin.data(), 12, &tmp, 0, x), -1},
      {"adaptive size: no row", Net_AdaptiveAvgPool2d_OutSize_Infer(&out.t, nullptr, 12, &tmp, 0, x), -1},
      {"adaptive size: no out", Net_AdaptiveAvgPool2d_OutSize_Infer(nullptr, ad.data(), 12, &tmp, 0, x), -1},
      {"adaptive size: no tmp", Net_AdaptiveAvgPool2d_OutSize_Infer(&out.t, ad.data(), 12, nullptr, 0, x), -1},
      {"cat size: no row", Net_My_cat_2_OutSize_Infer(&out.t, nullptr, 0, &tmp, 0, x, x), -1},
      {"cat size: no tmp", Net_My_cat_2_OutSize_Infer(&out.t, none.data(), 0, nullptr, 0, x, x), -1},
      {"cat size: no out", Net_My_cat_2_OutSize_Infer(nullptr, none.data(), 0, &tmp, 0, x, x), -1},
      {"mul size: no row", Net_My_linear_mul_channel_OutSize_Infer(&out.t, nullptr, 0, &tmp, 0, x, g1), -1},
      {"mul size: no tmp", Net_My_linear_mul_channel_OutSize_Infer(&out.t, none.data(), 0, nullptr, 0, x, x), -1},
      {"mul size: no out", Net_My_linear_mul_channel_OutSize_Infer(nullptr, none.data(), 0, &tmp, 0, x, g1), -1},
  };
  // Note that an output without data gets -2 from BatchNorm2d and LeakyReLU but -1 from the other
  // layers.
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(used, -7);
  // No sizing call wrote a scratch size.
  EXPECT_EQ(tmp, -7);
  // The pool still holds x, v and g1, the three tensors taken from it.
  EXPECT_EQ(PoolState().count, 3);
}

// The planes a convolution or pooling sizing accepts: every axis of the
// input, kernel, stride and dilation at least 1, the kernel's reach inside
// the padded plane, the padded plane at most 32767 cells on either axis and
// at most INT32_MAX bytes.
TEST(LayerRefusals, PlaneGeometryEdges) {
  // pool picks which sizing function a case calls; tmp is the scratch bytes expected on success
  // and stays -7 on a refusal.
  struct Case {
    const char *what;
    bool pool;  // Net_MaxPool2d_OutSize_Infer, else Net_Conv2d_OutSize_Infer
    int w, h, c;
    Row row;
    int32_t code;
    int out_w, out_h;
    int64_t tmp;
  } cases[] = {
      {"1 x 1 input, 1 x 1 kernel", false, 1, 1, 1, ConvRow(1, 1, 1, 1), 0, 1, 1, 8},
      {"width 0, padded", false, 0, 3, 1, ConvRow(1, 1, 1, 1, 1, 1, 1, 1, 1, 1), -2, 0, 0, 0},
      {"height 0, padded", false, 3, 0, 1, ConvRow(1, 1, 1, 1, 1, 1, 1, 1, 1, 1), -2, 0, 0, 0},
      {"no channels", false, 3, 3, 0, ConvRow(0, 1, 1, 1), -2, 0, 0, 0},
      {"no channels, pooling", true, 3, 3, 0, PoolRow(1, 1, 1, 1), -2, 0, 0, 0},
      {"kernel height 0", false, 3, 3, 1, ConvRow(1, 0, 1, 1), -2, 0, 0, 0},
      {"kernel width 0", false, 3, 3, 1, ConvRow(1, 1, 0, 1), -2, 0, 0, 0},
      {"no output channels", false, 3, 3, 1, ConvRow(1, 1, 1, 0), -2, 0, 0, 0},
      {"output channels -1", false, 3, 3, 1, ConvRow(1, 1, 1, -1), -2, 0, 0, 0},
      {"kernel the size of a 5 x 3 plane", false, 5, 3, 1, ConvRow(1, 3, 5, 1), 0, 1, 1,
       15 * 4 + 4},
      {"kernel one column wider", false, 5, 3, 1, ConvRow(1, 3, 6, 1), -2, 0, 0, 0},
      {"kernel one row taller", false, 5, 3, 1, ConvRow(1, 4, 5, 1), -2, 0, 0, 0},
      {"dilated reach the size of the plane", false, 5, 3, 1, ConvRow(1, 2, 3, 1, 1, 1, 2, 2),
       0, 1, 1, 15 * 4 + 4},
      {"dilated reach one column past", false, 5, 3, 1, ConvRow(1, 2, 3, 1, 1, 1, 2, 3), -2, 0, 0, 0},
      {"padded width 32767", false, 32765, 1, 1, ConvRow(1, 1, 1, 1, 1, 1, 1, 1, 0, 1), 0,
       32767, 1, 2 * 32767 * 4},
      {"padded width 32768", false, 32766, 1, 1, ConvRow(1, 1, 1, 1, 1, 1, 1, 1, 0, 1), -2, 0, 0, 0},
      {"padded height 32768", false, 1, 32766, 1, ConvRow(1, 1, 1, 1, 1, 1, 1, 1, 1, 0), -2, 0, 0, 0},
      {"convolution scratch of two 32767 x 8192 planes", false, 32767, 8192, 1,
       ConvRow(1, 1, 1, 1), 0, 32767, 8192, int64_t{32767} * 8192 * 4 * 2},
      {"convolution scratch of two 32767 x 8193 planes", false, 32767, 8193, 1,
       ConvRow(1, 1, 1, 1), -2, 0, 0, 0},
      {"pooling plane of INT32_MAX - 65535 bytes", true, 32767, 16384, 1, PoolRow(1, 1, 1, 1),
       0, 32767, 16384, int64_t{32767} * 16384 * 4},
      {"pooling plane one row more", true, 32767, 16385, 1, PoolRow(1, 1, 1, 1), -2, 0, 0, 0},
      {"pooling plane one column more", true, 16385, 32767, 1, PoolRow(1, 1, 1, 1), -2, 0, 0, 0},
  };
  // With dilation 2, a kernel of 2 rows and 3 columns reaches (2 - 1) x 2 + 1 = 3 rows and (3 - 1)
  // x 2 + 1 = 5 columns, the whole 5 x 3 plane. Dilation 3 on the columns reaches 7, past it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A non-zero starting shape, so a success must write its own width and height.
    ST_CnnLayInOut shape = ShapeOnly(9, 9, 9);
    int32_t tmp = -7;
    LibLogCapture log;
    const ST_CnnLayInOut in = ShapeOnly(c.w, c.h, c.c);
    const int32_t code =
        c.pool ? Net_MaxPool2d_OutSize_Infer(&shape, c.row.data(), 12, &tmp, 0, in)
               : Net_Conv2d_OutSize_Infer(&shape, c.row.data(), 12, &tmp, 0, in);
    EXPECT_EQ(code, c.code);
    // 32767 x 16384 x 4 = 2147418112 bytes fits in an int32; one more row adds 131068 and passes
    // INT32_MAX. Two convolution planes of 32767 x 8192 make the same total.
    if (c.code != 0) {
      EXPECT_EQ(tmp, -7);
      // A refusal logs the -2 parameter message under the sizing function's name.
      EXPECT_TRUE(HasLineMessage(log.Messages(),
                                 c.pool ? "Net_MaxPool2d_OutSize_Infer"
                                        : "Net_Conv2d_OutSize_Infer",
                                 "param is error,ret = -2;"));
      continue;
    }
    EXPECT_EQ(shape.w, c.out_w);
    EXPECT_EQ(shape.h, c.out_h);
    // Convolution scratch is the padded plane plus one output plane: a 5 x 3 plane under a 5 x 3
    // kernel needs 15 x 4 + 4 = 64 bytes, and a 1 x 1 one needs 8. Pooling expects one plane.
    EXPECT_EQ(tmp, c.tmp);
  }
}

// Pooling, adaptive pooling and an in-place linear layer take a copy of
// their input from the pool: refused, the run fails with the pool's code.
TEST(LayerRefusals, CopiesRefusedByThePool) {
  const Row pool_row = PoolRow(2, 2, 2, 2, 1, 1);  // 2 x 2 input padded to 4 x 4 (64 bytes)
  const Row adaptive = AdaptiveRow(1, 1);
  const Row linear = LinearRow(4, 4, 0);
  const std::vector<float> w = Filled(16, 1.0f);
  struct Case {
    const char *what;
    int32_t spare;  // pool bytes beyond the 16 of the input
    std::function<int32_t(ST_CnnLayInOut &in, int32_t *used)> run;
    int32_t code;
    int32_t used;  // weights the run reports
  } cases[] = {
      {"max pooling, padded plane refused", 63,
       [&](ST_CnnLayInOut &in, int32_t *used) {
         // The output block of 16 floats exceeds the 2 x 2 result, so only the pool can refuse.
         HeapTensor out(16);
         return Net_MaxPool2d_Infer(&out.t, pool_row.data(), 12, nullptr, used, in);
       },
       -3, -7},
      {"max pooling, padded plane taken", 64,
       [&](ST_CnnLayInOut &in, int32_t *used) {
         HeapTensor out(16);
         return Net_MaxPool2d_Infer(&out.t, pool_row.data(), 12, nullptr, used, in);
       },
       0, 0},
      {"adaptive pooling, copy refused", 15,
       [&](ST_CnnLayInOut &in, int32_t *used) {
         HeapTensor out(16);
         return Net_AdaptiveAvgPool2d_Infer(&out.t, adaptive.data(), 12, nullptr, used, in);
       },
       -3, -7},
      {"adaptive pooling, copy taken", 16,
       [&](ST_CnnLayInOut &in, int32_t *used) {
         HeapTensor out(16);
         return Net_AdaptiveAvgPool2d_Infer(&out.t, adaptive.data(), 12, nullptr, used, in);
       },
       0, 0},
      {"linear in place, copy refused", 15,
       [&](ST_CnnLayInOut &in, int32_t *used) {
         // Output and input are the same record, so the run must copy the 16-byte input before
         // writing the 4 results over it.
         return Net_Linear_Infer(&in, linear.data(), 12, w.data(), used, in);
       },
       -3, -7},
      {"linear in place, copy taken", 16,
       [&](ST_CnnLayInOut &in, int32_t *used) {
         return Net_Linear_Infer(&in, linear.data(), 12, w.data(), used, in);
       },
       0, 16},
  };
  // Each case gets a fresh pool of the input's 16 bytes plus its spare; each success needs exactly
  // its spare, and one byte less fails.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedNetPool scoped(16 + c.spare);
    ST_CnnLayInOut in = PoolTensor(2, 2, 1, {1, 2, 3, 4});
    int32_t used = -7;
    LibLogCapture log;
    // A refusal returns -3, the pool's code, and leaves the count alone. Success reports 0 weights
    // for pooling and 4 x 4 = 16 for the linear layer.
    EXPECT_EQ(c.run(in, &used), c.code);
    EXPECT_EQ(used, c.used);
    // Whatever the outcome, only the input's 16 bytes stay in use.
    EXPECT_EQ(PoolState().used, 16);
    EXPECT_EQ(PoolState().count, 1);
  }
}

// A convolution allocates its padded plane and then one output plane from
// the pool; either one refused fails the run, returning what it took.
TEST(LayerRefusals, ConvolutionTemporariesRefusedByThePool) {
  // 3 x 3 input (36 bytes), pad 1: padded plane 5 x 5 (100), output plane 36.
  const Row row = ConvRow(1, 3, 3, 1, 1, 1, 1, 1, 1, 1);
  // Tries pool sizes around 36 + 100 + 36 = 172: 135 refuses the padded plane; 136 and 171 take it
  // but refuse the 36-byte output plane; 172 fits both.
  const std::vector<float> kernel = Filled(9, 1.0f);
  struct Case {
    int32_t pool;
    int32_t code;
  } cases[] = {{135, -3}, {136, -3}, {171, -3}, {172, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pool);
    ScopedNetPool scoped(c.pool);
    ST_CnnLayInOut in = PoolTensor(3, 3, 1, Filled(9, 1.0f));
    HeapTensor out(9);
    int32_t used = -7;
    LibLogCapture log;
    EXPECT_EQ(Net_Conv2d_Infer(&out.t, row.data(), 12, kernel.data(), &used, in), c.code);
    // Both temporaries are returned either way, and only the input stays.
    EXPECT_EQ(PoolState().used, 36);
    EXPECT_EQ(PoolState().count, 1);
    if (c.code == 0) {
      // The padded 3 x 3 ones under a 3 x 3 kernel of ones give corners 4, edges 6 and centre 9,
      // with 9 weights consumed.
      EXPECT_EQ(Values(out.t), (std::vector<float>{4, 6, 4, 6, 9, 6, 4, 6, 4}));
      EXPECT_EQ(used, 9);
    } else {
      EXPECT_EQ(used, -7);
      // The failure is logged as the allocation's -3 under the run's name.
      EXPECT_TRUE(HasLineMessage(log.Messages(), "Net_Conv2d_Infer",
                                 "Zq_SafeAlloc_ST_CnnLayInOut(),ret = -3;"));
    }
  }
}

// The weights a convolution consumes must be countable in an int32:
// 18 x 10261 x 11627 = 2^31 - 2 kernel weights plus one bias is INT32_MAX
// (accepted, then its padded plane is too large for any pool), twice the
// kernels without bias is not.
TEST(LayerRefusals, ConvolutionWeightCountPastInt32) {
  ScopedNetPool scoped(4096);
  // A 1 x 1 input of 18 channels; pads of 5130 and 5813 grow it to 10261 x 11627, exactly the
  // kernel, so the output plane is 1 x 1.
  ST_CnnLayInOut in = PoolTensor(1, 1, 18, Filled(18, 1.0f));
  const std::vector<float> w = Filled(4, 1.0f);  // never read
  struct Case {
    int out_c, bias;
    int32_t code;
  } cases[] = {{1, 1, -3}, {2, 0, -2}};
  // One output with a bias counts 18 x 10261 x 11627 + 1 = INT32_MAX weights, which is accepted;
  // the run then fails at the pool with -3, as the padded plane alone is 477218588 bytes. Two
  // outputs without a bias need 4294967292 weights and are refused with -2.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.out_c);
    HeapTensor out(2);
    int32_t used = -7;
    const Row row = ConvRow(18, 10261, 11627, c.out_c, 1, 1, 1, 1, 5130, 5813, 1, c.bias);
    LibLogCapture log;
    EXPECT_EQ(Net_Conv2d_Infer(&out.t, row.data(), 12, w.data(), &used, in), c.code);
    // Neither case reports a weight count, and nothing but the input stays allocated.
    EXPECT_EQ(used, -7);
    EXPECT_EQ(PoolState().count, 1);
  }
}

// Linear and adaptive pooling rows against non-square inputs.
TEST(LayerRefusals, LinearAndAdaptiveRowsAtTheirEdges) {
  // The input is 4 wide, 3 tall and one channel deep, and the rows are tried against this
  // non-square plane.
  ScopedNetPool scoped(1 << 16);
  const std::vector<float> w = Filled(64, 1.0f);
  ST_CnnLayInOut x = PoolTensor(4, 3, 1, Filled(12, 1.0f));
  HeapTensor out(64);
  int32_t used = -7, tmp = -7;
  ST_CnnLayInOut shape;
  Zq_Zeros_ST_CnnLayInOut(&shape);
  LibLogCapture log;
  // A linear row with no outputs is refused by both the run and the sizing.
  const Row no_outputs = LinearRow(12, 0, 0);
  EXPECT_EQ(Net_Linear_Infer(&out.t, no_outputs.data(), 12, w.data(), &used, x), -2);
  EXPECT_EQ(Net_Linear_OutSize_Infer(&shape, no_outputs.data(), 12, &tmp, 0, x), -2);
  const Row no_inputs = LinearRow(0, 1, 0);
  // A row of no inputs against an input of no elements is refused as well.
  EXPECT_EQ(Net_Linear_OutSize_Infer(&shape, no_inputs.data(), 12, &tmp, 0, ShapeOnly(4, 3, 0)),
            -2);
  EXPECT_EQ(used, -7);
  EXPECT_EQ(tmp, -7);

  struct Case {
    const char *what;
    Row row;
    int c;  // the input's channels (its data is x's)
    int32_t code;
  } cases[] = {
      {"the input's plane", AdaptiveRow(3, 4), 1, 0},
      {"one row taller", AdaptiveRow(4, 4), 1, -2},
      {"one column wider", AdaptiveRow(3, 5), 1, -2},
      {"height 0", AdaptiveRow(0, 1), 1, -2},
      {"width 0", AdaptiveRow(1, 0), 1, -2},
      {"no channels", AdaptiveRow(1, 1), 0, -2},
  };
  // Sizing and run must agree on each adaptive row. AdaptiveRow takes the height first, so (3, 4)
  // is the input's own 3 x 4 plane.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ST_CnnLayInOut in = x;
    // The channel field is 16 bits wide, hence the cast.
    in.c = static_cast<int16_t>(c.c);
    ST_CnnLayInOut sized = ShapeOnly(9, 9, 9);
    int32_t sized_tmp = -7;
    EXPECT_EQ(Net_AdaptiveAvgPool2d_OutSize_Infer(&sized, c.row.data(), 12, &sized_tmp, 0, in),
              c.code);
    // Success asks for 48 scratch bytes, a copy of the 12-float input.
    EXPECT_EQ(sized_tmp, c.code == 0 ? 48 : -7);
    used = -7;
    EXPECT_EQ(Net_AdaptiveAvgPool2d_Infer(&out.t, c.row.data(), 12, nullptr, &used, in), c.code);
    EXPECT_EQ(used, c.code == 0 ? 0 : -7);
  }
  // The window of an output as large as the input is one cell.
  EXPECT_EQ(Net_AdaptiveAvgPool2d_Infer(&out.t, AdaptiveRow(3, 4).data(), 12, nullptr, &used, x),
            0);
  // Each output cell averages a single input cell, so the ones come back unchanged.
  EXPECT_EQ(Values(out.t), Filled(12, 1.0f));
  EXPECT_EQ(PoolState().count, 1);
}

// Tensor records whose block is shorter than their shape, and pairs of
// tensors whose shapes do not go together, are refused before any read.
TEST(LayerRefusals, ShapesThatDoNotGoTogether) {
  // Each bad record is a well-formed one with a field changed, so its block is smaller than its
  // shape claims.
  ScopedNetPool scoped(1 << 16);
  const std::vector<float> w = Filled(64, 1.0f);
  const Row none{}, ad = AdaptiveRow(1, 1), lin8 = LinearRow(8, 2, 0);
  int32_t used = -7;
  ST_CnnLayInOut x = PoolTensor(2, 2, 1, Filled(4, 1.0f));
  ST_CnnLayInOut x_claims_two = x;  // a one-plane block claiming two planes
  x_claims_two.c = 2;
  ST_CnnLayInOut narrow = PoolTensor(1, 2, 1, Filled(2, 1.0f));  // x's height, not its width
  ST_CnnLayInOut v = PoolTensor(1, 1, 2, Filled(2, 1.0f));
  ST_CnnLayInOut v_claims_three = v;
  v_claims_three.c = 3;
  ST_CnnLayInOut column = PoolTensor(1, 2, 1, Filled(2, 1.0f));
  ST_CnnLayInOut g1 = PoolTensor(1, 1, 1, {2.0f});
  ST_CnnLayInOut g1_claims_two = g1;  // 1 x 1 x 2 over one float
  g1_claims_two.c = 2;
  ST_CnnLayInOut x2 = PoolTensor(2, 2, 2, Filled(8, 1.0f));
  ST_CnnLayInOut g_wide = PoolTensor(2, 1, 1, Filled(2, 2.0f));
  ST_CnnLayInOut g_tall = PoolTensor(1, 2, 1, Filled(2, 2.0f));
  // Outputs with a large block and the shape each layer expects.
  auto Out = [](int w, int h, int c) {
    // Each output block holds 64 floats, more than any shape here needs, so only the shape checks
    // can refuse.
    auto t = std::make_unique<HeapTensor>(64);
    t->t.w = static_cast<int16_t>(w);
    t->t.h = static_cast<int16_t>(h);
    t->t.c = static_cast<int16_t>(c);
    return t;
  };
  auto o_v2 = Out(1, 1, 2), o_v3 = Out(1, 1, 3), o_x = Out(2, 2, 1), o_x2 = Out(2, 2, 2),
       o_wide = Out(4, 1, 1), o_column = Out(1, 2, 1);
  LibLogCapture log;
  struct Case {
    const char *what;
    int32_t got, want;
  } cases[] = {
      {"bn1d: input 1 x 2", Net_BatchNorm1d_Infer(&o_column->t, none.data(), 0, w.data(), &used, column), -2},
      {"bn1d: output of another length", Net_BatchNorm1d_Infer(&o_v3->t, none.data(), 0, w.data(), &used, v), -2},
      {"bn1d: input block short", Net_BatchNorm1d_Infer(&o_v3->t, none.data(), 0, w.data(), &used, v_claims_three), -2},
      {"bn2d: input block short", Net_BatchNorm2d_Infer(&o_x2->t, none.data(), 0, w.data(), &used, x_claims_two), -2},
      {"leaky: input block short", Net_LeakyReLU_Infer(&o_x2->t, none.data(), 0, nullptr, &used, x_claims_two), -2},
      {"adaptive: input block short", Net_AdaptiveAvgPool2d_Infer(&o_x2->t, ad.data(), 12, nullptr, &used, x_claims_two), -2},
      {"linear: input block short", Net_Linear_Infer(&o_x2->t, lin8.data(), 12, w.data(), &used, x_claims_two), -2},
      {"cat: widths differ", Net_My_cat_2_Infer(&o_wide->t, none.data(), 0, nullptr, &used, x, narrow), -2},
      {"cat: first block short", Net_My_cat_2_Infer(&o_wide->t, none.data(), 0, nullptr, &used, x_claims_two, x), -2},
      {"cat: second block short", Net_My_cat_2_Infer(&o_wide->t, none.data(), 0, nullptr, &used, x, x_claims_two), -2},
      {"mul: gates 1 x 2", Net_My_linear_mul_channel_Infer(&o_x->t, none.data(), 0, nullptr, &used, x, g_tall), -2},
      {"mul: gates 2 x 1", Net_My_linear_mul_channel_Infer(&o_x->t, none.data(), 0, nullptr, &used, x, g_wide), -2},
      {"mul: output of another shape", Net_My_linear_mul_channel_Infer(&o_x2->t, none.data(), 0, nullptr, &used, x, g1), -2},
      {"mul: input block short", Net_My_linear_mul_channel_Infer(&o_x2->t, none.data(), 0, nullptr, &used, x_claims_two, v), -2},
      {"mul: gate block short", Net_My_linear_mul_channel_Infer(&o_x2->t, none.data(), 0, nullptr, &used, x2, g1_claims_two), -2},
  };
  // As with the missing pointers, every call has already run when the array was built.
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(used, -7);
  // All 64 floats of every output block still read 0, so no refusal wrote anything.
  for (const auto *o : {o_v2.get(), o_v3.get(), o_x.get(), o_x2.get(), o_wide.get(), o_column.get()}) {
    for (int i = 0; i < 64; ++i) ASSERT_EQ(o->block[i], 0.0f) << i;
  }
  // The same pairs, well formed, pass.
  EXPECT_EQ(Net_BatchNorm1d_Infer(&o_v2->t, none.data(), 0, w.data(), &used, v), 0);
  EXPECT_EQ(Net_My_cat_2_Infer(&o_wide->t, none.data(), 0, nullptr, &used, x, x), 0);
  EXPECT_EQ(Net_My_linear_mul_channel_Infer(&o_x->t, none.data(), 0, nullptr, &used, x, g1), 0);

  // Sizing needs no data: only the shapes.
  int32_t tmp = -7;
  ST_CnnLayInOut shape;
  Zq_Zeros_ST_CnnLayInOut(&shape);
  struct SizeCase {
    const char *what;
    int32_t got, want;
  } sizes[] = {
      {"bn1d: 1 x 2", Net_BatchNorm1d_OutSize_Infer(&shape, nullptr, 0, &tmp, 0, ShapeOnly(1, 2, 3)), -2},
      {"cat: widths differ", Net_My_cat_2_OutSize_Infer(&shape, none.data(), 0, &tmp, 0, ShapeOnly(3, 2, 1), ShapeOnly(2, 2, 1)), -2},
      {"cat: 32768 channels", Net_My_cat_2_OutSize_Infer(&shape, none.data(), 0, &tmp, 0, ShapeOnly(1, 1, 16384), ShapeOnly(1, 1, 16384)), -2},
      {"mul: gates 2 x 1", Net_My_linear_mul_channel_OutSize_Infer(&shape, none.data(), 0, &tmp, 0, ShapeOnly(2, 2, 3), ShapeOnly(2, 1, 3)), -2},
      {"mul: gates 1 x 2", Net_My_linear_mul_channel_OutSize_Infer(&shape, none.data(), 0, &tmp, 0, ShapeOnly(2, 2, 3), ShapeOnly(1, 2, 3)), -2},
  };
  // Sizing sees only shapes: a 1 x 2 vector, mismatched widths, gates not 1 x 1, and 16384 + 16384
  // channels, one past the 32767 a 16-bit count holds.
  for (const SizeCase &c : sizes) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(tmp, -7);
  // The refusals left the shape's channel count at zero.
  EXPECT_EQ(shape.c, 0);
  // Row and length: a row of no length, or no row of any length, is no row.
  EXPECT_EQ(Net_BatchNorm1d_OutSize_Infer(&shape, none.data(), 0, &tmp, 0, ShapeOnly(1, 1, 3)), 0);
  // A null row with a length of 12 is also taken as no row.
  EXPECT_EQ(Net_LeakyReLU_OutSize_Infer(&shape, nullptr, 12, &tmp, 0, ShapeOnly(1, 1, 3)), 0);
  EXPECT_EQ(Net_BatchNorm1d_OutSize_Infer(&shape, nullptr, 12, &tmp, 0, ShapeOnly(1, 1, 3)), 0);
  // 16384 + 16383 = 32767 channels is the largest sum accepted.
  EXPECT_EQ(Net_My_cat_2_OutSize_Infer(&shape, none.data(), 0, &tmp, 0, ShapeOnly(1, 1, 16384), ShapeOnly(1, 1, 16383)), 0);
  EXPECT_EQ(shape.c, 32767);
  // The eight tensors taken from the pool above are all that remain.
  EXPECT_EQ(PoolState().count, 8);
}

// The padding places src in dst starting at the row given first and the column given second; here
// a 3 x 3 src goes one cell in from the corner of a 4-wide, 5-tall dst.
TEST(PerChannelKernels, RefuseIndicesAndPlanesOutsideTheirTensors) {
  ScopedNetPool scoped(1 << 16);
  ST_CnnLayInOut src = PoolTensor(3, 3, 2, Filled(18, 1.0f));
  ST_CnnLayInOut dst = PoolTensor(4, 5, 2);
  LibLogCapture log;
  EXPECT_EQ(Infer_padding_layInout(1, 1, src, dst), 0);
  EXPECT_EQ(dst.data[0], 0.0f);
  EXPECT_EQ(dst.data[5], 1.0f);   // row 1, column 1
  EXPECT_EQ(Infer_padding_layInout(1, 2, src, dst), -2);  // 3 + 2 columns > 4
  EXPECT_EQ(Infer_padding_layInout(3, 0, src, dst), -2);  // 3 + 3 rows > 5
  EXPECT_EQ(Infer_padding_layInout(-1, 0, src, dst), -2);
  ST_CnnLayInOut one_channel = dst;
  one_channel.c = 1;
  // src and dst must have the same channel count.
  EXPECT_EQ(Infer_padding_layInout(0, 0, src, one_channel), -2);
  EXPECT_TRUE(Contains(log.Messages(), "Infer_padding_layInout... param is error"));

  ST_CnnLayInOut q = PoolTensor(2, 2, 1);
  const float kernel[4] = {1, 1, 1, 1};
  ST_CnnLayParam p{};
  p.kernel_h = p.kernel_w = 2;
  p.stride_h = p.stride_w = 1;
  p.dilation_h = p.dilation_w = 1;
  // A kernel of four ones over plane 1 of an all-ones input: each of the 2 x 2 outputs sums 4
  // cells.
  EXPECT_EQ(Infer_conv2d_one_channel(1, 0, kernel, src, q, p), 0);
  EXPECT_EQ(Values(q), Filled(4, 4.0f));
  // ic must name a plane of src (2 is past its two planes), and oc a plane of q (1 is past its
  // one).
  EXPECT_EQ(Infer_conv2d_one_channel(2, 0, kernel, src, q, p), -2);
  EXPECT_EQ(Infer_conv2d_one_channel(0, 1, kernel, src, q, p), -2);
  EXPECT_EQ(Infer_conv2d_one_channel(0, 0, nullptr, src, q, p), -1);
  EXPECT_EQ(Infer_maxpool2d_one_channel(1, src, q, p), -2);  // q has one plane
  // Tensors whose shape claims two planes of a one-plane block.
  ST_CnnLayInOut q_claims_two = q;
  q_claims_two.c = 2;
  // A shape claiming more planes than its block holds is refused, even though plane 1 looks in
  // range.
  EXPECT_EQ(Infer_conv2d_one_channel(0, 1, kernel, src, q_claims_two, p), -2);
  ST_CnnLayInOut one_plane_src = PoolTensor(3, 3, 1, Filled(9, 1.0f));
  ST_CnnLayInOut src_claims_two = one_plane_src;
  src_claims_two.c = 2;
  EXPECT_EQ(Infer_conv2d_one_channel(1, 0, kernel, src_claims_two, q, p), -2);
  // Tensors without data.
  ST_CnnLayInOut no_data = q;
  no_data.data = nullptr;
  // Missing data on either side gives -1, as the null kernel does.
  EXPECT_EQ(Infer_conv2d_one_channel(0, 0, kernel, no_data, q, p), -1);
  EXPECT_EQ(Infer_conv2d_one_channel(0, 0, kernel, src, no_data, p), -1);
  EXPECT_EQ(Infer_maxpool2d_one_channel(0, no_data, q, p), -1);
  EXPECT_EQ(Infer_maxpool2d_one_channel(0, src, no_data, p), -1);
  EXPECT_EQ(Infer_AvgPool2d_one_channel(0, no_data, q, p), -1);
  EXPECT_EQ(Infer_AvgPool2d_one_channel(0, src, no_data, p), -1);
  p.dilation_w = 2;  // the windows now reach column 3 of a 3-wide plane
  EXPECT_EQ(Infer_conv2d_one_channel(0, 0, kernel, src, q, p), -2);
  // Pooling does not read dilation; a 3-wide window at stride 1 for two columns reaches column 3
  // instead.
  p.kernel_w = 3;
  EXPECT_EQ(Infer_AvgPool2d_one_channel(0, src, q, p), -2);
}

// Each case changes one field of copies of the src and dst records, which still share their
// blocks, and pads by 1 unless the case says otherwise.
TEST(PerChannelKernels, PaddingRefusesEachBadShapeAlone) {
  ScopedNetPool scoped(1 << 16);
  ST_CnnLayInOut src = PoolTensor(3, 3, 2, Filled(18, 1.0f));
  ST_CnnLayInOut dst = PoolTensor(5, 5, 2);
  struct Case {
    const char *what;
    int32_t pad_h, pad_w;
    std::function<void(ST_CnnLayInOut *, ST_CnnLayInOut *)> change;
    int32_t code;
  } cases[] = {
      {"as made", 1, 1, [](ST_CnnLayInOut *, ST_CnnLayInOut *) {}, 0},
      {"dst without data", 1, 1, [](ST_CnnLayInOut *, ST_CnnLayInOut *d) { d->data = nullptr; }, -1},
      {"src width 0", 1, 1, [](ST_CnnLayInOut *sr, ST_CnnLayInOut *) { sr->w = 0; }, -2},
      {"src height 0", 1, 1, [](ST_CnnLayInOut *sr, ST_CnnLayInOut *) { sr->h = 0; }, -2},
      {"dst width 0", 0, 0, [](ST_CnnLayInOut *, ST_CnnLayInOut *d) { d->w = 0; }, -2},
      {"dst height 0", 0, 0, [](ST_CnnLayInOut *, ST_CnnLayInOut *d) { d->h = 0; }, -2},
      {"pad_w -1", 1, -1, [](ST_CnnLayInOut *, ST_CnnLayInOut *) {}, -2},
      {"src 4 rows over a 3-row block", 1, 1, [](ST_CnnLayInOut *sr, ST_CnnLayInOut *) { sr->h = 4; }, -2},
      {"dst 6 rows over a 5-row block", 1, 1, [](ST_CnnLayInOut *, ST_CnnLayInOut *d) { d->h = 6; }, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ST_CnnLayInOut sr = src, d = dst;
    // Refills the whole 5 x 5 x 2 block with 7 before each case, because successful runs write
    // into dst's block.
    std::fill(dst.data, dst.data + 50, 7.0f);
    c.change(&sr, &d);
    LibLogCapture log;
    EXPECT_EQ(Infer_padding_layInout(c.pad_h, c.pad_w, sr, d), c.code);
    // Cell 6 is row 1, column 1 of a 5-wide plane. It holds src's 1.0 on success and the 7 marker
    // on any refusal, so a refusal writes not even part of a plane.
    EXPECT_EQ(dst.data[6], c.code == 0 ? 1.0f : 7.0f);  // row 1, column 1
  }
}

TEST(PerChannelKernels, WindowsOfTheOutputPlaneMustLieInsideTheInput) {
  ScopedNetPool scoped(1 << 16);
  ST_CnnLayInOut src = PoolTensor(3, 3, 1, Filled(9, 1.0f));
  const float kernel[4] = {1, 1, 1, 1};
  ST_CnnLayParam p{};
  p.kernel_h = p.kernel_w = 2;
  p.stride_h = p.stride_w = 1;
  p.dilation_h = p.dilation_w = 1;
  struct Case {
    const char *what;
    int w, h;
    int32_t ic, oc;  // plane indices (ic is also the pooling's)
    int32_t code;
  } cases[] = {
      {"2 x 2 output", 2, 2, 0, 0, 0},
      {"input plane -1", 2, 2, -1, 0, -2},
      {"output plane -1", 2, 2, 0, -1, -2},
      {"2 wide, 3 tall", 2, 3, 0, 0, -2},
      {"3 wide, 2 tall", 3, 2, 0, 0, -2},
      {"0 wide, 5 tall: no windows", 0, 5, 0, 0, 0},
      {"5 wide, 0 tall: no windows", 5, 0, 0, 0, 0},
  };
  // With a 2 x 2 kernel at stride 1, an output 3 rows tall puts its last window on rows 2 and 3,
  // past src's 3 rows, and is refused. A zero axis has no windows and succeeds while writing
  // nothing.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ST_CnnLayInOut q = PoolTensor(3, 3, 1, Filled(9, 7.0f));  // block of 9, shape below
    q.w = static_cast<int16_t>(c.w);
    q.h = static_cast<int16_t>(c.h);
    EXPECT_EQ(Infer_conv2d_one_channel(c.ic, c.oc, kernel, src, q, p), c.code);
    // Pooling has a single index, used for both planes, so the case with oc -1 has nothing to test
    // there.
    if (c.oc == 0) {
      EXPECT_EQ(Infer_maxpool2d_one_channel(c.ic, src, q, p), c.code);
      EXPECT_EQ(Infer_AvgPool2d_one_channel(c.ic, src, q, p), c.code);
    }
    const float first = c.code == 0 && c.w * c.h > 0 ? 1.0f : 7.0f;  // the average is last
    EXPECT_EQ(q.data[0], first);
    // Cell 8 lies past every 2 x 2 output and keeps its 7.
    EXPECT_EQ(q.data[8], 7.0f);
    // Resets the shape to the block's own 3 x 3 before freeing, so the record describes its whole
    // block again.
    q.w = q.h = 3;
    Zq_SafeFree_ST_CnnLayInOut(&q);
  }
}

// Each of the six fields is set to 0 in turn, on a parameter set that first passes.
TEST(PerChannelKernels, RefuseAZeroKernelStrideOrDilationOnEitherAxis) {
  ScopedNetPool scoped(1 << 16);
  ST_CnnLayInOut src = PoolTensor(3, 3, 1, Filled(9, 1.0f));
  ST_CnnLayInOut q = PoolTensor(2, 2, 1);
  const float kernel[4] = {1, 1, 1, 1};
  struct {
    const char *what;
    int16_t ST_CnnLayParam::*field;
    bool dilation;  // only the convolution reads it
  } cases[] = {
      {"kernel_h", &ST_CnnLayParam::kernel_h, false},
      {"kernel_w", &ST_CnnLayParam::kernel_w, false},
      {"stride_h", &ST_CnnLayParam::stride_h, false},
      {"stride_w", &ST_CnnLayParam::stride_w, false},
      {"dilation_h", &ST_CnnLayParam::dilation_h, true},
      {"dilation_w", &ST_CnnLayParam::dilation_w, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ST_CnnLayParam p{};
    p.kernel_h = p.kernel_w = 2;
    p.stride_h = p.stride_w = 1;
    p.dilation_h = p.dilation_w = 1;
    ASSERT_EQ(Infer_conv2d_one_channel(0, 0, kernel, src, q, p), 0);
    // The member pointer zeroes this case's field in the fresh parameter set.
    p.*c.field = 0;
    EXPECT_EQ(Infer_conv2d_one_channel(0, 0, kernel, src, q, p), -2);
    EXPECT_EQ(Infer_maxpool2d_one_channel(0, src, q, p), c.dilation ? 0 : -2);
    EXPECT_EQ(Infer_AvgPool2d_one_channel(0, src, q, p), c.dilation ? 0 : -2);
  }
}

}  // namespace
