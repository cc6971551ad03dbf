// The program of the core's link check: it is only linked, never run.
int main() { return 0; }
