#include "platform/Signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The hold's state, the only thing the handler touches: not holding, holding
// with nothing come yet, or the first signal that came.
constexpr int kNotHolding = -1;
constexpr int kHolding = 0;
std::atomic<int> g_state{kNotHolding};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

// What the hold installed over, to put back at its end (never read by the
// handler).
std::mutex g_lock;
bool g_installed[kSignalCount] = {};

sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) sigaddset(&set, signal);
    return set;
}

extern "C" void OnEndingSignal(int signal) {
    int expected = kHolding;
    if (g_state.compare_exchange_strong(expected, signal) || expected != kNotHolding) return;
    // The hold ended while this signal was on its way: it acts as it would
    // have without the hold.  It is blocked in this thread until the
    // handler returns, and then ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

}  // namespace

void HoldEndingSignals() {
    std::lock_guard<std::mutex> lock(g_lock);
    struct sigaction hold {};
    hold.sa_handler = OnEndingSignal;
    hold.sa_mask = EndingSignalSet();
    // Whatever a signal interrupts goes on as if it had not come.
    hold.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction before {};
        g_installed[i] = false;
        if (::sigaction(kEndingSignals[i], nullptr, &before) != 0) continue;
        // A signal the program was started with ignored stays ignored, and
        // one another part of the program handles stays its own.
        if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) continue;
        g_installed[i] = ::sigaction(kEndingSignals[i], &hold, nullptr) == 0;
    }
    // A signal before this point found the handler not holding, and acted as
    // without it.
    g_state.store(kHolding);
}

int ReleaseEndingSignals() {
    std::lock_guard<std::mutex> lock(g_lock);
    const int came = g_state.exchange(kNotHolding);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_installed[i]) ::sigaction(kEndingSignals[i], &fallback, nullptr);
        g_installed[i] = false;
    }
    return came > 0 ? came : 0;
}

void BlockEndingSignalsInThisThread() {
    const sigset_t set = EndingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string EndingSignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
        default: return "signal " + std::to_string(signal);
    }
}

}  // namespace platform
