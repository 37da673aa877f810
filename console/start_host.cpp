// The console program's entry on the host: the arguments are UTF-8 already.
#include "console.h"

int main(int argc, char **argv) { return ConsoleMain(argc, argv); }
