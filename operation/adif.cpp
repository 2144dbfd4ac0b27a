// ADIF records of contacts, and the contacts of an existing "ms_log".
#include "operation/adif.h"
#include "radio/radio.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

const Text record_indent(15, ' ');
const Text line_indent(13, ' ');
constexpr unsigned char rule = 0xC4;  // the log header's horizontal line
constexpr size_t header_date_start = 17, date_length = 10;

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool is_ms_report(const Text& text) {
  return text.size() == 2 && text[0] >= '1' && text[0] <= '5' && text[1] >= '6' && text[1] <= '9';
}

// A word that repeats one report, with or without the roger before it.
Text repeated_report(const Text& word) {
  // The unit is 2 for "26", 3 for "R26" and 4 for "RR26". "R26R26R26" has nine characters, so 2 is
  // passed over, 3 repeats and "26" comes back. A single "R26" counts as well, as a block filling
  // the whole word.
  for (size_t unit = 2; unit <= 4 && unit <= word.size(); ++unit) {
    if (word.size() % unit != 0) continue;
    Text block = word.substr(0, unit);
    bool repeats = true;
    for (size_t at = unit; at < word.size() && repeats; at += unit)
      repeats = word.compare(at, unit, block) == 0;
    if (!repeats) continue;
    // A block of nothing but rogers, such as "RR", yields npos, which must not reach substr.
    size_t report_start = block.find_first_not_of('R');
    if (report_start != Text::npos && is_ms_report(block.substr(report_start)))
      return block.substr(report_start);
  }
  return "";
}

