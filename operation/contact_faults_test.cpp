// Ways into a contact that once ended the program: the own locator as the
// partner's, a period length without a clock grid, Ctrl+R while a period
// record is written, a log write retried after a fault, and a contact
// closed in its first period.
#include <gtest/gtest.h>

#include "operation/operation.h"
#include "operation/scenario_support.h"
#include "planner/planner.h"
#include "schedules/schedules.h"

namespace {

using namespace scenario_support;

// The example station's own locator is KP20LE.
TEST(TakeSchedule, ANoteWithTheOwnLocatorLeavesThePartnerUnlocated) {
  struct Case {
    const char* what;
    const char* note_locator;
    bool known_before;
    const char* locator;
    bool known;
  };
  const Case cases[] = {
      {"another locator is taken", "JO40MM", 0, "JO40MM", 1},
      {"the own locator is refused", "KP20LE", 0, "", 0},
      {"in any case", "kp20le", 0, "", 0},
      {"no locator keeps the flag as it was", "", 1, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.own_locator = "KP20LE";
    partner.partner_locator = "IO92MM";
    operating.partner_locator_known = c.known_before;
    operating.message_key = MessageKey::rogers;
    ScheduleHandOver taken{"12-08.1240 SM5XYZ", "SM5XYZ", 2000, time_of_text("12:40:00"),
                           date_of_text("08-12-1995"),
                           c.note_locator, ""};
    take_schedule(taken);
    EXPECT_EQ(partner.partner_locator, c.locator);
    EXPECT_EQ(operating.partner_locator_known, c.known);
    EXPECT_EQ(operating.partner_call, "SM5XYZ");
    EXPECT_EQ(operating.ms_speed, 2000);
    EXPECT_EQ(operating.sked_start_time, time_of_text("12:40:00"));
    EXPECT_EQ(operating.sked_date, date_of_text("08-12-1995"));
    EXPECT_EQ(operating.sked_line, "12-08.1240 SM5XYZ");
    EXPECT_EQ(operating.message_key, MessageKey::calls);
    EXPECT_EQ(settings.ms_speed, 0) << "the settings stay as read";
  }
}

// Each way the own locator can come in; the operating screen must draw and
// the program go on to Esc.
TEST(OwnLocator, RefusedOnEveryWayIntoOperation) {
  struct Case {
    const char* what;
    const char* schedules;
    std::string keys;
  };
  const Case cases[] = {
      {"a schedule's note, taken with F8", "\"12-08.1240\",\"SM5XYZ\",\"144.1\",2000,1000,\"S\","
       "\"kp20le\"\r\n",
       "key C\nkey Enter\nkey Insert\nwait 1\nkey F8\nwait 1\nkey Y\nwait 2\n"},
      {"typed after F10, then F8 with the entry open", "",
       "key C\nkey Enter\nkey N\nkey F1\ntype SM5XYZ\nkey Enter\nkey F8\nwait 2\nkey F10\n"
       "type KP20LE\nwait 3\nkey F8\nwait 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationFolder station(example_setup("VGA"));
    station.put("MS_SKED", c.schedules);
    ScriptRun result =
        run_script(station, "at 1995-08-12 12:30:40\n" + c.keys + "screen box.txt\nkey Esc\n");
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    std::vector<std::string> box = read_screen(station.file("box.txt"));
    EXPECT_TRUE(shows(box, 1, 40, "SM5XYZ"));
    // The partner's prefix guesses its locator, as with no locator at all.
    EXPECT_TRUE(shows(box, 11, 2, "PATH AND SHOWER DATA TO: SM "));
    EXPECT_TRUE(shows(box, 12, 2, "Bearing:.....  278 "));
  }
}

TEST(PeriodItem, OnlyTheLengthsOfTheClockGridAreRead) {
  struct Case {
    const char* item;
    bool refused;
  };
  const Case cases[] = {{"0", true},  {"abc", true}, {"-1", true}, {"3", true},
                        {"1", false}, {"2", false},  {"2.5", false}, {"5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ScenarioRun run(station_with({{7, c.item}}),
                    "at 1995-08-12 12:31:00\nkey C\nkey Enter\nkey Y\nwait 2\n"
                    "screen screen.txt\nkey Esc\n");
    std::vector<std::string> screen = run.screen("screen.txt");
    if (c.refused) {
      EXPECT_EQ(run.result.exit_code, 1);
      EXPECT_TRUE(shows(screen, 1, 1, " Bad item in SETUP.PAR:"));
      EXPECT_TRUE(shows(screen, 2, 1,
                        " Item 7 is \"" + std::string(c.item) + "\"; it must be 1, 2, 2.5 or 5."));
      EXPECT_TRUE(shows(screen, 3, 1, " Re-run PREP.EXE and try again!"));
    } else {
      EXPECT_EQ(run.result.exit_code, 0) << run.result.errors;
      EXPECT_TRUE(shows(screen, 1, 2, "RECEIVE PERIOD"));
    }
  }
}

// Ctrl+R on the heels of F8: the period record is being written when it comes.
TEST(RestartRecord, CtrlRDuringAPeriodRecordFollowsIt) {
  ScenarioRun run("at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey N\nkey F1\ntype OH1ZZ\n"
                  "key Enter\nkey F8\nkey F8\nkey F8\nkey Ctrl+R\nwait 2\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::string log = run.log();
  size_t period = log.find(" p1  T OH1ZZ OH2XX\r\n");
  size_t restart = log.find("PROGRAM RESTARTED @");
  ASSERT_NE(period, std::string::npos) << log;
  ASSERT_NE(restart, std::string::npos) << log;
  EXPECT_LT(period, restart);
}

// A log write that fails once and succeeds on the retry leaves no trace of
// the trap's text on the operating screen.
TEST(TrapText, GoneAfterARetriedLogWrite) {
  ScenarioRun run("at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey Y\nkey F6\nkey F8\nwait 8\n"
                  "fail file 72 1 open append\nkey F8\nwait 1\nscreen trap.txt\nkey Space\n"
                  "wait 1\nscreen retried.txt\nkey Esc\n",
                  "VGA");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::vector<std::string> trap = run.screen("trap.txt");
  ASSERT_TRUE(shows(trap, 1, 1, " Media error:"));
  ASSERT_TRUE(shows(trap, 2, 1, " A bad disk!"));
  std::vector<std::string> retried = run.screen("retried.txt");
  EXPECT_TRUE(shows(retried, 1, 2, "RECEIVE PERIOD"));
  EXPECT_EQ(trim_right(retried[1]), "");
  EXPECT_NE(run.log().find(" p1  T CQ OH2XX"), std::string::npos) << run.log();
}

// Esc 20 s into the first period, before any period record: the log still
// gets its header and the contact its ADIF record (the first period is the
// transmit period with "Y", the receive period with "N").
TEST(FirstPeriod, AContactClosedInItHasItsHeaderAndAdifRecord) {
  struct Case {
    const char* start;
    const char* time_on;
  };
  for (const Case& c : {Case{"Y", "<TIME_ON:6>100011"}, Case{"N", "<TIME_ON:6>100011"}}) {
    SCOPED_TRACE(c.start);
    ScenarioRun run("at 2027-01-04 10:00:10\nclock unsynchronised\nkey C\nkey Enter\nkey Enter\n"
                    "key " + std::string(c.start) + "\nkey F1\ntype SM5ABC\nkey Enter\nkey F8\n"
                    "wait 20\nkey Esc\nwait 2\nkey Space\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::string log = run.log();
    EXPECT_EQ(log.find(std::string(17, '\xC4') + "04-01-2027"), 0u) << log;
    EXPECT_NE(log.find("PROGRAM ABORTED @10:00:"), std::string::npos) << log;
    std::string adif = read_file(run.station.file("ms_log.adi"));
    for (const char* field : {"<CALL:6>SM5ABC", "<QSO_DATE:8>20270104", c.time_on, "<EOR>"})
      EXPECT_NE(adif.find(field), std::string::npos) << field << " in " << adif;
  }
}

}  // namespace
