// Time to take a paste into an empty text: 400 KB and 1 MB of lines, sent as
// a terminal with bracketed paste sends them (CSI 200 ~, the text with CR
// line ends, CSI 201 ~). scred is timed from the first byte sent to its next
// wait; nano, in the same run on the same bytes, from the first byte sent to
// the last byte of its screen update. Each editor then saves, and the lines
// of what it wrote are counted against the lines pasted. For scale, scred
// also takes the 400 KB as typed keys, as from a terminal without
// bracketed paste.
//
//   build/bench/pastecost [scred binary [runs]]   (its files are made in a directory of its own under $TMPDIR)
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "peers.h"
#include "ptyrun.h"
#include "workdir.h"

using namespace bench;

namespace {

const std::string PASTE_START = "\x1b[200~", PASTE_END = "\x1b[201~";

// The text of `bytes` bytes or a little more, in whole lines of 20 to 100
// characters, each ended by a CR as a terminal sends a line end; and its lines.
std::string paste_text(std::size_t bytes, long* lines) {
  const std::string file = work_dir().at("scred-bench-paste-source.txt");
  make_text_file(file, static_cast<long>(bytes / 40));
  std::ifstream in(file);
  std::string text, line;
  *lines = 0;
  while (text.size() < bytes && std::getline(in, line)) {
    text += line + "\r";
    ++*lines;
  }
  return text;
}

// The number of lines in a file, by its line feeds.
long lines_in(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  long n = 0;
  for (std::istreambuf_iterator<char> i(in), end; i != end; ++i) n += *i == '\n';
  return n;
}

// scred on an empty text: the paste's time to the next wait, in ms; `saved`
// is told the lines of the file it then saves.
double scred_paste(const std::string& binary, const std::string& bytes, long words, const std::string& out,
                   long* saved) {
  Pty p({}, binary.c_str());
  long keys = 0;
  p.until_wait(keys);
  p.send("x");  // past the credit screen
  p.until_wait(++keys);
  const auto sent = p.send_all(bytes);
  keys += words;
  p.until_wait(keys);
  const double ms = ms_between(sent, clock_type::now());
  p.send("\x1bOQ");  // F2: the untitled text asks for a name
  p.until_wait(++keys);
  p.send(out + "\r");
  keys += static_cast<long>(out.size()) + 1;
  p.until_wait(keys);
  *saved = lines_in(out);
  std::filesystem::remove(out);
  return ms;
}

// nano on a new file: the paste's time to the end of its screen update, in
// ms; `saved` is told the lines of the file it then saves.
double nano_paste(const std::string& bytes, const std::string& out, long* saved) {
  Peer p({"nano", "--ignorercfiles", out});
  const double ms = p.paste(bytes, 500);
  p.key("\x13");  // Ctrl-S: save under the name it was started with
  *saved = lines_in(out);
  p.key("\x18");  // Ctrl-X: leave
  std::filesystem::remove(out);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  // The binary's path holds in the benchmark's own working directory too.
  const std::string binary = argc > 1 ? std::filesystem::absolute(argv[1]).string() : SCRED_BINARY;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  work_dir();
  const std::string out = work_dir().at("scred-bench-pasted.txt");
  const bool nano = have("nano");
  if (!nano) std::printf("(nano is not installed: tools/deps nano)\n");
  std::printf("paste into an empty text, ms (median of %d); lines saved after it / lines pasted\n", runs);
  std::printf("%-38s %10s %14s %10s %14s\n", "", "scred", "saved", "nano", "saved");
  struct size_case {
    const char* what;
    std::size_t bytes;
  } sizes[] = {{"bracketed paste, 400 KB", 400 * 1024}, {"bracketed paste, 1 MB", 1024 * 1024}};
  for (const size_case& c : sizes) {
    long lines = 0;
    const std::string text = paste_text(c.bytes, &lines);
    const std::string bytes = PASTE_START + text + PASTE_END;
    std::vector<double> mine, theirs;
    long saved = 0, their_saved = 0;
    for (int i = 0; i < runs; ++i) {
      mine.push_back(scred_paste(binary, bytes, 1, out, &saved));
      if (nano) theirs.push_back(nano_paste(bytes, out, &their_saved));
    }
    // scred saves the empty line after the paste's last line end as a line; nano does not.
    std::printf("%-38s %10.1f %7ld/%-6ld", c.what, median(mine), saved - 1, lines);
    if (nano) std::printf(" %10.1f %7ld/%-6ld", median(theirs), their_saved, lines);
    std::printf("\n");
    std::fflush(stdout);
  }
  {
    long lines = 0;
    const std::string text = paste_text(400 * 1024, &lines);
    long saved = 0;
    const double ms = scred_paste(binary, text, static_cast<long>(text.size()), out, &saved);
    std::printf("%-38s %10.1f %7ld/%-6ld\n", "the same 400 KB typed (no markers)", ms, saved - 1, lines);
  }
  return 0;
}
