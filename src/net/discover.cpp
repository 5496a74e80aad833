#include "net/discover.h"

// Placeholder until address discovery is built.
std::optional<std::string> discover_local_address() { return std::nullopt; }
