#include "shell/show_files.h"

namespace velq {

std::string dataPath(std::string_view folder, std::string_view showPath)
{
    if (folder.empty() || !showPath.starts_with(showDataPrefix)) return std::string(showPath);
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    std::string path(folder);
    if (path != "/") path += '/';
    path += showPath.substr(showDataPrefix.size());
    return path;
}

} // namespace velq
