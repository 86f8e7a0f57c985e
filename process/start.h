#pragma once

namespace rovenda {

// What the program does first, before anything opens a file or allocates much:
// - each standard descriptor that is not open (a program started with `<&-` or `>&-`) is
//   opened on the null device, so that no file the program opens takes its number and
//   receives what was meant for it; a read or write through it is refused later
//   (standardDescriptorMissing);
// - memory running out ends the program with the one line "rovenda: out of memory" and
//   `outOfMemoryStatus`: a reserve is let go for the error to travel up and the outputs to
//   be discarded on the way (std::bad_alloc), and should even that fail, the program ends
//   there with the line.
// False when a missing descriptor could not be stood in for: the caller ends at once.
bool startProcess(int outOfMemoryStatus);

// Whether standard descriptor `fd` (0, 1 or 2) was missing when the program started.
bool standardDescriptorMissing(int fd);

// Writes the one line of an out-of-memory end, allocating nothing.
void reportOutOfMemory();

}  // namespace rovenda
