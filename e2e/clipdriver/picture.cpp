// clipdriver's picture comparison: a window as it was answered against the
// description of the guides' picture of it (written beside the picture by
// scripts/screenshots) and against the picture's own size.
#include <cstdlib>
#include <sstream>

#include "clipdriver.h"

namespace {

// Reads a picture's description (lines "size W H", "title T", "text T",
// "button T") into *pictured (written); false when it cannot be read.
bool ReadDescription(const std::wstring &description, Look *pictured) {
    std::string text;
    if (!ReadWholeFile(description, &text)) return false;
    for (const std::string &line : Lines(text)) {
        if (line.compare(0, 5, "size ") == 0) {
            char *height = nullptr;
            pictured->width = std::strtol(line.c_str() + 5, &height, 10);
            pictured->height = std::strtol(height, nullptr, 10);
        } else if (line.compare(0, 6, "title ") == 0) {
            pictured->title = line.substr(6);
        } else if (line.compare(0, 5, "text ") == 0) {
            pictured->texts.push_back(line.substr(5));
        } else if (line.compare(0, 7, "button ") == 0) {
            pictured->buttons.push_back(line.substr(7));
        }
    }
    return true;
}

// Compares look with the description of a picture, and the picture's own size
// (from its PNG header) with the description's. The size may differ a little,
// as fonts do; the title, texts and buttons must be the same. What differs is
// appended to *problems.
void ComparePicture(const Look &look, const std::wstring &description, const std::wstring &png,
                    std::vector<std::string> *problems) {
    Look pictured;
    if (!ReadDescription(description, &pictured)) {
        problems->push_back("cannot read " + Utf8(description));
        return;
    }
    std::string name = Utf8(description);
    auto roughly = [](long got, long want) {
        long slack = want * 15 / 100 > 8 ? want * 15 / 100 : 8;
        return got >= want - slack && got <= want + slack;
    };
    if (!roughly(look.width, pictured.width) || !roughly(look.height, pictured.height))
        problems->push_back("the window is " + std::to_string(look.width) + "x" +
                            std::to_string(look.height) + ", the picture " +
                            std::to_string(pictured.width) + "x" + std::to_string(pictured.height));
    if (look.title != pictured.title)
        problems->push_back("the window's title '" + look.title + "', the picture's '" +
                            pictured.title + "'");
    if (look.texts != pictured.texts) problems->push_back("the window's texts differ from " + name);
    if (look.buttons != pictured.buttons)
        problems->push_back("the window's buttons differ from " + name);
    std::string image;
    if (!ReadWholeFile(png, &image) || image.size() < 24 || image.compare(1, 3, "PNG") != 0) {
        problems->push_back("cannot read the picture " + Utf8(png));
        return;
    }
    auto big = [&image](size_t at) {
        return static_cast<long>(static_cast<unsigned char>(image[at]) << 24 |
                                 static_cast<unsigned char>(image[at + 1]) << 16 |
                                 static_cast<unsigned char>(image[at + 2]) << 8 |
                                 static_cast<unsigned char>(image[at + 3]));
    };
    if (big(16) != pictured.width || big(20) != pictured.height)
        problems->push_back("the picture is " + std::to_string(big(16)) + "x" +
                            std::to_string(big(20)) + ", its description says " +
                            std::to_string(pictured.width) + "x" + std::to_string(pictured.height));
}

}  // namespace

void JudgePicture(const Case &c, const std::string &locale, const Places &places,
                  const RunReport &report, std::vector<std::string> *problems) {
    std::string picture, pictureLocale, pictureName;
    std::istringstream pairs(c.picture);
    while (pairs >> pictureLocale >> pictureName)
        if (pictureLocale == locale) picture = pictureName;
    if (picture.empty()) return;
    std::wstring base = FromCodePage(CP_UTF8, places.pictures + "\\" + picture);
    if (report.shown.empty())
        problems->push_back("no window to compare with its picture");
    else
        ComparePicture(report.shown[0].look, base + L".txt", base + L".png", problems);
}
