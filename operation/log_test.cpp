// The operating log's records against golden files, the transmit line's tab
// rule, logging switched off, and a failed append retried through the trap.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "console/files_test_host.h"
#include "operation/operation.h"
#include "planner/planner.h"
#include "radio/scripted_radio.h"
#include "station/station.h"
#include "tests/support/script_runner.h"

namespace {

// Two parent steps lead from operation/log_test.cpp to the root above it, and from there down to
// tests/operation. SetUp moves the working folder, so the golden files are found afterwards only
// if __FILE__ is an absolute path.
const std::filesystem::path goldens =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "operation";

struct OperatingLog : testing::Test {
  // Taken when the fixture is constructed, before SetUp moves away, so that TearDown has a folder
  // to return to.
  std::filesystem::path before = std::filesystem::current_path();
  // The process number keeps test processes running side by side out of each other's ms_log.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vexlo-log-" + std::to_string(getpid()));

  // The working folder has to change before anything is logged, because ms_log and ms_log.adi are
  // opened by bare name. Logging is switched on last; a test that wants it off sets it again
  // itself.
  void SetUp() override {
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    start("");
    operating.log_enabled = "ON";
  }
  // The test leaves the folder before deleting it, so that the process is never left standing in a
  // removed folder.
  void TearDown() override {
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
  }
  // The clock stands at 12:40:00 on 12 August 1995 for the whole test.
  // The script ends the program when it has run out.
  void start(const std::string& script, int wait_s = 100000) {
    // The time command comes first and the long wait last, so the test's own commands run at the
    // fixed time and the script does not run out early. A small wait_s makes the program end soon,
    // which the full-disk test uses to get out of the trap.
    set_host(make_script_host("at 1995-08-12 12:40:00\n" + script + "wait " +
                              std::to_string(wait_s) + "\n"));
    set_time({12, 40, 0});  // the clock's offset outlives the host
    install_error_handler();
    set_mode(ScreenMode::text);
  }
  std::string log() { return read_file("ms_log"); }
  std::string golden(const std::string& name) { return read_file((goldens / name).string()); }

