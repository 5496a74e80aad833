// Reads the keyboard and gamepads through raylib into a plain snapshot.
#pragma once
#include "input/input.h"

RawInput read_raw_input();
