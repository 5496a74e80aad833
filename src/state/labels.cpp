/*
 * Composes menu texts from a table indexed by the action code. Most codes show their table text as
 * it is; a few add a count or the current state, or swap the text entirely.
 */
#include "state/labels.h"
#include "state/state.h"
#include "texts/texts.h"

// This checks the number of labels, not their order: the table has to follow the enum's order, and
// a code added after CleanGameList has to be named here.
static_assert(std::size(tr::action_labels) == static_cast<std::size_t>(Action::CleanGameList) + 1,
              "a menu label for every action code");

namespace {
const Tr& sort_key_name(int key) {
    static constexpr const Tr* names[] = {&tr::sort_name, &tr::sort_size, &tr::sort_time, &tr::sort_type};
    // A key outside 0 to 3 falls back to the name order instead of reading past the table.
    return *names[key >= 0 && key < 4 ? key : 0];
}

std::string with_count(const AppState& st, const std::string& label, std::size_t n) {
    return label + " (" + tr::items_text(n, st.lang_zh) + ")";
}

} // namespace

const char* sort_arrow(bool desc) {
    return desc ? "▼" : "▲";
}

std::string menu_label(const AppState& st, Action code) {
    auto idx = static_cast<std::size_t>(code);
    if (idx >= std::size(tr::action_labels)) return {};
    std::string plain(st.t(tr::action_labels[idx]));
    switch (code) {
    case Action::Copy:
    case Action::Cut:
    case Action::Delete:
    case Action::CopyAlias:
        // The count appears from two marks on; with one mark or none the plain label is shown.
        return st.marks.size() > 1 ? with_count(st, plain, st.marks.size()) : plain;
    case Action::Paste:
        // Paste does not use its table text: it names a move after a cut and a paste otherwise,
        // with the clipboard's item count.
        return with_count(st,
                          std::string(st.t(st.clipboard_cut ? tr::move_verb : tr::paste_verb)) + " " +
                              std::string(st.t(tr::clipboard_word)),
                          st.clipboard.size());
    case Action::HiddenFiles:
        return std::string(st.t(st.show_hidden ? tr::hide_hidden_files : tr::show_hidden_files));
    case Action::SortBy:
        return std::string(st.t(tr::sort)) + ": " + std::string(st.t(sort_key_name(st.sort_key))) + " " +
               sort_arrow(st.sort_desc);
    default:
        return plain;
    }
}
