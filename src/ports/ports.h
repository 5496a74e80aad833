// Ports manager: installed ports and packages waiting in the inbox.
#pragma once
#include <string>
#include <vector>

struct PortsState {
    std::vector<std::string> installed;
};

struct AppState;
void open_ports_manager(AppState& st);
