// The keying port: the recorder on the simulated clock, the serial device's
// opening rules (on a pseudo-terminal) and the real keyer thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "console/host.h"
#include "radio/keyer.h"
#include "radio/radio.h"
#include "radio/radio_devices.h"
#include "radio/scripted_radio.h"
#include "radio/serial_keying.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing trace shows up as a failed
// comparison in the test, not as an exception.
std::string read_all(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// ---------------------------------------------------------------- the recorder
class RecordedKeying : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates the tests of one process and the process id separates test programs
    // running side by side, so no two share a trace file.
    static int run = 0;
    trace_ = fs::temp_directory_path() /
             ("vexlo_keying_" + std::to_string(::getpid()) + "_" + std::to_string(++run));
    set_host(make_script_host("trace keying " + trace_.string() + "\nwait 100000\n"));
    start_us_ = monotonic_us();  // the trace command runs at this first step
  }
  void TearDown() override { fs::remove(trace_); }

  // A trace line at a time after the start.
  std::string line(int64_t after_start_us, const std::string& event) const {
    char text[64];
    // Six decimals of a second show whole microseconds: with a start of 2,000,000 and an offset of
    // 1500 the line begins with 2.001500.
    std::snprintf(text, sizeof text, "%.6f %s\n", (start_us_ + after_start_us) / 1e6,
                  event.c_str());
    return text;
  }
  std::string trace() const { return read_all(trace_); }

  fs::path trace_;
  int64_t start_us_ = 0;
};

// The open is expected at 0 and not at 1000, because queue_key_edges opens the device before it
// hands over the edges, well ahead of the first deadline.
TEST_F(RecordedKeying, EdgesAreRecordedAtTheirDeadlinesOnTheSelectedPort) {
  select_keying_port(2);
  queue_key_edges({{start_us_ + 1000, true}, {start_us_ + 2500, false},
                   {start_us_ + 3000, true}, {start_us_ + 7500, false}});
  wait_until_us(start_us_ + 10000);
  EXPECT_EQ(trace(), line(0, "open port 2") + line(1000, "down port 2") +
                         line(2500, "up port 2") + line(3000, "down port 2") +
                         line(7500, "up port 2"));
  EXPECT_TRUE(keying_port_open());
}

// The first edge was due 500 us before the start and is recorded at 0. The next still comes at
// 1000, not at 1500: lateness is not passed on to later edges.
TEST_F(RecordedKeying, AMissedDeadlineFiresAtOnceAndTheRestKeepTheirGrid) {
  select_keying_port(1);
  queue_key_edges({{start_us_ - 500, true}, {start_us_ + 1000, false},
                   {start_us_ + 2000, true}, {start_us_ + 3000, false}});
  wait_until_us(start_us_ + 5000);
  EXPECT_EQ(trace(), line(0, "open port 1") + line(0, "down port 1") +
                         line(1000, "up port 1") + line(2000, "down port 1") +
                         line(3000, "up port 1"));
}

TEST_F(RecordedKeying, KeyLineUpMidQueueDropsTheRestAndLeavesTheLineUp) {
  select_keying_port(1);
  queue_key_edges({{start_us_ + 1000, true}, {start_us_ + 2000, false},
                   {start_us_ + 3000, true}, {start_us_ + 4000, false}});
  // At 1500 the key-down due at 1000 has gone out and its key-up due at 2000 is still queued, so
  // the stop falls in the middle of a mark.
  wait_until_us(start_us_ + 1500);
  key_line_up();
  key_line_up();  // already up: no second edge
  // The wait runs past 4000, the last queued deadline, so an edge that survived the stop would
  // appear in the trace.
  wait_until_us(start_us_ + 6000);
  EXPECT_EQ(trace(), line(0, "open port 1") + line(1000, "down port 1") +
                         line(1500, "up port 1"));
}

