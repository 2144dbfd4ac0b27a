#include "console/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/font.h"
#include "console/real_clock_host.h"
#include "console/real_devices.h"
#include "console/render.h"
#include "console/state.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int default_window_width_px = 960;
constexpr int default_window_height_px = 720;
// The window looks at a changing screen at most this often.
constexpr int frame_ms = 16;
constexpr auto close_grace = std::chrono::seconds(2);

constexpr int audio_rate_hz = 44100;
constexpr int audio_buffer_samples = 512;
constexpr int16_t tone_amplitude = 4000;
constexpr int bell_freq_hz = 800;
constexpr double bell_s = 0.25;

// ---------------------------------------------------------------- shared with the program thread
std::atomic<int> tone_hz{0};
std::atomic<bool> program_ended{false};
// Held while the program thread posts its last event, so SDL_Quit cannot
// pull the event queue from under it.
std::mutex end_mutex;
// Wakes the window thread: the program ended, or drew on a still screen.
Uint32 wake_event = 0;
// The version the window showed before it went to rest; the program wakes
// it when the screen has moved on.
constexpr uint64_t not_resting = ~uint64_t{0};
std::atomic<uint64_t> resting_version{not_resting};
// Set before the window opens.
WindowRadioLinks radio_links;

// The program's background work: one thread runs it in order; work still
// queued at the end is dropped.
class Worker {
 public:
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void add(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (ending_) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool ending_ = false;
  std::thread thread_;
};

Worker worker;

// ---------------------------------------------------------------- a lost display
// Set on the window thread when the X connection is gone; the program
// thread ends at its next console call.
std::atomic<bool> display_lost{false};

void end_program_if_display_lost() {
  if (display_lost) throw EndProgram{EXIT_FAILURE};
}

// Xlib's own handlers exit from the window thread while the program thread
// runs on in memory the exit frees. Here the key goes up at once, the
// program is given the close grace to end and close its files, and the
// process ends without running any destructor.
[[noreturn]] void end_on_lost_display(const char* what) {
  radio_links.key_up();
  std::fprintf(stderr, "vexlo: %s; the program ends\n", what);
  display_lost = true;
  wake_input_wait();
  auto deadline = steady::now() + close_grace;
  while (!program_ended && steady::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  radio_links.emergency_key_up();
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

int on_x_io_error(Display*) { end_on_lost_display("the connection to the display was lost"); }

int on_x_error(Display*, XErrorEvent* error) {
  char text[128];
  std::snprintf(text, sizeof text, "the display refused a request (X error %d)",
                error->error_code);
  end_on_lost_display(text);
}

void wake_window() {
  SDL_Event e{};
  e.type = wake_event;
  SDL_PushEvent(&e);
}

uint64_t screen_version() {
  ConsoleState& state = console_state();
  std::lock_guard lock(state.mutex);
  return state.version;
}

void wake_window_if_screen_moved() {
  uint64_t shown = resting_version;
  if (shown == not_resting || screen_version() == shown) return;
  if (resting_version.compare_exchange_strong(shown, not_resting)) wake_window();
}

// ---------------------------------------------------------------- audio
double tone_phase = 0;  // audio thread only
// Paused while no tone plays, so the callback stays out of silent periods.
// A paused device still wakes SDL's audio thread once a buffer to play
// silence, so the program thread also holds the device's lock then: the
// thread stops before its next buffer, and a tone that lets go of the lock
// starts at once. Locked and unlocked on the program thread only.
SDL_AudioDeviceID audio_device = 0;
bool audio_held = false;

void play_audio(bool on) {
  if (audio_device == 0) return;
  SDL_PauseAudioDevice(audio_device, on ? 0 : 1);
  if (on && audio_held) SDL_UnlockAudioDevice(audio_device);
  if (!on && !audio_held) SDL_LockAudioDevice(audio_device);
  audio_held = !on;
}

void rest_audio() {
  if (!audio_held) play_audio(false);
}

// The program's own sounds, a square wave; on the audio thread of the
// device that carries them.
int16_t next_sound_sample(int rate_hz) {
  int hz = tone_hz;
  if (hz == 0) return 0;
  tone_phase += static_cast<double>(hz) / rate_hz;
  if (tone_phase >= 1) tone_phase -= 1;
  return tone_phase < 0.5 ? tone_amplitude : -tone_amplitude;
}

void fill_audio(void*, Uint8* stream, int length_bytes) {
  auto* samples = reinterpret_cast<int16_t*>(stream);
  int count = length_bytes / static_cast<int>(sizeof(int16_t));
  for (int i = 0; i < count; ++i) samples[i] = next_sound_sample(audio_rate_hz);
}

void open_audio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "vexlo: no sound (%s)\n", SDL_GetError());
    return;
  }
  SDL_AudioSpec want{};
  want.freq = audio_rate_hz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = audio_buffer_samples;
  want.callback = fill_audio;
  audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (audio_device == 0) std::fprintf(stderr, "vexlo: no sound (%s)\n", SDL_GetError());
}

