// Writes the large hostile packages into a folder, as corpus files for the
// replay and seeds for the fuzzer:
//   zevra_hostile_corpus DIR

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "hostile_packages.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zevra_hostile_corpus DIR\n");
        return 2;
    }
    try {
        std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        auto packages = sonavell::fuzz::largeHostilePackages();
        for (const auto& package : packages) {
            std::ofstream out(folder / package.name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(package.bytes.data()), static_cast<std::streamsize>(package.bytes.size()));
            out.close();
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", (folder / package.name).string().c_str());
                return 1;
            }
        }
        std::printf("wrote %zu packages\n", packages.size());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zevra_hostile_corpus: %s\n", error.what());
        return 1;
    }
}
