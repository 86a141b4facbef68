// The default show captured by this build's program and data, for the benchmarks that measure
// on real frames. With VELQ_BENCH_CAPTURES=DIR the captures are kept in DIR and reused;
// otherwise they go to a temporary folder removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace velq::bench {

namespace fs = std::filesystem;

class CaptureFolder {
public:
    CaptureFolder()
    {
        if (const char* named = std::getenv("VELQ_BENCH_CAPTURES"); named && *named) {
            path_ = named;
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "velq-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            temporary_ = true;
        }
    }
    ~CaptureFolder()
    {
        std::error_code ignored;
        if (temporary_) fs::remove_all(path_, ignored);
    }
    CaptureFolder(const CaptureFolder&) = delete;
    CaptureFolder& operator=(const CaptureFolder&) = delete;

    // The capture's folder, made with the given options unless it holds the named file already;
    // empty with the reason in problem when it cannot be made.
    fs::path capture(const std::string& name, const std::string& options, const std::string& needed,
                     std::string& problem) const
    {
        const fs::path dir = path_ / name;
        if (fs::exists(dir / "frames.tsv") && fs::exists(dir / needed)) return dir;
        const fs::path build = VELQ_BINARY_DIR;
        if (path_.empty() || !fs::exists(build / "velq13") || !fs::exists(build / "data2")) {
            problem = "no velq13 and data2/ in the build folder to capture the show with";
            return {};
        }
        const std::string command = "cd '" + build.string() + "' && ./velq13 --capture '" + dir.string() +
                                    "' " + options + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !fs::exists(dir / "frames.tsv") || !fs::exists(dir / needed)) {
            problem = "capturing the show failed: " + command;
            return {};
        }
        return dir;
    }

private:
    fs::path path_;
    bool temporary_ = false;
};

// One folder for the whole run, shared by the benchmarks.
inline const CaptureFolder& captureFolder()
{
    static const CaptureFolder folder;
    return folder;
}

// The show at 60 frames a second, as the live show draws it, with its canvas frames.
inline fs::path showAt60(std::string& problem)
{
    return captureFolder().capture("show-60fps", "--fps 60 --canvas", "canvas.bin", problem);
}

} // namespace velq::bench
