// What the POSIX sources share beyond platform.h: calls on file
// descriptors, which platform.h, the same on every system, does not know.
#ifndef QUILLON_CLI_PLATFORM_POSIX_H_
#define QUILLON_CLI_PLATFORM_POSIX_H_

#include <string_view>

namespace quillon::platform {

// Writes all of szData to fd, going on after a signal and, where fd is in
// non-blocking mode, waiting until it takes more. Returns 0, or the errno of
// the failure. Touches no state of its own, so threads may call it at once.
[[nodiscard]] int WriteAllToFd(int fd, std::string_view szData);

}  // namespace quillon::platform

#endif  // QUILLON_CLI_PLATFORM_POSIX_H_
