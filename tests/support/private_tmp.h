// Gives the calling test process its own /tmp, so tests never touch the
// machine's /tmp/dump or other shared paths.
#ifndef TESTS_SUPPORT_PRIVATE_TMP_H_
#define TESTS_SUPPORT_PRIVATE_TMP_H_

#include <string>

namespace testing_support {

// Moves the process into a private mount namespace and mounts an empty tmpfs
// on `path` (default /tmp). An ordinary user gets the namespace inside a user
// namespace of their own, in which their uid and gid stay what they are (so
// files keep their real owners); the process must then have a single thread.
// Returns an empty string on success, else the reason (which of the two
// namespaces was refused, and why). Call once per test process.
std::string MountPrivateTmpfs(const char *path = "/tmp");

// Moves the process into a private mount namespace and gives it an empty,
// writable copy of the service's feature-database folder
// /var/lib/biometric-auth (a tmpfs over it, or over /var/lib with the folder
// made inside when the machine has none), and a user database in which no
// user has a home that exists: the service's library keeps a file in the
// home of each user whose feature it stores, and skips it then. Returns an
// empty string on success, else the reason. Call once per test process.
std::string MountPrivateServiceDatabase();

}  // namespace testing_support

// Skips the current test when a private /tmp cannot be had.
#define REQUIRE_PRIVATE_TMP()                                                    \
  do {                                                                           \
    std::string why_ = ::testing_support::MountPrivateTmpfs();                   \
    if (!why_.empty()) GTEST_SKIP() << "needs a private /tmp: " << why_;         \
  } while (0)

// Skips the current test when the service's database folder cannot be made
// private.
#define REQUIRE_PRIVATE_SERVICE_DATABASE()                                       \
  do {                                                                           \
    std::string why_ = ::testing_support::MountPrivateServiceDatabase();         \
    if (!why_.empty()) GTEST_SKIP() << "needs a private database folder: " << why_; \
  } while (0)

#endif  // TESTS_SUPPORT_PRIVATE_TMP_H_
