// Ctrl-C during `creditsim simulate`: the program stops at the next
// progress check, writes the completed scenarios marked cancelled and exits
// with status 130.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run_tool.hpp"

namespace creditsim {
namespace {

TEST(Interrupt, StopsTheProgramAndKeepsTheCompletedScenarios) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("creditsim-interrupt-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path input = dir / "case.json", output = dir / "out.json";
  // A paced run of 100,000 scenarios would take 100 s; it is interrupted.
  std::ofstream(input) << R"({"factor":[1],"issuerRating":[1],"scenarioCount":100000,"tailSize":1,
      "spreadVolatility":0,"market1Volatility":0,"market2Volatility":0,"recoveryMeanA":0,"recoveryMeanB":0,"seed":3})";
  const pid_t child = fork();
  if (child == 0) {
    execl(CREDITSIM_TOOL, CREDITSIM_TOOL, "simulate", "--pace", "-q", input.c_str(), "-o", output.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string text = testing::ReadWholeFile(output);
  EXPECT_NE(text.find("\"cancelled\":true"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace creditsim
