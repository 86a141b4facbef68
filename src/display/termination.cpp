#include "display/termination.h"

#include <csignal>
#include <initializer_list>

namespace velq {

namespace {
volatile std::sig_atomic_t terminationSignal = 0;

extern "C" void onTerminationSignal(int signal)
{
    terminationSignal = signal;
}
} // namespace

void catchTerminationSignals()
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool terminationRequested()
{
    return terminationSignal != 0;
}

} // namespace velq