TEST_F(RecordedKeying, PortWritesKeyTheNamedPortAndReleasingOpensNothing) {
  struct Write {
    int port, value;
  };
  // Key up on port 2 before anything opened it; addresses and values that
  // name no keying write; then down and up on each port.
  const Write writes[] = {{764, 0}, {888, 3}, {1020, 1}, {1020, 3}, {1020, 0}, {764, 3}};
  for (const Write& w : writes) port_write(w.port, w.value);
  // Reading the clock may itself move simulated time, so the final key-up is expected at the time
  // read here and not at 0.
  int64_t written_us = monotonic_us() - start_us_;
  // This releases both ports whichever is selected. Port 1 is already up and adds no line, so only
  // port 2 shows a key-up.
  emergency_key_up();
  EXPECT_EQ(trace(), line(0, "open port 1") + line(0, "down port 1") + line(0, "up port 1") +
                         line(0, "open port 2") + line(0, "down port 2") +
                         line(written_us, "up port 2"));
}

// A sink beside the line: what the chain tells every consumer.
class ToldSink : public KeySink {
 public:
  void transmission_start(int64_t start_us) override { told += "start " + std::to_string(start_us) + "\n"; }
  void add(const std::vector<KeyElement>& elements) override {
    for (const KeyElement& e : elements)
      told += (e.mark ? "mark " : "space ") + std::to_string(std::llround(e.start_us)) + "\n";
  }
  void retract(double from_us) override { told += "retract " + std::to_string(std::llround(from_us)) + "\n"; }
  // Only counted, not added to the text: the method is noexcept, and a growing string could throw.
  void stop() noexcept override { ++stops; }
  std::string told;
  int stops = 0;
};

// The start time is left unset on purpose, since the chain places each element itself when the
// step is handed over.
KeyElement element(bool mark, double length_us) {
  KeyElement e;
  e.mark = mark;
  e.length_us = length_us;
  return e;
}

TEST_F(RecordedKeying, TheChainKeepsStepsHandedAheadAndWithdrawsThoseAfterAChange) {
  ToldSink sink;
  add_key_sink(sink);
  select_keying_port(1);
  const std::vector<KeyElement> short_mark = {element(true, 1000), element(false, 500)};
  const std::vector<KeyElement> long_mark = {element(true, 2000), element(false, 500)};
  KeyStep first = key_step(short_mark);  // starts the chain now
  // The chain starts a lead time after the clock reading, so s, the offset of its first mark from
  // the test's start, is taken from the returned step and not assumed to be 0.
  int64_t s = std::llround(first.start_us) - start_us_;
  key_ahead(short_mark);
  key_ahead(short_mark);
  // Each short step lasts 1500 us. The first ends at s + 1500, and the two handed ahead fill s +
  // 1500 to s + 4500, which makes 3000.
  EXPECT_DOUBLE_EQ(keyed_ahead_us(), 3000);
  // Confirming the second step moves the chain's end to s + 3000 and tells the sinks nothing, as
  // they already hold its elements.
  take_ahead();  // as handed ahead: kept
  // The long step is placed at s + 3000, where the third step began. That step is retracted from
  // every sink before the new elements are handed on; in the other order the retraction would take
  // the new ones too.
  KeyStep changed = key_step(long_mark);  // another step: the third is withdrawn
  EXPECT_DOUBLE_EQ(changed.start_us, first.start_us + 3000);
  EXPECT_DOUBLE_EQ(changed.last_up_us, first.start_us + 5000);
  EXPECT_DOUBLE_EQ(keyed_ahead_us(), 0);
  wait_until_us(start_us_ + s + 10000);
  key_line_up();
  close_key_chain();
  EXPECT_FALSE(key_chain_open());
  // The port opens when the first step is queued, a little before it is due.
  std::string keyed = trace();
  // A time below ten seconds takes eight characters, as in 0.000000, so finding the text at
  // position 8 proves that the open is the very first line.
  ASSERT_EQ(keyed.find(" open port 1\n"), 8u) << keyed;
  EXPECT_LT(std::stod(keyed), (start_us_ + s) / 1e6);
  // The rest of the trace after the open line. The withdrawn third step would have put the key up
  // at s + 4000; the single key-up at s + 5000 shows that only the long mark was keyed.
  EXPECT_EQ(keyed.substr(keyed.find('\n') + 1),
            line(s, "down port 1") + line(s + 1000, "up port 1") + line(s + 1500, "down port 1") +
                line(s + 2500, "up port 1") + line(s + 3000, "down port 1") +
                line(s + 5000, "up port 1"));
  int64_t t = start_us_ + s;
  // The sink is told absolute times, so these count from the chain's start on the clock and not
  // from the test's start as line() does.
  auto at = [&](int64_t after_us) { return std::to_string(t + after_us) + "\n"; };
  // The third step appears twice: first as handed ahead, with its space at 4000, then after the
  // retraction as the long step, with its space at 5000.
  EXPECT_EQ(sink.told, "start " + at(0) + "mark " + at(0) + "space " + at(1000) + "mark " +
                           at(1500) + "space " + at(2500) + "mark " + at(3000) + "space " +
                           at(4000) + "retract " + at(3000) + "mark " + at(3000) + "space " +
                           at(5000));
  EXPECT_EQ(sink.stops, 1);
}