void close_audio() {
  if (audio_device == 0) return;
  if (audio_held) SDL_UnlockAudioDevice(audio_device);
  SDL_CloseAudioDevice(audio_device);
  audio_device = 0;
  audio_held = false;
}

// ---------------------------------------------------------------- the host
class WindowHost : public RealClockHost {
 public:
  // The window has no rest of its own: whatever the program drew shows at
  // its next service, before it goes on, waits, sounds or runs a command.
  void step() override {
    end_program_if_display_lost();
    wake_window_if_screen_moved();
  }
  void idle(int64_t until_us) override {
    step();
    rest_audio();
    RealClockHost::idle(until_us);
  }
  void wait_until(int64_t deadline_us) override {
    step();
    RealClockHost::wait_until(deadline_us);
  }
  void tone(int freq_hz, double seconds) override {
    wake_window_if_screen_moved();
    auto end = steady::now() + std::chrono::duration_cast<steady::duration>(
                                   std::chrono::duration<double>(seconds));
    tone_hz = freq_hz == pause_hz || freq_hz <= 0 ? 0 : freq_hz;
    play_audio(tone_hz != 0);
    std::this_thread::sleep_until(end);
    tone_hz = 0;
    play_audio(false);
  }
  void bell() override { tone(bell_freq_hz, bell_s); }
  int print(const Text& bytes) override {
    wake_window_if_screen_moved();
    return RealClockHost::print(bytes);
  }
  int run_command(const Text& command_line) override {
    wake_window_if_screen_moved();
    return RealClockHost::run_command(command_line);
  }
  void run_in_background(std::function<void()> work) override {
    worker.add(std::move(work));
  }
};

// ---------------------------------------------------------------- the window
struct Window {
  SDL_Window* window = nullptr;
  SDL_Rect picture{};  // where the picture sits in the window, in its pixels
  std::unique_ptr<ScreenCopy> screen = std::make_unique<ScreenCopy>();
  std::vector<uint32_t> rgb, shown_rgb;
  ScaledPicture scaled;
  bool have_screen = false;
  bool shown_blink = true;
  bool needs_present = true;
  int64_t last_look_ms = 0;
};
Window w;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "vexlo: %s: %s\n", what, SDL_GetError());
  std::exit(EXIT_FAILURE);
}

[[noreturn]] void no_display(const char* why) {
  std::fprintf(stderr,
               "vexlo: no display to open the window on (%s).\n"
               "Without a display, run the program headless with vexlo_script (see README.md).\n",
               why);
  std::exit(EXIT_FAILURE);
}

bool is_set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// SDL falls back to drivers that show nothing; a window there would run
// unseen for ever.
void require_real_display() {
  if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY"))
    no_display("neither DISPLAY nor WAYLAND_DISPLAY is set");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) no_display(SDL_GetError());
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "offscreen" || driver == "dummy")
    no_display(("SDL offers only its invisible " + driver + " video driver").c_str());
}

// The window's own pixels; SDL makes them anew when its size changes.
SDL_Surface* window_surface() {
  SDL_Surface* surface = SDL_GetWindowSurface(w.window);
  if (!surface) fail("cannot draw in the window");
  return surface;
}

