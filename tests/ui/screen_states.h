// States that bring each screen up with something to show on it, over a
// small folder: for tests that paint every screen.
#pragma once
#include "app/resources.h"
#include "app/screens.h"
#include "browser/browser.h"
#include "fileops/checksums.h"
#include "fileops/delete.h"
#include "fileops/fileops.h"
#include "fileops/storage.h"
#include "measure.h"
#include "ports/ports.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/ports.h"
#include "screens/preview.h"
#include "screens/properties.h"
#include "screens/storage.h"
#include "screens/theme.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/theme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

// The folder the screens show: a text, a zip, an empty folder.
inline void fill_screen_folder(const TempDir& d) {
    write_text(d / "说明.txt", "鲸鱼与海豚\n第二行");
    write_text(d / "游戏合集.zip", "PK");
    ::mkdir((d / "空目录").c_str(), 0755);
}

// The GPU side as a record: the atlas holds exactly what was asked for.
struct RecordingHost : GpuHost {
    FakeMeasure m;
    int loads = 0;
    TextMeasure& measure() override { return m; }
    int max_texture_side() override { return 4096; }
    void load_font(FontState& fs, const std::vector<int>& wanted, int pixel_size) override {
        ++loads;
        fs.codepoints = wanted;
        fs.pixel_size = pixel_size;
    }
    DecodedImage decode_other(std::string_view, std::string_view, int) override { return {}; }
    UploadedTexture upload(const RgbaImage& img) override { return {1, img.width, img.height}; }
    void release_except(TextureId) override {}
};

// Brings the state to a screen with something to show on it.
inline void open_screen(AppState& st, Screen s, const TempDir& d) {
    st.screen = Screen::ListScreen;
    switch (s) {
    case Screen::MenuScreen:
        build_action_menu(st);
        break;
    case Screen::SortScreen:
        run_action(st, Action::SortBy);
        break;
    case Screen::ThemeScreen:
        open_theme_chooser(st);
        break;
    case Screen::TextEntryScreen:
        st.osk = true;
        run_action(st, Action::NewFolder);
        break;
    case Screen::ConfirmScreen:
        open_storage_report(st);
        remove_empty_folders(st); // "删除这些空目录？"
        break;
    case Screen::PreviewScreen:
        put_cursor_on(st, d / "说明.txt");
        open_preview(st, st.entries[st.cursor]);
        break;
    case Screen::PropertiesScreen:
        put_cursor_on(st, d / "空目录");
        show_properties(st);
        break;
    case Screen::ProgressScreen: {
        // Half of 4 GiB after 10 seconds: the time left is given in seconds.
        st.job.emplace();
        st.job->label = "复制";
        st.job->started = st.clock - 10;
        st.job->progress->total = 2;
        st.job->progress->bytes_total = 4ull << 30;
        st.job->progress->bytes_done = 3ull << 30;
        st.job->progress->sized = true;
        st.screen = Screen::ProgressScreen;
        break;
    }
    case Screen::StorageScreen:
        open_storage_report(st);
        break;
    case Screen::PortsScreen:
        open_ports(st);
        break;
    case Screen::ChecksumsScreen: {
        auto sums = checksum_files({d / "说明.txt"}, {});
        if (sums)
            st.checksums = ChecksumsReport{d.path, std::move(*sums), 1, 0};
        else
            ADD_FAILURE() << sums.error();
        st.screen = s;
        break;
    }
    default:
        st.screen = s;
        break;
    }
}