  // The end of a transmit period.
  void transmitted(int16_t number, const Text& at, const Text& sent, const Text& received = "") {
    // The starter is not set here, so each test chooses it beforehand. The fields stay in
    // operating after the call, and the tests that go on to an abort or a restart change only what
    // differs in the next period. Received text left out is stored as empty, not kept from the
    // period before.
    operating.period_state = PeriodState::transmit;
    operating.period_number = number;
    operating.tx_start_time = time_of_text(at);
    operating.sent_text = sent;
    operating.received_text = received;
    write_period_record();
  }
};

TEST_F(OperatingLog, StationStartsTwoCycles) {
  operating.starter = Starter::this_station;
  transmitted(1, "12:30:00", "DL1ABC OH2XX");
  transmitted(2, "12:34:00", "DL1ABC OH2XX 26262626", "dl1abc oh2xx");
  EXPECT_EQ(log(), golden("station_starts.log"));
}

// With the partner starting, what was received belongs before the station's own transmission of
// the same cycle, so one call supplies both texts.
TEST_F(OperatingLog, StationDoesNotStart) {
  operating.starter = Starter::partner;
  transmitted(1, "12:32:00", "DL1ABC OH2XX", "dl1abc oh2xx");
  EXPECT_EQ(log(), golden("station_does_not_start.log"));
}

TEST_F(OperatingLog, EscInTheThirdTransmitPeriod) {
  operating.starter = Starter::this_station;
  transmitted(1, "12:30:00", "DL1ABC OH2XX");
  transmitted(2, "12:34:00", "DL1ABC OH2XX 26262626", "dl1abc oh2xx");
  // The third period never reaches write_period_record. Its fields are filled in by hand, with the
  // transmit state left from the second, so the closing record has to write the unfinished period
  // itself.
  operating.period_number = 3;
  operating.tx_start_time = {12, 38, 0};
  operating.sent_text = "RRRRRRRRXX";
  operating.received_text = "r27";
  write_abort_record();
  EXPECT_EQ(log(), golden("esc_in_third_transmit.log"));
}

TEST_F(OperatingLog, AMessageChangedTwice) {
  operating.starter = Starter::this_station;
  // This is the form finish_message builds while transmitting: each change adds " + ", the time
  // and the new message to sent_text. Two changes therefore leave three messages and two times in
  // one string.
  transmitted(1, "12:30:00",
              "CQ OH2XX + 12:30:40 DL1ABC OH2XX + 12:31:10 DL1ABC OH2XX 262626");
  EXPECT_EQ(log(), golden("message_changed_twice.log"));
}

TEST_F(OperatingLog, TwoReceivedEntries) {
  operating.starter = Starter::partner;
  // The plus sign is how submit_received joins entries: "ur" followed by "26" is held as "ur+26".
  transmitted(2, "12:36:00", "DL1ABC OH2XX R26R26R26", "ur+26");
  EXPECT_EQ(log(), golden("received_ur_26.log"));
}

TEST_F(OperatingLog, RestartWhileReceiving) {
  operating.starter = Starter::partner;
  operating.period_state = PeriodState::receive;
  operating.period_number = 2;
  operating.received_text = "ur+26";
  // A marker text: if the restart record looked at sent_text outside a transmit period, these
  // words would show up in the comparison with the golden file.
  operating.sent_text = "not logged: no transmit period runs";
  write_restart_record();
  EXPECT_EQ(log(), golden("restart_while_receiving.log"));
}

TEST_F(OperatingLog, TransmitLineTabsToColumn14) {
  struct Case {
    int16_t number;
    const char* line;
  };
  // The time, a space, "p" and the number take 11 characters for p9, 12 for p10 and 13 for p100,
  // so two, one and no spaces bring the T to column 14. With p1000 the text is 14 long and already
  // past that column, so the T goes to column 14 of a new line.
  const Case cases[] = {{9, "12:30:00 p9  T CQ"},
                        {10, "12:30:00 p10 T CQ"},
                        {100, "12:30:00 p100T CQ"},
                        {1000, "12:30:00 p1000\r\n             T CQ"}};
  for (const Case& c : cases) {
    // Each case needs a fresh log, since the whole file is compared. The expected text has no
    // header line, as none of these periods is number 1.
    std::filesystem::remove("ms_log");
    operating.starter = Starter::this_station;
    transmitted(c.number, "12:30:00", "CQ");
    EXPECT_EQ(log(), Text(13, ' ') + "R \r\n" + c.line + "\r\n") << c.number;
  }
}

TEST_F(OperatingLog, NothingIsOpenedWithLoggingOff) {
  operating.log_enabled = "OFF";
  start("fail file 72 5\n");  // any file operation would reach the trap
  time_text();                // lets the fault command take effect
  operating.starter = Starter::this_station;
  transmitted(1, "12:30:00", "CQ OH2XX");
  write_restart_record();
  write_abort_record();
  EXPECT_FALSE(std::filesystem::exists("ms_log"));
  EXPECT_FALSE(std::filesystem::exists("ms_log.adi"));
  // The trap puts its message on row 1, as the full-disk test shows, so a blank row means that no
  // file error was raised.
  EXPECT_EQ(screen_row_text(1), Text(80, ' '));
}

TEST_F(OperatingLog, NotOperatingOrNoPeriodYetWritesNoClosingRecord) {
  operating.period_state = PeriodState::not_operating;
  write_restart_record();
  write_abort_record();
  // Waiting with period number 0 is the state before the first period: operation has begun, but
  // there is nothing yet to close.
  operating.period_state = PeriodState::waiting;
  operating.period_number = 0;
  write_abort_record();
  EXPECT_FALSE(std::filesystem::exists("ms_log"));
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character after each hit, so overlapping matches would count too; the
  // tags counted here cannot overlap.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(OperatingLog, EachClosedContactIsOneAdifRecord) {
  settings.own_locator = "KP20LE";
  operating.my_call = "OH2XX";
  operating.partner_call = "DL1ABC";
  operating.report = "26";
  operating.sked_frequency = "144";
  // The partner's locator reaches the record only with this flag set. The second contact below
  // shows it: partner_locator still holds JO40MM, but the flag has been reset and the field is
  // expected to be absent.
  operating.partner_locator_known = true;
  partner.partner_locator = "JO40MM";
  shower.shower_name = "Perseids";
  operating.starter = Starter::this_station;
  transmitted(1, "12:30:00", "DL1ABC OH2XX");
  transmitted(2, "12:34:00", "DL1ABC OH2XX 26262626", "dl1abc oh2xx");
  EXPECT_FALSE(std::filesystem::exists("ms_log.adi"));  // the contact still runs
  operating.period_number = 3;
  // This text supplies the received report, 27 without its "r", and also ends the comment, which
  // joins the received texts of the contact: "dl1abc oh2xx" and "r27" with a space make the 16
  // characters given in the field's length.
  operating.received_text = "r27";
  write_abort_record();
  std::string adif = read_file("ms_log.adi");
  // Skips the end-of-header tag and its two line ends, 5 + 4 = 9 characters, so that only the
  // record is compared and not the header's wording.
  std::string record = adif.substr(adif.find("<EOH>\r\n\r\n") + 9);
  EXPECT_EQ(record,
            "<CALL:6>DL1ABC\r\n<QSO_DATE:8>19950812\r\n<TIME_ON:6>123000\r\n"
            "<TIME_OFF:6>124000\r\n<MODE:2>CW\r\n<PROP_MODE:2>MS\r\n<MS_SHOWER:8>Perseids\r\n"
            "<RST_SENT:2>26\r\n<RST_RCVD:2>27\r\n<GRIDSQUARE:6>JO40MM\r\n"
            "<MY_GRIDSQUARE:6>KP20LE\r\n<STATION_CALLSIGN:5>OH2XX\r\n<FREQ:3>144\r\n"
            "<BAND:2>2m\r\n<COMMENT:16>dl1abc oh2xx r27\r\n<EOR>\r\n\r\n");

  // The next contact is appended under the same header; an unknown locator,
  // a manual radiant and no schedule leave their fields out.
  operating = {};
  // The reset has also cleared the logging switch, so it must be turned on again or the second
  // contact would leave no record.
  operating.log_enabled = "ON";
  operating.partner_call = "G4ABC";
  operating.my_call = "OH2XX";
  shower.shower_name = "RA,DE=10,20";
  operating.starter = Starter::partner;
  transmitted(1, "12:38:00", "G4ABC OH2XX", "g4abc");
  operating.period_state = PeriodState::receive;
  write_restart_record();
  adif = read_file("ms_log.adi");
  EXPECT_EQ(count_of(adif, "<EOH>"), 1u);
  EXPECT_EQ(count_of(adif, "<EOR>"), 2u);
  std::string second = adif.substr(adif.find("<CALL:5>G4ABC"));
  // A search for "GRIDSQUARE:" also hits inside "MY_GRIDSQUARE:", three characters in. Finding it
  // exactly there shows that the station's own locator is present and that no partner field comes
  // before it. If both were missing the comparison would fail.
  EXPECT_EQ(second.find("GRIDSQUARE:"), second.find("MY_GRIDSQUARE:") + 3);
  for (const char* absent : {"MS_SHOWER", "FREQ", "BAND", "RST_SENT"})
    EXPECT_EQ(second.find(absent), std::string::npos) << absent;
}

// Closed before any period record: the closing record opens with the
// header, and the contact has its ADIF record from its first period's start.
TEST_F(OperatingLog, AContactClosedInItsFirstCycle) {
  struct Case {
    const char* what;
    Starter starter;
    PeriodState state;
    void (*close)();
    const char* record;  // after the header
    // The two cases closed while transmitting expect tx_start_time, 12:39:30. The one closed while
    // receiving has no transmission yet and expects contact_start_time, 12:39:15.
    const char* time_on;
  };
  const Case cases[] = {
      {"Esc in the first transmit period", Starter::this_station, PeriodState::transmit,
       write_abort_record,
       "             R \r\n\r\n12:39:30 p1  T SM5ABC OH2XX\r\n"
       "               PROGRAM ABORTED @12:40:00\r\n",
       "123930"},
      {"Ctrl+R in the first receive period", Starter::partner, PeriodState::receive,
       write_restart_record,
       "\r\n             R sm5abc\r\n               PROGRAM RESTARTED @12:40:00\r\n", "123915"},
      {"Esc in the transmit period after it", Starter::partner, PeriodState::transmit,
       write_abort_record,
       "\r\n             R sm5abc\r\n12:39:30 p1  T SM5ABC OH2XX\r\n"
       "               PROGRAM ABORTED @12:40:00\r\n",
       "123930"},
  };
  // The header is 17 + 10 + 5 + 9 + 26 = 67 characters and a line end. The disk-retry test cuts
  // its golden text by the same 67 + 2.
  const std::string header = std::string(17, '\xC4') + "12-08-1995" + std::string(5, '\xC4') +
                             "cvx v4.2e" + std::string(26, '\xC4') + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("ms_log");
    std::filesystem::remove("ms_log.adi");
    // Everything is reset for each case, so no text or period from the case before can reach the
    // next record.
    operating = {};
    operating.log_enabled = "ON";
    operating.my_call = "OH2XX";
    operating.partner_call = "SM5ABC";
    operating.starter = c.starter;
    operating.period_state = c.state;
    operating.period_number = 1;
    operating.contact_start_time = {12, 39, 15};
    operating.tx_start_time = {12, 39, 30};
    operating.sent_text = "SM5ABC OH2XX";
    operating.received_text = c.starter == Starter::partner ? "sm5abc" : "";  // heard first
    c.close();
    EXPECT_EQ(log(), header + c.record);
    std::string adif = read_file("ms_log.adi");
    EXPECT_NE(adif.find("<CALL:6>SM5ABC\r\n<QSO_DATE:8>19950812\r\n<TIME_ON:6>" +
                        std::string(c.time_on) + "\r\n<TIME_OFF:6>124000\r\n"),
              std::string::npos)
        << adif;
  }
}

