// Any bytes from a terminal, with time-outs between them where the input says, through the
// filter that takes out the terminal's answers and then the key parser: every byte is taken in
// a bounded number of steps, no byte is made up, every key is a byte, Esc or keyOther, and a
// time-out ends every sequence.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "display/terminal_answers.h"
#include "display/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first half the bytes sent, the second half's bits whether a time-out follows each.
    const std::size_t sent = (size + 1) / 2;
    velq::AnswerFilter answers;
    velq::KeyParser parser;
    const auto checkKey = [](int key) {
        if (!(key >= 0 && key <= 0xFF) && key != velq::keyOther) __builtin_trap();
    };
    std::string keys;
    std::size_t keyBytes = 0;
    const auto parse = [&] {
        keyBytes += keys.size();
        for (const char c : keys) {
            int steps = 0;
            for (;;) {
                const velq::KeyParser::Step step = parser.feed(static_cast<unsigned char>(c));
                if (step.key) checkKey(*step.key);
                if (step.used) break;
                // A byte left for the next key must be taken at the next step.
                if (!step.key || ++steps > 1) __builtin_trap();
            }
        }
        keys.clear();
    };
    for (std::size_t i = 0; i < sent; ++i) {
        if (answers.feed(std::span(data + i, 1), keys) < 0) __builtin_trap();
        parse();
        const std::size_t bit = sent + i / 8;
        if (bit < size && (data[bit] >> (i % 8) & 1)) {
            answers.release(keys);
            parse();
            if (const auto key = parser.timeOut()) checkKey(*key);
            if (parser.inSequence() || answers.holdingKeys()) __builtin_trap();
        }
    }
    if (keyBytes > sent) __builtin_trap();
    return 0;
}