void place_picture() {
  SDL_Surface* surface = window_surface();
  PictureRect r = letterbox(surface->w, surface->h);
  w.picture = {r.x, r.y, r.width, r.height};
  w.needs_present = true;
}

// Alt+Enter: the whole screen and back, the picture letterboxed either way.
void toggle_fullscreen() {
  bool fullscreen = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(w.window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  place_picture();
}

// The picture scaled to its place's size; a new size scales every row anew.
void prepare_scaled() {
  if (w.scaled.width == w.picture.w && w.scaled.height == w.picture.h) return;
  resize_picture(w.scaled, w.picture.w, w.picture.h);
  w.shown_rgb.clear();
}

// On X11 the picture goes straight to the server, box by box, with a
// flush: SDL's window update ends in XSync, a round trip that would wake
// the window a second time for every blink. Only a window of the
// picture's own pixel format is drawn so; any other takes SDL's way.
struct XTarget {
  Display* display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
};
XTarget x_target;

void take_x_window_if_plain() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  ::Window window = info.info.x11.window;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  const Visual* visual = attributes.visual;
  bool plain = attributes.depth == 24 && visual->red_mask == 0xFF0000 &&
               visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
  if (plain) x_target = {display, window, XCreateGC(display, window, 0, nullptr)};
}

// The scaled picture as the server reads it: 0xRRGGBB in 32-bit words.
XImage scaled_picture_image() {
  XImage image{};
  image.width = w.scaled.width;
  image.height = w.scaled.height;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(w.scaled.pixels.data());
  image.byte_order = image.bitmap_bit_order = LSBFirst;
  image.bitmap_unit = image.bitmap_pad = image.bits_per_pixel = 32;
  image.depth = 24;
  image.bytes_per_line = w.scaled.width * static_cast<int>(sizeof(uint32_t));
  image.red_mask = 0xFF0000;
  image.green_mask = 0x00FF00;
  image.blue_mask = 0x0000FF;
  XInitImage(&image);
  return image;
}

void put_box(XImage& image, const PictureBox& box) {
  XPutImage(x_target.display, x_target.window, x_target.gc, &image, box.x, box.y,
            w.picture.x + box.x, w.picture.y + box.y, box.width, box.height);
}

// Scales and sends the bands that changed; a new or uncovered window gets
// all of it, bars too.
void show_on_x() {
  Display* display = x_target.display;
  XImage image = scaled_picture_image();
  if (w.needs_present) {
    scale_frame_rows(w.rgb, {0, frame_height}, w.scaled);
    SDL_Surface* surface = window_surface();
    XSetForeground(display, x_target.gc, BlackPixel(display, DefaultScreen(display)));
    XFillRectangle(display, x_target.window, x_target.gc, 0, 0, surface->w, surface->h);
    put_box(image, {0, 0, w.scaled.width, w.scaled.height});
  } else {
    for (const ChangedBand& band : changed_bands(w.shown_rgb, w.rgb)) {
      scale_frame_rows(w.rgb, band.rows, w.scaled);
      put_box(image, picture_box(w.scaled, band));
    }
  }
  XFlush(display);
}

// Copies picture rows into the window's pixels, in whatever format they are.
void draw_picture_rows(SDL_Surface* surface, RowRange rows) {
  int width = w.scaled.width;
  auto* target = static_cast<uint8_t*>(surface->pixels) + (w.picture.y + rows.first) * surface->pitch +
                 w.picture.x * surface->format->BytesPerPixel;
  SDL_ConvertPixels(width, rows.end - rows.first, SDL_PIXELFORMAT_RGB888,
                    &w.scaled.pixels[size_t(rows.first) * width],
                    width * static_cast<int>(sizeof(uint32_t)), surface->format->format, target,
                    surface->pitch);
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now().time_since_epoch())
      .count();
}

