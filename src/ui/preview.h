// Preview content: text lines or an image, shown on PreviewScreen.
#pragma once
#include <string>
#include <vector>

struct Preview {
    std::string path;
    std::string title;
    std::vector<std::string> lines;
};
