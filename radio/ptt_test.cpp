// The PTT devices and the rig against the real thing: Hamlib's own dummy rig served by
// a rigctld that the test starts, asked back through rigctl; a pty, which
// refuses the modem-line calls as a device without them does.
#include "radio/ptt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "radio/keyer.h"
#include "radio/radio.h"
#include "radio/serial_keying.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/rig_server.h"

namespace {

PttChoice rig_at(const std::string& address) {
  PttChoice choice;
  EXPECT_TRUE(parse_ptt("hamlib:2:" + address, choice));
  return choice;
}

void wait_until_state(const DummyRigServer& rig, const std::string& state) {
  for (int tries = 0; tries < 100 && rig.ask("t") != state; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(HamlibPtt, RaisesAndDropsTheRigsPttThroughRigctld) {
  if (!have_rigctld()) GTEST_SKIP() << "rigctld is not installed";
  DummyRigServer rig;
  ASSERT_EQ(rig.ask("t"), "0");
  std::unique_ptr<PttControl> ptt = make_ptt(rig_at(rig.address()), "");
  Text why;
  ASSERT_TRUE(ptt->raise(why)) << why;
  EXPECT_EQ(rig.ask("t"), "1");
  // A drop later than now happens on its own, without the caller.
  ptt->drop_at(monotonic_clock_us() + 50'000);
  EXPECT_EQ(rig.ask("t"), "1");
  wait_until_state(rig, "0");
  EXPECT_EQ(rig.ask("t"), "0");
  ASSERT_TRUE(ptt->raise(why)) << why;
  ptt->drop_now();
  EXPECT_EQ(rig.ask("t"), "0");
  // Released when the program lets go of it.
  ASSERT_TRUE(ptt->raise(why)) << why;
  ptt.reset();
  EXPECT_EQ(rig.ask("t"), "0");
}

// Each fault names the rig, the call and the cause in Hamlib's words.
TEST(HamlibPtt, ARigFaultNamesItsCause) {
  if (!have_rigctld()) GTEST_SKIP() << "rigctld is not installed";
  const std::string nobody = "localhost:" + std::to_string(free_local_port());
  Text why;
  EXPECT_FALSE(make_ptt(rig_at(nobody), "")->raise(why));
  EXPECT_EQ(why, "rig 2 at " + nobody + ": open: Connection refused (IO error)");

  DummyRigServer without_ptt(false);  // the dummy refuses set_ptt without -P RIG
  EXPECT_FALSE(make_ptt(rig_at(without_ptt.address()), "")->raise(why));
  EXPECT_EQ(why, "rig 2 at " + without_ptt.address() +
                     ": set_ptt: refused by the rig (Invalid parameter)");

  // Something that takes the connection and never answers.
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string mute = "localhost:" + std::to_string(ntohs(address.sin_port));
  EXPECT_FALSE(make_ptt(rig_at(mute), "")->raise(why));
  EXPECT_EQ(why.find("rig 2 at " + mute + ": open: no answer ("), 0u) << why;
  close(silent);

  DummyRigServer rig;
  std::unique_ptr<PttControl> ptt = make_ptt(rig_at(rig.address()), "");
  ASSERT_TRUE(ptt->raise(why)) << why;
  ptt->drop_now();
  rig.stop();  // the rig goes away between two transmissions
  why.clear();
  EXPECT_FALSE(ptt->raise(why));
  EXPECT_EQ(why.find("rig 2 at " + rig.address() + ": set_ptt: "), 0u) << why;
}

// The frequency through the same connection as the PTT.
TEST(HamlibRig, ReadsAndSetsTheFrequencyBesideThePtt) {
  if (!have_rigctld()) GTEST_SKIP() << "rigctld is not installed";
  DummyRigServer rig;
  PttChoice choice = rig_at(rig.address());
  set_station_rig(choice);
  std::unique_ptr<PttControl> ptt = make_ptt(choice, "");
  Text why;
  double hz = 0;
  ASSERT_TRUE(read_rig_frequency(hz, why)) << why;
  EXPECT_EQ(hz, 145'000'000);  // the dummy's own start
  ASSERT_TRUE(set_rig_frequency(144'370'000, why)) << why;
  EXPECT_EQ(rig.ask("f"), "144370000");
  ASSERT_TRUE(ptt->raise(why)) << why;
  ASSERT_TRUE(read_rig_frequency(hz, why)) << why;
  EXPECT_EQ(hz, 144'370'000);
  ptt->drop_now();
  EXPECT_EQ(rig.ask("t"), "0");

  set_station_rig(PttChoice{});  // RTS: no rig
  EXPECT_FALSE(read_rig_frequency(hz, why));
  EXPECT_EQ(why, "no Hamlib rig in the settings");
}

TEST(SerialPtt, ADeviceWithoutModemLinesIsAFaultNamingTheLine) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.is_open());
  const std::string& pty = terminal.path();
  PttChoice rts;
  ASSERT_TRUE(parse_ptt("RTS", rts));
  std::unique_ptr<PttControl> ptt = make_ptt(rts, pty);
  Text why;
  EXPECT_FALSE(ptt->raise(why));
  EXPECT_EQ(why.find("PTT RTS on " + pty + ": "), 0u) << why;
  Text missing;
  EXPECT_FALSE(make_ptt(rts, "/dev/no-such-serial")->raise(missing));
  EXPECT_EQ(missing, "PTT RTS on /dev/no-such-serial: No such file or directory");
}

// A pty named by a list of the console's ttys stands in for the console.
TEST(SerialPtt, TheSystemConsoleIsNeverOpened) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.is_open());
  const std::string& pty = terminal.path();
  char list[] = "/tmp/vexlo-console-XXXXXX";
  int list_fd = mkstemp(list);
  ASSERT_GE(list_fd, 0);
  const std::string names = "tty0 " + pty.substr(5) + "\n";  // without "/dev/"
  ASSERT_EQ(write(list_fd, names.data(), names.size()), ssize_t(names.size()));
  close(list_fd);
  set_console_list_path(list);
  PttChoice dtr;
  ASSERT_TRUE(parse_ptt("DTR", dtr));
  Text why;
  EXPECT_FALSE(make_ptt(dtr, pty)->raise(why));
  EXPECT_EQ(why, "PTT DTR on " + pty + ": the system console");
  set_console_list_path("/sys/class/tty/console/active");
  unlink(list);
}

