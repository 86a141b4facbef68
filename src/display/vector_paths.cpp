#include "display/vector_paths.h"

#include <cstdlib>

namespace velq {
namespace {

VectorPath& currentPath()
{
    static VectorPath path = [] {
        if (std::getenv("VELQ_SCALAR") != nullptr) return VectorPath::scalar;
        return processorHasAvx2() ? VectorPath::avx2 : VectorPath::scalar;
    }();
    return path;
}

} // namespace

bool processorHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

VectorPath vectorPath()
{
    return currentPath();
}

VectorPath chooseVectorPath(VectorPath wanted)
{
    currentPath() = wanted == VectorPath::avx2 && !processorHasAvx2() ? VectorPath::scalar : wanted;
    return currentPath();
}

} // namespace velq
