/*
 * Turns errno values into text such as "Permission denied (os error 13)".
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

std::string os_error(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}
std::string last_os_error() {
    return os_error(errno);
}
