// The folder tests make their scratch files in: $TMPDIR, as every tool
// does, so that a run given a folder of its own finds in it all its tests
// left behind.
#pragma once

#include <cstdlib>
#include <string>

namespace testing_support {

// $TMPDIR + "/" + name (a mkdtemp/mkstemp pattern), or "/tmp/" + name when
// TMPDIR is unset or empty.
inline std::string TempPattern(const std::string &name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

}  // namespace testing_support
