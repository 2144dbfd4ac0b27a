// The main of the test binaries: every test starts from the console's start
// state, so the tests pass alone, shuffled and repeated.
#include <gtest/gtest.h>

#include "console/test_support.h"

namespace {

class ConsoleReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { reset_console_for_tests(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ConsoleReset);
  return RUN_ALL_TESTS();
}
