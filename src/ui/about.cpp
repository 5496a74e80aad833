/*
 * Builds the label and value rows of the about page and the spacing between them. about_facts
 * gathers what depends on the process and its folders, and about_rows turns those facts and the
 * state into text. Because the facts come in as an argument, the two-argument form can be run with
 * invented ones; the one-argument form chains both steps.
 */
#include "ui/about.h"
#include "app/app.h"
#include "app/format.h"
#include "app/settings.h"
#include "ports/ports.h"

#include <algorithm>
#include <cstdlib>

std::vector<AboutRow> about_rows(const AppState& st, const AboutFacts& f) {
    auto label = [&](const Tr& t) { return std::string(st.t(t)); };
    std::string storage = "-";
    if (f.space) storage = format_size(f.space->available) + " / " + format_size(f.space->total);
    return {
        {label(tr::about_app), std::string(tr::app_title.zh)},
        {label(tr::about_version), "0.1.0"},
        {label(tr::about_author), kAuthorCredit},
        {label(tr::about_system), f.handheld ? "Morvel OS" : "desktop"},
        {label(tr::about_folder), lossy_utf8(st.cwd)},
        {label(tr::about_storage), storage},
        {label(tr::about_ports), lossy_utf8(f.ports_dir)},
        {label(tr::about_settings), lossy_utf8(f.config_dir)},
    };
}

AboutFacts about_facts(const AppState& st) {
    InputEnv env = InputEnv::from_process();
    AboutFacts f;
    // Either sign is enough: an input configuration that is more than blanks, or morvel_exists.
    f.handheld = (env.input_config && !trim(*env.input_config).empty()) || env.morvel_exists;
    f.space = st.disk_space; // refreshed with each listing
    f.ports_dir = ports_folder();
    f.config_dir = config_dir();
    return f;
}

std::vector<AboutRow> about_rows(const AppState& st) { return about_rows(st, about_facts(st)); }

// A value of no lines takes the room of one. With s = 1, one line advances y by 22 and three lines
// by 22 + 2 * 20 = 62.
float about_next_row_y(float y, float s, std::size_t value_lines) {
    std::size_t extra = std::max<std::size_t>(value_lines, 1) - 1;
    return y + 22 * s + 20 * s * static_cast<float>(extra);
}
