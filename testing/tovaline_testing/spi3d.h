// The .spi3d text the colour-management tools extract from an applied lattice
// image: the independent result LUT tests compare with.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovaline_test {

struct Spi3dPoint {
    int r, g, b;
    std::array<double, 3> value;
};

// The points of the file in its order, after its three header lines.
inline std::vector<Spi3dPoint> ReadSpi3d(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    for (int i = 0; i < 3; ++i)
        std::getline(in, line);
    std::vector<Spi3dPoint> points;
    Spi3dPoint p{};
    while (in >> p.r >> p.g >> p.b >> p.value[0] >> p.value[1] >> p.value[2])
        points.push_back(p);
    return points;
}

} // namespace tovaline_test
