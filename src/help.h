// Status indicators, the help pages, the about box and the credit screen.
#pragma once

#include "view.h"

constexpr area ABOUT_BOX{25, 8, 68, 17};  // the about box
constexpr area HELP_BOX{30, 6, 60, 18};   // the box of the help pages

void ro_col_ct();
void disp_title();
void save_symb();
void k_symb();
void esc_symb();
void p_symb();
void clk_symb();

void about();
void disp_about();
void disp_help();
void screen1();
void screen2();
void screen3();
