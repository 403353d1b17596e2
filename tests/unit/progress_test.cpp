// The progress layer: the run's line, the callback binding's events, pauses
// that only a paced run sleeps (Ctrl-C stopping the program: tests/cli).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "run/host_progress_reporter.hpp"

namespace creditsim {
namespace {

TEST(Progress, LineNamesTheRunInThousands) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {123456, "Currently processing 123,000 scenarios."}, {999, "Currently processing 0,000 scenarios."},
      {1000, "Currently processing 1,000 scenarios."},     {1999, "Currently processing 1,000 scenarios."},
      {-1500, "Currently processing -1,000 scenarios."},   {0, "Currently processing 0,000 scenarios."},
      {2147483647, "Currently processing 2147483,000 scenarios."}};
  for (const auto& [total, line] : cases) EXPECT_EQ(FormatProgressLine(total), line) << total;
}

TEST(Progress, CallbackBindingSeesEveryEventAndCanCancel) {
  std::vector<std::string> events;
  auto callback = [&](ProgressEvent event, std::int32_t done, std::int32_t total) {
    events.push_back(std::to_string(static_cast<int>(event)) + ":" + std::to_string(done) + "/" + std::to_string(total));
    return event == ProgressEvent::Report && done == 100;
  };
  CancelToken token;
  HostProgressReporter reporter(MakeCallbackDisplay(callback), &token, false);
  reporter.Start(250);
  reporter.Report(0, 250);
  EXPECT_FALSE(reporter.Cancelled());
  reporter.Report(100, 250);
  EXPECT_TRUE(reporter.Cancelled());  // the callback answered the report with a cancellation
  reporter.Finish();
  EXPECT_EQ(events, (std::vector<std::string>{"0:0/250", "1:0/250", "1:100/250", "2:-1/250", "3:-1/250"}));

  HostProgressReporter tokenOnly(MakeSilentDisplay(), &token, false);
  EXPECT_FALSE(tokenOnly.Cancelled());
  token.Request();
  EXPECT_TRUE(tokenOnly.Cancelled());
}

TEST(Progress, OnlyPacedPausesSleep) {
  const auto elapsedMs = [](bool paced, int pauseMs) {
    const auto start = std::chrono::steady_clock::now();
    HostProgressReporter reporter(MakeSilentDisplay(), nullptr, paced);
    reporter.Start(10000);
    reporter.Pause(pauseMs);
    reporter.Finish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  // An unpaced run never sleeps, not even for a day-long pause (the test's
  // timeout stops it if it did).
  EXPECT_LT(elapsedMs(false, 24 * 3600 * 1000), 1000.0);
  // A paced one sleeps in Start (100 ms) and in the pause itself.
  EXPECT_GE(elapsedMs(true, 150), 250.0);
}

}  // namespace
}  // namespace creditsim
