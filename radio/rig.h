// A rig through Hamlib: one connection shared by its PTT and the CAT calls
// for its frequency, so a rig on a serial port is opened once.
#pragma once

#include <memory>
#include <mutex>

#include "radio/radio.h"

class Rig {
 public:
  explicit Rig(const PttChoice& choice);
  ~Rig();  // closes the rig
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Each call opens the rig first when it is not open (500 ms timeout). On
  // a fault, `why` is its whole text: the rig, the call and Hamlib's cause.
  bool set_ptt(bool on, Text& why);
  bool frequency(double& hz, Text& why);
  bool set_frequency(double hz, Text& why);
  const PttChoice& choice() const { return choice_; }

 private:
  bool open(Text& why);
  bool done(const char* call, int result, Text& why) const;

  struct Connection;  // Hamlib's handle, only rig.cpp sees Hamlib

  PttChoice choice_;
  std::mutex mutex_;  // Hamlib's calls, from the program thread and the PTT's worker
  std::unique_ptr<Connection> connection_;
};

// The rig of item 21 when it names one: the one the PTT and the CAT calls share.
std::shared_ptr<Rig> station_rig_for(const PttChoice& choice);
