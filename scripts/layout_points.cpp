// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// layout_points OUTPUT: writes the windows' client sizes and the points the scripts click, in
// pixels, from the windows' own layout tables, as shell assignments for
// scripts/lib/program_run.sh to source.

#include "brenlow/brenlow_layout.h"
#include "quillet/quillet_layout.h"

#include <cstdio>

namespace {

// Writes one shell assignment, the name with _size added. The quotes keep both numbers in one
// value: a window of 300 by 200 pixels named brenlow gives brenlow_size='300 200'.
void Size(std::FILE *out, const char *name, const TwipsSize &size)
{
    const QSize pixels = PixelSize(size);
    std::fprintf(out, "%s_size='%d %d'\n", name, pixels.width(), pixels.height());
}

// Aims at the middle of the control's box, so that a click lands well inside its edges. The pair
// has a comma and no space, so the shell takes it unquoted, as in name=40,25.
void Point(std::FILE *out, const char *name, const TwipsBox &box)
{
    const QPoint at = TwipsCentre(box);
    std::fprintf(out, "%s=%d,%d\n", name, at.x(), at.y());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: layout_points OUTPUT\n");
        // Status 2 is a wrong call; 1 means that the output could not be opened or closed
        // properly.
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "# Written by layout_points from brenlow/brenlow_layout.h and "
                      "quillet/quillet_layout.h.\n"
                      "# Pixels of each window at its laid-out size: a window too big for its "
                      "screen shrinks (desktop/screen_fit).\n");
    Size(out, "brenlow", BrenlowLayout::Window);
    Point(out, "brenlow_cycle_power", BrenlowLayout::cmdPulse);
    Point(out, "brenlow_on", BrenlowLayout::cmdON);
    Point(out, "brenlow_off", BrenlowLayout::cmdOFF);
    Size(out, "quillet", QuilletLayout::Window);
    // Relays count from 1 here, giving quillet_on_1, quillet_off_1 and so on. One buffer serves
    // both names, since Point has written the first before the second replaces it.
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        char name[32];
        std::snprintf(name, sizeof name, "quillet_on_%d", relay);
        Point(out, name, QuilletLayout::cmdON(relay));
        std::snprintf(name, sizeof name, "quillet_off_%d", relay);
        Point(out, name, QuilletLayout::cmdOFF(relay));
    }
    Point(out, "quillet_refresh", QuilletLayout::cmdRefresh);
    Point(out, "quillet_all_off", QuilletLayout::cmdAllOff);
    // Buffered text may reach the disk only now, so a flush that fails here also fails the run.
    return std::fclose(out) == 0 ? 0 : 1;
}
