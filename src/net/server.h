// The Wi-Fi sharing HTTP server.
#pragma once
#include <string>

struct ShareServer {
    std::string url;
};
