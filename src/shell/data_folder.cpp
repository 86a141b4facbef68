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

bool exists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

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

bool holdsShowData(std::string_view folder)
{
    if (exists(dataPath(folder, musicPath))) return true;
    for (const AssetEntry& row : assetTable)
        if (exists(dataPath(folder, row.path))) return true;
    return false;
}

bool findDataFolder(const std::string& given, std::string_view executable, std::string& folder,
                    std::string& problem)
{
    if (!given.empty()) {
        if (holdsShowData(given)) {
            folder = given;
            return true;
        }
        // A folder that cannot be read at all is said with the system's reason.
        std::error_code unreadable;
        fs::directory_iterator{given, unreadable};
        problem = unreadable ? "cannot read the data folder " + given + ": " + unreadable.message() + "; "
                             : "no show data in " + given + " (looked for velq4.xm and the pictures and drawings); ";
        problem += "name the folder that holds them with --data DIR";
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
    problem = "no show data in " + looked + " (looked for velq4.xm and the pictures and drawings); " +
              "name the folder that holds them with --data DIR";
    return false;
}

} // namespace velq
