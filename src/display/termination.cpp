#include "display/termination.h"

#include <csignal>
#include <initializer_list>

namespace velq {

namespace {
volatile std::sig_atomic_t terminationSignalNumber = 0;

extern "C" void onTerminationSignal(int signal)
{
    terminationSignalNumber = signal;
}
} // namespace

void catchTerminationSignals()
{
    // No SA_RESTART: a signal cuts a console's wait short, so the show ends within a frame.
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool terminationRequested()
{
    return terminationSignalNumber != 0;
}

int terminationSignal()
{
    return terminationSignalNumber;
}

void requestTermination(int signal)
{
    if (terminationSignalNumber == 0) terminationSignalNumber = signal;
}

} // namespace velq