TEST_F(RecordedKeying, AWithdrawalNeverLeavesABegunMarkDown) {
  select_keying_port(1);
  queue_key_edges({{start_us_ + 1000, true}, {start_us_ + 3000, false},
                   {start_us_ + 4000, true}, {start_us_ + 5000, false}});
  wait_until_us(start_us_ + 2000);
  // The time 1500 lies before all three edges still queued, yet the key-up at 3000 must stay
  // because the key-down at 1000 has already gone out. Only the second mark disappears.
  radio_devices().keying_device(1).retract_from(start_us_ + 1500);
  wait_until_us(start_us_ + 6000);
  EXPECT_EQ(trace(), line(0, "open port 1") + line(1000, "down port 1") +
                         line(3000, "up port 1"));
}

// ---------------------------------------------------------------- the serial device
// The window's serial keying over the real clock, without a window.
class SerialHost : public Host {
 public:
  // The radio is a member and so is fully built before this body hands it on.
  SerialHost() { use_radio(radio_); }
  double ut_epoch_seconds() override { return 0; }
  // The same clock the keyer compares deadlines with, so times read through the host can be used
  // directly as edge deadlines.
  int64_t monotonic_us() override { return monotonic_clock_us(); }
  void idle(int64_t) override {}
  void wait_until(int64_t deadline_us) override {
    // A deadline already passed gives a negative duration, for which sleep_for returns at once.
    std::this_thread::sleep_for(std::chrono::microseconds(deadline_us - monotonic_clock_us()));
  }
  void tone(int, double) override {}
  void bell() override {}
  int print(const Text&) override { return 0; }
  int run_command(const Text&) override { return 0; }

 private:
  SerialPortsRadio radio_;  // goes with the host
};

// A pseudo-terminal stands for the serial device; inotify tells whether
// anything opened it.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process. The
    // slave side can be opened by its path only after the grant and unlock below.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    ::grantpt(master_);
    ::unlockpt(master_);
    path_ = ::ptsname(master_);
    // Non-blocking, so that a look with no events waiting ends the read loop instead of hanging
    // the test.
    watch_ = ::inotify_init1(IN_NONBLOCK);
    ::inotify_add_watch(watch_, path_.c_str(), IN_OPEN);
  }
  ~PseudoTerminal() {
    ::close(watch_);
    ::close(master_);
  }
  const std::string& path() const { return path_; }
  // Reading consumes the events, so each call reports only what happened since the one before.
  int opens_since_last_look() {
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch_, events, sizeof events)) > 0;)
      for (char* at = events; at < events + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->mask & IN_OPEN) ++opens;
        // Records vary in size: a fixed header followed by len bytes of name. Stepping by the
        // header alone would misread the next record whenever a name is present.
        at += sizeof(inotify_event) + event->len;
      }
    return opens;
  }
  bool hangs_up_on_close() const {
    termios settings{};
    ::tcgetattr(master_, &settings);  // the master reads the slave's settings
    // With HUPCL set the driver drops the modem lines at the last close, which releases the key
    // even when the program ends without a key-up.
    return settings.c_cflag & HUPCL;
  }

 private:
  int master_ = -1, watch_ = -1;
  std::string path_;
};

