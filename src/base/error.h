// Error texts for failing system calls.
#pragma once
#include <string>

// strerror(err) + " (os error " + err + ")"
std::string os_error(int err);
// os_error(errno)
std::string last_os_error();
