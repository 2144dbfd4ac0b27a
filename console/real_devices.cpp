#include "console/real_devices.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "console/file_access.h"

namespace {

Text printer_command;
constexpr const char* spooler = "lp";
constexpr const char* spooler_command = "lp -s";  // -s: no job-id chatter on the terminal
constexpr const char* printer_file = "printer.out";

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream folders(path);
  Text folder;
  while (std::getline(folders, folder, ':'))
    if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// The command line run by /bin/sh in the program's working folder.
Text in_working_folder_command(const Text& command) {
  Text quoted = "'";
  for (char c : working_folder()) quoted += c == '\'' ? Text("'\\''") : Text(1, c);
  return "cd " + quoted + "' && " + command;
}

// A print command that exits before it has read everything makes the write
// raise SIGPIPE, which would kill the program. While this is alive the
// signal is held for this thread; one raised meanwhile is taken away.
class BrokenPipeHeld {
 public:
  BrokenPipeHeld() {
    sigemptyset(&broken_pipe_);
    sigaddset(&broken_pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe_, &previous_mask_);
    was_pending_ = pending();
  }
  ~BrokenPipeHeld() {
    if (pending() && !was_pending_) {
      const timespec no_wait{};
      while (sigtimedwait(&broken_pipe_, nullptr, &no_wait) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }
  BrokenPipeHeld(const BrokenPipeHeld&) = delete;
  BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;

 private:
  static bool pending() {
    sigset_t signals;
    sigpending(&signals);
    return sigismember(&signals, SIGPIPE);
  }
  sigset_t broken_pipe_, previous_mask_;
  bool was_pending_ = false;
};

// A short write (the command stopped reading) is a device fault like a
// failing command.
int pipe_to(const Text& command, const Text& bytes) {
  // Started before the signal is held, so the command runs with the usual mask.
  FILE* pipe = ::popen(in_working_folder_command(command).c_str(), "we");
  if (!pipe) return error::device_fault;
  BrokenPipeHeld held;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), pipe) == bytes.size();
  written = std::fflush(pipe) == 0 && written;
  int status = ::pclose(pipe);
  bool succeeded = written && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return succeeded ? 0 : error::device_fault;
}

int append_to_file(const Text& bytes) {
  FILE* file = std::fopen(in_working_folder(printer_file).c_str(), "ab");
  if (!file) return error::device_fault;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  bool closed = std::fclose(file) == 0;
  return written && closed ? 0 : error::device_fault;
}

}  // namespace


void set_printer_command(const Text& command) { printer_command = command; }

int print_bytes(const Text& bytes) {
  if (!printer_command.empty()) return pipe_to(printer_command, bytes);
  if (on_path(spooler)) return pipe_to(spooler_command, bytes);
  return append_to_file(bytes);
}

int run_host_command(const Text& command_line) {
  int status = std::system(in_working_folder_command(command_line).c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
