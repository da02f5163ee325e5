// The fog blur against a plain reference written from the rules, over a table of area sets, bit
// for bit; the worker thread, a second start while one runs, and the refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <random>
#include <thread>

#include "gamedata/PVEFogHelper.h"
#include "support/EngineFixture.h"

namespace {

using AppEntry::PVEFogHelper;
using platform::Color;

// A cell is 3 x 3 pixels, so W is 3 * G. Pixel p belongs to cell p / 3: pixel 725 falls in cell
// 241, the last one.
constexpr int G = 242, W = 726;

// The calculation as the rules state it, with plain containers.
struct ReferenceFog {
  std::vector<Color> col;
  std::vector<uint8_t> bytes;

  // Works in two passes. All new amounts are written and the cells around them collected first,
  // and only then is red recomputed, so overlapping areas are blurred from the final amounts.
  // Green takes the old red before anything else changes, which makes it the picture of the
  // previous calculation.
  void Calc(const PVEFogHelper::CloudAreas& areas, const PVEFogHelper::NewAreas& added) {
    for (Color& c : col)
      c.g = c.r;
    // Columns and their rows in the order they were first met, each cell once. The order matters
    // because the pixel blocks written below overlap. Entries may lie off the grid, such as column
    // -3 around cell 0; the range checks in the second pass drop what they would touch.
    std::vector<std::pair<int, std::vector<int>>> dirty;
    for (auto [id, amount] : added) {
      auto it = areas.find(id);
      if (it == areas.end()) continue;
      for (uint16_t code : it->second) {
        const int x = code >> 8, y = code & 255;
        // The grid ends at 241, so a code such as (250, 10) is passed over and neither changes a
        // byte nor marks its neighbours.
        if (x > G - 1 || y > G - 1) continue;
        // Keeps the low 8 bits: 356 is stored as 100.
        bytes[x + G * y] = static_cast<uint8_t>(amount & 255);
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx) {
            auto c = std::find_if(dirty.begin(), dirty.end(), [&](auto& d) { return d.first == x + dx; });
            if (c == dirty.end()) c = dirty.insert(dirty.end(), {x + dx, {}});
            if (std::find(c->second.begin(), c->second.end(), y + dy) == c->second.end())
              c->second.push_back(y + dy);
          }
      }
    }
    for (auto& [x, rows] : dirty)
      for (int y : rows) {
        // This sum only chooses between plain zero and the blurred value. It leaves out row and
        // column 0, while Alpha does read them, so the two can disagree at the near edges.
        float sum = 0;
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx)
            if (y + dy >= 1 && y + dy <= 241 && x + dx >= 1 && x + dx <= 241)
              sum += bytes[(x + dx) + G * (y + dy)];
        // The block is 7 pixels wide, not the cell's own 3. Cell 10 writes pixels 27 to 33 and
        // cell 11 writes 30 to 36, so on the shared pixels the cell handled later wins.
        for (int px = 3 * x - 3; px <= 3 * x + 3; ++px)
          for (int py = 3 * y - 3; py <= 3 * y + 3; ++py)
            if (px >= 0 && px <= 725 && py >= 0 && py <= 725)
              col[px + W * py].r = sum == 0 ? 0.0f : Alpha(px, py);
      }
  }
  // Mean of the 13 x 13 pixels around one pixel, with 100 counting as 1.0. Pixels outside the
  // picture leave both total and count, so pixel (0, 0) averages 49 samples instead of 169. The
  // order of the additions affects float rounding, and the results are compared bit for bit.
  float Alpha(int px, int py) const {
    float total = 0, count = 0;
    for (int i = -6; i <= 6; ++i)
      for (int j = -6; j <= 6; ++j) {
        const int x = px + i, y = py + j;
        if (x < 0 || x > 725 || y < 0 || y > 725) continue;
        total += bytes[x / 3 + G * (y / 3)] / 100.0f;
        count += 1;
      }
    return total / count;
  }
};