// Takes a fresh copy of the screen when the program has changed it.
bool copy_changed_screen() {
  ConsoleState& state = console_state();
  std::lock_guard lock(state.mutex);
  if (w.have_screen && state.version == w.screen->version) return false;
  copy_screen(state, *w.screen);
  w.have_screen = true;
  return true;
}

void present(bool blink_on) {
  render_rgb(*w.screen, blink_on, w.rgb);
  w.shown_blink = blink_on;
  // Screens that redraw the same texts every pass change the version, not
  // the picture; presenting costs far more than this comparison.
  if (w.rgb == w.shown_rgb && !w.needs_present) return;
  if (w.picture.w <= 0 || w.picture.h <= 0) return;  // a window too small for any picture
  prepare_scaled();
  if (x_target.display) {
    show_on_x();
    w.shown_rgb = w.rgb;
    w.needs_present = false;
    return;
  }
  RowRange rows = scale_frame_rows(w.rgb, changed_rows(w.shown_rgb, w.rgb), w.scaled);
  w.shown_rgb = w.rgb;
  SDL_Surface* surface = window_surface();
  if (w.needs_present) {  // a new or uncovered window: all of it, bars too
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    draw_picture_rows(surface, {0, w.scaled.height});
    SDL_UpdateWindowSurface(w.window);
  } else if (!rows.empty()) {  // only the rows that changed go to the display
    draw_picture_rows(surface, rows);
    SDL_Rect area{w.picture.x, w.picture.y + rows.first, w.picture.w, rows.end - rows.first};
    SDL_UpdateWindowSurfaceRects(w.window, &area, 1);
  }
  w.needs_present = false;
}

// Shows what changed; returns how long the window may wait for events.
// It looks at most once a frame, then rests until the blink flips or the
// program wakes it with a changed screen.
int show_screen() {
  int64_t now = now_ms();
  if (now - w.last_look_ms < frame_ms) return static_cast<int>(frame_ms - (now - w.last_look_ms));
  w.last_look_ms = now;
  resting_version = not_resting;
  bool changed = copy_changed_screen();
  bool blink_on = blink_phase_on(now);
  bool blinking = has_blinking_cells(*w.screen);
  if (changed || w.needs_present || (blinking && blink_on != w.shown_blink)) present(blink_on);
  resting_version = w.screen->version;
  // A change made during the look woke no one when the program then went
  // to wait: it would show only at the program's next service.
  if (screen_version() != w.screen->version) return frame_ms;
  return rest_ms(now, blinking);
}

// ---------------------------------------------------------------- keys
int shift_state_of(Uint16 mod) {
  int state = 0;
  if (mod & KMOD_SHIFT) state |= shift::shift;
  if (mod & KMOD_CTRL) state |= shift::ctrl;
  if (mod & KMOD_ALT) state |= shift::alt;
  if (mod & KMOD_NUM) state |= shift::num_lock;
  if (mod & KMOD_CAPS) state |= shift::caps_lock;
  return state;
}

// Scan codes of the PC keyboard for the letters, a to z.
constexpr int letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr int scan_enter = 28, scan_backspace = 14, scan_tab = 15;
constexpr char ctrl_letter_base = 'a' - 1;

struct KeyName {
  SDL_Keycode key;
  int scan;
};
constexpr KeyName extended_keys[] = {
    {SDLK_HOME, scan::home},     {SDLK_UP, scan::up},         {SDLK_PAGEUP, scan::pg_up},
    {SDLK_LEFT, scan::left},     {SDLK_RIGHT, scan::right},   {SDLK_END, scan::end},
    {SDLK_DOWN, scan::down},     {SDLK_PAGEDOWN, scan::pg_down}, {SDLK_INSERT, scan::insert},
    {SDLK_DELETE, scan::del}};
// The keypad without Num Lock moves the cursor.
constexpr KeyName keypad_keys[] = {
    {SDLK_KP_7, scan::home},  {SDLK_KP_8, scan::up},      {SDLK_KP_9, scan::pg_up},
    {SDLK_KP_4, scan::left},  {SDLK_KP_6, scan::right},   {SDLK_KP_1, scan::end},
    {SDLK_KP_2, scan::down},  {SDLK_KP_3, scan::pg_down}, {SDLK_KP_0, scan::insert},
    {SDLK_KP_PERIOD, scan::del}};

