// ADIF fields and records, the reports and bands they are taken from, and
// the contacts read back out of existing logs.
#include <gtest/gtest.h>

#include <filesystem>

#include "operation/adif.h"
#include "tests/support/script_runner.h"

namespace {

const std::filesystem::path goldens =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "operation";

Text golden(const std::string& name) { return read_file((goldens / name).string()); }

TEST(AdifFields, LengthsCountBytesAndEmptyFieldsAreLeftOut) {
  // The data-specifier form of the ADIF specification's examples.
  EXPECT_EQ(adif_field("CALL", "WN4AZY"), "<CALL:6>WN4AZY\r\n");
  EXPECT_EQ(adif_field("QSO_DATE", "19960513"), "<QSO_DATE:8>19960513\r\n");
  EXPECT_EQ(adif_field("COMMENT", "ur+26 r27"), "<COMMENT:9>ur+26 r27\r\n");
  EXPECT_EQ(adif_field("GRIDSQUARE", ""), "");
  // Code-page bytes have no place in an ADIF string: the length counts
  // what is kept.
  EXPECT_EQ(adif_field("COMMENT", "a\xC4\xF8z"), "<COMMENT:2>az\r\n");
  EXPECT_EQ(adif_field("COMMENT", "\xC4"), "");
}

TEST(AdifFields, RecordHoldsTheContactAndEndsWithEor) {
  AdifContact c;
  c.call = "WN4AZY";
  c.qso_date = "19960513";
  c.time_on = "130500";
  c.rst_sent = "26";
  Text record = adif_record(c);
  EXPECT_EQ(record,
            "<CALL:6>WN4AZY\r\n<QSO_DATE:8>19960513\r\n<TIME_ON:6>130500\r\n<MODE:2>CW\r\n"
            "<PROP_MODE:2>MS\r\n<RST_SENT:2>26\r\n<EOR>\r\n\r\n");
  Text header = adif_header("20260812 120000");
  EXPECT_NE(header[0], '<');  // a header starts with free text
  EXPECT_NE(header.find("<ADIF_VER:5>3.1.4\r\n"), Text::npos);
  EXPECT_NE(header.find("<CREATED_TIMESTAMP:15>20260812 120000\r\n"), Text::npos);
  EXPECT_EQ(header.substr(header.size() - 9), "<EOH>\r\n\r\n");
}

TEST(AdifFields, DatesAndTimes) {
  EXPECT_EQ(adif_date_from_clock("08-12-1995"), "19950812");
  EXPECT_EQ(adif_date_from_log("12-08-1995"), "19950812");
  EXPECT_EQ(adif_time("23:59:07"), "235907");
  EXPECT_EQ(adif_next_day("19951231"), "19960101");
  EXPECT_EQ(adif_next_day("20280228"), "20280229");
  EXPECT_EQ(adif_next_day("21000228"), "21000301");
  EXPECT_EQ(adif_next_day("19950430"), "19950501");
}

TEST(AdifContacts, ReportsInWhatWasSentAndReceived) {
  struct Case {
    const char* text;
    const char* report;
  };
  const Case received[] = {{"ur+26", "26"},   {"dl1abc oh2xx+r27", "27"}, {"2727", "27"},
                           {"rrr+73", ""},     {"oh2xx", ""},             {"", ""},
                           {"r65", ""}};
  for (const Case& c : received) EXPECT_EQ(report_in_received(c.text), c.report) << c.text;
  const Case sent[] = {{"DL1ABC OH2XX 26262626", "26"},
                       {"DL1ABC OH2XX R37R37R37", "37"},
                       {"DL1ABC OH2XX", ""},
                       {"OH2XX RRRR73RRRR", ""},
                       {"CQ OH2XX + 12:30:40 DL1ABC OH2XX 262626", "26"}};
  for (const Case& c : sent) EXPECT_EQ(report_in_sent(c.text), c.report) << c.text;
}

TEST(AdifContacts, BandsOfScheduleFrequencies) {
  struct Case {
    const char* mhz;
    const char* band;
  };
  const Case cases[] = {{"144", "2m"},  {"144.1", "2m"},  {"50", "6m"},   {"432", "70cm"},
                        {"28", "10m"},  {"370", ""},      {"", ""},       {"14x", ""},
                        {"1296", "23cm"}, {"148.5", ""}};
  for (const Case& c : cases) EXPECT_EQ(band_of_frequency(c.mhz), c.band) << c.mhz;
}

TEST(AdifContacts, ALogSectionClosedByEsc) {
  std::vector<AdifContact> contacts = contacts_in_log(golden("esc_in_third_transmit.log"));
  ASSERT_EQ(contacts.size(), 1u);
  const AdifContact& c = contacts[0];
  EXPECT_EQ(c.call, "DL1ABC");
  EXPECT_EQ(c.station_callsign, "OH2XX");
  EXPECT_EQ(c.qso_date, "19950812");
  EXPECT_EQ(c.time_on, "123000");
  EXPECT_EQ(c.time_off, "124000");
  EXPECT_EQ(c.qso_date_off, "");
  EXPECT_EQ(c.rst_sent, "26");
  EXPECT_EQ(c.rst_rcvd, "27");
  EXPECT_EQ(c.comment, "dl1abc oh2xx r27");
}

TEST(AdifContacts, SectionsWithoutCallsOrHeaderGiveNoRecord) {
  // The calls come after a CQ in the same period.
  std::vector<AdifContact> changed = contacts_in_log(golden("message_changed_twice.log"));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].call, "DL1ABC");
  EXPECT_EQ(changed[0].time_off, "123000");  // no closing record: the last period
  EXPECT_TRUE(contacts_in_log(golden("restart_while_receiving.log")).empty());
  const Text header = golden("station_starts.log").substr(0, 69);
  EXPECT_TRUE(contacts_in_log(header + "23:58:00 p1  T CQ OH2XX\r\n").empty());
}

TEST(AdifContacts, TwoSectionsAndAContactOverMidnight) {
  const Text header = golden("station_starts.log").substr(0, 69);  // 12-08-1995
  Text log = header + "23:58:00 p1  T DL1ABC OH2XX\r\n" + Text(13, ' ') + "R 26\r\n" +
             "00:02:00 p2  T DL1ABC OH2XX R26R26\r\n" + Text(15, ' ') +
             "PROGRAM RESTARTED @00:03:10\r\n" + header + "00:10:00 p1  T G4ABC OH2XX\r\n" +
             "00:12:00 p1000\r\n" + Text(13, ' ') + "T G4ABC OH2XX 3838\r\n";
  std::vector<AdifContact> contacts = contacts_in_log(log);
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0].call, "DL1ABC");
  EXPECT_EQ(contacts[0].qso_date_off, "19950813");
  EXPECT_EQ(contacts[0].time_off, "000310");
  EXPECT_EQ(contacts[0].rst_rcvd, "26");
  EXPECT_EQ(contacts[1].call, "G4ABC");
  EXPECT_EQ(contacts[1].time_on, "001000");
  EXPECT_EQ(contacts[1].time_off, "001200");
  EXPECT_EQ(contacts[1].rst_sent, "38");  // from the line after a long stamp
}

}  // namespace
