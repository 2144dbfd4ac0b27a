// Contacts as ADIF records, for logging programs: the record the log writes
// beside "ms_log" when a contact ends, and the conversion of an existing
// "ms_log". Pure text work; the file itself is written by the log.
#pragma once

#include <vector>

#include "console/console.h"
#include "radio/radio.h"

// One contact; empty fields are left out of its record.
struct AdifContact {
  Text call;
  Text qso_date;      // YYYYMMDD
  Text time_on;       // HHMMSS
  Text qso_date_off;  // YYYYMMDD
  Text time_off;      // HHMMSS
  Text shower;
  Text rst_sent;
  Text rst_rcvd;
  Text gridsquare;
  Text my_gridsquare;
  Text station_callsign;
  Text freq_mhz;
  Text band;
  Text comment;
};

// "<NAME:length>value" with the length in bytes; "" for an empty value.
// Bytes outside printable ASCII are left out, as ADIF strings allow none;
// "<" and ">" are written as "(" and ")", so a reader that splits the file
// at its tags (a received "<EOR>") sees the records there are.
Text adif_field(const Text& name, const Text& value);
// The file's header; the timestamp is "YYYYMMDD HHMMSS".
Text adif_header(const Text& created_timestamp);
Text adif_record(const AdifContact& contact);

// The log's own texts in ADIF's forms: the header's "DD-MM-YYYY" as
// YYYYMMDD, a stamp's "HH:MM:SS" as HHMMSS.
Text adif_date_from_log(const Text& day_first_date);
Text adif_time(const Text& time_text);
// The next day of a YYYYMMDD date.
Text adif_next_day(const Text& date);

// The amateur band of a schedule's frequency in MHz ("144", "144.1"); ""
// when it names none.
Text band_of_frequency(const Text& mhz);
// The first meteor-scatter report (burst digit 1-5, strength 6-9, as "26")
// among the received entries ("ur+r27" gives "27"); "" when none.
Text report_in_received(const Text& received_text);
// The report a sent message repeats ("DL1ABC OH2XX 262626" or
// "... R26R26R26" give "26"); "" when none.
Text report_in_sent(const Text& sent_text);

// Where the log notes the rig's frequency at a contact's end (item 27):
// "RIG FREQ 144.370000 MHz" in the closing record.
inline const Text rig_frequency_prefix = "RIG FREQ ";

// The contacts of an "ms_log": one per section from a header to the record
// that closed it (or the end of the file). The log holds no locators or
// shower, and a frequency only where the rig's was read; the calls come
// from the first calls message sent.
std::vector<AdifContact> contacts_in_log(const Text& log_text);
