// The temporary files this process has open under a name, kept in a table of
// fixed size so that a signal handler can remove them: the program's signal
// handling calls remove_temp_files_now() before the signal ends the process.
// files/ installs no signal handler of its own.
#pragma once

// Removes every named temporary file in use now. Async-signal-safe: no
// allocation, no lock, only unlinkat. The files stay in the table (their
// writers still think they have them); call it only on the way out.
void remove_temp_files_now();

// Whether a write of a file is under way in this process (between a
// temporary file's creation and its rename, link or removal, or a
// directory's flush): a signal that ends the program waits for it.
bool file_write_under_way();

// For files/ itself: the table's slots. remember_temp_file takes a slot for
// the name `name` in the directory `dir` before the file is made (so that a
// signal right after its creation removes it too) and returns it, -1 when
// the table is full (the file is then not removed on a signal);
// forget_temp_file gives the slot back.
int remember_temp_file(int dir, const char* name);
void forget_temp_file(int slot);

// Counts a write under way (begin) and its end.
void write_begins();
void write_ends();
