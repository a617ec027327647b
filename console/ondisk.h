// Files on disk as the saves see them: the identity of an examined file,
// the file a path's symbolic links lead to, the directory part of a path,
// and new files made beside another.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "textfile.h"

namespace con {

// The identity of an open or examined file.
FileId id_of(const struct stat& st);
// Tell whether two identities name the same file, changed or not.
bool same_inode(const FileId& a, const FileId& b);

// Copy s into a buffer of `size` bytes; false (ENAMETOOLONG) when it does not fit.
bool copy_path(char* dest, std::size_t size, const char* s);
// Measure the directory part of a path, its last '/' included; 0 when it has none.
std::size_t dir_length(const char* path);
// Follow the symbolic links from path to the file they lead to, which need
// not exist yet; false on a loop (ELOOP) or a path too long (ENAMETOOLONG).
bool follow_links(const char* path, char* dest, std::size_t size);
// Create a new empty file of mode 0600 named from `dir` (its first `keep`
// bytes) and `pattern`, into `dest`; its descriptor, or -1.
int make_file(char* dest, const char* dir, std::size_t keep, const char* pattern);
// Tell whether a directory takes files from this user alone: it is the
// user's own and no one else may write to it.
bool only_mine(const struct stat& st);
// Put n (at most 16) characters of `letters` at random at `out`: from the
// system's random source, else from the clock and the process id mixed with `salt`.
void random_letters(char* out, int n, const char* letters, unsigned salt);
// Create a new empty file of mode 0600 in the open directory `dirfd`, named
// `stem` and six random characters (into `leaf`, of `size` bytes), never
// through a symbolic link; its descriptor, or -1 with errno set.
int make_file_in(int dirfd, const char* stem, char* leaf, std::size_t size);
// Work out the permission bits that a newly created file gets.
mode_t new_file_mode();

}  // namespace con