TEST(PttText, TheFormsOfTheSettingsItem) {
  using Kind = PttChoice::Kind;
  struct Case {
    const char* text;
    bool accepted;
    Kind kind = Kind::rts;
    int model = 0;
    const char* device = "";
    int baud = 0;
  };
  const Case cases[] = {
      {"RTS", true, Kind::rts},
      {"DTR", true, Kind::dtr},
      {"NONE", true, Kind::none},
      {"hamlib:2:localhost:4532", true, Kind::hamlib, 2, "localhost:4532"},
      {"hamlib:1035:/dev/ttyUSB0:38400", true, Kind::hamlib, 1035, "/dev/ttyUSB0", 38400},
      {"hamlib:1035:/dev/ttyUSB0", true, Kind::hamlib, 1035, "/dev/ttyUSB0"},
      {"rts", false},
      {"hamlib:", false},
      {"hamlib:2", false},
      {"hamlib:2:", false},
      {"hamlib:0:/dev/ttyUSB0", false},
      {"hamlib:-1:/dev/ttyUSB0", false},
      {"hamlib:2:/dev/ttyUSB0:", false},
      {"hamlib:2:/dev/ttyUSB0:96x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PttChoice choice;
    ASSERT_EQ(parse_ptt(c.text, choice), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.rig_model, c.model);
    EXPECT_EQ(choice.rig_device, c.device);
    EXPECT_EQ(choice.rig_baud, c.baud);
  }
}

}  // namespace
