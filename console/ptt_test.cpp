// The PTT devices against the real thing: Hamlib's own dummy rig served by
// a rigctld that the test starts, asked back through rigctl; a pty, which
// refuses the modem-line calls as a device without them does.
#include "console/ptt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/keyer.h"

namespace {

// rigctld with Hamlib's dummy rig (model 1) on a port of its own.
class DummyRigServer {
 public:
  explicit DummyRigServer(int port) : port_(port) {
    pid_ = fork();
    if (pid_ == 0) {
      std::string port_text = std::to_string(port);
      // The dummy's PTT is its own (RIG); fd 2 closed: its chatter is not ours.
      close(2);
      execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-t", port_text.c_str(),
             (char*)nullptr);
      _exit(127);
    }
    for (int tries = 0; tries < 100 && ptt_state() == "?"; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~DummyRigServer() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // What the rig itself says of its PTT: "0", "1", or "?" when it does not answer.
  std::string ptt_state() const {
    std::string command = "rigctl -m 2 -r localhost:" + std::to_string(port_) + " t 2>/dev/null";
    FILE* answer = popen(command.c_str(), "r");
    char line[32] = "?";
    if (!answer || !fgets(line, sizeof line, answer)) std::snprintf(line, sizeof line, "?");
    if (answer) pclose(answer);
    std::string state(line);
    while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.pop_back();
    return state.empty() ? "?" : state;
  }
  std::string address() const { return "localhost:" + std::to_string(port_); }

 private:
  int port_;
  pid_t pid_ = -1;
};

bool have_rigctld() { return std::system("command -v rigctld >/dev/null 2>&1") == 0; }

PttChoice rig_at(const std::string& address) {
  PttChoice choice;
  EXPECT_TRUE(parse_ptt("hamlib:2:" + address, choice));
  return choice;
}

void wait_until_state(const DummyRigServer& rig, const std::string& state) {
  for (int tries = 0; tries < 100 && rig.ptt_state() != state; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A local TCP port nobody listens on now: other test runs on the same
// machine start rigctlds of their own, so no port number can be fixed.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

TEST(HamlibPtt, RaisesAndDropsTheRigsPttThroughRigctld) {
  if (!have_rigctld()) GTEST_SKIP() << "rigctld is not installed";
  DummyRigServer rig(free_port());
  ASSERT_EQ(rig.ptt_state(), "0");
  std::unique_ptr<PttControl> ptt = make_ptt(rig_at(rig.address()), "");
  Text why;
  ASSERT_TRUE(ptt->raise(why)) << why;
  EXPECT_EQ(rig.ptt_state(), "1");
  // A drop later than now happens on its own, without the caller.
  ptt->drop_at(monotonic_clock_us() + 50'000);
  EXPECT_EQ(rig.ptt_state(), "1");
  wait_until_state(rig, "0");
  EXPECT_EQ(rig.ptt_state(), "0");
  ASSERT_TRUE(ptt->raise(why)) << why;
  ptt->drop_now();
  EXPECT_EQ(rig.ptt_state(), "0");
  // Released when the program lets go of it.
  ASSERT_TRUE(ptt->raise(why)) << why;
  ptt.reset();
  EXPECT_EQ(rig.ptt_state(), "0");
}

TEST(HamlibPtt, ARigThatDoesNotAnswerIsAFaultWithItsReason) {
  if (!have_rigctld()) GTEST_SKIP() << "rigctld is not installed";
  const std::string absent_address = "localhost:" + std::to_string(free_port());
  std::unique_ptr<PttControl> absent = make_ptt(rig_at(absent_address), "");
  Text why;
  EXPECT_FALSE(absent->raise(why));
  EXPECT_NE(why.find("rig 2 at " + absent_address + ": "), Text::npos) << why;

  DummyRigServer rig(free_port());
  std::unique_ptr<PttControl> ptt = make_ptt(rig_at(rig.address()), "");
  ASSERT_TRUE(ptt->raise(why)) << why;
  ptt->drop_now();
  rig.stop();  // the rig goes away between two transmissions
  why.clear();
  EXPECT_FALSE(ptt->raise(why));
  EXPECT_FALSE(why.empty());
}

TEST(SerialPtt, ADeviceWithoutModemLinesIsAFaultNamingTheLine) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string pty = ptsname(master);
  PttChoice rts;
  ASSERT_TRUE(parse_ptt("RTS", rts));
  std::unique_ptr<PttControl> ptt = make_ptt(rts, pty);
  Text why;
  EXPECT_FALSE(ptt->raise(why));
  EXPECT_EQ(why.find("PTT RTS on " + pty + ": "), 0u) << why;
  Text missing;
  EXPECT_FALSE(make_ptt(rts, "/dev/no-such-serial")->raise(missing));
  EXPECT_EQ(missing, "PTT RTS on /dev/no-such-serial: No such file or directory");
  close(master);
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
