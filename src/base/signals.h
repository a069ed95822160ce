#ifndef KELSPLIT_BASE_SIGNALS_H
#define KELSPLIT_BASE_SIGNALS_H

#include <cstdint>

// SIGINT, SIGTERM and SIGHUP end a run cleanly, with status 128 + the signal
// number and one line on standard error.
//
// While the run has written nothing (the command line, the TCF and TSF
// files, any of which may be a pipe that blocks), the handler prints that
// line itself and ends the process at once: there is nothing to close.
// Once the run is about to write, the handler only records the signal: the
// split looks at it between two lines, closes its part and ends. A signal
// after the first one changes nothing. Nothing else happens in the handler,
// so it is safe whatever the program was doing.
//
// SIGPIPE is ignored, so that a closed pipe on standard output is a write
// that fails (and is reported) instead of the end of the program.

// Holds the three signals back until installSignalHandling, so that one that
// comes while the program starts is not lost.
void holdInterrupts();
// Installs the handlers (after the message catalogues, so that the line is
// translated) and lets held signals in. A signal that the program was
// started with ignored (nohup, a background job) stays ignored.
void installSignalHandling();

// The run is about to write its first file: from now on a signal is only
// recorded. Ends the program as an interrupt before the first part when one
// was recorded already.
void deferInterrupts();
// The first signal recorded, or 0.
int interruptSignal();
// Prints that the split was interrupted after part `lastPart` (before the
// first part when it is 0) and ends the program with status 128 + signal.
[[noreturn]] void endInterrupted(int32_t lastPart);

#endif
