// makedata DIR: writes the whole default data set into DIR (created if missing). The same
// code always writes the same bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "makedata.h"

void velq::makedata::saveFile(const std::string& path, const Bytes& bytes)
{
    if (writeFile(path, bytes)) return;
    std::fprintf(stderr, "makedata: cannot write %s\n", path.c_str());
    std::exit(1);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makedata DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "makedata: cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    velq::makedata::makePictures(dir);
    velq::makedata::makeDrawings(dir);
    velq::makedata::makeModule(dir);
    return 0;
}
