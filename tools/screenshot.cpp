// Draw the editor's screen as SVG pictures for the README: the program runs
// on the headless console over a small sample file, and the 80x25 cells with
// their colours (and the cursor) are written out as they stand.
//
//   scred_screenshot DIR   writes DIR/screen.svg and DIR/menu.svg
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "harness.h"
#include "keys.h"

namespace {

constexpr int CELL_W = 9, CELL_H = 18;  // pixels a cell takes

// The sixteen text colours.
constexpr const char* palette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                     "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                     "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

const char* sample =
    "scred keeps each line as a record of 124 characters.\n"
    "\n"
    "  F1 shows the help pages, F2 saves, F3 opens a file.\n"
    "  Alt-F, Alt-B, Alt-S and Alt-H open the menus.\n"
    "  Ctrl-K b and Ctrl-K k mark a block; Ctrl-K c copies it.\n"
    "\n"
    "Shopping list\n"
    "  - bread\n"
    "  - coffee\n";

// The single-line box characters, drawn as lines so that they join: which
// of the cell's edges (left, right, up, down) each one reaches.
struct box_glyph {
  unsigned char byte;
  bool left, right, up, down;
};
constexpr box_glyph boxes[] = {
    {0xC4, true, true, false, false}, {0xB3, false, false, true, true},
    {0xDA, false, true, false, true}, {0xBF, true, false, false, true},
    {0xC0, false, true, true, false}, {0xD9, true, false, true, false},
    {0xC3, false, true, true, true},  {0xB4, true, false, true, true},
    {0xC2, true, true, false, true},  {0xC1, true, true, true, false},
    {0xC5, true, true, true, true},
};

const box_glyph* box_of(unsigned char ch) {
  for (const box_glyph& g : boxes)
    if (g.byte == ch) return &g;
  return nullptr;
}

// Escape a character for XML text.
std::string xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The whole screen as an SVG picture: backgrounds as runs of rectangles,
// characters as runs of text of one colour, and the cursor if it is shown.
std::string svg() {
  const unsigned char* v = con::video();
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(80 * CELL_W) +
                    "\" height=\"" + std::to_string(25 * CELL_H) + "\" font-family=\"DejaVu Sans Mono, "
                    "Menlo, Consolas, monospace\" font-size=\"15\">\n";
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80;) {
      const int bg = v[r * 160 + c * 2 + 1] >> 4 & 7;
      int e = c;
      while (e < 80 && (v[r * 160 + e * 2 + 1] >> 4 & 7) == bg) ++e;
      out += "<rect x=\"" + std::to_string(c * CELL_W) + "\" y=\"" + std::to_string(r * CELL_H) +
             "\" width=\"" + std::to_string((e - c) * CELL_W) + "\" height=\"" + std::to_string(CELL_H) +
             "\" fill=\"" + palette[bg] + "\"/>\n";
      c = e;
    }
  }
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80;) {
      const int fg = v[r * 160 + c * 2 + 1] & 15;
      int e = c;
      std::string run;
      while (e < 80 && (v[r * 160 + e * 2 + 1] & 15) == fg) {
        char u[4];
        const unsigned char ch = v[r * 160 + e * 2];
        run.append(u, con::cp437_utf8(ch == 0 || box_of(ch) ? ' ' : ch, u));
        ++e;
      }
      if (run.find_first_not_of(' ') != std::string::npos)
        out += "<text x=\"" + std::to_string(c * CELL_W) + "\" y=\"" + std::to_string(r * CELL_H + 14) +
               "\" textLength=\"" + std::to_string((e - c) * CELL_W) +
               "\" lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\" fill=\"" + palette[fg] +
               "\">" + xml(run) + "</text>\n";
      c = e;
    }
  }
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const box_glyph* g = box_of(v[r * 160 + c * 2]);
      if (!g) continue;
      const int x = c * CELL_W, y = r * CELL_H, mx = x + CELL_W / 2, my = y + CELL_H / 2;
      std::string d;
      if (g->left) d += "M" + std::to_string(x) + " " + std::to_string(my) + "H" + std::to_string(mx);
      if (g->right) d += "M" + std::to_string(mx) + " " + std::to_string(my) + "H" + std::to_string(x + CELL_W);
      if (g->up) d += "M" + std::to_string(mx) + " " + std::to_string(y) + "V" + std::to_string(my);
      if (g->down) d += "M" + std::to_string(mx) + " " + std::to_string(my) + "V" + std::to_string(y + CELL_H);
      out += "<path d=\"" + d + "\" stroke=\"" + palette[v[r * 160 + c * 2 + 1] & 15] +
             "\" stroke-width=\"1.5\" stroke-linecap=\"square\" fill=\"none\"/>\n";
    }
  }
  if (!(con::screen.shape_start & 0x20)) {
    const int x = (con::screen.x - 1) * CELL_W, y = (con::screen.y - 1) * CELL_H;
    const int top = con::screen.shape_start < 4 ? 0 : CELL_H - 3;
    out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y + top) + "\" width=\"" +
           std::to_string(CELL_W) + "\" height=\"" + std::to_string(CELL_H - top) + "\" fill=\"" +
           palette[7] + "\"/>\n";
  }
  return out + "</svg>\n";
}

void write(const std::string& path, const std::string& s) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scred_screenshot DIR\n");
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  char tmpl[] = "/tmp/scred-shot-XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;
  write("notes.txt", sample);

  // The working screen: past the credit screen, the file opened, the cursor
  // moved into the text.
  harness::fresh();
  std::vector<std::uint16_t> keys{con::key::esc, con::key::down, con::key::down, con::key::end};
  harness::run_program({"notes.txt"}, keys);
  write(out / "screen.svg", svg());

  // The FILE menu open over the same text.
  harness::fresh();
  keys.push_back(con::key::alt_f);
  harness::run_program({"notes.txt"}, keys);
  write(out / "menu.svg", svg());

  std::filesystem::remove_all(tmpl);
  return 0;
}
