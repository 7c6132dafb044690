#pragma once
// What both programs do first thing in main(), before anything opens a file.

namespace platform {

// Standard input, output and error that were closed at start are opened on /dev/null, so a
// data file can never take one of their numbers (and receive what is written to the
// screen). SIGXFSZ is ignored, so a file grown past the size limit is a write error the
// program reports, not a death.
void PrepareProcess();

}  // namespace platform
