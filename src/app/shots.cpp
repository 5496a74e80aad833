#include "app/app.h"

// Placeholder until the screenshot tour is built.
void run_screenshot_tour(AppState&) {}
