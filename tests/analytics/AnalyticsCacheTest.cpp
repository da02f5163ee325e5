// The cache's files as a kill leaves them: a copy taken while the writer is idle, with no final
// rewrite, is read by a fresh cache. Lines removed before the kill stay removed, synced lines
// stay, removed lines do not make the file grow past twice what is cached, and a cut last line
// or a damaged list of removed lines costs no other line, also after the next append.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "analytics/AnalyticsCache.h"
#include "platform/Files.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::string Line(int i) {
  return R"({"eventName":"9","seq":)" + std::to_string(i) + "}";
}

std::vector<std::string> Texts(const AnalyticsCache& cache) {
  std::vector<std::string> texts;
  for (auto& line : cache.Lines())
    texts.push_back(line.text);
  return texts;
}

class AnalyticsCacheTest : public testsupport::EngineTest {
 protected:
  std::string PathIn(const std::string& folder) const {
    const std::string dir = data_->path() + "/" + folder;
    std::filesystem::create_directories(dir);
    return dir + "/dotReportNew.txt";
  }
  // Commits and waits for the writer, without the rewrite that Flush makes.
  static void CommitAndWait(AnalyticsCache& cache) {
    cache.Commit();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cache.IsWritten(cache.generation()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(cache.IsWritten(cache.generation()));
    ASSERT_EQ(cache.lastWriteError(), "");
  }
  // The cache's files as they are now, copied to a folder of their own: what a kill leaves.
  std::string KilledCopy(const std::string& path, const std::string& folder) {
    const std::string copy = PathIn(folder);
    for (const char* suffix : {"", ".removed", ".refused"})
      if (std::filesystem::exists(path + suffix)) std::filesystem::copy_file(path + suffix, copy + suffix);
    return copy;
  }
};

TEST_F(AnalyticsCacheTest, RemovedLinesStayRemovedAfterAKillAndTheFileStaysWithinTwiceTheLines) {
  const std::string path = PathIn("run");
  std::shared_ptr<AnalyticsCache> cache = AnalyticsCache::Open(path);
  std::vector<AnalyticsCache::LineId> ids;
  std::vector<std::string> all;
  for (int i = 0; i < 10; ++i) {
    all.push_back(Line(i));
    ids.push_back(cache->Add(all.back()));
  }
  CommitAndWait(*cache);
  // Fewer removed than kept: noted beside the file.
  for (int i : {1, 4, 7})
    cache->Remove(ids[i]);
  CommitAndWait(*cache);
  ASSERT_TRUE(platform::Files::Exists(path + ".removed"));
  std::shared_ptr<AnalyticsCache> after = AnalyticsCache::Open(KilledCopy(path, "kill1"));
  EXPECT_THAT(Texts(*after), ElementsAre(Line(0), Line(2), Line(3), Line(5), Line(6), Line(8), Line(9)));

  // More removed than kept: the file is rewritten with the kept lines only.
  for (int i : {0, 2, 3})
    cache->Remove(ids[i]);
  cache->Add(Line(10));
  CommitAndWait(*cache);
  const std::vector<std::string> kept = {Line(5), Line(6), Line(8), Line(9), Line(10)};
  std::string file;
  for (auto& line : kept)
    file += line + "\n";
  EXPECT_EQ(platform::Files::ReadAll(path).value_or(""), file);
  EXPECT_FALSE(platform::Files::Exists(path + ".removed"));
  after = AnalyticsCache::Open(KilledCopy(path, "kill2"));
  EXPECT_THAT(Texts(*after), ElementsAreArray(kept));
}

TEST_F(AnalyticsCacheTest, DamagedFilesCostNoOtherLineAlsoAfterTheNextAppend) {
  const std::string three = Line(1) + "\n" + Line(2) + "\n" + Line(3) + "\n";
  const std::string second = std::to_string(Line(1).size() + 1);  // where Line(2) starts
  struct Case {
    const char* name;
    std::optional<std::string> file, removed;
    std::vector<std::string> lines;  // read from them
  };
  const Case cases[] = {
      {"a damaged line between good ones",
       Line(1) + "\nnot json\n" + Line(2) + "\n",
       std::nullopt,
       {Line(1), Line(2)}},
      {"a cut last line", Line(1) + "\n" + R"({"eventName":"9","se)", std::nullopt, {Line(1)}},
      {"a last line without its end", Line(1) + "\n" + Line(2), std::nullopt, {Line(1), Line(2)}},
      {"a cut last place (\"0\" of \"0\\n\" or of \"07\\n\")", three, second + "\n0", {Line(1), Line(3)}},
      {"places that start no line, and junk", three, "1\n99999\nx\n" + second + "\n", {Line(1), Line(3)}},
      {"a list without its file", std::nullopt, "0\n", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathIn("case" + std::to_string(++n));
    if (c.file) {
      ASSERT_EQ(platform::Files::WriteAtomic(path, *c.file), "");
    }
    if (c.removed) {
      ASSERT_EQ(platform::Files::WriteAtomic(path + ".removed", *c.removed), "");
    }
    std::shared_ptr<AnalyticsCache> cache = AnalyticsCache::Open(path);
    EXPECT_THAT(Texts(*cache), ElementsAreArray(c.lines));

    cache->Add(Line(9));
    CommitAndWait(*cache);
    std::vector<std::string> expected = c.lines;
    expected.push_back(Line(9));
    std::string file;
    for (auto& line : expected)
      file += line + "\n";
    EXPECT_EQ(platform::Files::ReadAll(path).value_or(""), file);
    EXPECT_FALSE(platform::Files::Exists(path + ".removed"));
    std::shared_ptr<AnalyticsCache> after =
        AnalyticsCache::Open(KilledCopy(path, "kill" + std::to_string(n)));
    EXPECT_THAT(Texts(*after), ElementsAreArray(expected));
  }
}

}  // namespace
}  // namespace AppEntry
