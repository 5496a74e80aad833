// The action menu: building it, running actions, confirmations and the
// routing of confirmed text entries.
#pragma once
#include "state/actions.h"

struct AppState;

void build_action_menu(AppState& st);
void run_action(AppState& st, Action code);
void open_confirm(AppState& st, ConfirmRequest req);
void carry_out_confirm(AppState& st, ConfirmRequest req);
