// ADIF fields and records, the reports and bands they are taken from, and
// the contacts read back out of existing logs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "operation/adif.h"
#include "tests/support/script_runner.h"

namespace {

// Two folders up from this source file, then tests/operation. The files are read there at run
// time, so the source tree must still be in place.
const std::filesystem::path goldens =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "operation";

Text golden(const std::string& name) { return read_file((goldens / name).string()); }

TEST(AdifFields, LengthsCountBytesAndEmptyFieldsAreLeftOut) {
  // The data-specifier form of the examples in the ADIF standard.
  EXPECT_EQ(adif_field("CALL", "WN4AZY"), "<CALL:6>WN4AZY\r\n");
  EXPECT_EQ(adif_field("QSO_DATE", "19960513"), "<QSO_DATE:8>19960513\r\n");
  // The blank and the plus sign count too: "ur+26" is five bytes, the blank one and "r27" three.
  EXPECT_EQ(adif_field("COMMENT", "ur+26 r27"), "<COMMENT:9>ur+26 r27\r\n");
  EXPECT_EQ(adif_field("GRIDSQUARE", ""), "");
  // Code-page bytes have no place in an ADIF string: the length counts
  // what is kept.
  EXPECT_EQ(adif_field("COMMENT", "a\xC4\xF8z"), "<COMMENT:2>az\r\n");
  EXPECT_EQ(adif_field("COMMENT", "\xC4"), "");
  // Free text never holds a tag: a received "<EOR>" would end the record.
  EXPECT_EQ(adif_field("COMMENT", "ur <eor> r26 <CALL:4>"), "<COMMENT:21>ur (eor) r26 (CALL:4)\r\n");
}

TEST(AdifFields, RecordHoldsTheContactAndEndsWithEor) {
  AdifContact c;
  c.call = "WN4AZY";
  c.qso_date = "19960513";
  c.time_on = "130500";
  c.rst_sent = "26";
  Text record = adif_record(c);
  // The whole text is compared, so this also fixes the order of the fields. MODE and PROP_MODE
  // come from adif_record itself, and the fields not set above are absent.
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
  // date_of_text reads the month first and the log has the day first, so two different texts here
  // give 12 August.
  EXPECT_EQ(compact_text(date_of_text("08-12-1995")), "19950812");
  EXPECT_EQ(adif_date_from_log("12-08-1995"), "19950812");
  EXPECT_EQ(adif_time("23:59:07"), "235907");
  EXPECT_EQ(adif_next_day("19951231"), "19960101");
  EXPECT_EQ(adif_next_day("20280228"), "20280229");
  // 2028 is a leap year; 2100 is not, as a century year must divide by 400.
  EXPECT_EQ(adif_next_day("21000228"), "21000301");
  EXPECT_EQ(adif_next_day("19950430"), "19950501");
}

TEST(AdifContacts, ReportsInWhatWasSentAndReceived) {
  struct Case {
    const char* text;
    const char* report;
  };
  // In "rrr+73" the 7 is above the highest burst digit, 5; "r65" fails in both digits. The
  // lower-case entries also test the change to capitals.
  const Case received[] = {{"ur+26", "26"},   {"dl1abc oh2xx+r27", "27"}, {"2727", "27"},
                           {"rrr+73", ""},     {"oh2xx", ""},             {"", ""},
                           {"r65", ""}};
  for (const Case& c : received) EXPECT_EQ(report_in_received(c.text), c.report) << c.text;
  // In the last case the CQ holds no report, so the search has to go on to the message after the "
  // + ". "OH2XX RRRR73RRRR" has no third word to look at.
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
  // 148.5 lies just above the end of "2m", 370 in the gap between "1.25m" and "70cm", and "14x" is
  // no number.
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
  // The first 69 bytes are the header with its line end, as the next text is added straight behind
  // it.
  const Text header = golden("station_starts.log").substr(0, 69);
  // A CQ gives a start time but no partner's call, and a section without a call is dropped.
  EXPECT_TRUE(contacts_in_log(header + "23:58:00 p1  T CQ OH2XX\r\n").empty());
}

TEST(AdifContacts, TwoSectionsAndAContactOverMidnight) {
  const Text header = golden("station_starts.log").substr(0, 69);  // 12-08-1995
  // The first section runs from 23:58:00 to the closing record at 00:03:10, so its end falls on
  // the 13th. The second has no closing record and ends at its last stamp, 00:12:00. That stamp
  // line ends after "p1000", and the text stands on the line below.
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

// ---------------------------------------------------------------- read back
const std::string npm_folder = VEXLO_NPM_FOLDER;
const std::string parser_module = npm_folder + "/node_modules/adif-parser-ts";

// The parser from the npm registry, installed once into the build folder.
bool independent_parser_ready() {
  // flock lets one test process install while others wait, and the folder test under the lock then
  // finds the module there. The output goes to /dev/null; the exit status tells the result.
  std::string install = "mkdir -p '" + npm_folder + "' && flock '" + npm_folder +
                        "/.lock' sh -c '[ -d " + parser_module +
                        " ] || npm install --no-audit --no-fund --silent --prefix " + npm_folder +
                        " adif-parser-ts@0.7.7' > /dev/null 2>&1";
  return std::system(install.c_str()) == 0 && std::filesystem::exists(parser_module);
}

// Each record as the independent parser reads it: "NAME=value" lines.
std::vector<std::string> records_read_back(const std::string& adif_path) {
  std::string out = adif_path + ".read";
  std::string command = "node '" VEXLO_READ_ADIF_JS "' '" + parser_module + "' '" + adif_path +
                        "' > '" + out + "'";
  // EXPECT and not ASSERT: ASSERT returns without a value, which a function with a result does not
  // allow.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  // The list starts with one empty record so that back() is valid. Each blank line opens the next,
  // and the one opened by the last blank line is dropped below; the script has to end every record
  // with a blank line.
  std::vector<std::string> records(1);
  std::istringstream lines(read_file(out));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) records.emplace_back();
    else records.back() += line + "\n";
  }
  records.pop_back();
  return records;
}

