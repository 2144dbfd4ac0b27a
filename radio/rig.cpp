/*
 * Turns the program's PTT and frequency calls into Hamlib calls on one connection, opened at first
 * use. set_ptt, frequency and set_frequency each take the mutex, have open() make sure of the
 * connection, clear errno, make their call and pass its result to done(), which words a failure.
 * The free functions keep the station's current rig and hand it out as a shared pointer, so a PTT
 * that got it uses the same connection.
 */
#include "radio/rig.h"

#include <hamlib/rig.h>

#include <cerrno>
#include <cstring>

namespace {

// A rig that does not answer within this is reported, not waited for.
constexpr const char* rig_timeout_ms = "500";
// A retry would wait out the timeout again while the caller holds the rig's mutex.
constexpr const char* rig_retries = "0";

// Hamlib's error text ends with the error's name, after its debug trail.
Text hamlib_error_name(int result) {
  Text text = rigerror(result);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The trailing line ends are gone by now, or this would find the last one and return an empty
  // name: "trail\nname\n" gives "name".
  size_t line_start = text.rfind('\n');
  return line_start == Text::npos ? text : text.substr(line_start + 1);
}

// What went wrong in the operator's words, with Hamlib's own name for it:
// no answer, a refused command, or the system's reason for a failed
// connection or port (errno, as the call left it).
Text cause_of(int result, int error_number) {
  Text name = hamlib_error_name(result);
  switch (-result) {
    case RIG_ETIMEOUT: return "no answer (" + name + ")";
    case RIG_EIO:
      return error_number != 0 ? Text(std::strerror(error_number)) + " (" + name + ")" : name;
    case RIG_ENIMPL:
    case RIG_ENAVAIL: return "not offered by the rig (" + name + ")";
    default: return "refused by the rig (" + name + ")";
  }
}

struct StationRig {
  std::shared_ptr<Rig> rig;
};
StationRig station_rig;
const bool station_rig_registered = resets_to_start(station_rig);

// Compares only what the connection is opened with; a choice that differs in anything else keeps
// the open rig.
bool same_rig(const PttChoice& a, const PttChoice& b) {
  return a.rig_model == b.rig_model && a.rig_device == b.rig_device && a.rig_baud == b.rig_baud;
}

}  // namespace

struct Rig::Connection {
  ~Connection() {
    if (!rig) return;
    // A handle whose open failed is still cleaned up below, but only an opened one is closed.
    if (opened) rig_close(rig);
    rig_cleanup(rig);
  }
  RIG* rig = nullptr;
  bool opened = false;
};

Rig::Rig(const PttChoice& choice) : choice_(choice), connection_(std::make_unique<Connection>()) {}

Rig::~Rig() = default;

bool Rig::done(const char* call, int result, Text& why) const {
  if (result == RIG_OK) return true;
  // Read before the text is built, since building it may change errno.
  int error_number = errno;
  why = "rig " + std::to_string(choice_.rig_model) + " at " + choice_.rig_device + ": " + call +
        ": " + cause_of(result, error_number);
  return false;
}

// The caller holds mutex_. A failed open keeps the handle but leaves opened false, so the next
// call configures it again and retries.
bool Rig::open(Text& why) {
  if (connection_->opened) return true;
  rig_set_debug(RIG_DEBUG_NONE);
  RIG*& rig = connection_->rig;
  if (!rig) rig = rig_init(choice_.rig_model);
  if (!rig) {
    why = "rig " + std::to_string(choice_.rig_model) + ": no such rig model";
    return false;
  }
  auto configure = [&](const char* name, const Text& value) {
    rig_set_conf(rig, rig_token_lookup(rig, name), value.c_str());
  };
  configure("rig_pathname", choice_.rig_device);
  if (choice_.rig_baud > 0) configure("serial_speed", std::to_string(choice_.rig_baud));
  configure("timeout", rig_timeout_ms);
  configure("retry", rig_retries);
  errno = 0;
  connection_->opened = done("open", rig_open(rig), why);
  return connection_->opened;
}

bool Rig::set_ptt(bool on, Text& why) {
  std::lock_guard lock(mutex_);
  if (!open(why)) return false;
  errno = 0;
  ptt_t ptt = on ? RIG_PTT_ON : RIG_PTT_OFF;
  return done("set_ptt", rig_set_ptt(connection_->rig, RIG_VFO_CURR, ptt), why);
}

bool Rig::frequency(double& hz, Text& why) {
  std::lock_guard lock(mutex_);
  if (!open(why)) return false;
  // Read into a local, so hz keeps its value when the call fails.
  freq_t read = 0;
  errno = 0;
  if (!done("get_freq", rig_get_freq(connection_->rig, RIG_VFO_CURR, &read), why)) return false;
  hz = read;
  return true;
}

bool Rig::set_frequency(double hz, Text& why) {
  std::lock_guard lock(mutex_);
  if (!open(why)) return false;
  errno = 0;
  return done("set_freq", rig_set_freq(connection_->rig, RIG_VFO_CURR, hz), why);
}

std::shared_ptr<Rig> station_rig_for(const PttChoice& choice) {
  std::shared_ptr<Rig>& rig = station_rig.rig;
  // Replacing the pointer closes the old rig only once its other holders have let go.
  if (!rig || !same_rig(rig->choice(), choice)) rig = std::make_shared<Rig>(choice);
  return rig;
}

void set_station_rig(const PttChoice& choice) {
  if (choice.kind == PttChoice::Kind::hamlib) station_rig_for(choice);
  else station_rig.rig.reset();
}

bool read_rig_frequency(double& hz, Text& why) {
  if (!station_rig.rig) {
    why = "no Hamlib rig in the settings";
    return false;
  }
  return station_rig.rig->frequency(hz, why);
}

bool set_rig_frequency(double hz, Text& why) {
  if (!station_rig.rig) {
    why = "no Hamlib rig in the settings";
    return false;
  }
  return station_rig.rig->set_frequency(hz, why);
}