TEST(SerialKeying, ReleasingNeverOpensTheDeviceAndTheFirstOpenSetsHangUpOnClose) {
  PseudoTerminal tty;
  set_host(std::make_unique<SerialHost>());
  set_serial_device(1, tty.path());
  select_keying_port(1);
  // Three ways to release the key while nothing is open. Each must leave the device closed, since
  // opening a tty raises the very lines that key the transmitter.
  emergency_key_up();
  key_line_up();
  port_write(1020, 0);
  EXPECT_FALSE(keying_port_open());
  EXPECT_EQ(tty.opens_since_last_look(), 0) << "the exit paths opened the keying device";

  EXPECT_TRUE(open_keying_port());
  EXPECT_TRUE(keying_port_open());
  EXPECT_TRUE(tty.hangs_up_on_close());
  // Opening again and queueing an edge both go through the device's open(), which must now only
  // report and not open a second time.
  EXPECT_TRUE(open_keying_port());
  queue_key_edges({{monotonic_us(), true}});
  EXPECT_EQ(tty.opens_since_last_look(), 1) << "opened once";
  // A pseudo-terminal has no modem lines: the first key-up at the open is refused.
  EXPECT_EQ(keying_fault(), tty.path() + ": " + std::strerror(ENOTTY));
  clear_keying_fault();
  EXPECT_EQ(keying_fault(), "");
  emergency_key_up();
  set_host(std::make_unique<SerialHost>());  // the old host's keyer stops here
}

TEST(SerialKeying, ADeviceThatCannotBeOpenedSaysWhyOnceAndKeysNothing) {
  fs::path plain = fs::temp_directory_path() / ("vexlo_plain_" + std::to_string(::getpid()));
  { std::ofstream file(plain); }
  // One path does not exist; the other is an ordinary file, which can be opened but is no
  // terminal. Each case gets a new host, so its message is expected afresh.
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {{"/nonexistent/ttyS9", "No such file or directory"},
                        {plain.string(), "not a serial device"}};
  for (const Case& c : cases) {
    set_host(std::make_unique<SerialHost>());
    set_serial_device(2, c.path);
    select_keying_port(2);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(open_keying_port()) << c.path;
    queue_key_edges({{monotonic_us(), true}});
    // The third attempt after the open and the queued edge: 764 is port 2's register and 3 means
    // key down. The captured text must still hold the message just once.
    port_write(764, 3);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(keying_port_open());
    EXPECT_EQ(said, "vexlo: keying device " + c.path + " cannot be opened (" + c.why +
                        "); keying is off\n");
    EXPECT_EQ(keying_fault(), c.path + ": " + c.why) << "for the operating screen";
  }
  // The refused file is still empty, so nothing was written to it.
  EXPECT_EQ(fs::file_size(plain), 0u);
  fs::remove(plain);
}

// ---------------------------------------------------------------- the keyer thread
class StampedLine : public KeyLine {
 public:
  struct Stamp {
    int64_t at_us;
    bool down;
  };
  int set(bool down) noexcept override {
    // The clock is read before the lock is taken, so waiting for a test thread that holds the
    // mutex does not make an edge look later than it was.
    int64_t now_us = monotonic_clock_us();
    std::lock_guard lock(mutex_);
    stamps_.push_back({now_us, down});
    changed_.notify_all();
    return 0;
  }
  // The first `count` stamps; fails the test when they do not come (a
  // keyer that is stuck, not a timing bound).
  std::vector<Stamp> first(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate also covers stamps that arrived before the wait began, whose notification
    // would otherwise be missed.
    bool came = changed_.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return stamps_.size() >= count; });
    EXPECT_TRUE(came) << "only " << stamps_.size() << " of " << count << " edges";
    // Returns every stamp so far, which may be more than count, or fewer after a timeout; callers
    // check the size before indexing.
    return stamps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Stamp> stamps_;
};

TEST(KeyerThread, ExecutesTheQueueInOrderAndNoEdgeEarly) {
  StampedLine line;
  // Declared after the line, the keyer is destroyed first, and its destructor joins the thread, so
  // the thread cannot use a line that is gone.
  Keyer keyer(line);
  int64_t queued_us = monotonic_clock_us();
  std::vector<KeyEdge> edges = {{queued_us - 5000, true}};  // already missed
  // Odd steps put the key up and even ones down: up at 2000, down at 4000, and so on to an up at
  // 14000, which leaves the line up.
  for (int i = 1; i <= 7; ++i) edges.push_back({queued_us + 2000 * i, i % 2 == 0});
  keyer.queue(edges);
  std::vector<StampedLine::Stamp> stamps = line.first(edges.size());
  ASSERT_EQ(stamps.size(), edges.size());
  for (size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(stamps[i].down, edges[i].down) << "edge " << i;
    // The missed edge cannot fire before it was queued, so its bound is the queueing time. There
    // is no upper bound, because a busy machine may delay the thread.
    EXPECT_GE(stamps[i].at_us, std::max(edges[i].deadline_us, queued_us)) << "edge " << i;
  }
}

