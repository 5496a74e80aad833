// The raylib window as the frame's platform: input, screen size, the GPU
// resources (font atlas, textures) and the drawing of a frame.
#pragma once
#include "app/app.h"
#include "app/idle.h"
#include "app/resources.h"
#include "ui/draw_gfx.h"

struct RaylibPlatform : FramePlatform, GpuHost {
    RaylibPlatform();
    // Frees the font and the textures: destroy it while the window is still open.
    ~RaylibPlatform() override;
    RaylibPlatform(const RaylibPlatform&) = delete;
    RaylibPlatform& operator=(const RaylibPlatform&) = delete;

    InputFrame poll_input(InputMapping& mapping) override;
    float frame_time() override;
    float screen_width() override;
    float screen_height() override;
    void prepare(AppState& st) override;
    void draw(AppState& st) override;
    bool present(bool live, bool blink) override;

    IdleGate gate;
    double last_step = -1; // GetTime() at the previous frame_time()

    TextMeasure& measure() override { return measure_; }
    int max_texture_side() override;
    void load_font(FontState& fs, const std::vector<int>& wanted, int pixel_size) override;
    DecodedImage decode_other(std::string_view bytes, std::string_view extension, int max_side) override;
    UploadedTexture upload(const RgbaImage& img) override;
    void release_except(TextureId in_use) override;

  private:
    FontAtlas font_;
    RaylibMeasure measure_{font_};
    TextureTable textures_;
    TextureId next_texture_ = 1;
    DrawList list_;
};
