// The operating log "ms_log": what was sent and received in each cycle and
// how operation ended. Every record is one append, so the file is closed
// whenever the program waits.
#include "operation/operation.h"
#include "station/station.h"

namespace {

constexpr int log_channel = 5;
const char* const log_file_name = "ms_log";
constexpr char rule = '\xC4';  // code page 437 horizontal line
constexpr size_t text_column = 14;  // where "R" and "T" stand
const Text record_indent(15, ' ');

bool logging() { return settings.log_enabled == "ON"; }
bool this_station_started() { return operating.i_start == "Y"; }

Text header_line() {
  Text date = date_text();  // "MM-DD-YYYY"
  Text day_first = date.substr(3, 2) + "-" + date.substr(0, 2) + "-" + date.substr(6, 4);
  return Text(17, rule) + day_first + Text(5, rule) + "cvx v4.2e" + Text(26, rule);
}

Text received_line() { return Text(text_column - 1, ' ') + "R " + operating.received_text; }

// The print's tab to column 14: a stamp that already reaches past it puts
// the "T" on the next line.
Text transmit_line() {
  Text stamp = operating.tx_start_time + " p" + number_text(operating.period_number).substr(1);
  if (stamp.size() >= text_column) stamp += "\r\n" + Text(text_column - 1, ' ');
  else stamp.resize(text_column - 1, ' ');
  return stamp + "T " + operating.sent_text;
}

void write_line(const Text& line) { write_text(log_channel, line); }

// The record that closes a contact: the cycle so far, then how it ended.
void write_closing_record(const Text& how) {
  open_file(log_channel, log_file_name, FileMode::append);
  if (!this_station_started()) write_line("");
  write_line(received_line());
  if (this_station_started()) write_line("");
  if (operating.period_state == period::transmit) write_line(transmit_line());
  write_line(record_indent + how + time_text());
  close_file(log_channel);
}

}  // namespace

void write_period_record() {
  esc_traps(false);
  if (logging() && operating.period_state >= period::receive) {
    open_file(log_channel, log_file_name, FileMode::append);
    if (operating.period_number == 1) write_line(header_line());
    // When this station started, its first cycle has no receive period yet.
    if (operating.period_number > 1 || (operating.period_number == 1 && !this_station_started()))
      write_line(received_line());
    write_line(transmit_line());
    close_file(log_channel);
  }
  esc_traps(true);
}

void write_restart_record() {
  if (logging() && operating.period_state != period::not_operating)
    write_closing_record("PROGRAM RESTARTED @");
}

void write_abort_record() {
  if (logging() && operating.period_state != period::not_operating &&
      operating.period_number != 0)
    write_closing_record("PROGRAM ABORTED @");
}

void write_keying_fault_record(const Text& fault) {
  if (!logging()) return;
  esc_traps(false);
  open_file(log_channel, log_file_name, FileMode::append);
  write_line(record_indent + "KEYING FAULT: " + fault + " @" + time_text());
  close_file(log_channel);
  esc_traps(true);
}
