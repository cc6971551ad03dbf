// The programs' command line: what main() runs when there are arguments.
#pragma once

// The exit status: 0, 1 for a file that cannot be read or written, 2 for a
// usage error. Without arguments (the editor) main() does not call it.
int cli_main(int argc, char** argv);
