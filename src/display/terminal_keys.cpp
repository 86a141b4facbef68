#include "display/terminal_keys.h"

namespace velq {

KeyParser::Step KeyParser::feed(unsigned char byte)
{
    switch (state_) {
    case State::idle:
        if (byte != keyEscape) return {byte, true};
        state_ = State::escape;
        return {std::nullopt, true};
    case State::escape:
        // A second Esc right behind the first is a key of its own: the first is Esc.
        if (byte == keyEscape) {
            state_ = State::idle;
            return {keyEscape, false};
        }
        if (byte == '[') {
            state_ = State::csi;
            return {std::nullopt, true};
        }
        if (byte == 'O') {
            state_ = State::ss3;
            return {std::nullopt, true};
        }
        state_ = State::idle; // Alt+key
        return {keyOther, true};
    case State::csi:
        // Parameter and intermediate bytes, then one final byte 0x40..0x7E. An Esc ends the
        // sequence without belonging to it.
        if (byte == keyEscape) {
            state_ = State::idle;
            return {keyOther, false};
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            state_ = State::idle;
            return {keyOther, true};
        }
        return {std::nullopt, true};
    case State::ss3: // F1..F4, keypad arrows: one byte
        state_ = State::idle;
        return {keyOther, byte != keyEscape};
    }
    return {std::nullopt, true};
}

std::optional<int> KeyParser::timeOut()
{
    const State was = state_;
    state_ = State::idle;
    switch (was) {
    case State::idle: return std::nullopt;
    case State::escape: return keyEscape;
    case State::csi:
    case State::ss3: return keyOther;
    }
    return std::nullopt;
}

} // namespace velq
