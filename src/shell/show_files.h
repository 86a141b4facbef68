// The names the program's files share: the window title and where the show's files are.
// Includes nothing of the shell, so every file of it may include this one.
#pragma once

#include <string>
#include <string_view>

namespace velq {

constexpr const char* windowTitle = "VELQ13 - alt+enter=fullscreen";

// The show names its files "data2/NAME" (asset table, module); they are read as FOLDER/NAME.
constexpr std::string_view showDataPrefix = "data2/";
constexpr const char* musicPath = "data2/velq4.xm";

// The path of a show file in folder. An empty folder keeps the show's own path, so "data2" and
// an empty folder read the same files under the same names.
std::string dataPath(std::string_view folder, std::string_view showPath);

// The module the show plays: the one given (--module), else the one in dataFolder. The one
// place that says where it is found.
inline std::string showModulePath(std::string_view dataFolder, std::string_view givenModule = {})
{
    return givenModule.empty() ? dataPath(dataFolder, musicPath) : std::string(givenModule);
}

} // namespace velq