TEST(AdifReadBack, LiveRecordsAndTheConvertedLogReadAsTheyWereMeant) {
  // Without the parser, as on a machine with no network, the test is skipped and not failed.
  if (!independent_parser_ready()) GTEST_SKIP() << "adif-parser-ts could not be installed";
  StationFolder station(example_setup("VGA"));
  // The converter reads this contact from the log, while ms_log.adi holds just the one made by the
  // script.
  station.put("ms_log", golden("esc_in_third_transmit.log"));  // an earlier contact
  ScriptRun run = run_script(station,
      "at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey Y\n"
      "key F1\ntype dl1abc\nkey Enter\nkey F10\ntype jo40mm\nkey Enter\n"
      "key F2\ntype 26\nkey Enter\nkey F8\nwait 20\nkey F8\nwait 1\n"
      "key L\ntype ur 27\nkey Enter\nwait 5\nkey Esc\n");
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  const std::string live_contact =
      "CALL=DL1ABC\nQSO_DATE=19950812\nTIME_ON=123041\nTIME_OFF=123116\nMODE=CW\n"
      "PROP_MODE=MS\nMS_SHOWER=PERSEIDS\nRST_SENT=26\nRST_RCVD=27\nGRIDSQUARE=JO40MM\n"
      "MY_GRIDSQUARE=KP20LE\nSTATION_CALLSIGN=OH2XX\nCOMMENT=ur 27\n";
  EXPECT_EQ(records_read_back(station.file("ms_log.adi")),
            std::vector<std::string>{live_contact});

  std::string converted = station.file("converted.adi");
  std::string convert = "'" VEXLO_ADIF_PATH "' '" + station.file("ms_log") + "' > '" + converted + "'";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  std::vector<std::string> records = records_read_back(converted);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0],
            "CALL=DL1ABC\nQSO_DATE=19950812\nTIME_ON=123000\nTIME_OFF=124000\nMODE=CW\n"
            "PROP_MODE=MS\nRST_SENT=26\nRST_RCVD=27\nSTATION_CALLSIGN=OH2XX\n"
            "COMMENT=dl1abc oh2xx r27\n");
  // The same contact as the live one, less the shower and the two locators, which the log does not
  // hold.
  EXPECT_EQ(records[1],
            "CALL=DL1ABC\nQSO_DATE=19950812\nTIME_ON=123041\nTIME_OFF=123116\nMODE=CW\n"
            "PROP_MODE=MS\nRST_SENT=26\nRST_RCVD=27\nSTATION_CALLSIGN=OH2XX\nCOMMENT=ur 27\n");
}

// How many records a reader that splits the file at "<eor>" in any case finds.
size_t records_split_at_eor(std::string adif) {
  // Unlike a parser that goes by the lengths, this reader would also count a tag inside a value,
  // which is the case to be tested.
  for (char& c : adif) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t count = 0;
  for (size_t at = adif.find("<eor>"); at != std::string::npos; at = adif.find("<eor>", at + 1))
    ++count;
  return count;
}

// A received text holding a tag goes into COMMENT without it, in the live
// record and in the converted log alike.
TEST(AdifReadBack, AReceivedEorEndsNoRecord) {
  StationFolder station(example_setup("VGA"));
  ScriptRun run = run_script(station,
      "at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey Y\nkey F1\ntype dl1abc\nkey Enter\n"
      "key F8\nwait 20\nkey F8\nwait 1\nkey L\ntype <EOR> r26 <eoh>\nkey Enter\nwait 5\nkey Esc\n");
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  std::string live = read_file(station.file("ms_log.adi"));
  // One tag, the record's own; the typed one stands in COMMENT with round brackets, 5 + 1 + 3 + 1
  // + 5 = 15 bytes.
  EXPECT_EQ(records_split_at_eor(live), 1u) << live;
  EXPECT_NE(live.find("<COMMENT:15>(eor) r26 (eoh)\r\n"), std::string::npos) << live;

  std::string converted = station.file("converted.adi");
  std::string convert = "'" VEXLO_ADIF_PATH "' '" + station.file("ms_log") + "' > '" + converted + "'";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  EXPECT_EQ(records_split_at_eor(read_file(converted)), 1u) << read_file(converted);
}

TEST(AdifReadBack, TheConverterAnswersLikeTheOtherTools) {
  std::string program = "'" VEXLO_ADIF_PATH "'";
  EXPECT_EQ(std::system((program + " --help > /dev/null").c_str()), 0);
  EXPECT_EQ(std::system((program + " --version > /dev/null").c_str()), 0);
  // system() returns a wait status, so WEXITSTATUS takes the exit code out of it. Wrong use, an
  // option it does not take or no file, gives 2; a log that cannot be read gives 1.
  EXPECT_EQ(WEXITSTATUS(std::system((program + " --frequency 2> /dev/null").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(std::system((program + " 2> /dev/null").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(std::system((program + " /no/such/ms_log 2> /dev/null").c_str())), 1);
}

}  // namespace
