// The radio: what keys the transmitter (the serial port's lines, or a tone
// with its PTT, fed by the chain of a transmission's key elements) and the
// receiver's audio captured beside it.
#pragma once

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "radio/key_elements.h"

// ---------------------------------------------------------------- receiver audio
// The receiver's audio, mono 16 bit at capture_rate_hz, each sample stamped
// with the host's clock; read back on the program's clock (UT plus the offset
// set_time moves) as it stood with a given offset.
constexpr int capture_rate_hz = 12000;
// The last four periods of the longest length.
constexpr double capture_memory_s = 4 * 150;
// Starts capturing from the named input device (empty: the system's
// default); "" when it runs, else what is wrong. Samples captured before
// are dropped.
Text start_capture(const Text& device_name);
void stop_capture();
// What went wrong since the start ("" while all is well): a device that
// could not be opened or went away.
Text capture_problem();
struct CapturedAudio {
  double first_sample_ut_s = 0;  // seconds since 1970 on the program's clock
  double clock_offset_s = 0;     // the clock's offset from the host's those times are on
  std::vector<int16_t> samples;
};
// What the memory holds between two times of the program's clock as it
// stood with `clock_offset_s` (clock_offset_seconds() for the clock now).
CapturedAudio captured_audio(double from_ut_s, double to_ut_s, double clock_offset_s);
// Plays samples through the output device beside the keying and the
// program's sounds; false when there is no output device.
bool play_samples(const std::vector<int16_t>& samples, int rate_hz);
// Keeps samples as a mono 16-bit WAV file, replaced whole; its folder is
// made when missing. Not trapped: false when it could not be written.
bool write_wav_file(const Text& name, const std::vector<int16_t>& samples, int rate_hz);

// ---------------------------------------------------------------- keying
// The keying device of port 1 or 2, as an optional settings item names it.
void set_serial_device(int port_number, const Text& path);
struct KeyEdge { int64_t deadline_us; bool down; };  // monotonic_us() time base
void select_keying_port(int port_number);  // 1 or 2 (from the settings); opens nothing
// Opens the selected port's device once (later calls just report); true when it is open.
// With the tone alone (an RTS or DTR PTT opens the device itself) nothing is opened.
bool open_keying_port();
bool keying_port_open();
// Queues edges for the keyer thread and returns at once; deadlines ascending.
// Opens the selected port first when that has not been tried yet.
void queue_key_edges(const std::vector<KeyEdge>& edges);
// Line up now from any thread; the queue is emptied. Async-signal-safe.
// Touches only ports that are open. The tone stops at the same point of its
// own stream (the latency later) and its PTT drops once that has played.
void key_line_up();
// The modem-control register write of the keying port (1020 the first
// serial port, 764 the second): 3 key down now (opening the port when that
// has not been tried; nothing with the tone alone), 0 key up now. Either
// empties the port's queue.
void port_write(int port, int value);
// The serial port that keys (1 or 2), whose device also carries an RTS or DTR PTT.
int selected_keying_port();
// The exit paths' key up: key_line_up, on open ports only, and the tone
// silenced with its PTT dropped at once. Async-signal-safe.
void emergency_key_up();
// Why the selected port keys nothing: its device and the system's error
// text, or "" while it keys. Keying stays off until the fault is cleared;
// then the next use tries the device again.
Text keying_fault();
void clear_keying_fault();
// Whether the keyer thread runs (or would run) with real-time priority.
bool keyer_realtime_priority();

// The chain of a transmission: each step's elements start where the last
// confirmed step ended; the first step of a chain starts it from now and
// tells the sinks. Steps handed ahead are what the sender will send next
// unless something changes first.
struct KeyStep {
  double start_us = 0;
  double last_up_us = 0;  // the end of its last mark (its start when it has none)
  double end_us = 0;
};
// The next step: the steps handed ahead are withdrawn and it goes out.
KeyStep key_step(std::vector<KeyElement> elements);
// A step to follow the others; withdrawn unless take_ahead makes it the chain's.
void key_ahead(std::vector<KeyElement> elements);
// The first step handed ahead becomes the next step of the chain; there must be one.
KeyStep take_ahead();
// How far the steps handed ahead reach beyond the last confirmed step.
double keyed_ahead_us();
bool key_chain_open();
// Where the next step of the open chain starts.
double key_chain_end_us();
// The chain ends (the next step starts anew from now); steps ahead are withdrawn.
void close_key_chain();
// A transmission's end: the elements handed ahead that have not begun by
// now are withdrawn; those that have begun become the chain's own, and this
// waits (serving trapped keys) until the last of their marks has ended.
void finish_key_chain();

// ---------------------------------------------------------------- transmit tone
// What keys the transmitter: the serial port's lines, an audio tone with a
// PTT, or both. With the tone the keying edges above are also rendered as
// a sine on the audio device's own clock.
enum class KeyingOutput { line, tone, both };

// How the transmitter is switched to transmit around the tone.
struct PttChoice {
  enum class Kind { rts, dtr, none, hamlib };
  Kind kind = Kind::rts;
  int rig_model = 0;  // hamlib: the rig model number (2: a rigctld on the network)
  Text rig_device;    // hamlib: serial device path, or host:port of a rigctld
  int rig_baud = 0;   // hamlib: 0 = the rig's default
};
// "RTS", "DTR", "NONE" (VOX) or "hamlib:MODEL:DEVICE[:BAUD]"; a BAUD is
// split off only a device path, so a host:port stays whole. False when the
// text is none of them.
bool parse_ptt(const Text& text, PttChoice& choice);

struct ToneSettings {
  KeyingOutput output = KeyingOutput::line;
  int freq_hz = 800;
  PttChoice ptt;
  Text audio_device;  // empty: the default device, shared with the program's sounds
  int ptt_lead_ms = 30;
};
constexpr int lowest_tone_hz = 300, highest_tone_hz = 3000;
constexpr int longest_ptt_lead_ms = 1000;
void set_tone_settings(const ToneSettings& tone_settings);
const ToneSettings& tone_settings();
// The tone's edges follow the message speed (a fifth of its dot, at most 5 ms).
void set_tone_message_dot_us(double dot_us);

// The rig of item 21 (a Hamlib rig), shared by its PTT and the calls for its
// frequency; none for another PTT. A call opens the rig when it is not open
// (500 ms timeout); false, with the fault's whole text (the rig, the call
// and Hamlib's cause: no answer, refused, or the connection's reason), when
// there is no rig or it fails.
void set_station_rig(const PttChoice& choice);
bool read_rig_frequency(double& hz, Text& why);
bool set_rig_frequency(double hz, Text& why);

struct ToneReport {
  bool on = false;          // the keying output includes the tone
  double latency_ms = 0;    // from an edge's time to its sample leaving the device
  double ptt_wait_ms = 0;   // and this much more, where the PTT's lead is longer
  int underruns = 0;        // the device ran dry while the tone was keyed
  int late_marks = 0;       // marks that reached the renderer after their time
  Text fault;               // empty, or why the tone and PTT are off
};
ToneReport tone_report();
