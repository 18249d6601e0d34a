// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QFont>
#include <QString>

// A font by family and point size; missing families fall back to the metric-compatible ones
// that InstallFontFallbacks registers.
QFont PointFont(const QString &family, qreal points, bool bold = false, bool italic = false);

// Bold 13.5 point MS Sans Serif: every button's caption, and the titles.
QFont PanelButtonFont();

// Registers the fallbacks: Arial and MS Sans Serif to Liberation Sans, Calibri to Carlito,
// Comic Sans MS to Comic Neue, each then to the toolkit's sans serif.
void InstallFontFallbacks();
