// Writes the program's icon as PNG files for installing: make_icons DIR writes
// DIR/SIZExSIZE/apps/org.snapvane.Snapvane.png for each size of the hicolor theme it serves.
#include "app/artwork.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons DIR\n");
        return 2;
    }
    for (int size : {16, 24, 32, 36, 48, 64, 128, 256}) {
        const std::string folder = std::string(argv[1]) + "/" + std::to_string(size) + "x" +
                                   std::to_string(size) + "/apps";
        std::filesystem::create_directories(folder);
        snapvane::DrawProgramIcon(size)->write_to_png(folder + "/org.snapvane.Snapvane.png");
    }
    return 0;
}
