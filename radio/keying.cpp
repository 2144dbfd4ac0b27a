// The keying port: which serial port keys the transmitter, and the calls
// that reach its device. Releasing never opens a device: opening a tty
// raises DTR and RTS, which would key the transmitter for a moment.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>

#include "console/console.h"
#include "console/host.h"
#include "console/state.h"
#include "radio/radio.h"
#include "radio/radio_devices.h"
#include "radio/tone.h"

namespace {

// The modem-control registers of the two serial ports and the byte values
// that raise DTR and RTS together (key down) or drop them (key up).
constexpr int serial1_modem_control_port = 1020;
constexpr int serial2_modem_control_port = 764;
constexpr int modem_lines_on = 3;
constexpr int modem_lines_off = 0;
constexpr int port_numbers[] = {1, 2};

std::atomic<int> selected_port{1};

bool is_port_number(int port_number) { return port_number == 1 || port_number == 2; }

KeyingDevice& device_of(int port_number) { return radio_devices().keying_device(port_number); }

class NoKeying : public KeyingDevice {
 public:
  bool open() override { return false; }
  bool is_open() const override { return false; }
  void queue(const std::vector<KeyEdge>&) override {}
  void retract_from(int64_t) override {}
  void line_now(bool) override {}
};
NoKeying no_keying;  // at namespace scope: a signal handler may reach it first

int64_t edge_time(double at_us) { return std::llround(at_us); }

// A transmission's first edge lies this far ahead of the moment it is
// queued, so the keyer holds it before it is due even when the program
// thread is preempted on a busy machine between reading the clock and
// queueing (an ordinary thread's slice is a few milliseconds).
constexpr int64_t transmission_lead_us = 5'000;

// With the tone alone the serial lines are the PTT's, never the key's.
bool keys_line() { return tone_settings().output != KeyingOutput::tone; }

// The selected port's line: each mark becomes a key-down edge at its
// rounded start and a key-up edge at its rounded end.
class LineSink : public KeySink {
 public:
  void transmission_start(int64_t) override {}
  void add(const std::vector<KeyElement>& elements) override {
    if (!keys_line()) return;
    std::vector<KeyEdge> edges;
    for (const KeyElement& element : elements) {
      if (!element.mark) continue;
      edges.push_back({edge_time(element.start_us), true});
      edges.push_back({edge_time(element.start_us + element.length_us), false});
    }
    if (!edges.empty()) queue_key_edges(edges);
  }
  void retract(double from_us) override {
    KeyingDevice& device = device_of(selected_port);
    if (device.is_open()) device.retract_from(edge_time(from_us));
  }
  void stop() noexcept override {
    if (!keys_line()) return;
    for (int port_number : port_numbers) {
      KeyingDevice& device = device_of(port_number);
      if (device.is_open()) device.line_now(false);
    }
  }
};
LineSink line_sink;

// What the chain hands on goes to the line and to every sink beside it.
std::vector<KeySink*> other_sinks;

template <class Call>
void for_each_sink(Call call) {
  call(static_cast<KeySink&>(line_sink));
  for (KeySink* sink : other_sinks) call(*sink);
}

struct KeyChain {
  bool open = false;
  double end_us = 0;  // where the next confirmed step starts
  std::deque<std::vector<KeyElement>> ahead;
  double ahead_end_us = 0;
};
KeyChain chain;

// The selected port, the chain of a transmission and the extra sinks.
const bool keying_registered = [] {
  register_start_state([] {
    chain = {};
    other_sinks.clear();
    selected_port = 1;
  });
  return true;
}();

// Sets the elements' start times from the time on; the step's times.
KeyStep place(std::vector<KeyElement>& elements, double from_us) {
  KeyStep step{from_us, from_us, from_us};
  for (KeyElement& element : elements) {
    element.start_us = step.end_us;
    step.end_us += element.length_us;
    if (element.mark) step.last_up_us = step.end_us;
  }
  return step;
}

// The times of a step whose elements are placed.
KeyStep times_of(const std::vector<KeyElement>& elements) {
  double start_us = elements.front().start_us;
  KeyStep step{start_us, start_us, start_us};
  for (const KeyElement& element : elements) {
    step.end_us = element.start_us + element.length_us;
    if (element.mark) step.last_up_us = step.end_us;
  }
  return step;
}

void hand_on(const std::vector<KeyElement>& elements) {
  for_each_sink([&](KeySink& sink) { sink.add(elements); });
}

// The elements handed ahead in time order, while `visit` returns true.
template <class Visit>
void for_each_ahead(Visit visit) {
  for (const std::vector<KeyElement>& step : chain.ahead)
    for (const KeyElement& element : step)
      if (!visit(element)) return;
}

void withdraw_ahead() {
  if (chain.ahead.empty()) return;
  double from_us = chain.ahead.front().front().start_us;
  chain.ahead.clear();
  for_each_sink([&](KeySink& sink) { sink.retract(from_us); });
}

}  // namespace

