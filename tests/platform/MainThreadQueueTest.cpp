/*
 * Checks that work posted to the engine from other threads, or from posted work itself, runs on
 * the main thread inside a frame. The work writes to plain local variables without locks, which is
 * sound only while it runs on the thread that calls the frames. Tests join their posting threads
 * before the final checks, so that nothing is still being posted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/EngineFixture.h"

namespace platformtest {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using MainThreadQueueTest = testsupport::EngineTest;

TEST_F(MainThreadQueueTest, WorkFromOtherThreadsRunsOnTheMainThreadAtTheNextFrame) {
  constexpr int kThreads = 4, kEach = 200;
  // Touched only on the main thread (where the work must run).
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread::id> ranOn;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        engine().PostToMainThread([&, t, i] {
          seen[t].push_back(i);
          ranOn.push_back(std::this_thread::get_id());
        });
    });
  for (auto& th : threads)
    th.join();
  // Posting alone runs nothing, even after all threads have ended; the work waits for a frame.
  EXPECT_THAT(ranOn, IsEmpty());

  Frames(1);
  // One frame takes the whole queue: 4 threads times 200 items are 800 runs.
  ASSERT_EQ(ranOn.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_THAT(ranOn, Each(std::this_thread::get_id()));
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(seen[t][i], i);  // each thread's order is kept
  }
}

TEST_F(MainThreadQueueTest, PostingWhileFramesRunLosesNothing) {
  constexpr int kItems = 2000;
  int ran = 0;  // main thread only
  // Holds the poster back until the main thread is about to run frames, so that posting and
  // draining overlap.
  std::atomic<bool> go{false};
  std::thread poster([&] {
    while (!go.load())
      std::this_thread::yield();
    for (int i = 0; i < kItems; ++i)
      engine().PostToMainThread([&ran] { ++ran; });
  });
  go = true;
  // The frame limit ends the loop even if an item is lost; the check below then fails instead of
  // the test hanging.
  for (int frame = 0; frame < 100000 && ran < kItems; ++frame)
    engine().RunFrame(0.01);
  poster.join();
  Frames(1);
  EXPECT_EQ(ran, kItems);
}

TEST_F(MainThreadQueueTest, WorkPostedByWorkWaitsForTheNextFrameAndAThrowIsLogged) {
  std::vector<uint64_t> frames;
  engine().PostToMainThread([&] {
    // Frame 1 runs both items posted here, and the nested one waits for frame 2, giving 1, 1, 2.
    // The throw comes after the nested post and loses neither that item nor the next in the queue.
    frames.push_back(engine().time().frameCount);
    engine().PostToMainThread([&] { frames.push_back(engine().time().frameCount); });
    throw std::runtime_error("work failed");
  });
  engine().PostToMainThread([&] { frames.push_back(engine().time().frameCount); });
  Frames(2);
  EXPECT_THAT(frames, ElementsAre(1u, 1u, 2u));
  EXPECT_EQ(log_->Count("work failed"), 1);
}

}  // namespace
}  // namespace platformtest
