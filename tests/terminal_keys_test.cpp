// The keys in what a terminal sends: plain bytes, Esc alone, and sequences read as one key.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "display/terminal_keys.h"

namespace velq {
namespace {

// The keys the bytes make, fed one at a time as they come, then no byte in time.
std::vector<int> keysOf(std::string_view bytes)
{
    KeyParser parser;
    std::vector<int> keys;
    for (std::size_t i = 0; i < bytes.size();) {
        const KeyParser::Step step = parser.feed(static_cast<unsigned char>(bytes[i]));
        if (step.used) ++i;
        if (step.key) keys.push_back(*step.key);
    }
    if (const auto key = parser.timeOut()) keys.push_back(*key);
    EXPECT_FALSE(parser.inSequence()) << "a time-out ends every sequence";
    return keys;
}

TEST(KeyParser, SequencesAreOneKeyEscAloneIsEsc)
{
    constexpr int esc = keyEscape;
    constexpr int other = keyOther;
    const struct {
        const char* what;
        std::string_view bytes;
        std::vector<int> keys;
    } cases[] = {
        {"plain keys", "aQ ", {'a', 'Q', ' '}},
        {"Ctrl-C is its byte", "\x03", {3}},
        {"Esc alone", "\x1b", {esc}},
        {"Esc twice", "\x1b\x1b", {esc, esc}},
        {"arrow", "\x1b[A", {other}},
        {"Ctrl+arrow", "\x1b[1;5D", {other}},
        {"F1 (SS3)", "\x1bOP", {other}},
        {"Alt+x", "\x1bx", {other}},
        {"arrow then a key", "\x1b[Aq", {other, 'q'}},
        {"sequence cut off by time", "\x1b[12", {other}},
        {"SS3 cut off by time", "\x1bO", {other}},
        // An Esc inside a sequence ends it and is a key of its own.
        {"Esc inside CSI", "\x1b[1\x1b", {other, esc}},
        {"Esc after SS3", "\x1bO\x1b", {other, esc}},
        {"a terminal's answer", "\x1b[?65;1;9c", {other}},
    };
    for (const auto& test : cases) EXPECT_EQ(keysOf(test.bytes), test.keys) << test.what;
}

} // namespace
} // namespace velq
