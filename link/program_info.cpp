#include "program_info.h"

#include <cstdio>
#include <cstring>

bool HandleVersionArgument(int argc, char **argv, const char *name, const char *version)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", name, version);
            return true;
        }
    }
    return false;
}
