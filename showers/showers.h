// Shower information and charts: the title screens and pictures that give
// the program its look, and the two shower reference lists.
#pragma once

#include <array>
#include <cstdint>

#include "station/station.h"

// ---------------------------------------------------------------- title state
constexpr int star_count = 40;
constexpr int16_t logo_full_scale = 4;

struct TitlePictures {
  int16_t logo_scale = 0;  // 0 until the logo has grown once, then logo_full_scale
  // Shared by the particle animation and the drifting stars.
  std::array<int16_t, star_count> star_x{}, star_y{};
  // Only for the closing animation's slower layer.
  std::array<int16_t, star_count> closing_star_x{}, closing_star_y{};
  int16_t drift_stars_created = 0;
};
extern TitlePictures title_pictures;

// The product name the logo spells.
inline const Text logo_text = "VEXLO";

// ---------------------------------------------------------------- title screens
void start_screen_background();
void draw_text_star_field();
void draw_random_star_field();  // sets the 640x350 mode
void draw_globe_emblem();
void draw_bar_picture();
void draw_logo();  // grows through its scales the first time
void draw_title_menu();
void animate_particles();
// The key a left click on the title screen stands for ("" for none); a click
// on the version text runs the readme viewer and redraws the title.
Text title_click_to_key(const MouseReport& click);
void drift_stars_step();
// Drifting stars until a key or a click, then ends the program.
[[noreturn]] void play_closing_animation();

// ---------------------------------------------------------------- shower lists
void draw_major_shower_list();
void show_smaller_shower_list();
