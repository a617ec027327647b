// The manual page is well formed, and installing puts the program and the
// page where PREFIX and DESTDIR say, and uninstalling takes them away again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_file_fixture.h"

using file_test::TempDir;

namespace {

// Run a shell command; its output and status.
std::pair<std::string, int> shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {"popen failed", -1};
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = ::pclose(p);
  return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

const std::string source = SCRED_SOURCE_DIR;

TEST(ManPage, FormatsWithoutWarnings) {
  auto [out, status] = shell("groff -man -ww -z " + source + "/doc/scred.1");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");
  auto [page, man_status] = shell("MANWIDTH=80 man -l " + source + "/doc/scred.1 | col -b");
  EXPECT_EQ(man_status, 0);
  for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "KEYS", "THE FILE FORMAT",
                              "WHAT SAVING DOES", "FILES", "EXIT STATUS", "ENVIRONMENT"})
    EXPECT_NE(page.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

TEST(Install, PrefixAndDestdir) {
  TempDir tmp;
  const std::string dest = tmp.at("stage");
  const std::string make = "make -s -C " + source + " DESTDIR=" + dest + " PREFIX=/opt/scred ";
  // The binary is the one built beside these tests; install-files only copies.
  auto [out, status] = shell(make + "install-files BINARY=" SCRED_BINARY_FILE);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(exists(dest + "/opt/scred/bin/scred"));
  EXPECT_TRUE(exists(dest + "/opt/scred/share/man/man1/scred.1"));
  auto [out2, status2] = shell(make + "uninstall");
  ASSERT_EQ(status2, 0) << out2;
  EXPECT_FALSE(exists(dest + "/opt/scred/bin/scred"));
  EXPECT_FALSE(exists(dest + "/opt/scred/share/man/man1/scred.1"));
}

}  // namespace
