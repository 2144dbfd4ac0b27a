#include "radio/ptt.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "radio/keyer.h"
#include "radio/radio.h"
#include "radio/rig.h"
#include "radio/serial_keying.h"
#include "radio/serial_lines.h"

namespace {

constexpr int64_t no_drop = INT64_MAX;
// How long an exit path waits for the worker to drop a rig's PTT.
constexpr int64_t longest_exit_wait_us = 500'000;
constexpr int64_t exit_poll_us = 1'000;

uint32_t* futex_word(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

void sleep_us(int64_t us) {
  timespec pause{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000 * 1000)};
  nanosleep(&pause, nullptr);
}

// Raises on the caller's thread, drops later on a worker of its own, so the
// program thread never waits for the tail; an exit path hands the drop to
// the worker too, with async-signal-safe calls only, and waits a little.
class DeferredPtt : public PttControl {
 public:
  DeferredPtt() : worker_([this] { run(); }) {}
  ~DeferredPtt() override { stop_worker(); }

  bool raise(Text& why) override {
    drop_at_us_ = no_drop;
    std::lock_guard lock(device_mutex_);
    bool raised = set_line(true, why);
    up_ = raised;
    return raised;
  }
  void drop_at(int64_t deadline_us) override {
    drop_at_us_ = deadline_us;
    wake();
  }
  void drop_now() noexcept override {
    drop_at_us_ = 0;
    wake();
    for (int64_t waited = 0; up_ && waited < longest_exit_wait_us; waited += exit_poll_us)
      sleep_us(exit_poll_us);
  }

 protected:
  // One call at a time, on the program thread or the worker.
  virtual bool set_line(bool on, Text& why) = 0;
  // Subclasses stop the worker before their device goes.
  void stop_worker() {
    if (!worker_.joinable()) return;
    stopping_ = true;
    wake();
    worker_.join();
  }
  std::atomic<bool> up_{false};

 private:
  void wake() noexcept {
    ++wake_count_;
    syscall(SYS_futex, futex_word(wake_count_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
  void wait(uint32_t seen, int64_t until_us) {
    timespec until{static_cast<time_t>(until_us / 1'000'000),
                   static_cast<long>(until_us % 1'000'000 * 1000)};
    syscall(SYS_futex, futex_word(wake_count_), FUTEX_WAIT_BITSET_PRIVATE, seen,
            until_us == no_drop ? nullptr : &until, nullptr, FUTEX_BITSET_MATCH_ANY);
  }
  void run() {
    while (!stopping_) {
      uint32_t seen = wake_count_;
      int64_t due_us = drop_at_us_;
      if (due_us == no_drop || monotonic_clock_us() < due_us) {
        wait(seen, due_us);
        continue;
      }
      std::lock_guard lock(device_mutex_);
      if (drop_at_us_.compare_exchange_strong(due_us, no_drop)) {
        Text why;
        set_line(false, why);
        up_ = false;
      }
    }
  }

  std::mutex device_mutex_;
  std::atomic<int64_t> drop_at_us_{no_drop};
  std::atomic<uint32_t> wake_count_{0};
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

// One modem line of the serial device, opened at the first raise with
// HUPCL, so the kernel drops it even when the process is killed.
class SerialPtt : public DeferredPtt {
 public:
  SerialPtt(int line, const char* line_name, const Text& path)
      : line_(line), line_name_(line_name), path_(path) {}
  ~SerialPtt() override {
    stop_worker();
    if (fd_ < 0) return;
    set_bits(false);
    ::close(fd_);
  }
  // The line itself needs no worker: down at once.
  void drop_now() noexcept override {
    if (fd_ >= 0) set_bits(false);
    up_ = false;
    DeferredPtt::drop_now();
  }

 protected:
  bool set_line(bool on, Text& why) override {
    if (fd_ < 0 && !open_device(why)) return false;
    int refused = set_bits(on);
    if (refused == 0) return true;
    why = failure(std::strerror(refused));
    return false;
  }

 private:
  Text failure(const char* what) const {
    return Text("PTT ") + line_name_ + " on " + path_ + ": " + what;
  }
  int set_bits(bool on) const noexcept { return set_serial_lines(fd_, line_, on); }
  bool open_device(Text& why) {
    if (is_system_console(path_)) {
      why = failure("the system console");
      return false;
    }
    int lines_refused = 0;  // the raise says it
    int fd = open_serial_lines(path_, lines_refused);
    if (fd < 0) {
      why = failure(std::strerror(errno));
      return false;
    }
    fd_ = fd;
    return true;
  }
  int line_;
  const char* line_name_;
  Text path_;
  int fd_ = -1;  // read by drop_now on any thread
};

// A rig through Hamlib, opened at the first raise; PTT released before the
// program ends, and the rig closed when the last of its users lets go.
class HamlibPtt : public DeferredPtt {
 public:
  explicit HamlibPtt(std::shared_ptr<Rig> rig) : rig_(std::move(rig)) {}
  ~HamlibPtt() override {
    stop_worker();
    Text why;
    if (raised_once_) rig_->set_ptt(false, why);
  }

 protected:
  bool set_line(bool on, Text& why) override {
    raised_once_ = raised_once_ || on;
    return rig_->set_ptt(on, why);
  }

 private:
  std::shared_ptr<Rig> rig_;
  bool raised_once_ = false;
};

}  // namespace

std::unique_ptr<PttControl> make_ptt(const PttChoice& choice, const Text& serial_path) {
  switch (choice.kind) {
    case PttChoice::Kind::rts: return std::make_unique<SerialPtt>(rts_line, "RTS", serial_path);
    case PttChoice::Kind::dtr: return std::make_unique<SerialPtt>(dtr_line, "DTR", serial_path);
    case PttChoice::Kind::hamlib: return std::make_unique<HamlibPtt>(station_rig_for(choice));
    case PttChoice::Kind::none: break;
  }
  return make_no_ptt();
}
