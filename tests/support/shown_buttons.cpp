// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/support/shown_buttons.h"

#include "desktop/colour_button.h"
#include "desktop/panel_colours.h"
#include "link/protocol.h"

#include <QWidget>

namespace {

// Turns the background colours of a window's ON buttons into a string of '1', '0' and '?', finding
// the buttons by object name, so that a test can compare a whole panel in one step.
QChar Shown(const ColourButton *button)
{
    if (!button)
        return QLatin1Char('?');
    const QColor colour = button->background();
    return colour == PanelColour::OnGreen    ? QLatin1Char('1')
           : colour == PanelColour::OffGreen ? QLatin1Char('0')
                                             : QLatin1Char('?');
}

} // namespace

QString ShownRelays(const QWidget &window)
{
    // An unnumbered cmdON marks a one-relay window, so the numbered names are not looked for.
    if (const auto *single = window.findChild<ColourButton *>(QStringLiteral("cmdON")))
        return Shown(single);
    QString text;
    for (int i = 1; i <= protocol::RelayCount; ++i)
        text += Shown(window.findChild<ColourButton *>(QStringLiteral("cmdON(%1)").arg(i)));
    return text;
}
