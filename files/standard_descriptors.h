// Standard input, output and error as the programs need them.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no descriptor the program opens later takes their place (a wake-up pipe on
// descriptor 2 would be written over as standard error). First thing in
// main, before anything opens a descriptor. Standard input on /dev/null is
// no terminal: the host still says it needs one.
void open_closed_standard_descriptors();

// Whether descriptor fd (0, 1 or 2) was closed when the program started:
// output meant for it goes nowhere, which a command must not call success.
bool standard_descriptor_was_closed(int fd);
