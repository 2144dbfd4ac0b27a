// The operating log "ms_log": what was sent and received in each cycle and
// how operation ended. Every record is one append, so the file is closed
// whenever the program waits, and one write, so a full disk or a kill never
// leaves part of a record.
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

// The lines of one record, each ended by CR LF.
class Record {
 public:
  void add(const Text& line) { bytes_ += line + "\r\n"; }
  void append_to_log() const {
    open_file(log_channel, log_file_name, FileMode::append);
    write_text(log_channel, bytes_, PrintEnd::stay);
    close_file(log_channel);
  }

 private:
  Text bytes_;
};

// The record that closes a contact: the cycle so far, then how it ended.
void write_closing_record(const Text& how) {
  Record record;
  if (!this_station_started()) record.add("");
  record.add(received_line());
  if (this_station_started()) record.add("");
  if (operating.period_state == period::transmit) record.add(transmit_line());
  record.add(record_indent + how + time_text());
  record.append_to_log();
}

}  // namespace

void write_period_record() {
  esc_traps(false);
  if (logging() && operating.period_state >= period::receive) {
    Record record;
    if (operating.period_number == 1) record.add(header_line());
    // When this station started, its first cycle has no receive period yet.
    if (operating.period_number > 1 || (operating.period_number == 1 && !this_station_started()))
      record.add(received_line());
    record.add(transmit_line());
    record.append_to_log();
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
