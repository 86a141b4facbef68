// Where the show's files are looked for: --data, ./data2, the installed data set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "process_helpers.h"
#include "shell/data_folder.h"
#include "shell/show_files.h"

namespace velq {
namespace {

namespace fs = std::filesystem;

TEST(DataFolder, ShowPathsMoveIntoTheFolder)
{
    const struct {
        const char* folder;
        const char* path;
        const char* expected;
    } cases[] = {
        {"", "data2/velq4.xm", "data2/velq4.xm"},
        {"data2", "data2/velq4.xm", "data2/velq4.xm"},
        {"/opt/show", "data2/dots.tga", "/opt/show/dots.tga"},
        {"/opt/show//", "data2/dots.tga", "/opt/show/dots.tga"},
        {"/", "data2/dots.tga", "/dots.tga"},
        {"my data", "data2/text.gml", "my data/text.gml"},
        {"/opt/show", "elsewhere/x.gml", "elsewhere/x.gml"}, // not a show path: as given
    };
    for (const auto& test : cases) EXPECT_EQ(dataPath(test.folder, test.path), test.expected) << test.folder;
}

TEST(DataFolder, DefaultsAreTheWorkingFolderThenTheInstalledSet)
{
    EXPECT_EQ(defaultDataFolders("/usr/local/bin/velq13"),
              (std::vector<std::string>{"data2", "/usr/local/share/velq13/data2", "/usr/local/bin/data2"}));
    EXPECT_EQ(defaultDataFolders(""), std::vector<std::string>{"data2"});
}

TEST(DataFolder, ChoosesTheFirstThatHoldsShowFiles)
{
    const TempDir dir("velq-data-");
    const fs::path bin = dir.path() / "prefix" / "bin";
    const fs::path installed = dir.path() / "prefix" / "share" / "velq13" / "data2";
    fs::create_directories(bin);
    fs::create_directories(installed);
    std::ofstream(installed / "dots.tga") << "x";
    const std::string executable = (bin / "velq13").string();
    const fs::path given = dir.path() / "given";
    fs::create_directories(given);
    std::ofstream(given / "unrelated.txt") << "x";

    const fs::path before = fs::current_path();
    fs::current_path(dir.path()); // no ./data2 here
    std::string folder, problem;
    EXPECT_TRUE(findDataFolder("", executable, folder, problem)) << problem;
    EXPECT_EQ(folder, installed.string());

    // A folder that holds none of the show's files is no data folder: one line naming where
    // it looked and --data.
    EXPECT_FALSE(findDataFolder(given.string(), executable, folder, problem));
    EXPECT_EQ(problem, "no show data in " + given.string() +
                           " (looked for velq4.xm and the pictures and drawings); name the folder that holds them "
                           "with --data DIR");
    // One that cannot be read is said with the system's reason.
    const std::pair<fs::path, const char*> unreadable[] = {
        {dir.path() / "missing", "No such file or directory"},
        {given / "unrelated.txt", "Not a directory"},
    };
    for (const auto& [path, reason] : unreadable) {
        EXPECT_FALSE(findDataFolder(path.string(), executable, folder, problem));
        EXPECT_EQ(problem, "no show data in " + path.string() + ": " + reason +
                               "; name the folder that holds them with --data DIR");
    }
    fs::remove(installed / "dots.tga");
    EXPECT_FALSE(findDataFolder("", executable, folder, problem));
    EXPECT_EQ(problem.find("no show data in ./data2, " + installed.string() + " or " + (bin / "data2").string()), 0u)
        << problem;
    EXPECT_NE(problem.find("--data DIR"), std::string::npos);

    // ./data2 with a show file comes first; given folders are taken as they are.
    fs::create_directories(dir.path() / "data2");
    std::ofstream(dir.path() / "data2" / "velq4.xm") << "x";
    EXPECT_TRUE(findDataFolder("", executable, folder, problem));
    EXPECT_EQ(folder, "data2");
    std::ofstream(given / "text.gml") << "x";
    EXPECT_TRUE(findDataFolder(given.string(), executable, folder, problem));
    EXPECT_EQ(folder, given.string());
    fs::current_path(before);
}

// A given folder that is not there, or cannot be read, is named with the system's reason: it is
// not one "without show data".
TEST(DataFolder, AFolderThatCannotBeReadSaysWhy)
{
    const TempDir dir("velq-data-");
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path locked = dir.path() / "locked";
    fs::create_directories(locked);
    std::ofstream(locked / "velq4.xm") << "x";
    fs::permissions(locked, fs::perms::owner_all);
    std::string folder, problem;
    EXPECT_FALSE(findDataFolder((dir.path() / "absent").string(), "", folder, problem));
    EXPECT_EQ(problem, "no show data in " + (dir.path() / "absent").string() +
                           ": No such file or directory; name the folder that holds them with --data DIR");

    const int status = runWithoutPrivileges([&] {
        std::string chosen, why;
        return !findDataFolder(locked.string(), "", chosen, why) &&
               why == "cannot read the show data in " + locked.string() + ": Permission denied";
    });
    if (status == 77) GTEST_SKIP() << "no user without privileges to try as";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace velq