TEST(KeyerThread, AWithdrawalTakesTheLaterEdgesAndEndsABegunMarkOnTime) {
  StampedLine line;
  Keyer keyer(line);
  int64_t start_us = monotonic_clock_us();
  keyer.queue({{start_us + 2000, true}, {start_us + 40'000, false},
               {start_us + 50'000, true}, {start_us + 60'000, false}});
  line.first(1);
  // Seeing the first stamp does not mean the keyer has noted the line as down, but it does so
  // under the queue's mutex, which the retraction also takes. The withdrawal empties the queue
  // and, with the line down, puts back the key-up due at 40,000.
  keyer.retract_from(start_us + 30'000);
  keyer.queue({{start_us + 80'000, true}, {start_us + 90'000, false}});
  std::vector<StampedLine::Stamp> stamps = line.first(4);
  ASSERT_EQ(stamps.size(), 4u);
  EXPECT_FALSE(stamps[1].down);
  EXPECT_GE(stamps[1].at_us, start_us + 40'000) << "the begun mark ends when it was due";
  EXPECT_TRUE(stamps[2].down);
  EXPECT_GE(stamps[2].at_us, start_us + 80'000) << "a withdrawn edge fired";
}

// A device unplugged: every change of the line fails.
class RefusingLine : public KeyLine {
 public:
  int set(bool) noexcept override {
    ++tries;
    return EIO;
  }
  // Atomic because the keyer thread counts while the test thread reads.
  std::atomic<int> tries{0};
};

TEST(KeyerThread, ARefusingLineStopsTheKeyerUntilTheFaultIsCleared) {
  RefusingLine line;
  Keyer keyer(line);
  auto queue_pulses = [&] {
    int64_t now_us = monotonic_clock_us();
    keyer.queue({{now_us + 1000, true}, {now_us + 2000, false}, {now_us + 3000, true},
                 {now_us + 4000, false}});
  };
  // That nothing more happens cannot be waited for, so a fixed pause is used: 30 ms against a last
  // deadline 4 ms away.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  queue_pulses();
  settle();
  EXPECT_EQ(keyer.fault(), EIO);
  EXPECT_EQ(line.tries, 1) << "the dead device was tried again";
  // These edges are dropped on arrival, as queue() returns at once while a fault is set. They do
  // not wait for the fault to be cleared.
  queue_pulses();
  settle();
  EXPECT_EQ(line.tries, 1) << "keyed while the fault stands";
  keyer.clear_fault();
  queue_pulses();
  settle();
  // Clearing lets one more edge reach the line. Its refusal sets the fault again and drops the
  // other three, so the count is 2 and not 5.
  EXPECT_EQ(line.tries, 2);
  EXPECT_EQ(keyer.fault(), EIO);
}

TEST(KeyerThread, LineUpEmptiesTheQueueAndTheNextEdgesStillRun) {
  StampedLine line;
  Keyer keyer(line);
  int64_t start_us = monotonic_clock_us();
  // The key-up is a minute away, longer than the 20 seconds first() waits, so a keyer still
  // sleeping towards it fails the test instead of passing late.
  keyer.queue({{start_us + 1000, true}, {start_us + 60'000'000, false}});
  line.first(1);
  // The line is set from this thread, which gives the second stamp. The new generation makes the
  // queued key-up void, and the wake ends the keyer's long sleep so that it drops that edge.
  keyer.line_now(false);
  int64_t again_us = monotonic_clock_us();
  keyer.queue({{again_us + 2000, true}, {again_us + 4000, false}});
  std::vector<StampedLine::Stamp> stamps = line.first(4);
  ASSERT_EQ(stamps.size(), 4u);
  EXPECT_TRUE(stamps[0].down);
  EXPECT_FALSE(stamps[1].down) << "line_now put it up";
  EXPECT_TRUE(stamps[2].down) << "not held up behind the emptied edge a minute away";
  EXPECT_FALSE(stamps[3].down);
  EXPECT_GE(stamps[2].at_us, again_us + 2000);
}

}  // namespace
