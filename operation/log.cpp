// The operating log "ms_log": what was sent and received in each cycle and
// how operation ended. Every record is one append, so the file is closed
// whenever the program waits, and one write, so a full disk or a kill never
// leaves part of a record.
#include "operation/adif.h"
#include "operation/operation.h"
#include "planner/planner.h"
#include "radio/radio.h"
#include "station/station.h"

namespace {

constexpr int log_channel = 5;
const char* const log_file_name = "ms_log";
const char* const adif_file_name = "ms_log.adi";
constexpr char rule = '\xC4';  // code page 437 horizontal line
constexpr size_t text_column = 14;  // where "R" and "T" stand
const Text record_indent(15, ' ');

bool logging() { return operating.log_enabled.on(); }

Text header_line() {
  return Text(17, rule) + day_first_text(today()) + Text(5, rule) + "cvx v4.2e" + Text(26, rule);
}

Text received_line() { return Text(text_column - 1, ' ') + "R " + operating.received_text; }

// The print's tab to column 14: a stamp that already reaches past it puts
// the "T" on the next line.
Text transmit_line() {
  Text stamp = shown_clock_time(operating.tx_start_time) + " p" +
               number_text(operating.period_number).substr(1);
  if (stamp.size() >= text_column) stamp += "\r\n" + Text(text_column - 1, ' ');
  else stamp.resize(text_column - 1, ' ');
  return stamp + "T " + operating.sent_text;
}

// One write: a full disk cuts the file back to its last whole record.
void append_in_one_write(const char* file_name, const Text& bytes) {
  open_file(log_channel, file_name, FileMode::append);
  write_text(log_channel, bytes, PrintEnd::stay);
  close_file(log_channel);
}

// The lines of one record, each ended by CR LF.
class Record {
 public:
  void add(const Text& line) { bytes_ += line + "\r\n"; }
  void append_to_log() const { append_in_one_write(log_file_name, bytes_); }

 private:
  Text bytes_;
};

bool contact_open() { return operating.contact_date.has_value(); }

void open_contact(ClockTime time_on) {
  if (contact_open()) return;
  operating.contact_date = today();
  operating.contact_time_on = time_on;
  operating.contact_received.clear();
}

void note_received() {
  if (operating.received_text.empty()) return;
  Text& all = operating.contact_received;
  all += (all.empty() ? "" : " ") + operating.received_text;
}

// A manual radiant is no shower.
Text shown_shower() {
  const Text& name = shower.shower_name;
  return name.starts_with("RA,DE") ? "" : name;
}

// The contact as it stands at the closing record's time.
AdifContact finished_contact(ClockTime closing_time) {
  const OperatingState& op = operating;
  AdifContact c;
  c.call = op.partner_call;
  c.qso_date = compact_text(*op.contact_date);
  c.time_on = compact_text(op.contact_time_on);
  CalendarDate date_off = today();
  if (date_off != *op.contact_date) c.qso_date_off = compact_text(date_off);
  c.time_off = compact_text(closing_time);
  c.shower = shown_shower();
  c.rst_sent = op.report;
  c.rst_rcvd = report_in_received(op.contact_received);
  if (op.partner_locator_known) c.gridsquare = partner.partner_locator;
  c.my_gridsquare = settings.own_locator;
  c.station_callsign = op.my_call;
  if (op.rig_frequency_hz) {
    c.freq_mhz = logged_mhz_text(*op.rig_frequency_hz);
    c.band = band_of_frequency(c.freq_mhz);
  } else {
    c.band = band_of_frequency(op.sked_frequency);
    if (!c.band.empty()) c.freq_mhz = op.sked_frequency;
  }
  c.comment = op.contact_received;
  return c;
}

// One write per record, so a logging program reading the file never sees
// half a record either.
void write_adif_record(ClockTime closing_time) {
  if (!contact_open()) return;
  AdifContact contact = finished_contact(closing_time);
  operating.contact_date.reset();
  if (contact.call.empty()) return;  // a CQ nobody answered
  Text bytes;
  if (file_is_empty(adif_file_name))
    bytes = adif_header(compact_text(today()) + " " + compact_text(closing_time));
  bytes += adif_record(contact);
  append_in_one_write(adif_file_name, bytes);
}

// The record that closes a contact: the cycle so far, then how it ended.
// A contact that closes in its first cycle has had no header yet; it began
// with its first transmit period, or with the receive period before it.
void write_closing_record(const Text& how) {
  const OperatingState& op = operating;
  Record record;
  if (!contact_open() && period_running(op.period_state) && op.period_number == 1) {
    record.add(header_line());
    bool transmit = op.period_state == PeriodState::transmit;
    open_contact(transmit ? op.tx_start_time.value_or(ClockTime{}) : op.contact_start_time);
  }
  if (!this_station_starts()) record.add("");
  record.add(received_line());
  note_received();
  if (this_station_starts()) record.add("");
  if (operating.period_state == PeriodState::transmit) record.add(transmit_line());
  read_rig_frequency_now();
  if (operating.rig_frequency_hz)
    record.add(record_indent + rig_frequency_prefix + logged_mhz_text(*operating.rig_frequency_hz) +
               " MHz");
  const ClockTime closing_time = time_now();
  record.add(record_indent + how + clock_text(closing_time));
  record.append_to_log();
  write_adif_record(closing_time);
}

}  // namespace

void write_period_record() {
  // A restart asked for meanwhile waits, so that its record follows this one.
  hold_ctrl_r_trap(true);
  esc_traps(false);
  if (logging() && period_running(operating.period_state)) {
    Record record;
    if (operating.period_number == 1) {
      record.add(header_line());
      open_contact(operating.tx_start_time.value_or(ClockTime{}));
    }
    // When this station started, its first cycle has no receive period yet.
    if (operating.period_number > 1 || (operating.period_number == 1 && !this_station_starts())) {
      record.add(received_line());
      note_received();
    }
    record.add(transmit_line());
    record.append_to_log();
  }
  esc_traps(true);
  hold_ctrl_r_trap(false);
}

void write_restart_record() {
  if (logging() && operating.period_state != PeriodState::not_operating)
    write_closing_record("PROGRAM RESTARTED @");
}

void write_abort_record() {
  if (logging() && operating.period_state != PeriodState::not_operating &&
      operating.period_number != 0)
    write_closing_record("PROGRAM ABORTED @");
}

void write_fault_record(const Text& fault_line) {
  if (!logging()) return;
  esc_traps(false);
  Record record;
  record.add(record_indent + fault_line + " @" + time_text());
  record.append_to_log();
  esc_traps(true);
}
