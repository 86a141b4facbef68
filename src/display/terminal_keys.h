// The keys in the bytes a terminal sends in raw mode, one byte at a time: plain bytes are keys
// of their own; Esc alone is the Esc key; Esc followed by a sequence (CSI, SS3, Alt+key) is
// one key that has no single byte code (keyOther). Whether an Esc stands alone is told by
// time: the console calls timeOut when no byte followed within its escape timeout.
#pragma once

#include <cstdint>
#include <optional>

#include "display/console.h"

namespace velq {

class KeyParser {
public:
    // What a byte did: it may end a key (key), and it may be left unused, for the next key
    // to start with (an Esc that ends a sequence begun before it).
    struct Step {
        std::optional<int> key;
        bool used = true;
    };

    Step feed(unsigned char byte);
    // No byte came in time: the sequence begun is the key it makes as it stands (nothing
    // when none was begun).
    std::optional<int> timeOut();
    // Whether an Esc has begun a key that is not complete yet.
    bool inSequence() const { return state_ != State::idle; }

private:
    enum class State : std::uint8_t { idle, escape, csi, ss3 };
    State state_ = State::idle;
};

} // namespace velq
