// What the file fuzzers share: a scratch directory for their files, on a
// memory file system where there is one, and the editor put back to its
// start on the headless console.
#pragma once

#include <cstddef>
#include <string>

namespace fuzz {

// A path in the scratch directory (made on first use, removed at exit).
std::string scratch(const char* leaf);
// Replace the file at path with these bytes; aborts when it cannot.
void write_file(const std::string& path, const unsigned char* data, std::size_t n);
// The bytes of a file; aborts when it cannot be read.
std::string read_file(const std::string& path);
// Report a broken property with the input that broke it, and abort.
[[noreturn]] void fail(const std::string& what, const unsigned char* data, std::size_t n);

}  // namespace fuzz