// Column in the high byte, row in the low one: (1, 2) becomes 258. Both must be within 0 to 255.
uint16_t Code(int x, int y) {
  return static_cast<uint16_t>((x << 8) | y);
}

class PVEFogHelperTest : public testsupport::EngineTest {
 protected:
  // The fixed seed makes each run start from the same picture. Helper and reference get equal but
  // separate copies, so each carries its own state from one calculation to the next.
  void SetUp() override {
    EngineTest::SetUp();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Color> px(W * W);
    for (Color& c : px)
      c = {u(rng), u(rng), u(rng), 1};
    tex.SetPixels(px);
    bytes.assign(G * G, 0);
    for (int i = 0; i < G * G; i += 5)
      bytes[i] = static_cast<uint8_t>(i % 101);
    ref.col = px;
    ref.bytes = bytes;
    auto a = std::make_shared<PVEFogHelper::CloudAreas>();
    (*a)[1] = {Code(120, 120)};
    (*a)[2] = {Code(0, 0)};
    (*a)[3] = {Code(241, 241), Code(241, 0)};
    for (int x = 100; x < 120; ++x)
      for (int y = 30; y < 50; ++y)
        (*a)[4].push_back(Code(x, y));
    (*a)[5] = {Code(119, 45), Code(121, 121)};             // overlaps 1 and 4
    (*a)[6] = {Code(250, 10), Code(10, 255), Code(5, 5)};  // two codes off the grid
    (*a)[7] = {Code(1, 1), Code(2, 1)};
    areas = a;
  }
  // Counts differing pixels and asserts once, since a check per pixel could print over half a
  // million failures. Red and green are compared by their bits, which also tells 0.0 from -0.0.
  // The byte check needs the helper to write the amounts into the vector given to Init.
  void ExpectSame() {
    const auto& got = PVEFogHelper::Instance().GetColTex();
    ASSERT_EQ(got.size(), ref.col.size());
    size_t diff = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (std::bit_cast<uint32_t>(got[i].r) != std::bit_cast<uint32_t>(ref.col[i].r) ||
          std::bit_cast<uint32_t>(got[i].g) != std::bit_cast<uint32_t>(ref.col[i].g) ||
          got[i].b != ref.col[i].b || got[i].a != ref.col[i].a)
        ++diff;
    EXPECT_EQ(diff, 0u);
    EXPECT_EQ(bytes, ref.bytes);
  }

  platform::PixelTexture tex{W, W};
  std::vector<uint8_t> bytes;
  ReferenceFog ref;
  std::shared_ptr<PVEFogHelper::CloudAreas> areas;
};

TEST_F(PVEFogHelperTest, InitWithoutAreasCopiesRedIntoGreenOnly) {
  ASSERT_TRUE(PVEFogHelper::Instance().Init(areas, &tex, bytes, {}));
  ref.Calc(*areas, {});
  ExpectSame();
  EXPECT_EQ(PVEFogHelper::Instance().GetTexExplored(), &tex);
}

// Neither side is reset between the sets, so each one is calculated on top of the results before
// it, and a difference can also stem from an earlier set.
TEST_F(PVEFogHelperTest, WorkerMatchesTheReferenceForEveryAreaSet) {
  const std::vector<PVEFogHelper::NewAreas> sets = {
      {{1, 100}},                   // one cell inside
      {{2, 80}},                    // the corner: row and column 0 never count
      {{3, 60}},                    // the far edges
      {{4, 100}},                   // a 20 x 20 area
      {{4, 30}, {5, 90}, {1, 10}},  // overlapping areas, applied in order
      {{99, 100}},                  // unknown: skipped
      {{7, 356}},                   // the amount's low 8 bits
      {{6, 70}},                    // off-grid codes skipped
  };
  ASSERT_TRUE(PVEFogHelper::Instance().Init(areas, &tex, bytes, {}));
  ref.Calc(*areas, {});
  for (size_t k = 0; k < sets.size(); ++k) {
    SCOPED_TRACE(k);
    log_->Clear();
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    ASSERT_TRUE(PVEFogHelper::Instance().StartCalculateBlurFogArea(sets[k], [&] {
      ranOn = std::this_thread::get_id();
      done = true;
    }));
    // Join comes before the reads because ranOn is a plain variable written on the worker.
    PVEFogHelper::Instance().Join();
    ASSERT_TRUE(done.load());
    EXPECT_NE(ranOn, std::this_thread::get_id());
    ref.Calc(*areas, sets[k]);
    ExpectSame();
    // Only the last set logs an error, and just one for its two off-grid codes. The unknown area
    // 99 is skipped without one.
    EXPECT_EQ(log_->Count(platform::LogLevel::Error), k == sets.size() - 1 ? 1 : 0);
    EXPECT_EQ(log_->Count("start calculate."), 1);
    EXPECT_EQ(log_->Count("---- calculate end."), 1);
  }
}

