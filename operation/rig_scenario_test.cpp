// The rig by CAT through the headless runner, against Hamlib's dummy rig in
// a rigctld of the test's own (its PTT stays the runner's recorded one):
// the frequency read, shown and logged, set from a schedule, and the faults
// of a rig that is not there or of a PTT that refuses, told in full.
#include <gtest/gtest.h>

#include <cstdlib>

#include "operation/operation.h"
#include "operation/scenario_support.h"
#include "radio/radio.h"
#include "tests/support/rig_server.h"

namespace {

using namespace scenario_support;

// The example station with the tone, a PTT and items 27 and 28 as given
// ("" keeps the default).
std::vector<std::string> rig_station(const std::string& ptt, const std::string& rig_frequency) {
  std::vector<std::string> setup = example_setup("TEXT");
  for (const char* item : {"\"\"", "\"\"", "\"\"", "TONE", "800"}) setup.push_back(item);
  setup.push_back(ptt);
  for (int item = 22; item <= 26; ++item) setup.push_back("\"\"");
  setup.push_back(rig_frequency);
  return setup;
}

// A contact with DL1ABC: calls, one transmit period from F8, then Esc.
const std::string contact =
    "at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey Y\nkey F1\ntype dl1abc\nkey Enter\n"
    "key F8\nwait 10\nscreen sending.txt\nkey F8\nwait 1\nkey Esc\n";

std::string converted_log(const StationFolder& station) {
  std::string out = station.file("converted.adi");
  std::string convert = "'" VEXLO_ADIF_PATH "' '" + station.file("ms_log") + "' > '" + out + "'";
  EXPECT_EQ(std::system(convert.c_str()), 0);
  return read_file(out);
}

TEST(RigFrequency, ReadAtTheStartOfTransmittingShownAndLoggedWithItsBand) {
  if (!have_rigctld()) GTEST_SKIP() << "rigctld is not installed";
  DummyRigServer rig;
  ASSERT_EQ(rig.ask("F 144360000"), "?");  // rigctl says nothing to a setting
  for (const char* item_27 : {"\"\"", "READ"}) {  // READ is the default with a rig
    SCOPED_TRACE(item_27);
    ScenarioRun run(rig_station("hamlib:2:" + rig.address(), item_27), contact);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    EXPECT_TRUE(shows(run.screen("sending.txt"), 8, 65, "QRG 144.360 MHz"));
    EXPECT_NE(run.log().find(std::string(15, ' ') + "RIG FREQ 144.360000 MHz\r\n"), std::string::npos)
        << run.log();
    std::string adif = read_file(run.station.file("ms_log.adi"));
    for (const char* field : {"<FREQ:10>144.360000", "<BAND:2>2m"}) {
      EXPECT_NE(adif.find(field), std::string::npos) << field << " in " << adif;
      EXPECT_NE(converted_log(run.station).find(field), std::string::npos) << field;
    }
  }
  ScenarioRun off(rig_station("hamlib:2:" + rig.address(), "OFF"), contact);
  ASSERT_EQ(off.result.exit_code, 0) << off.result.errors;
  EXPECT_TRUE(shows(off.screen("sending.txt"), 8, 65, "                "));
  EXPECT_EQ(read_file(off.station.file("ms_log.adi")).find("<FREQ:"), std::string::npos);
}

// Taking a schedule tunes the rig to a frequency given in full, never to a band.
TEST(RigFrequency, SetFromAScheduleGivenInFullMhz) {
  if (!have_rigctld()) GTEST_SKIP() << "rigctld is not installed";
  struct Case {
    const char* sked_frequency;
    const char* rig_hz;
    const char* shown;
  };
  for (Case c : {Case{"144.370", "144370000", "QRG 144.370 MHz"},
                 Case{"144", "145000000", "QRG 145.000 MHz"}}) {
    SCOPED_TRACE(c.sked_frequency);
    DummyRigServer rig;
    StationFolder station(rig_station("hamlib:2:" + rig.address(), "SET"));
    station.put("MS_SKED", std::string("\"12-08.1232\",\"DL1ABC\",\"") + c.sked_frequency +
                               "\",2000,1000,\"S\",\"sked\"\r\n");
    ScriptRun run = run_script(station,
        "at 1995-08-12 12:31:00\nkey C\nkey Enter\nkey Insert\nwait 1\nkey F8\nwait 1\n"
        "key Y\nwait 65\nscreen sending.txt\nkey Esc\n");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(rig.ask("f"), c.rig_hz);
    EXPECT_TRUE(shows(read_screen(station.file("sending.txt")), 8, 65, c.shown));
  }
  EXPECT_EQ(tuning_frequency_mhz("144.370"), "144.370");
  EXPECT_EQ(tuning_frequency_mhz("432.2"), "432.2");
  for (const char* band_only : {"144", "144.", "", "abc", "999.5"})
    EXPECT_EQ(tuning_frequency_mhz(band_only), "") << band_only;
}

// A fault's whole text: on the screen over two rows, once on standard
// error and once in the log (a second transmit period meets it again); with
// the tone alone row 1 says nothing goes out.
TEST(RigFaults, ToldInFullOnTheScreenOnStandardErrorAndInTheLog) {
  const std::string nobody = "localhost:" + std::to_string(free_local_port());
  struct Case {
    const char* what;
    std::string ptt;
    std::string extra;  // before F8
    std::string fault;
    std::string row_16, row_17, row_1;
    std::string also_told = "";  // a second fault beside it
  };
  const Case cases[] = {
      {"no rigctld: the frequency cannot be read, the transmission goes on",
       "hamlib:2:" + nobody, "",
       "RIG FAULT: rig 2 at " + nobody + ": open: Connection refused (IO error)",
       "RIG FAULT: rig 2 at " + nobody + ":", "open: Connection refused (IO error)",
       "XMIT PERIOD"},
      {"the PTT refused: nothing is transmitted", "RTS", "fail ptt\n",
       "TONE FAULT: PTT refused", "TONE FAULT: PTT refused", "", "NOT TRANSMITTING"},
      {"both: the tone's shown first, each told once", "hamlib:2:" + nobody, "fail ptt\n",
       "TONE FAULT: PTT refused", "TONE FAULT: PTT refused", "", "NOT TRANSMITTING",
       "RIG FAULT: rig 2 at " + nobody + ": open: Connection refused (IO error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScenarioRun run(rig_station(c.ptt, "\"\""),
                    "at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey Y\nkey F6\n" + c.extra +
                        "key F8\nwait 10\nscreen sending.txt\nkey F8\nwait 2\nkey F8\nwait 5\n"
                        "key Esc\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::vector<std::string> screen = run.screen("sending.txt");
    EXPECT_EQ(trim_right(screen_text(screen, 16, 42, 80)), c.row_16);
    EXPECT_EQ(trim_right(screen_text(screen, 17, 42, 80)), c.row_17);
    EXPECT_TRUE(shows(screen, 1, 2, c.row_1));
    for (const std::string& fault : {c.fault, c.also_told}) {
      if (fault.empty()) continue;
      std::string told = "vexlo: " + fault + "\n";
      size_t first = run.result.errors.find(told);
      EXPECT_NE(first, std::string::npos) << run.result.errors;
      EXPECT_EQ(run.result.errors.find(told, first + 1), std::string::npos) << "told once";
      std::string logged = std::string(15, ' ') + fault + " @12:30:4";
      size_t in_log = run.log().find(logged);
      EXPECT_NE(in_log, std::string::npos) << run.log();
      EXPECT_EQ(run.log().find(fault, in_log + logged.size()), std::string::npos) << run.log();
    }
  }
}

}  // namespace
