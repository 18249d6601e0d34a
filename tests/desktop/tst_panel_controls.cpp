// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/colour_button.h"
#include "desktop/fonts.h"
#include "desktop/panel_colours.h"
#include "desktop/panel_controls.h"
#include "desktop/twips.h"
#include "quillet/quillet_layout.h"

#include <QLabel>
#include <QTest>
#include <QWidget>

class TestPanelControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InstallFontFallbacks(); }

    // A window holds its controls as members, made before the window is their parent; they
    // show with the window all the same.
    void controlsShowWithTheirWindow()
    {
        QWidget window;
        QLabel label;
        ColourButton button;
        SetUpLabel(label, window, QStringLiteral("Label1"), QStringLiteral("STATUS:"),
                   TwipsRect(QuilletLayout::Label2), {PanelColour::White});
        SetUpButton(button, window, QStringLiteral("cmdExit"), QStringLiteral("E&XIT"),
                    PanelColour::DarkRed, TwipsRect(QuilletLayout::cmdExit));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(label.isVisible());
        QVERIFY(button.isVisible());
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("Label1")), &label);
        QCOMPARE(window.findChild<ColourButton *>(QStringLiteral("cmdExit")), &button);
        QVERIFY(!button.isWindow());
    }

    // A channel's name comes from the setup file: what it says is shown, never read as markup.
    void textIsShownAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold tags") << "1 - <b>Pump</b>";
        QTest::newRow("entity") << "2 - Tank &amp; pump";
        QTest::newRow("line break") << "<p>3 - Inlet<br>valve";
    }

    void textIsShownAsWritten()
    {
        QFETCH(QString, text);
        const QFont font = PointFont(QStringLiteral("Arial"), 12, true);
        QWidget window;
        QLabel label;
        SetUpLabel(label, window, QStringLiteral("lblRelay(1)"), text,
                   TwipsRect(QuilletLayout::lblRelay(1)), {PanelColour::White, QColor(), font});
        const auto hint = [&font](const QString &shown, Qt::TextFormat format) {
            QLabel reference(shown);
            reference.setFont(font);
            reference.setTextFormat(format);
            return reference.sizeHint();
        };
        QVERIFY(hint(text, Qt::PlainText) != hint(text, Qt::RichText));
        QCOMPARE(label.sizeHint(), hint(text, Qt::PlainText));
        // And so is a text set later, as the channels' names are once the setup is read.
        const QString later = QStringLiteral("<i>") + text;
        label.setText(later);
        QCOMPARE(label.sizeHint(), hint(later, Qt::PlainText));
    }
};

QTEST_MAIN(TestPanelControls)
#include "tst_panel_controls.moc"
