// A GPU host without a GPU: records uploads and releases, measures with the
// deterministic test measure, and has no loaders of its own (it records
// what they were asked for).
#pragma once
#include "../ui/measure.h"
#include "app/resources.h"
#include "state/state.h"

#include <set>

struct FakeGpu : GpuHost {
    FakeMeasure m;
    int max_side = 4096;
    TextureId next = 1;
    std::set<TextureId> live;
    std::vector<TextureId> released;
    std::vector<std::pair<int, int>> uploads; // sizes given to upload
    int font_loads = 0;
    bool fail_upload = false;
    std::vector<std::string> loader_calls; // extensions decode_other was given

    TextMeasure& measure() override { return m; }
    int max_texture_side() override { return max_side; }
    void load_font(FontState& fs, const std::vector<int>& wanted, int pixel_size) override {
        ++font_loads;
        fs.codepoints = wanted;
        fs.pixel_size = pixel_size;
    }
    DecodedImage decode_other(std::string_view, std::string_view ext, int) override {
        loader_calls.emplace_back(ext);
        return {};
    }
    UploadedTexture upload(const RgbaImage& img) override {
        uploads.emplace_back(img.width, img.height);
        if (fail_upload) return {};
        live.insert(next);
        return {next++, img.width, img.height};
    }
    void release_except(TextureId keep) override {
        for (auto it = live.begin(); it != live.end();) {
            if (*it == keep) {
                ++it;
                continue;
            }
            released.push_back(*it);
            it = live.erase(it);
        }
    }
};
