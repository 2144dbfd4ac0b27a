// The picture the console shows: its state turned into 640x350 RGB pixels,
// for the window and for the headless "png" command alike.
#pragma once

#include <cstdint>
#include <vector>

#include "console/state.h"

// The standard 16-colour palette, 0xRRGGBB.
uint32_t palette_rgb(int colour);

// Fills out with frame_width x frame_height pixels, 0xRRGGBB, row by row.
// Blinking characters show while blink_on is true and vanish into their
// background otherwise. The caller holds the state's mutex.
void render_rgb(const ConsoleState& state, bool blink_on, std::vector<uint32_t>& out);

// Whether the picture changes with the blink phase (saves idle redraws).
bool has_blinking_cells(const ConsoleState& state);