TEST_F(OperatingLog, ACqNobodyAnsweredIsNoAdifRecord) {
  operating.starter = Starter::this_station;
  transmitted(1, "12:30:00", "CQ OH2XX");
  // An empty received text alone does not suppress the ADIF record: the first case of the test
  // above has none either and still expects one. Here the only message sent was a CQ, and the log
  // must still get its closing line.
  operating.period_state = PeriodState::receive;
  write_abort_record();
  EXPECT_NE(log().find("PROGRAM ABORTED"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("ms_log.adi"));
}

TEST_F(OperatingLog, AWriteProtectedDiskIsRetriedAfterAKey) {
  std::string shown = (folder / "shown.txt").string();
  // The order matters: the append fails, the screen is saved while the trap's message still
  // stands, and only then does Space let the trap go on to the retry.
  start("fail file 70\nwait 1\nscreen " + shown + "\nkey Space\n");
  time_text();
  operating.starter = Starter::this_station;
  transmitted(1, "12:30:00", "DL1ABC OH2XX");
  EXPECT_EQ(read_file(shown).substr(0, 61),
            "Write protect ON!. Not able to save anything on the diskette!");
  // The header line is 67 characters plus 2 for its line end, and the T line is 27 plus 2. An
  // exact match shows that the retry wrote the record once, with nothing doubled by the failed
  // attempt.
  EXPECT_EQ(log(), golden("station_starts.log").substr(0, 67 + 2 + 29));
}

// A disk with room for 80 more bytes: the period record (a header line and a
// T line, 100 bytes) does not fit. Nothing of it may reach the log, and the
// trap asks for room instead of ending the program.
TEST_F(OperatingLog, ARecordThatDoesNotFitOnTheDiskLeavesTheLogAsItWas) {
  start("", 1);  // the trap waits for a key until the script ends
  operating.log_enabled = "ON";
  operating.starter = Starter::this_station;
  rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit full_disk = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards. The 69 bytes of
  // the header line would fit into 80, so a record written piece by piece would leave them in the
  // file.
  full_disk.rlim_cur = 80;
  // By default this signal ends the process when a write passes the size limit. Ignored, it lets
  // the write fail with an error that the program can handle.
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &full_disk);
  // The trap waits for a key that the script never sends, and the script running out ends the
  // program by this exception.
  EXPECT_THROW(transmitted(1, "12:30:00", "DL1ABC OH2XX"), EndProgram);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(screen_row_text(1).substr(0, 11), " Disk full:");
}

// One write for each record, so a kill can only come before or after it:
// the header with the first T line, an R line with its T line, the closing
// record with its blank line.
TEST_F(OperatingLog, EachRecordIsOneWrite) {
  auto host = std::make_unique<FaultingHost>();
  // The raw pointer is taken before ownership moves to set_host, and it can be used only while
  // that host stays installed.
  FaultingHost* counted = host.get();
  set_host(std::move(host));
  operating.starter = Starter::this_station;
  transmitted(1, "12:30:00", "DL1ABC OH2XX");
  transmitted(2, "12:34:00", "DL1ABC OH2XX 26262626", "dl1abc oh2xx");
  write_restart_record();
  EXPECT_EQ(std::count(counted->file_operations.begin(), counted->file_operations.end(), "write"),
            3);
  // The restart's closing lines follow the two cycles, so only as much of the log as the golden
  // file holds is compared.
  EXPECT_EQ(log().substr(0, golden("station_starts.log").size()), golden("station_starts.log"));
}

}  // namespace
