/*
 * Copies two environment variables, leaving an unset one empty as an optional.
 */
#include "base/env.h"

#include <cstdlib>

ConfigEnv ConfigEnv::from_process() {
    ConfigEnv e;
    if (const char* v = std::getenv("MORVEL_SAVE_DIR")) e.save_dir = v;
    if (const char* v = std::getenv("HOME")) e.home = v;
    return e;
}
