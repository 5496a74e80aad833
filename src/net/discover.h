// Finds the device's LAN address.
#pragma once
#include <optional>
#include <string>

std::optional<std::string> discover_local_address();
