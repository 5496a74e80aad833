// One frame of the list screen (input, glyph collection, layout into drawing
// commands) with a short and a very long listing; the frame must not grow with
// the listing.
#include "app/app.h"
#include "app/resources.h"
#include "app/screens.h"
#include "screens/list.h"
#include "screens/views.h"
#include "ui/font.h"

#include <benchmark/benchmark.h>

namespace {
// Cost grows with the text like a real measure does.
struct LengthMeasure : TextMeasure {
    float width(std::string_view text, float size, float spacing) override {
        float w = 0;
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80) w += (c < 0x80 ? 0.55f : 1.0f) * size + spacing;
        return w;
    }
};

struct BenchPlatform : FramePlatform {
    LengthMeasure measure;
    DrawList list;
    int frame = 0;
    std::size_t glyphs = 0;
    InputFrame poll_input(InputMapping&) override {
        InputFrame f;
        // Walk down and back up so the window scrolls and marks change.
        Button b = (frame / 300) % 2 == 0 ? Button::Down : Button::Up;
        if (frame % 2 == 0) f.press(b);
        if (frame % 37 == 0) f.press(Button::X);
        ++frame;
        return f;
    }
    float frame_time() override { return 1.0f / 60; }
    float screen_width() override { return 1280; }
    float screen_height() override { return 720; }
    void prepare(AppState& st) override { glyphs += collect_glyphs(st).size(); }
    void draw(AppState& st) override {
        list.clear();
        Painter p{list, measure};
        paint_background(st, p);
        paint_list_screen(st, p);
        paint_toast(st, p);
        glyphs += note_drawn_glyphs(st.fonts, drawn_codepoints(list));
    }
};

void BM_ListFrame(benchmark::State& state) {
    AppState st;
    st.cwd = "/storage/roms/游戏";
    auto n = static_cast<std::size_t>(state.range(0));
    st.entries.reserve(n);
    const char* words[] = {"街机", "Mario Kart", "合集", "Zelda", "赛车", "puzzle", "格斗", "RPG"};
    for (std::size_t i = 0; i < n; ++i) {
        FsEntry e;
        e.name = std::string(words[i % 8]) + " " + std::to_string(i) + (i % 3 ? ".zip" : "");
        e.path = st.cwd + "/" + e.name;
        e.is_dir = i % 3 == 0;
        e.size = i * 1234;
        e.mtime = 1700000000 + i;
        e.kind = e.is_dir ? FileKind::Folder : FileKind::Archive;
        st.entries.push_back(std::move(e));
    }
    BenchPlatform platform;
    step_frame(st, platform); // the first frame collects the whole listing once
    for (auto _ : state) {
        step_frame(st, platform);
        benchmark::DoNotOptimize(platform.list.data());
    }
    benchmark::DoNotOptimize(platform.glyphs);
    state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_ListFrame)->Arg(10)->Arg(50000);
} // namespace
