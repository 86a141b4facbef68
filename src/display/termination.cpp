#include "display/termination.h"

#include <csignal>
#include <initializer_list>

namespace velq {

namespace {
volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void onTerminationSignal(int signal)
{
    caughtSignal = signal;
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
    return caughtSignal != 0;
}

int terminationSignal()
{
    return caughtSignal;
}

} // namespace velq
