// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/fonts.h"

#include <QStringList>

// Builds the fonts the controls use and fills the toolkit's process-wide substitution table, which
// is looked up by family name when a font is matched. Fonts are requested by their original family
// names, so InstallFontFallbacks decides what stands in where one is missing.
QFont PointFont(const QString &family, qreal points, bool bold, bool italic)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    // Guides the match when neither the family nor a substitute is installed.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont PanelButtonFont()
{
    return PointFont(QStringLiteral("MS Sans Serif"), 13.5, true);
}

void InstallFontFallbacks()
{
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                           QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
    // Substitutes are tried in list order, so Microsoft Sans Serif comes before the shared sans
    // list.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               QStringList{QStringLiteral("Microsoft Sans Serif")} + sans);
    QFont::insertSubstitutions(QStringLiteral("Calibri"),
                               QStringList{QStringLiteral("Carlito")} + sans);
    QFont::insertSubstitutions(QStringLiteral("Comic Sans MS"),
                               QStringList{QStringLiteral("Comic Neue")} + sans);
}
