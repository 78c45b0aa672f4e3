// Allocation failures of the quality scorers: every refused block gives the
// scorer's allocation code, writes no score and leaks nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fingers/synth_fingers.h"
#include "src/alloc_failure.h"
#include "src/enhance/ZqImgQuality.h"
#include "src/enhance/ZqImgQualityLegacy.h"
#include "src/enhance/ZqNonFingerSettings.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using testing_support::FailHeapAfter;

// Each case lets the heap grant 0, 1, 2, ... blocks before refusing, for up to 40 tries, until the
// scorer first returns 0. Each refused run must restore the live block count and leave the score
// bytes at their sentinels.
TEST(QualityAlloc, EveryRefusedBlockFailsCleanly) {
  const fingers::MasterFinger master = fingers::MakeMaster(fingers::PopulationFinger(32, 0));
  fingers::ImpressionParams p;
  p.width = 64;
  p.height = 80;
  const std::vector<uint8_t> img = fingers::Render(master, p).frame.gray;
  struct Case {
    const char *name;
    uint16_t code;
    bool withMap;
  };
  // Code 0 selects the general scorer, run once with its own map and once with the caller's. Codes
  // 9 and 8 select ZE4850 variants, whose failing steps may report -3 as well as -2.
  const Case cases[] = {{"general", 0, false}, {"general, caller's map", 0, true},
                        {"ZE4850 code 9", 9, false}, {"ZE4850 code 8", 8, false}};
  for (const Case &c : cases) {
    SetSensorName(c.code);
    bool succeeded = false;
    for (int allowed = 0; allowed < 40 && !succeeded; ++allowed) {
      // The count is taken before the failing scope opens and compared after it closes, so a block
      // a scorer keeps after a refusal shows as a difference.
      const int32_t live = ZqGetMallocCnts();
      // The map holds one bit per pixel: 64 x 80 / 8 = 640 bytes, plus one.
      std::vector<uint8_t> map(64 * 80 / 8 + 1, 0);
      uint8_t area = 0xEE, quality = 0xEE, cond = 0xEE, contrast = 0xEE;
      int32_t rc;
      {
        // The guard lives only in this block, so allocations after the call, such as the assertion
        // messages, are never refused.
        FailHeapAfter fail(allowed);
        rc = ZqImgQuality(img.data(), 64, 80, &area, &quality, &cond, &contrast,
                          c.withMap ? map.data() : nullptr);
      }
      EXPECT_EQ(ZqGetMallocCnts(), live) << c.name << " after " << allowed;
      // A zero return ends the loop through succeeded; the error-code checks apply only to refused
      // runs.
      if (rc == 0) {
        succeeded = true;
        continue;
      }
      // The general scorer's own validMap is its first block and reports
      // -1; everything else is -2, or -3 from a step whose scratch failed.
      if (c.code == 0 && allowed == 0 && !c.withMap)
        EXPECT_EQ(rc, -1) << c.name;
      else if (c.code == 0)
        EXPECT_EQ(rc, -2) << c.name << " after " << allowed;
      else
        EXPECT_TRUE(rc == -2 || rc == -3) << c.name << " after " << allowed << ": " << rc;
      // Contrast is not checked here.
      EXPECT_EQ(area, 0xEE) << c.name;
      EXPECT_EQ(quality, 0xEE) << c.name;
      EXPECT_EQ(cond, 0xEE) << c.name;
    }
    // If the loop reaches 40 refusals without a success, this fails.
    EXPECT_TRUE(succeeded) << c.name;
  }
  NonFingerSettingsResetForTest();
}

TEST(QualityAlloc, OlderScorersFailCleanly) {
  const fingers::MasterFinger master = fingers::MakeMaster(fingers::PopulationFinger(32, 1));
  fingers::ImpressionParams p;
  p.width = 64;
  p.height = 80;
  const std::vector<uint8_t> img = fingers::Render(master, p).frame.gray;
  uint8_t a = 0, q = 0, b = 0, z = 0;
  std::vector<uint8_t> out(img.size()), map(64 * 80 / 8 + 1);
  // Only the validMap argument varies between the two DO4851 cases; every optional output is null.
  const auto brun = [&](uint8_t *validMap) {
    return ZqImgQuality_DO4851_Brun_v2(img.data(), 64, 80, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       validMap);
  };
  struct Case {
    const char *name;
    std::function<int32_t()> run;
    // With a caller's map DO4851 allocates no validMap, so it has one fewer leading block (5
    // rather than 6).
    int ownBlocks = 1;  // leading blocks whose refusal is reported as allocation
  };
  // DO4851 takes its validMap (when the caller has none), the corner and
  // valid masks, then the corner mask's three gradient planes.
  const Case cases[] = {
      {"ZE4850", [&] { return ZqImgQuality_ZE4850(img.data(), 64, 80, &a, &q, &b, nullptr); }},
      {"Other_v2",
       [&] { return ZqImgQuality_Other_v2(img.data(), 64, 80, &a, &q, &b, &z, nullptr); }},
      {"ZE4850_v2", [&] { return ZqImgQuality_ZE4850_v2(img.data(), 64, 80, &a, &q, &b, nullptr); }},
      {"ZE4850_v3", [&] { return ZqImgQuality_ZE4850_v3(img.data(), 64, 80, &a, &q, &b, nullptr); }},
      {"DO4851_Brun_v2", [&] { return brun(nullptr); }, 6},
      {"DO4851_Brun_v2, caller's map", [&] { return brun(map.data()); }, 5},
      {"DynThreshold", [&] { return ZqDynThreshold(img.data(), out.data(), 64, 80, 3, 5, 1); }},
      {"ImgStretch", [&] { return ZqImgStretch(img.data(), 80, 64, out.data()); }},
  };
  for (const Case &c : cases) {
    bool succeeded = false;
    for (int allowed = 0; allowed < 40 && !succeeded; ++allowed) {
      const int32_t live = ZqGetMallocCnts();
      int32_t rc;
      {
        FailHeapAfter fail(allowed);
        rc = c.run();
      }
      EXPECT_EQ(ZqGetMallocCnts(), live) << c.name << " after " << allowed;
      succeeded = rc == 0;
      if (succeeded) continue;
      // Past the leading blocks any negative code is accepted, since later steps may report their
      // own codes.
      EXPECT_LT(rc, 0) << c.name;
      // A refused first block reports -1 for DO4851 (its own validMap),
      // -2 elsewhere.
      if (allowed < c.ownBlocks) {
        // The name comparison picks out the case without a caller's map, the only one whose first
        // block is the scorer's own validMap.
        const bool ownMap = allowed == 0 && std::string(c.name) == "DO4851_Brun_v2";
        EXPECT_EQ(rc, ownMap ? -1 : -2) << c.name << " after " << allowed;
      }
    }
    EXPECT_TRUE(succeeded) << c.name;
  }
}

}  // namespace
