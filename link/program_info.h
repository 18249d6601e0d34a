#pragma once

// Handles the one command-line argument the programs know, --version, by printing
// "<name> <version>"; true when it did, and the program should end. Anything else is ignored.
bool HandleVersionArgument(int argc, char **argv, const char *name, const char *version);
