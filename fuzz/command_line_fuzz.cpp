// Any words as the command line (the input split at zero bytes): the parser either accepts
// them with values in range or says what is wrong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words{"velq13"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 0) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    velq::Options options;
    std::string problem;
    if (velq::parseCommandLine(static_cast<int>(words.size()), argv.data(), options, problem)) {
        if (!problem.empty() || options.fps <= 0) __builtin_trap();
        if (options.startMs && *options.startMs < 0) __builtin_trap();
    } else if (problem.empty()) {
        __builtin_trap();
    }
    return 0;
}