void deliver(const KeyEvent& key) { push_key(key); }

int extended_scan(const SDL_Keysym& sym) {
  // SDL numbers F1-F12 one after the other.
  int function_key = static_cast<int>(sym.sym - SDLK_F1) + 1;
  if (function_key >= 1 && function_key <= scan::function_keys)
    return scan::function_key(function_key);
  for (const KeyName& k : extended_keys)
    if (k.key == sym.sym) return k.scan;
  if (!(sym.mod & KMOD_NUM))
    for (const KeyName& k : keypad_keys)
      if (k.key == sym.sym) return k.scan;
  return 0;
}

// Keys that give no text event: controls, extended keys, Ctrl+letter.
void key_down(const SDL_Keysym& sym) {
  bool enter = sym.sym == SDLK_RETURN || sym.sym == SDLK_KP_ENTER;
  if (enter && (sym.mod & KMOD_ALT)) return toggle_fullscreen();
  int state = shift_state_of(sym.mod);
  auto control = [&](char c, int scan_code) { deliver({Text(1, c), scan_code, state}); };
  if (int scan_code = extended_scan(sym)) return deliver({extended_key(scan_code), scan_code, state});
  switch (sym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return control('\r', scan_enter);
    case SDLK_ESCAPE: return control('\x1b', scan::esc);
    case SDLK_BACKSPACE: return control('\b', scan_backspace);
    case SDLK_TAB:
      if (sym.mod & KMOD_SHIFT) return deliver({extended_key(scan_tab), scan_tab, state});
      return control('\t', scan_tab);
  }
  bool ctrl_only = (sym.mod & KMOD_CTRL) && !(sym.mod & KMOD_ALT);
  if (ctrl_only && sym.sym >= SDLK_a && sym.sym <= SDLK_z)
    control(static_cast<char>(sym.sym - SDLK_a + 1), letter_scan[sym.sym - SDLK_a]);
}

// Decodes one UTF-8 character; the rest is ignored.
char32_t first_code_point(const char* utf8) {
  auto byte = [&](int i) { return static_cast<unsigned char>(utf8[i]); };
  if (byte(0) < 0x80) return byte(0);
  if ((byte(0) & 0xE0) == 0xC0) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if ((byte(0) & 0xF0) == 0xE0)
    return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  return 0;
}

void text_input(const char* utf8) {
  char32_t code_point = first_code_point(utf8);
  int state = shift_state_of(SDL_GetModState());
  if (code_point >= ' ' && code_point < 0x7F) {
    char c = static_cast<char>(code_point);
    int letter = (c | 0x20) - 'a';
    int scan_code = letter >= 0 && letter < 26 ? letter_scan[letter] : 0;
    return deliver({Text(1, c), scan_code, state});
  }
  for (int c = 0x80; c < 0x100; ++c)
    if (cp437_to_unicode(static_cast<uint8_t>(c)) == code_point)
      return deliver({Text(1, static_cast<char>(c)), 0, state});
}

// ---------------------------------------------------------------- pointer
// The buttons as each event left them: by the time an event is handled SDL's
// own state may already hold a later release.
int held_buttons = 0;

int button_bit(Uint8 button) {
  if (button == SDL_BUTTON_LEFT) return 1;
  return button == SDL_BUTTON_RIGHT ? 2 : 0;
}

void pointer_to_picture(int window_x, int window_y) {
  float logical_x = 0, logical_y = 0;
  int pixel_width = window_surface()->w, window_width = 0, unused = 0;
  SDL_GetWindowSize(w.window, &window_width, &unused);
  float pixels_per_point = window_width > 0 ? float(pixel_width) / window_width : 1;
  logical_x = window_x * pixels_per_point - w.picture.x;
  logical_y = window_y * pixels_per_point - w.picture.y;
  int x = std::clamp(int(logical_x * frame_width / w.picture.w), 0, frame_width - 1);
  int y = std::clamp(int(logical_y * frame_height / w.picture.h), 0, frame_height - 1);
  set_pointer(x, y, held_buttons);
}

