// "Mount SMB share": mounting the typed share read-only and opening it.
#pragma once
#include <string>

struct AppState;

void smb_mount(AppState& st, const std::string& typed_share, const std::string& user,
               const std::string& password);
