// Ports manager: installed ports and packages waiting in the inbox.
#pragma once
#include <string>
#include <vector>

struct PortsState {
    std::vector<std::string> installed;
};
