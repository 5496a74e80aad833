#include "app/app.h"

// Placeholder until the help rows are built.
std::size_t help_row_count() { return 0; }