void motion_event(const SDL_MouseMotionEvent& e) {
  held_buttons = (e.state & SDL_BUTTON_LMASK ? 1 : 0) | (e.state & SDL_BUTTON_RMASK ? 2 : 0);
  pointer_to_picture(e.x, e.y);
}

void button_event(const SDL_MouseButtonEvent& e) {
  if (e.state == SDL_PRESSED) held_buttons |= button_bit(e.button);
  else held_buttons &= ~button_bit(e.button);
  pointer_to_picture(e.x, e.y);
}

// ---------------------------------------------------------------- events
bool close_requested = false;
steady::time_point close_deadline;

int ms_until_close_deadline() {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(close_deadline - steady::now());
  return static_cast<int>(std::max<int64_t>(left.count() + 1, 0));
}

int wait_within_close_deadline(int wait_ms) {
  int left_ms = ms_until_close_deadline();
  return wait_ms == rest_until_input ? left_ms : std::min(wait_ms, left_ms);
}

void request_close() {
  if (close_requested) return;
  close_requested = true;
  close_deadline = steady::now() + close_grace;
  deliver({Text(1, '\x1b'), scan::esc, shift_state_of(SDL_GetModState()) &
                                           (shift::num_lock | shift::caps_lock)});
}

void handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: return request_close();
    case SDL_KEYDOWN: return key_down(e.key.keysym);
    case SDL_TEXTINPUT: return text_input(e.text.text);
    case SDL_MOUSEMOTION: return motion_event(e.motion);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return button_event(e.button);
    case SDL_AUDIODEVICEREMOVED:
      radio_links.audio_device_removed(e.adevice.which, e.adevice.iscapture != 0);
      return;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) place_picture();
      w.needs_present = true;
      return;
  }
}

}  // namespace

float next_sound_level(int rate_hz) { return next_sound_sample(rate_hz) / 32768.0f; }

void release_sound_device() { close_audio(); }

void reclaim_sound_device() {
  if (audio_device == 0) open_audio();
}

std::unique_ptr<Host> make_window_host(WindowRadioLinks links) {
  radio_links = std::move(links);
  require_real_display();
  // On X11 the window's pixels go straight to the server, only the rows
  // that changed; through SDL's GL texture every update redraws the whole
  // window, which software GL pays for on every core.
  bool on_x11 = std::string(SDL_GetCurrentVideoDriver()) == "x11";
  if (on_x11) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  w.window = SDL_CreateWindow("Vexlo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              default_window_width_px, default_window_height_px,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w.window) fail("no window");
  if (on_x11) {  // after SDL's own, which end in Xlib's exit
    XSetIOErrorHandler(on_x_io_error);
    XSetErrorHandler(on_x_error);
    take_x_window_if_plain();
  }
  wake_event = SDL_RegisterEvents(1);
  SDL_ShowCursor(SDL_DISABLE);  // the program draws its own pointer
  SDL_StartTextInput();
  place_picture();
  open_audio();
  return std::make_unique<WindowHost>();
}

void run_window() {
  int wait_ms = 0;
  while (!program_ended) {
    SDL_Event e;
    if (close_requested) wait_ms = wait_within_close_deadline(wait_ms);
    if (SDL_WaitEventTimeout(&e, wait_ms)) {
      handle(e);
      while (SDL_PollEvent(&e)) handle(e);
    }
    if (close_requested && steady::now() > close_deadline && !program_ended) {
      radio_links.emergency_key_up();
      std::_Exit(EXIT_SUCCESS);
    }
    wait_ms = show_screen();
  }
  std::lock_guard lock(end_mutex);
  SDL_Quit();
}

void end_window() {
  if (display_lost) reset_files();  // a file being written is dropped, the old one stays
  play_audio(true);  // SDL_Quit waits for the audio thread
  std::lock_guard lock(end_mutex);
  program_ended = true;
  wake_window();
}
