// The signals by which a user or the system ends a program: SIGINT (Ctrl+C),
// SIGTERM, SIGHUP (the terminal or the remote shell closed) and SIGQUIT.
// A program holds them off while it does something that must not be cut
// off half-way, and decides itself, once that is done, how to end.
//
// While held, such a signal only marks that it came: the handler does
// nothing else (one atomic exchange), so it is safe whatever the
// interrupted thread was doing, and the program looks at the mark when the
// hold is released.  Outside a hold no handler of ours is installed and
// the signals act as they always did: by default they end the process at
// once (SIGQUIT with a core file); one the program was started with
// ignored (SIGHUP under nohup, say) stays ignored, during a hold too.
// SIGKILL and SIGSTOP cannot be held by any program.
#pragma once

#include <string>

namespace platform {

// From now until ReleaseEndingSignals, the four signals are held.  Any
// thread; not nested.
void HoldEndingSignals();

// Ends the hold: the signals act as before it.  Returns the first signal
// that came during the hold, or 0 when none came (also when nothing was
// held).  A signal that comes while this returns acts as outside the hold.
int ReleaseEndingSignals();

// Blocks the four signals in the calling thread for the rest of its life,
// so that the kernel delivers them to another thread of the process: a
// thread that talks to a device is never interrupted by one.
void BlockEndingSignalsInThisThread();

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", or "signal <n>".
std::string EndingSignalName(int signal);

}  // namespace platform
