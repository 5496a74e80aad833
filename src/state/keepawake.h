// Keeps the device awake by running a sleep-inhibitor child process.
#pragma once
#include <optional>
#include <sys/types.h>

struct KeepAwake {
    pid_t pid = -1;
    int pidfd = -1;
};

bool inhibitor_available();
// Returns true when an inhibitor runs afterwards.
bool set_keep_awake(std::optional<KeepAwake>& slot, bool on);
