// Stepping through the file list: held-button repeat and steps by initial letter.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct FsEntry;

// Holding Up or Down: the seconds between steps and the rows of a step after
// the button has been held this long. 16 rows a second at first, 60 after a
// second, a page each frame after 2.5 seconds.
double hold_step_interval(double held_seconds);
std::size_t hold_step_rows(double held_seconds, std::size_t page_rows);
// The name's first character, upper-case for ASCII letters ("" for an empty name).
std::string initial_of(std::string_view name);
// The row a held L1 (dir < 0) or R1 steps to: the first row of the previous
// or next run of names with the same initial (for L1, the first of the
// cursor's own run when it is not on it already).
std::size_t letter_step(const std::vector<FsEntry>& entries, std::size_t cursor, int dir);
// Holding L1 or R1 this long turns paging into stepping by initial letter.
inline constexpr double kLetterHoldSeconds = 0.5;
inline constexpr double kLetterStepSeconds = 0.25;
// How long the letter stays on screen after the last step.
inline constexpr double kLetterShowSeconds = 0.7;
