// What the reception and the receive view share inside operation/.
#pragma once

#include <vector>

#include "operation/operation.h"
#include "radio/radio.h"
#include "receive/receive.h"

// The spectrogram of a period as the view draws it: levels 0 (the noise
// floor) to picture_levels - 1, column by column, the highest tone first.
constexpr int picture_columns = 640, picture_rows = 112, picture_levels = 8;
constexpr double picture_half_band_hz = 400;  // either side of the expected tone

// The pings of one listening stretch, worked out in the background.
struct ReceivedPeriod {
  double first_sample_ut_s = 0;
  double clock_offset_s = 0;  // of the program's clock the times are on
  double length_s = 0;
  double span_s = 0;  // what the picture's width stands for, length_s or more
  double expected_tone_hz = 0;
  double lpm = 0;  // the speed read at; 0: any from 100 to 9999
  bool clipped = false;
  std::vector<ReceivedPing> pings;   // by time, at most listed_pings_max
  std::vector<uint8_t> picture;      // picture_columns x picture_rows, or empty
  double picture_to_s = 0;           // where its next frame would start
  bool empty() const { return length_s <= 0; }
};
constexpr size_t listed_pings_max = 99;
// Detection, decoding and the picture of captured audio (the background
// work), the picture `span_s` wide (0: the audio's length).
ReceivedPeriod search_period(const CapturedAudio& captured, double tone_hz, double lpm,
                             double span_s = 0);

// The stretch the receive view shows while it is heard: every live_step_s
// the picture grows by the audio since the last step and the pings that
// ended in the last live_window_s are added to the list.
constexpr double live_step_s = 1;
constexpr double live_window_s = 6;
struct LiveStretch {
  double start_ut_s = 0;
  double clock_offset_s = 0;
  double span_s = 0;
  double tone_hz = 0;
  double lpm = 0;
  ReceivedPeriod period;  // empty until a second is heard
};
// One step at `now_ut_s` (on the stretch's clock); false when nothing new was heard.
bool follow_live(LiveStretch& live, double now_ut_s);

// The latest period worked out, and whether the stretch in progress is a
// transmit period.
const ReceivedPeriod& latest_received_period();
bool transmitting_now();
// The latest period read again, and the next ones read, at any speed from
// 100 to 9999 LPM, or at the MS speed.
void read_at_any_speed(bool any_speed);
bool reading_at_any_speed();

// The receive view, run beside the sequencer's loops.
bool receive_view_open();
void open_receive_view();
void close_receive_view();
// Keys for the view, and a redraw when the period or the state changed.
void receive_view_step(const std::vector<Text>& keys, bool period_changed);
