// How long a loop that finds no input may sleep, and what ends the sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "console/host.h"
#include "console/state.h"
#include "console/test_support.h"

namespace {

// The simulated clock (starting on a whole second), recording where each
// idle wait may reach.
class IdleRecordingHost : public SimulatedHost {
 public:
  struct Wait {
    int64_t until_us, ahead_us;
  };
  std::vector<Wait> waits;
  void idle(int64_t until_us) override { waits.push_back({until_us, until_us - monotonic_us()}); }
};

IdleRecordingHost& recording_host() {
  auto host = std::make_unique<IdleRecordingHost>();
  IdleRecordingHost& recorder = *host;
  set_host(std::move(host));
  return recorder;
}

// A loop that reads a clock and polls the keyboard until its polls wait.
IdleRecordingHost::Wait first_idle(IdleRecordingHost& recorder, const std::function<void()>& read) {
  recorder.waits.clear();
  for (int pass = 0; pass < 100 && recorder.waits.empty(); ++pass) {
    read();
    poll_key();
  }
  return recorder.waits.at(0);
}

int64_t steady_now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TEST(IdleWait, LastsToTheNextSecondOfTheProgramsClockOrLessAfterAFinerRead) {
  constexpr int64_t second_us = 1'000'000, past_second_us = 2'000;
  IdleRecordingHost& recorder = recording_host();
  wait_until_us(300'000);  // three tenths into the first second

  EXPECT_EQ(first_idle(recorder, [] { time_text(); }).until_us, second_us + past_second_us)
      << "a loop that reads the time in seconds sleeps until the second turns";
  EXPECT_EQ(first_idle(recorder, [] { seconds_since_midnight(); }).ahead_us, 250'000)
      << "the timer's fractions are looked at four times a second";
  EXPECT_EQ(first_idle(recorder, [] { time_text(); }).until_us, second_us + past_second_us)
      << "a finer read counts only until the next wait";
  EXPECT_EQ(first_idle(recorder, [] { monotonic_us(); }).ahead_us, 15'000)
      << "a loop that times with the monotonic clock keeps its short wait";
  EXPECT_EQ(first_idle(recorder, [] { read_clock(ClockNeed::seconds); }).until_us,
            second_us + past_second_us)
      << "a reading of a pass that shows whole seconds sleeps until the second turns";
  EXPECT_EQ(first_idle(recorder, [] { read_clock(ClockNeed::fractions); }).ahead_us, 250'000)
      << "one whose pass looks at the fractions, four times a second";

  // The program's own clock set at a fraction of a UT second turns its
  // seconds on that fraction.
  wait_until_us(3 * second_us + 600'000);
  set_time({12, 0, 0});
  int64_t set_at_us = host().monotonic_us();
  int64_t until_us = first_idle(recorder, [] { date_text(); }).until_us;
  EXPECT_GE(until_us - set_at_us, second_us);
  EXPECT_LE(until_us - set_at_us, second_us + past_second_us);
}

TEST(IdleWait, EndsOnInputThatArrivesEvenJustBeforeItBegins) {
  constexpr int64_t long_wait_us = 10'000'000, short_wait_us = 50'000;
  auto waited_us = [](int64_t for_us) {
    int64_t start_us = steady_now_us();
    wait_for_input(start_us + for_us);
    return steady_now_us() - start_us;
  };

  std::thread typist([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    push_key({"a", 30, 0});
  });
  EXPECT_LT(waited_us(long_wait_us), long_wait_us / 2) << "a key typed during the wait ends it";
  typist.join();
  EXPECT_EQ(poll_key(), "a");

  service_traps();  // the loop looked and found nothing; the key comes before the wait
  push_key({"b", 48, 0});
  EXPECT_LT(waited_us(long_wait_us), long_wait_us / 2) << "no key is lost between look and wait";

  service_traps();
  EXPECT_GE(waited_us(short_wait_us), short_wait_us) << "a key already looked at does not end it";
  set_pointer(10, 10, 0);
  EXPECT_LT(waited_us(long_wait_us), long_wait_us / 2) << "a pointer move ends it";
  service_traps();
  wake_input_wait();
  EXPECT_LT(waited_us(long_wait_us), long_wait_us / 2) << "so does the host's news";
}
