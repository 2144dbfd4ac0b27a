// A pseudo-terminal whose slave stands in for a serial device in the tests:
// it opens like a port but has no modem lines. Closed at the end of scope.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class PseudoTerminal {
 public:
  PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool is_open() const { return !path_.empty(); }
  // The slave's path, e.g. /dev/pts/3.
  const std::string& path() const { return path_; }

 private:
  int master_;
  std::string path_;
};
