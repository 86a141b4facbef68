// Which form the per-pixel loops run: their baseline form, which runs on any x86-64 (plain
// scalar code, or SSE2 where a loop has an SSE2 form), or AVX2 routines chosen at run time on
// processors that have it. Both give the same bits (the vector routines use only IEEE
// operations that are exact lane by lane: addition, multiplication, division, square root and
// conversions, never fused multiply-add). The scenes, the filters, the blit and the cell
// converter all follow it.
//
// The choice is made once, at the first call: AVX2 when the processor has it, unless the
// environment variable VELQ_SCALAR is set (to compare the two forms' output).
#pragma once

// Whether the x86 vector forms are compiled in at all.
#if defined(__x86_64__)
#define VELQ_X86 1
#else
#define VELQ_X86 0
#endif

namespace velq {

enum class VectorPath { scalar, avx2 };

VectorPath vectorPath();
// For tests that compare both forms: AVX2 is taken only where the processor has it. Returns
// the path now in force.
VectorPath chooseVectorPath(VectorPath wanted);
bool processorHasAvx2();

// Runs the per-pixel loops in the wanted form while it lives (AVX2 only where the processor
// has it), then gives back the form it found: for tests and benchmarks of both forms.
class VectorPathChoice {
public:
    explicit VectorPathChoice(VectorPath wanted) : previous_(vectorPath()) { chooseVectorPath(wanted); }
    ~VectorPathChoice() { chooseVectorPath(previous_); }
    VectorPathChoice(const VectorPathChoice&) = delete;
    VectorPathChoice& operator=(const VectorPathChoice&) = delete;

private:
    VectorPath previous_;
};

} // namespace velq
