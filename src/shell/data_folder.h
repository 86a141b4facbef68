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

// Whether folder holds at least one of the show's files. The second form leaves in reason why
// a look-up failed other than by the file's absence (a folder without permission).
bool holdsShowData(std::string_view folder);
bool holdsShowData(std::string_view folder, std::string& reason);

// Chooses the folder: given when not empty, else the first default folder that holds show
// files. False, with one line in problem naming where it looked and --data, when the folder
// holds none of the show's files, or with the system's reason when a given folder is not there
// or cannot be read.
bool findDataFolder(const std::string& given, std::string_view executable, std::string& folder,
                    std::string& problem);

} // namespace velq
