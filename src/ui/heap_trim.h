// Freed heap memory handed back to the system. The C library keeps what the program frees for
// later use and returns only the top of its heap on its own; after a change that frees much at
// once (a page hidden drops its pictures, the window closed to the tray, the start's parsing
// done) the pages in between stay resident. TrimHeapSoon asks for them to be returned once the
// interface has been quiet for a moment, so that several changes in a row make one trim.
// Interface thread only.
#pragma once

namespace qv::ui {

void TrimHeapSoon();

// How many trims have run (for tests).
int HeapTrims();

}  // namespace qv::ui
