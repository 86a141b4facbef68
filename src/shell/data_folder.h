// Where the show's files are read from: the folder named by --data, ./data2, or the data set
// installed with the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velq {

// The folders tried without --data, in order: ./data2, then the data set installed with the
// program whose executable is given: ../share/velq13/data2 beside its bin folder after install,
// data2 next to it in a build tree.
std::vector<std::string> defaultDataFolders(std::string_view executable);

// Whether folder holds at least one of the show's files.
bool holdsShowData(std::string_view folder);

// Chooses the folder: given when not empty, else the first default folder that holds show
// files. False, with one line in problem naming where it looked and --data, when the folder
// holds none of the show's files.
bool findDataFolder(const std::string& given, std::string_view executable, std::string& folder,
                    std::string& problem);

} // namespace velq
