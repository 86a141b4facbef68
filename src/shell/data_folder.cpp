#include "shell/data_folder.h"

#include <filesystem>
#include <system_error>

#include "shell/assets.h"
#include "shell/show_files.h"

namespace velq {

namespace {

namespace fs = std::filesystem;

// The installed data set relative to the executable's folder, from the install layout.
#ifndef VELQ_INSTALLED_DATA
#define VELQ_INSTALLED_DATA "../share/velq13/data2"
#endif

// Whether the path exists; a look-up that failed for another reason than its absence (a
// folder without permission) leaves the first such reason in reason.
bool exists(const std::string& path, std::string& reason)
{
    std::error_code error;
    const bool found = fs::exists(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory &&
        reason.empty())
        reason = error.message();
    return found;
}

constexpr const char* lookedFor = " (looked for velq4.xm and the pictures and drawings); ";
constexpr const char* nameIt = "name the folder that holds them with --data DIR";

} // namespace

std::vector<std::string> defaultDataFolders(std::string_view executable)
{
    std::vector<std::string> folders{"data2"};
    if (executable.empty()) return folders;
    const fs::path bin = fs::path(executable).parent_path();
    folders.push_back((bin / VELQ_INSTALLED_DATA).lexically_normal().string());
    folders.push_back((bin / "data2").lexically_normal().string());
    return folders;
}

bool holdsShowData(std::string_view folder, std::string& reason)
{
    if (exists(dataPath(folder, musicPath), reason)) return true;
    for (const AssetEntry& row : assetTable)
        if (exists(dataPath(folder, row.path), reason)) return true;
    return false;
}

bool holdsShowData(std::string_view folder)
{
    std::string ignored;
    return holdsShowData(folder, ignored);
}

bool findDataFolder(const std::string& given, std::string_view executable, std::string& folder,
                    std::string& problem)
{
    if (!given.empty()) {
        std::string reason;
        if (holdsShowData(given, reason)) {
            folder = given;
            return true;
        }
        // A folder that cannot be read is not one without data: the system says why.
        std::error_code error;
        if (!reason.empty())
            problem = "cannot read the show data in " + given + ": " + reason;
        else if (!fs::exists(given, error))
            problem = "no show data in " + given + ": " +
                      (error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message()) +
                      "; " + nameIt;
        else if (!fs::is_directory(given, error))
            problem = "no show data in " + given + ": " + std::make_error_code(std::errc::not_a_directory).message() +
                      "; " + nameIt;
        else
            problem = "no show data in " + given + lookedFor + nameIt;
        return false;
    }
    const std::vector<std::string> folders = defaultDataFolders(executable);
    for (const std::string& candidate : folders) {
        if (holdsShowData(candidate)) {
            folder = candidate;
            return true;
        }
    }
    std::string looked;
    for (std::size_t i = 0; i < folders.size(); ++i)
        looked += (i == 0 ? "" : i + 1 == folders.size() ? " or " : ", ") + (folders[i] == "data2" ? "./data2" : folders[i]);
    problem = "no show data in " + looked + lookedFor + nameIt;
    return false;
}

} // namespace velq