KeyingDevice& no_keying_device() { return no_keying; }

void select_keying_port(int port_number) {
  if (is_port_number(port_number)) selected_port = port_number;
}

int selected_keying_port() { return selected_port; }

// With the tone alone the port is the PTT's business, or nobody's (VOX, a rig).
bool open_keying_port() { return keys_line() && device_of(selected_port).open(); }

bool keying_port_open() { return device_of(selected_port).is_open(); }

void queue_key_edges(const std::vector<KeyEdge>& edges) {
  KeyingDevice& device = device_of(selected_port);
  if (device.open()) device.queue(edges);
}

void key_line_up() {
  for_each_sink([](KeySink& sink) { sink.stop(); });
}

void port_write(int port, int value) {
  int port_number = port == serial1_modem_control_port   ? 1
                    : port == serial2_modem_control_port ? 2
                                                         : 0;
  if (port_number == 0) return;
  KeyingDevice& device = device_of(port_number);
  if (value == modem_lines_on && keys_line() && device.open()) device.line_now(true);
  if (value == modem_lines_off) device.line_now(false);
}

void emergency_key_up() {
  key_line_up();
  if (ToneTransmitter* tone = radio_devices().tone_transmitter()) tone->stop_now();
}

Text keying_fault() { return device_of(selected_port).fault_text(); }

void clear_keying_fault() { device_of(selected_port).clear_fault(); }

void set_serial_device(int port_number, const Text& path) {
  if (is_port_number(port_number)) device_of(port_number).set_path(path);
}

void add_key_sink(KeySink& sink) { other_sinks.push_back(&sink); }

void remove_key_sink(KeySink& sink) {
  other_sinks.erase(std::remove(other_sinks.begin(), other_sinks.end(), &sink), other_sinks.end());
}

KeyStep key_step(std::vector<KeyElement> elements) {
  if (!chain.open) {
    int64_t start_us = monotonic_us() + transmission_lead_us;
    chain.open = true;
    chain.end_us = static_cast<double>(start_us);
    for_each_sink([&](KeySink& sink) { sink.transmission_start(start_us); });
  }
  KeyStep step = place(elements, chain.end_us);
  withdraw_ahead();
  hand_on(elements);
  chain.end_us = step.end_us;
  return step;
}

KeyStep take_ahead() {
  KeyStep step = times_of(chain.ahead.front());
  chain.ahead.pop_front();
  chain.end_us = step.end_us;
  return step;
}

void key_ahead(std::vector<KeyElement> elements) {
  if (!chain.open) return;
  KeyStep step = place(elements, chain.ahead.empty() ? chain.end_us : chain.ahead_end_us);
  hand_on(elements);
  chain.ahead.push_back(std::move(elements));
  chain.ahead_end_us = step.end_us;
}

double keyed_ahead_us() { return chain.ahead.empty() ? 0 : chain.ahead_end_us - chain.end_us; }

bool key_chain_open() { return chain.open; }

double key_chain_end_us() { return chain.end_us; }

// The chain's own looks at the clock are no program steps (the simulated
// clock does not move for them), and it waits only for a mark still keying.
void finish_key_chain() {
  if (chain.ahead.empty()) return;
  const double now_us = static_cast<double>(host().monotonic_us());
  for_each_ahead([&](const KeyElement& element) {
    if (element.start_us < now_us) return true;
    for_each_sink([&](KeySink& sink) { sink.retract(element.start_us); });
    return false;
  });
  // A sink may have begun an element while it was being told; what began
  // before the telling ended counts as begun.
  const double told_us = static_cast<double>(host().monotonic_us());
  double last_up_us = 0;
  for_each_ahead([&](const KeyElement& element) {
    if (element.start_us >= told_us) return false;
    chain.end_us = element.start_us + element.length_us;
    if (element.mark) last_up_us = chain.end_us;
    return true;
  });
  chain.ahead.clear();
  if (last_up_us > told_us) wait_until_us(static_cast<int64_t>(std::ceil(last_up_us)));
}

void close_key_chain() {
  withdraw_ahead();
  chain.open = false;
}
