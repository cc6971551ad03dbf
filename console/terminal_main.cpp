// Entry point of the real programs; the terminal host lands next.
#include <cstdio>

int main() {
    std::fputs("zimbela: the terminal host is not built yet\n", stderr);
    return 1;
}
