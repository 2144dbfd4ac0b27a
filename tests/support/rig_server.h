// rigctld with Hamlib's dummy rig (model 1) on a free port of its own,
// stopped by its pid; asked back through rigctl.
#pragma once

#include <sys/types.h>

#include <string>

class DummyRigServer {
 public:
  // ptt_of_its_own: "-P RIG", without which the dummy refuses set_ptt.
  explicit DummyRigServer(bool ptt_of_its_own = true);
  ~DummyRigServer();
  DummyRigServer(const DummyRigServer&) = delete;
  DummyRigServer& operator=(const DummyRigServer&) = delete;
  void stop();
  // What the rig answers to a rigctl command ("t": its PTT, "f": its
  // frequency in Hz), or "?" when it does not answer.
  std::string ask(const std::string& command) const;
  std::string address() const { return "localhost:" + std::to_string(port_); }

 private:
  int port_;
  pid_t pid_ = -1;
};

bool have_rigctld();
// A TCP port on the loopback that nothing listens on now.
int free_local_port();