TEST_F(PVEFogHelperTest, OneCellRewritesItsBlockAndFullAmountsGiveOne) {
  std::fill(bytes.begin(), bytes.end(), 100);
  ASSERT_TRUE(PVEFogHelper::Instance().Init(areas, &tex, bytes, {{1, 100}}));
  const auto& col = PVEFogHelper::Instance().GetColTex();
  const std::vector<Color> before = ref.col;
  for (int py = 0; py < W; ++py)
    for (int px = 0; px < W; ++px) {
      // Cell 120 marks cells 117 to 123, whose blocks reach from 3 * 117 - 3 = 348 to 3 * 123 + 3
      // = 372. Outside that square red must still be the starting value, which ref.col holds
      // because Calc is not run in this test.
      const bool inBlock = px >= 348 && px <= 372 && py >= 348 && py <= 372;
      const float r = col[px + W * py].r;
      if (inBlock)
        EXPECT_EQ(r, 1.0f) << px << "," << py;
      else
        ASSERT_EQ(r, before[px + W * py].r) << px << "," << py;
    }
  std::fill(bytes.begin(), bytes.end(), 50);
  ASSERT_TRUE(PVEFogHelper::Instance().Init(areas, &tex, bytes, {{1, 50}}));
  EXPECT_FLOAT_EQ(PVEFogHelper::Instance().GetColTex()[360 + W * 360].r, 0.5f);
}

// Nothing explored but one area, which touches row 0 and column 0. Cells whose 7 x 7 sum reaches
// only row 0 or column 0 sum to 0 and turn their blocks to 0, although the blur there would see
// the explored cells; beside them the blur of the cells whose sums reach (5, 6) is written last.
TEST_F(PVEFogHelperTest, CellsThatSumOnlyRowAndColumnZeroTurnToZero) {
  std::fill(bytes.begin(), bytes.end(), 0);
  ref.bytes = bytes;
  auto edge = std::make_shared<PVEFogHelper::CloudAreas>();
  (*edge)[8] = {Code(5, 0), Code(5, 6), Code(0, 120)};
  ASSERT_TRUE(PVEFogHelper::Instance().Init(edge, &tex, bytes, {{8, 100}}));
  ref.Calc(*edge, {{8, 100}});
  ExpectSame();
  const auto& col = PVEFogHelper::Instance().GetColTex();
  EXPECT_EQ(col[16 + W * 3].r, 0.0f);   // cells (5..6, 0..2) reach row 0 only
  EXPECT_EQ(col[3 + W * 360].r, 0.0f);  // cells (0..2, 119..121) reach column 0 only
  EXPECT_GT(col[16 + W * 7].r, 0.0f);   // cell (6, 3), after (6, 2) in its column's rows
}

