// Generates the program's threshold arrays ("halftones.data"): one blue-noise
// (void-and-cluster) matrix per ink channel, each from its own seed.
//
//   make_halftones <out> [--size N] [--count C] [--seed S]
//
// Defaults: 128 x 128, 4 arrays (cyan, magenta, yellow, black; the white
// layers use the first), seed 1. The output is the same for the same
// arguments on every machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "image/blue_noise.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out> [--size N] [--count C] [--seed S]\n", argv[0]);
        return 2;
    }
    int size = 128, count = 4;
    unsigned long seed = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--size"))
            size = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--count"))
            count = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = std::strtoul(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (size < 2 || size > 1024 || count < 1 || count > 16) {
        std::fprintf(stderr, "size must lie in 2..1024 and count in 1..16\n");
        return 2;
    }
    const auto list = Velbrook::Image::MakeBlueNoiseSet(count, size, size, static_cast<std::uint32_t>(seed));
    std::ostringstream comment;
    comment << "Threshold arrays of the program: " << count << " blue-noise (void-and-cluster) matrices\n"
            << "of " << size << " x " << size << ", one per ink channel, seeds " << seed << " + 7919 i.\n"
            << "Made by make_halftones " << size << " " << count << " " << seed << "; do not edit.";
    const std::string temp = std::string(argv[1]) + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        Velbrook::Image::WriteThresholdArrays(out, list, comment.str());
        out.flush();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", temp.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[1]) != 0) {
        std::perror("rename");
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
