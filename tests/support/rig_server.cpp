/*
 * Runs rigctld as a child process and questions it by starting a new rigctl for each command. The
 * constructor picks a port, forks and then polls through ask() until the rig replies. stop() ends
 * the child and reaps it, and the destructor goes through the same call.
 */
#include "tests/support/rig_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int free_local_port() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port is still zero here, so bind lets the kernel choose the port and getsockname writes
  // that choice back into address.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

bool have_rigctld() { return std::system("command -v rigctld >/dev/null 2>&1") == 0; }

DummyRigServer::DummyRigServer(bool ptt_of_its_own) : port_(free_local_port()) {
  pid_ = fork();
  if (pid_ == 0) {
    std::string port_text = std::to_string(port_);
    close(2);  // its chatter is not ours
    if (ptt_of_its_own)
      execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-t", port_text.c_str(), (char*)nullptr);
    else
      execlp("rigctld", "rigctld", "-m", "1", "-t", port_text.c_str(), (char*)nullptr);
    // Reached only when execlp fails; _exit keeps the child from running the parent's exit
    // handlers or flushing its copied stdio buffers.
    _exit(127);
  }
  for (int tries = 0; tries < 100 && ask("f") == "?"; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

DummyRigServer::~DummyRigServer() { stop(); }

void DummyRigServer::stop() {
  // A second call does nothing, and kill never sees -1, which would signal every process it may
  // reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string DummyRigServer::ask(const std::string& command) const {
  std::string line_command =
      "rigctl -m 2 -r " + address() + " " + command + " 2>/dev/null";
  FILE* answer = popen(line_command.c_str(), "r");
  char line[64] = "?";
  if (!answer || !fgets(line, sizeof line, answer)) std::snprintf(line, sizeof line, "?");
  if (answer) pclose(answer);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? "?" : text;
}