TEST_F(PVEFogHelperTest, SecondStartWaitsForTheRunningOne) {
  ASSERT_TRUE(PVEFogHelper::Instance().Init(areas, &tex, bytes, {}));
  std::atomic<int> finished{0};
  auto cb = [&] { ++finished; };
  ASSERT_TRUE(PVEFogHelper::Instance().StartCalculateBlurFogArea({{4, 100}}, cb));
  ASSERT_TRUE(PVEFogHelper::Instance().StartCalculateBlurFogArea({{5, 40}, {1, 20}}, cb));
  PVEFogHelper::Instance().Join();
  EXPECT_EQ(finished.load(), 2);
  // The empty calculation stands for the one inside Init. The other two must follow in the order
  // of the starts, since each takes its green from the red left by the one before.
  ref.Calc(*areas, {});
  ref.Calc(*areas, {{4, 100}});
  ref.Calc(*areas, {{5, 40}, {1, 20}});
  ExpectSame();
  // Init calls the callback of the last start at its end too.
  ASSERT_TRUE(PVEFogHelper::Instance().Init(areas, &tex, bytes, {}));
  EXPECT_EQ(finished.load(), 3);
}

// Each finish callback starts the next calculation of a chain and only then records its own
// name: the running callback stays alive (ASan), and Join waits for every thread of the chain,
// also for those whose callbacks are still returning (TSan). Join is called at once (the main
// thread waits while callbacks start threads) or once every callback has signalled.
TEST_F(PVEFogHelperTest, AFinishCallbackMayStartTheNextCalculation) {
  const std::vector<PVEFogHelper::NewAreas> chain = {{{4, 100}}, {{5, 40}, {1, 20}}, {{3, 60}}, {{7, 9}}};
  const int n = static_cast<int>(chain.size());
  ASSERT_TRUE(PVEFogHelper::Instance().Init(areas, &tex, bytes, {}));
  ref.Calc(*areas, {});
  for (const bool joinAtOnce : {true, false}) {
    SCOPED_TRACE(joinAtOnce ? "join at once" : "join after the callbacks");
    std::vector<std::string> names(chain.size());
    std::vector<std::thread::id> threads(chain.size());
    std::atomic<int> finished{0};
    std::function<std::function<void()>(size_t)> step = [&](size_t k) -> std::function<void()> {
      return [&, k, name = "calculation " + std::to_string(k) + std::string(24, '.')] {
        if (k + 1 < chain.size()) {
          EXPECT_TRUE(PVEFogHelper::Instance().StartCalculateBlurFogArea(chain[k + 1], step(k + 1)));
        }
        ++finished;
        names[k] = name;
        threads[k] = std::this_thread::get_id();
      };
    };
    ASSERT_TRUE(PVEFogHelper::Instance().StartCalculateBlurFogArea(chain[0], step(0)));
    if (!joinAtOnce) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (finished.load() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    }
    PVEFogHelper::Instance().Join();
    ASSERT_EQ(finished.load(), n);
    for (size_t k = 0; k < chain.size(); ++k) {
      EXPECT_EQ(names[k], "calculation " + std::to_string(k) + std::string(24, '.'));
      EXPECT_NE(threads[k], std::this_thread::get_id());
    }
    EXPECT_NE(threads[0], threads[1]);  // each calculation on a new thread
    for (const auto& added : chain)
      ref.Calc(*areas, added);
    ExpectSame();
  }
}

// Each of the four refusals logs one error: a start before Init, a texture one pixel too narrow, a
// byte vector one short of 242 * 242, and null areas.
TEST_F(PVEFogHelperTest, RefusesOtherSizesAndStartsBeforeInit) {
  EXPECT_FALSE(PVEFogHelper::Instance().StartCalculateBlurFogArea({{1, 1}}, nullptr));
  platform::PixelTexture small(725, 726);
  EXPECT_FALSE(PVEFogHelper::Instance().Init(areas, &small, bytes, {}));
  std::vector<uint8_t> shortBytes(G * G - 1);
  EXPECT_FALSE(PVEFogHelper::Instance().Init(areas, &tex, shortBytes, {}));
  EXPECT_FALSE(PVEFogHelper::Instance().Init(nullptr, &tex, bytes, {}));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 4);
}

}  // namespace
