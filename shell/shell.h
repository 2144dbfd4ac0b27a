// The top of the program: start-up, the title menu and planning navigation.
#pragma once

#include <cstdint>

#include "station/station.h"

[[noreturn]] void start_program();
[[noreturn]] void exit_program();
// Runs the program to its end; returns the process exit code.
int run_program();

void title_menu();
void confirm_date();
void enter_date(int row, int column);
void plan();
void show_graph_view();
void show_text_view();
void shower_menu();
