// Key words: the 16-bit values of the keyboard service, scan code in the high
// byte and character in the low byte, as a US keyboard gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace con {

namespace key {
constexpr std::uint16_t esc = 0x011B, enter = 0x1C0D, backspace = 0x0E08, tab = 0x0F09,
                        shift_tab = 0x0F00, ctrl_h = 0x2308, ctrl_k = 0x250B, ctrl_w = 0x1117,
                        ctrl_y = 0x1519, ctrl_d = 0x2004, up = 0x4800, down = 0x5000,
                        left = 0x4B00, right = 0x4D00, home = 0x4700, end = 0x4F00,
                        pgup = 0x4900, pgdn = 0x5100, ins = 0x5200, del = 0x5300,
                        ctrl_pgup = 0x8400, ctrl_pgdn = 0x7600, f1 = 0x3B00, f2 = 0x3C00,
                        f3 = 0x3D00, f4 = 0x3E00, f10 = 0x4400, alt_x = 0x2D00,
                        alt_f = 0x2100, alt_b = 0x3000, alt_s = 0x1F00, alt_h = 0x2300;
constexpr std::uint16_t ctrl_z = 0x2C1A, alt_z = 0x2C00;
constexpr std::uint16_t f6 = 0x4000, shift_f4 = 0x5700, alt_r = 0x1300, alt_g = 0x2200, ctrl_j = 0x240A,
                        ctrl_p = 0x1910;
// Shift with a cursor key. The keyboard service gives the plain key's word
// for these (Shift-Up is 0x4800); the decoder gives words of their own, so
// that a block can be marked with them. Their high bytes 0xF1-0xF6 are no
// scan code, and their character is 0, so that where they have no meaning
// they type nothing.
constexpr std::uint16_t shift_up = 0xF100, shift_down = 0xF200, shift_left = 0xF300, shift_right = 0xF400,
                        shift_home = 0xF500, shift_end = 0xF600;
// Not a key: text was pasted into the terminal, all of it at once. The
// console's pasted() holds it. No key of the keyboard gives this word.
constexpr std::uint16_t paste = 0xFF00;
}  // namespace key

// The key word the keyboard service gives for a key: Shift with a cursor
// key as that key alone, any other key word as it is.
std::uint16_t unshifted(std::uint16_t word);

// The key word of a byte typed on its own: a printable character with its
// key's scan code (a 0x1E61, A 0x1E41), a control byte as its Ctrl-letter
// (Ctrl-K 0x250B), DEL as Backspace, and bytes 0x80-0xFF (code page 437
// characters typed as such) with scan code 0.
std::uint16_t key_word(unsigned char byte);

// The key word of Alt with a byte (Alt-x 0x2D00, Alt-1 0x7800), or 0 when
// the keyboard has no such key.
std::uint16_t alt_key_word(unsigned char byte);

// One step of decoding terminal input.
struct Decoded {
  enum Kind : std::uint8_t {
    word,     // `used` bytes gave the key word `key`
    partial,  // the bytes begin a sequence: wait for more (or for time to pass)
    dropped,  // `used` bytes form a sequence with no key word: discard them
    refused,  // `used` bytes are a character code page 437 cannot hold: ring the bell
    paste,    // `used` bytes begin a paste (CSI 200 ~): decode what follows with decode_paste
  } kind;
  std::size_t used;
  std::uint16_t key;
};

// Decode the start of `n` pending input bytes. `ms_waited` is how long the
// oldest of them has waited; a lone Esc (or an unfinished sequence) is taken
// as it stands once that reaches `esc_timeout_ms`.
constexpr int esc_timeout_ms = 50;
Decoded decode(const unsigned char* bytes, std::size_t n, int ms_waited);

// Text pasted into the terminal between CSI 200 ~ and CSI 201 ~, as far as
// it has been decoded. Nothing in it is a key: an ESC in a paste is a
// character of the paste like any other.
struct Paste {
  std::string text;          // code page 437 bytes; each line end (CR, LF or CR LF) one '\n';
                             // Tab, ESC and the other control bytes as they came
  std::size_t not_held = 0;  // characters left out: code page 437 has none for them, or the
                             // bytes were none (malformed UTF-8, C1 controls)
  bool cut_short = false;    // no CSI 201 ~ came: the terminal fell silent for paste_timeout_ms
  bool after_cr = false;     // while decoding: the last byte was a CR, whose line end an LF may finish
};

// One step of decoding a paste: `used` bytes taken into it, and whether it
// is over (its CSI 201 ~ among them, or the silence that cuts it short).
struct PasteStep {
  std::size_t used;
  bool ended;
};

// Take `n` pending bytes of a paste into `into`, up to and with its end.
// Bytes at the end that may begin a character or the end are left pending;
// once the terminal has been silent for `ms_silent` >= paste_timeout_ms they
// are taken as they stand and the paste ends cut short (a terminal that
// never sends the end must not keep its keys for ever). A CSI 200 ~ inside
// a paste starts nothing and is dropped.
constexpr int paste_timeout_ms = 1000;
PasteStep decode_paste(const unsigned char* bytes, std::size_t n, int ms_silent, Paste& into);

// Read bytes 0x80-0xFF as the characters of an 8-bit set: `upper_half[b -
// 0x80]` is the character of byte b (0: none). Null, the default: UTF-8.
void set_input_charset(const char32_t* upper_half);

}  // namespace con
