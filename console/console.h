// The console program: clipsubstc check RULES, clipsubstc convert RULES [INPUT
// [OUTPUT]]. Its entry on each system hands the arguments, as UTF-8, to
// ConsoleMain.
#ifndef CONSOLE_CONSOLE_H
#define CONSOLE_CONSOLE_H

// Runs the command that the arguments (argv[0] the program's name) name and
// returns the process's exit status: 0 done, 1 done with warnings (check), 2
// the command could not be done or was not understood (the usage then written
// on the standard error stream).
int ConsoleMain(int argc, char **argv);

#endif