std::vector<Text> words_of(const Text& text, const char* separators) {
  std::vector<Text> words;
  size_t at = 0;
  // For the last word end is npos: substr takes the rest, and the next search from npos finds
  // nothing and ends the loop.
  while ((at = text.find_first_not_of(separators, at)) != Text::npos) {
    size_t end = text.find_first_of(separators, at);
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// A call sign: letters and digits (and "/"), with both a letter and a digit,
// and not a roger-and-report block such as "RRRR73RRRR".
bool call_shaped(const Text& word) {
  if (word.size() < 3 || word.size() > 12) return false;
  bool letter = false, digit = false, only_rogers = true;
  for (char c : word) {
    if (!is_letter(c) && !is_digit(c) && c != '/') return false;
    letter |= is_letter(c);
    digit |= is_digit(c);
    // "R26R26" has a letter and a digit, so this flag is what keeps it from passing as a call; one
    // other letter, as in "OH2XX", clears it.
    only_rogers &= c == 'R' || is_digit(c);
  }
  return letter && digit && !only_rogers;
}

// The messages of a sent text: the first, then each " + HH:MM:SS message".
std::vector<Text> sent_messages(const Text& sent_text) {
  std::vector<Text> messages;
  size_t at = 0;
  for (;;) {
    size_t next = sent_text.find(" + ", at);
    Text part = sent_text.substr(at, next == Text::npos ? Text::npos : next - at);
    // The size test comes first, as it makes the two colon positions readable. The stamp and its
    // space are nine characters: "12:30:40 DL1ABC OH2XX" becomes "DL1ABC OH2XX".
    if (!messages.empty() && part.size() > 9 && part[2] == ':' && part[5] == ':')
      part = part.substr(9);
    messages.push_back(part);
    if (next == Text::npos) return messages;
    at = next + 3;
  }
}

bool starts_with(const Text& text, const Text& head) { return text.compare(0, head.size(), head) == 0; }

bool is_header(const Text& line) {
  return line.size() >= header_date_start + date_length &&
         static_cast<unsigned char>(line[0]) == rule && line.find("cvx v4.2e") != Text::npos;
}

// A stamp "HH:MM:SS pN" at the start of a transmit line.
bool is_stamp(const Text& line) {
  return line.size() >= 10 && line[2] == ':' && line[5] == ':' && line.compare(8, 2, " p") == 0;
}

// What has been gathered since the last header. sent gets one entry per stamp line, empty when the
// stamp carried no text; lines other than headers are ignored while open is false.
struct LogSection {
  AdifContact contact;
  std::vector<Text> sent;
  std::vector<Text> received;
  bool open = false;
};

// The first message that begins with two call signs decides: the partner's, then the station's
// own. If there is none, call stays empty and close_section drops the section.
void take_calls(LogSection& section) {
  for (const Text& text : section.sent) {
    for (const Text& message : sent_messages(text)) {
      std::vector<Text> words = words_of(message, " ");
      if (words.size() < 2 || words[0] == "CQ" || !call_shaped(words[0]) || !call_shaped(words[1]))
        continue;
      section.contact.call = words[0];
      section.contact.station_callsign = words[1];
      return;
    }
  }
}

void take_sent_report(LogSection& section) {
  for (const Text& text : section.sent) {
    Text report = report_in_sent(text);
    if (!report.empty()) {
      section.contact.rst_sent = report;
      return;
    }
  }
}

Text joined(const std::vector<Text>& parts) {
  Text all;
  for (const Text& part : parts) {
    if (part.empty()) continue;
    all += (all.empty() ? "" : " ") + part;
  }
  return all;
}

// A header, a PROGRAM record and the end of the log all lead here, so a section already closed
// must be passed over or its contact would be added twice.
void close_section(LogSection& section, std::vector<AdifContact>& contacts) {
  if (!section.open) return;
  section.open = false;
  take_calls(section);
  if (section.contact.call.empty() || section.contact.time_on.empty()) return;
  take_sent_report(section);
  Text received = joined(section.received);
  section.contact.rst_rcvd = report_in_received(received);
  section.contact.comment = received;
  AdifContact& c = section.contact;
  // Both times are HHMMSS, so comparing them as text compares the clock: "000310" is below
  // "235800", and the contact ended on the day after qso_date.
  if (!c.time_off.empty() && c.time_off < c.time_on) c.qso_date_off = adif_next_day(c.qso_date);
  contacts.push_back(c);
}

void read_log_line(const Text& line, LogSection& section, std::vector<AdifContact>& contacts) {
  if (is_header(line)) {
    close_section(section, contacts);
    section = LogSection{};
    section.open = true;
    section.contact.qso_date = adif_date_from_log(line.substr(header_date_start, date_length));
    return;
  }
  if (!section.open) return;
  if (is_stamp(line)) {
    Text time = adif_time(line.substr(0, 8));
    if (section.contact.time_on.empty()) section.contact.time_on = time;
    // Each stamp moves the end on, so a section without a closing record ends at its last stamp.
    section.contact.time_off = time;
    // The search begins at 10, after the "p", as the number's width varies. "00:12:00 p1000" has
    // no text, and its empty entry is filled by the "T " line that follows.
    size_t t = line.find("T ", 10);
    section.sent.push_back(t == Text::npos ? "" : line.substr(t + 2));
  } else if (starts_with(line, line_indent + "T ")) {
    if (!section.sent.empty()) section.sent.back() = line.substr(line_indent.size() + 2);
  } else if (starts_with(line, line_indent + "R ")) {
    section.received.push_back(line.substr(line_indent.size() + 2));
  } else if (starts_with(line, record_indent + rig_frequency_prefix)) {
    Text mhz = line.substr(record_indent.size() + rig_frequency_prefix.size());
    // "144.370000 MHz" gives "144.370000", and that gives "2m". This line has to come before the
    // PROGRAM record, which closes the section.
    section.contact.freq_mhz = mhz.substr(0, mhz.find(' '));
    section.contact.band = band_of_frequency(section.contact.freq_mhz);
  } else if (starts_with(line, record_indent + "PROGRAM ") && line.size() >= 8) {
    // The last eight characters are the time: "PROGRAM RESTARTED @00:03:10" gives "000310", in
    // place of the last stamp's.
    section.contact.time_off = adif_time(line.substr(line.size() - 8));
    close_section(section, contacts);
  }
}

}  // namespace

Text adif_field(const Text& name, const Text& value) {
  Text kept;
  // A byte above 0x7F fails this test whether char is signed or not: it is then either below the
  // space or above "~".
  for (char c : value)
    if (c >= ' ' && c <= '~') kept += c == '<' ? '(' : c == '>' ? ')' : c;
  if (kept.empty()) return "";
  return "<" + name + ":" + std::to_string(kept.size()) + ">" + kept + "\r\n";
}

Text adif_header(const Text& created_timestamp) {
  return "Vexlo meteor-scatter contacts\r\n" + adif_field("ADIF_VER", "3.1.4") +
         adif_field("PROGRAMID", "Vexlo") + adif_field("PROGRAMVERSION", "4.2e") +
         adif_field("CREATED_TIMESTAMP", created_timestamp) + "<EOH>\r\n\r\n";
}

Text adif_record(const AdifContact& c) {
  return adif_field("CALL", c.call) + adif_field("QSO_DATE", c.qso_date) +
         adif_field("TIME_ON", c.time_on) + adif_field("QSO_DATE_OFF", c.qso_date_off) +
         adif_field("TIME_OFF", c.time_off) + adif_field("MODE", "CW") +
         adif_field("PROP_MODE", "MS") + adif_field("MS_SHOWER", c.shower) +
         adif_field("RST_SENT", c.rst_sent) + adif_field("RST_RCVD", c.rst_rcvd) +
         adif_field("GRIDSQUARE", c.gridsquare) + adif_field("MY_GRIDSQUARE", c.my_gridsquare) +
         adif_field("STATION_CALLSIGN", c.station_callsign) + adif_field("FREQ", c.freq_mhz) +
         adif_field("BAND", c.band) + adif_field("COMMENT", c.comment) + "<EOR>\r\n\r\n";
}

// Day first: "12-08-1995" is 12 August and gives "19950812"; read month first it would become 8
// December.
Text adif_date_from_log(const Text& date) { return compact_text(date_of_day_first_text(date)); }

Text adif_time(const Text& time) { return compact_text(time_of_text(time)); }

Text adif_next_day(const Text& date) { return compact_text(day_after(date_of_compact_text(date))); }

Text band_of_frequency(const Text& mhz) {
  struct Band {
    double low_mhz, high_mhz;
    const char* name;
  };
  static constexpr Band bands[] = {{28, 29.7, "10m"},    {50, 54, "6m"},     {70, 71, "4m"},
                                   {144, 148, "2m"},     {222, 225, "1.25m"}, {420, 450, "70cm"},
                                   {1240, 1300, "23cm"}};
  if (mhz.empty() || mhz.find_first_not_of("0123456789.") != Text::npos) return "";
  if (std::count(mhz.begin(), mhz.end(), '.') > 1) return "";
  double value = number_value(mhz);
  // Both limits belong to the band: 148 is still "2m", 148.5 is none.
  for (const Band& band : bands)
    if (value >= band.low_mhz && value <= band.high_mhz) return band.name;
  return "";
}

Text report_in_received(const Text& received_text) {
  for (Text word : words_of(received_text, "+ ")) {
    // The operator's "r27" has to become "R27", as repeated_report looks for a capital R. The cast
    // keeps toupper defined for bytes above 0x7F.
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Text report = repeated_report(word);
    if (!report.empty()) return report;
  }
  return "";
}

Text report_in_sent(const Text& sent_text) {
  for (const Text& message : sent_messages(sent_text)) {
    std::vector<Text> words = words_of(message, " ");
    for (size_t i = 2; i < words.size(); ++i) {
      Text report = repeated_report(words[i]);
      if (!report.empty()) return report;
    }
  }
  return "";
}

std::vector<AdifContact> contacts_in_log(const Text& log_text) {
  std::vector<AdifContact> contacts;
  LogSection section;
  std::istringstream lines(log_text);
  for (Text line; std::getline(lines, line);) {
    // Lines may end in CR LF, and getline leaves the CR, which would shift the eight characters
    // taken from a PROGRAM record.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    read_log_line(line, section, contacts);
  }
  close_section(section, contacts);
  return contacts;
}
