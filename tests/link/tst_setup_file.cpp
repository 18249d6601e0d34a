// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/setup_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>
#include <utility>
#include <vector>

// Tests the reading of the Brenlow and Quillet setup files from outside: bytes, or something that
// is no file, are put under the variant's file name in a temporary folder, and the returned record
// or failure text is compared. A Brenlow file gives three values (port, baud rate, cycle length),
// a Quillet file twelve (port, baud rate, ten relay names). Two tables hold the format's rules,
// one of accepted files and one of refused ones. The other tests cover what a table of bytes
// cannot: missing or unreadable files, the callback that receives relay names, and the lookup in
// the working directory. init() gives every run a fresh folder, so nothing left by one row can
// reach the next.
Q_DECLARE_METATYPE(SetupVariant)

// What the folder holds under the setup file's name instead of a file.
enum class InPlace { Nothing, Folder, Fifo, LinkToDevZero, LinkLoop, DanglingLink };
// Lets InPlace be stored in a test data column and fetched again. The macro specialises a Qt
// template, so it stands at global scope, and the enum with it, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(InPlace)

using namespace Qt::StringLiterals;

namespace {

using NameCall = std::pair<int, QString>;

// Ends every line with eol, the last one included, so whatever is appended to the result starts on
// a new line.
QByteArray Join(const QList<QByteArray> &lines, const QByteArray &eol = "\r\n")
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + eol;
    return bytes;
}

// The names as raw file bytes; TenNameStrings() is the decoded form a test expects back. Change
// both together.
QList<QByteArray> TenNames()
{
    return {"N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9", "N10"};
}

QStringList TenNameStrings()
{
    return {"N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9", "N10"};
}

// A Quillet file on port 3 at 9600 with the given name lines.
QByteArray Quillet(const QList<QByteArray> &names, const QByteArray &tail = {})
{
    return Join(QList<QByteArray>{"3", "9600"} + names) + tail;
}

// Replaces one whole line, with relay counted from 1 to 10. The line may hold a comma and so carry
// two values, which moves the later names on by one relay.
QList<QByteArray> NamesWith(int relay, const QByteArray &line)
{
    QList<QByteArray> names = TenNames();
    names[relay - 1] = line;
    return names;
}

// Expected names when exactly one relay differs. Rows where a comma shifts the names need a full
// list instead.
QStringList NameStringsWith(int relay, const QString &name)
{
    QStringList names = TenNameStrings();
    names[relay - 1] = name;
    return names;
}

// Restores the working directory the test found.
class CurrentDirGuard
{
public:
    // Construct it before changing the directory, since this is where the path to return to is
    // taken. The destructor also runs when a failed QVERIFY returns early from the test.
    CurrentDirGuard() : m_previous(QDir::currentPath()) {}
    ~CurrentDirGuard() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

} // namespace

class TestSetupFile : public QObject
{
    Q_OBJECT

private:
    // Creates or replaces the variant's file in the current temporary folder and returns its path.
    // A failure ends the whole program through qFatal, because QVERIFY expands to a plain return
    // and cannot be used in a function that returns a value.
    QString write(SetupVariant variant, const QByteArray &bytes)
    {
        QString path = m_dir->filePath(SetupFileName(variant));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        // The bytes may still sit in QFile's buffer here; the file object closes and flushes when
        // the function returns, before the caller reads the path.
        file.write(bytes);
        return path;
    }

    // Assigning a new folder destroys the old QTemporaryDir, which deletes its folder and
    // contents. Paths from an earlier row are therefore dead.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // Qt Test runs this before every test function and, for tests with a table, before every row.
    // Rows that create a link or folder rely on it, as creating one fails when the name is already
    // taken.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Accepted files with the values they must give. The rows stream their cells in the order of
    // the columns: variant, bytes, port, baud, cycle, names.
    void readsFields_data()
    {
        QTest::addColumn<SetupVariant>("variant");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<QStringList>("names");

        const auto B = SetupVariant::Brenlow;
        const auto Q = SetupVariant::Quillet;
        // Ten empty strings, not an empty list: a Brenlow record still has ten name slots, and the
        // comparison covers the list's length too. In the same way Quillet rows expect a cycle of
        // 0.
        const QStringList none(10);
        const QStringList ten = TenNameStrings();

        QTest::newRow("brenlow crlf")
            << B << QByteArray("4\r\n9600\r\n5\r\n") << 4 << 9600 << 5 << none;
        QTest::newRow("brenlow lone lf")
            << B << QByteArray("4\n9600\n5\n") << 4 << 9600 << 5 << none;
        QTest::newRow("brenlow lone cr")
            << B << QByteArray("4\r9600\r5\r") << 4 << 9600 << 5 << none;
        QTest::newRow("brenlow no final line end")
            << B << QByteArray("4\r\n9600\r\n5") << 4 << 9600 << 5 << none;
        QTest::newRow("quillet crlf") << Q << Quillet(TenNames()) << 3 << 9600 << 0 << ten;
        // The "\r" after N2 ends its line and the "\r\n" that follows ends an empty one, so name 3
        // is empty. After N4, "\n" and then "\r" are again two line ends, since only "\r\n" counts
        // as a pair; that makes name 5 empty.
        QTest::newRow("quillet mixed line ends, cr before crlf is two lines")
            << Q << QByteArray("3\r\n9600\nN1\rN2\r\r\nN4\n\rN6\r\nN7\nN8\rN9\r\nN10") << 3 << 9600
            << 0 << QStringList{"N1", "N2", "", "N4", "", "N6", "N7", "N8", "N9", "N10"};

        QTest::newRow("leading spaces and tabs skipped")
            << B << QByteArray("  \t4\r\n \t 9600\r\n   5\r\n") << 4 << 9600 << 5 << none;
        // Leading blanks go but trailing ones stay in a name, so "  Pump  " becomes "Pump  ". In
        // "3  " the trailing blanks do no harm.
        QTest::newRow("trailing spaces kept in text, ignored in numbers")
            << Q
            << Join({"3  ", "9600 ", "  Pump  ", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9",
                     "N10"})
            << 3 << 9600 << 0 << NameStringsWith(1, "Pump  ");
        QTest::newRow("line of spaces is an empty name")
            << Q << Quillet(NamesWith(4, "    ")) << 3 << 9600 << 0 << NameStringsWith(4, "");

        QTest::newRow("quoted name keeps its comma")
            << Q << Quillet(NamesWith(2, "\"Pump, main\"")) << 3 << 9600 << 0
            << NameStringsWith(2, "Pump, main");
        // Blanks before the opening quote are skipped, while those inside the quotes belong to the
        // name.
        QTest::newRow("quoted name keeps inner spaces")
            << Q << Quillet(NamesWith(2, "  \" Fan \"")) << 3 << 9600 << 0
            << NameStringsWith(2, " Fan ");
        QTest::newRow("text after closing quote dropped")
            << Q << Quillet(NamesWith(2, "\"Heater\" (old)")) << 3 << 9600 << 0
            << NameStringsWith(2, "Heater");
        // A missing closing quote must not swallow the next line: relay 3 is still N3.
        QTest::newRow("unclosed quote ends at line end")
            << Q << Quillet(NamesWith(2, "\"Lamp, left")) << 3 << 9600 << 0
            << NameStringsWith(2, "Lamp, left");
        QTest::newRow("quoted number")
            << B << QByteArray("\"4\"\r\n\"9600\"\r\n\"5\"\r\n") << 4 << 9600 << 5 << none;

        // The ten name lines now hold eleven values. Reading stops after ten names, so Fan takes
        // relay 3, N9 ends up at relay 10 and N10 is left unread.
        QTest::newRow("comma splits a name and shifts the rest")
            << Q << Quillet(NamesWith(2, "Pump,Fan")) << 3 << 9600 << 0
            << QStringList{"N1", "Pump", "Fan", "N3", "N4", "N5", "N6", "N7", "N8", "N9"};
        // A comma with a line end behind it opens one more value, an empty one, so the names shift
        // here too. At the end of the file the same comma leads to a missing value, as the refused
        // table shows.
        QTest::newRow("comma at line end gives an empty name")
            << Q << Quillet(NamesWith(2, "Pump,")) << 3 << 9600 << 0
            << QStringList{"N1", "Pump", "", "N3", "N4", "N5", "N6", "N7", "N8", "N9"};
        // Empty lines count as values; skipping them would move every later name to the wrong
        // relay.
        QTest::newRow("empty name line")
            << Q << Quillet(NamesWith(7, "")) << 3 << 9600 << 0 << NameStringsWith(7, "");
        QTest::newRow("values share a line")
            << B << QByteArray("4,9600,5\r\n") << 4 << 9600 << 5 << none;
        // Values are counted, not lines: five lines carry the port, the baud rate and ten names.
        QTest::newRow("quillet values share lines")
            << Q << QByteArray("3,9600,N1,N2\r\nN3\r\nN4,N5,N6,N7,N8\r\nN9\r\nN10\r\n") << 3 << 9600
            << 0 << ten;

        // The garbage would fail if it were read: an invalid number, a NUL, an overlong line.
        const QByteArray garbage = "4.5x\r\n\"unclosed\0\r\n"_ba + QByteArray(100000, 'z') + "\r\n";
        QTest::newRow("brenlow 4th line onwards unread")
            << B << QByteArray("4\r\n9600\r\n5\r\n") + garbage << 4 << 9600 << 5 << none;
        QTest::newRow("brenlow rest of line after cycle unread")
            << B << QByteArray("4\r\n9600\r\n5,") + garbage << 4 << 9600 << 5 << none;
        QTest::newRow("quillet 13th line onwards unread")
            << Q << Quillet(TenNames(), garbage) << 3 << 9600 << 0 << ten;

        QTest::newRow("hash is plain text") << Q << Quillet(NamesWith(1, "# spare")) << 3 << 9600
                                            << 0 << NameStringsWith(1, "# spare");
        // The literal is split because a hex escape takes in every hex digit that follows: "\xBF4"
        // would be one escape, not the last BOM byte and a 4.
        QTest::newRow("utf-8 bom skipped") << B
                                           << QByteArray("\xEF\xBB\xBF"
                                                         "4\r\n9600\r\n5\r\n")
                                           << 4 << 9600 << 5 << none;
        QTest::newRow("bom only at file start")
            << Q << Quillet(NamesWith(1, "\xEF\xBB\xBFPump")) << 3 << 9600 << 0
            << NameStringsWith(1, u"\uFEFFPump"_s);

        // Sequences of two, three and four bytes; the last character lies outside the 16-bit range
        // and takes two QChars.
        QTest::newRow("utf-8 name")
            << Q << Quillet(NamesWith(1, "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xA1")) << 3 << 9600
            << 0 << NameStringsWith(1, u"Café € \U0001F4A1"_s);
        // E9 followed by a space is not valid UTF-8, so the field is read as windows-1252, where
        // 80 is the euro sign and 93 and 94 are curly quotes.
        QTest::newRow("windows-1252 name")
            << Q << Quillet(NamesWith(1, "Caf\xE9 \x80 \x93x\x94")) << 3 << 9600 << 0
            << NameStringsWith(1, u"Café € \u201Cx\u201D"_s);
        // Windows-1252 assigns no character to 81, so it becomes the replacement character and the
        // file is still accepted.
        QTest::newRow("windows-1252 undefined byte")
            << Q << Quillet(NamesWith(1, "a\x81z")) << 3 << 9600 << 0
            << NameStringsWith(1, u"a\uFFFDz"_s);
        // C3 A9 alone would be é in UTF-8, but the stray E9 makes the field invalid as a whole, so
        // each byte is read singly: Ã, ©, é.
        QTest::newRow("one bad byte makes the whole field windows-1252")
            << Q << Quillet(NamesWith(1, "\xC3\xA9\xE9")) << 3 << 9600 << 0
            << NameStringsWith(1, u"Ã©é"_s);
        QTest::newRow("cut-off utf-8 at field end is windows-1252")
            << Q << Quillet(NamesWith(1, "Sal\xC3")) << 3 << 9600 << 0
            << NameStringsWith(1, u"SalÃ"_s);
        // C0 AF is a two-byte form of "/", which UTF-8 forbids. It must not decode to a slash.
        QTest::newRow("overlong utf-8 is windows-1252")
            << Q << Quillet(NamesWith(1, "\xC0\xAF")) << 3 << 9600 << 0
            << NameStringsWith(1, u"À¯"_s);
        // Relay 1 is written in windows-1252 and relay 2 in UTF-8, and both give the same word.
        // One choice for the whole file would garble one of them.
        QTest::newRow("encoding decided per field")
            << Q
            << Quillet({"\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "N3", "N4", "N5", "N6", "N7", "N8", "N9",
                        "N10"})
            << 3 << 9600 << 0
            << QStringList{u"été"_s, u"été"_s, "N3", "N4", "N5", "N6", "N7", "N8", "N9", "N10"};

        // A port or cycle field that has no number at its start reads as 0. Port 0 is in range and
        // passes, while a cycle of 0 is refused in the other table. Digits with something behind
        // them, such as "4x", are refused and not cut short.
        QTest::newRow("empty number is 0")
            << B << QByteArray("\r\n9600\r\n5\r\n") << 0 << 9600 << 5 << none;
        QTest::newRow("abc is 0") << B << QByteArray("abc\r\n9600\r\n5\r\n") << 0 << 9600 << 5
                                  << none;
        QTest::newRow("sign without digit is 0")
            << B << QByteArray("-x\r\n9600\r\n5\r\n") << 0 << 9600 << 5 << none;
        QTest::newRow("negative port")
            << B << QByteArray("-3\r\n9600\r\n5\r\n") << -3 << 9600 << 5 << none;
        QTest::newRow("plus sign")
            << B << QByteArray("+12\r\n9600\r\n5\r\n") << 12 << 9600 << 5 << none;
        // Both values span a signed 16-bit range, but the cycle length starts at 1.
        QTest::newRow("port and cycle limits")
            << B << QByteArray("-32768\r\n9600\r\n32767\r\n") << -32768 << 9600 << 32767 << none;
        QTest::newRow("smallest cycle and port limit")
            << B << QByteArray("32767\r\n9600\r\n1\r\n") << 32767 << 9600 << 1 << none;
        // The slowest line that carries a status request and its reply within a reading's 3 s.
        QTest::newRow("baud limits low")
            << B << QByteArray("1\r\n157\r\n5\r\n") << 1 << 157 << 5 << none;
        QTest::newRow("baud 300") << B << QByteArray("1\r\n300\r\n5\r\n") << 1 << 300 << 5 << none;
        QTest::newRow("baud limits high")
            << B << QByteArray("1\r\n4000000\r\n5\r\n") << 1 << 4000000 << 5 << none;

        // The longest field allowed; the refused table has the same row with one byte more.
        const QByteArray longest(4096, 'a');
        QTest::newRow("name of 4096 bytes") << Q << Quillet(NamesWith(3, longest)) << 3 << 9600 << 0
                                            << NameStringsWith(3, QString::fromLatin1(longest));
    }

    // The success check comes first because a failed QVERIFY2 leaves the function, so the record
    // is not dereferenced when there is none. The failure text is printed instead.
    void readsFields()
    {
        QFETCH(SetupVariant, variant);
        QFETCH(QByteArray, bytes);

        const SetupResult result = ReadSetupFile(variant, write(variant, bytes));

        QVERIFY2(result.ok(), qPrintable(result.failure.text));
        QFETCH(int, port);
        QFETCH(int, baud);
        QFETCH(int, cycle);
        QFETCH(QStringList, names);
        QCOMPARE(int(result.record->CommPortNumber), port);
        QCOMPARE(int(result.record->BaudRate), baud);
        QCOMPARE(int(result.record->CycleSeconds), cycle);
        // Copied into a QStringList so that one comparison covers the number of names, their order
        // and their text.
        QCOMPARE(QStringList(result.record->RelayNames.begin(), result.record->RelayNames.end()),
                 names);
    }

    // Refused files with pieces of text the message must contain. Most rows check the line number
    // and the value's name; rows that hold a whole sentence fix its wording as well.
    void refusesBadFile_data()
    {
        QTest::addColumn<SetupVariant>("variant");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("words");

        const auto B = SetupVariant::Brenlow;
        const auto Q = SetupVariant::Quillet;

        QTest::newRow("empty file")
            << B << QByteArray() << QStringList{"ends at line 1", "port number is missing"};
        QTest::newRow("bom only") << B << QByteArray("\xEF\xBB\xBF")
                                  << QStringList{"ends at line 1", "port number"};
        QTest::newRow("brenlow two lines")
            << B << QByteArray("4\r\n9600\r\n")
            << QStringList{"ends at line 3: the cycle length is missing."};
        QTest::newRow("brenlow two lines, no final line end")
            << B << QByteArray("4\r\n9600")
            << QStringList{"ends at line 2", "cycle length is missing"};
        QTest::newRow("quillet six lines")
            << Q << Join({"3", "9600", "N1", "N2", "N3", "N4"})
            << QStringList{"QuilletSetup.dat ends at line 7: the name of relay 5 is missing."};
        QTest::newRow("quillet ends after comma")
            << Q << QByteArray("3,9600,N1,") << QStringList{"ends at line 1", "relay 2 is missing"};
        QTest::newRow("quillet eleven lines, comma shift")
            << Q << Quillet(NamesWith(2, "Pump,Fan").mid(0, 8))
            << QStringList{"ends at line 11", "relay 10 is missing"};

        QTest::newRow("port above range")
            << B << QByteArray("32768\r\n9600\r\n5\r\n")
            << QStringList{"line 1", "port number", "-32768 to 32767", "32768"};
        QTest::newRow("port below range") << B << QByteArray("-32769\r\n9600\r\n5\r\n")
                                          << QStringList{"line 1", "port number", "-32769"};
        // Too large even for a 64-bit integer; it must be reported as out of range and not wrap
        // round to a small number.
        QTest::newRow("port far above range")
            << B << QByteArray("99999999999999999999999\r\n9600\r\n5\r\n")
            << QStringList{"line 1", "port number", "-32768 to 32767"};
        QTest::newRow("port 4x") << B << QByteArray("4x\r\n9600\r\n5\r\n")
                                 << QStringList{"line 1", "not a whole number", "4x"};
        QTest::newRow("port 4.5") << B << QByteArray("4.5\r\n9600\r\n5\r\n")
                                  << QStringList{"line 1", "not a whole number", "4.5"};
        QTest::newRow("port 4 5") << B << QByteArray("4 5\r\n9600\r\n5\r\n")
                                  << QStringList{"line 1", "not a whole number", "4 5"};
        QTest::newRow("quillet port 7a")
            << Q << QByteArray("7a\r\n9600\r\n")
            << QStringList{"line 1", "port number", "not a whole number"};
        QTest::newRow("cycle 5s") << B << QByteArray("4\r\n9600\r\n5s\r\n")
                                  << QStringList{"line 3", "cycle length", "not a whole number",
                                                 "1 to 32767"};
        QTest::newRow("cycle above range") << B << QByteArray("4\r\n9600\r\n40000\r\n")
                                           << QStringList{"line 3", "cycle length", "40000"};

        // The lower limit has its own message, unlike 40000 above. It shows a plain number when
        // the field held one, and the quoted text when the field held none and was taken as 0.
        QTest::newRow("cycle 0") << B << QByteArray("4\r\n9600\r\n0\r\n")
                                 << QStringList{"BrenlowSetup.dat, line 3: the cycle length must "
                                                "be at least 1 second (read: 0)."};
        QTest::newRow("cycle negative") << B << QByteArray("4\r\n9600\r\n-5\r\n")
                                        << QStringList{"line 3", "at least 1 second", "-5"};
        QTest::newRow("cycle abc reads as 0")
            << B << QByteArray("4\r\n9600\r\nabc\r\n")
            << QStringList{"BrenlowSetup.dat, line 3: the cycle length must be at least 1 second "
                           "(reads \"abc\" as 0)."};
        // The quoted text in the message loses its blanks at both ends.
        QTest::newRow("cycle x reads as 0")
            << B << QByteArray("4\r\n9600\r\n  x \r\n") << QStringList{"(reads \"x\" as 0)"};
        QTest::newRow("empty cycle reads as 0")
            << B << QByteArray("4\r\n9600\r\n\r\n") << QStringList{"(reads \"\" as 0)"};
        QTest::newRow("cycle 0 sharing line 1")
            << B << QByteArray("4,9600,0\r\n") << QStringList{"line 1", "at least 1 second"};

        // The baud rate is stricter than the port and the cycle length: text without a number, or
        // an empty field, is refused and not taken as 0.
        QTest::newRow("baud letters")
            << B << QByteArray("4\r\n96OO\r\n5\r\n")
            << QStringList{"line 2", "baud rate", "96OO", "157 to 4000000"};
        // Slower lines cannot carry one status exchange in the 3 s a reading may take:
        // at 1 baud a silent board held the window 404 s, at 50 baud 11.6 s.
        QTest::newRow("baud 1") << B << QByteArray("4\r\n1\r\n5\r\n")
                                << QStringList{"BrenlowSetup.dat, line 2: the baud rate must be a "
                                               "whole number from 157 to 4000000 (read: \"1\")."};
        QTest::newRow("baud 50") << Q << QByteArray("4\r\n50\r\n")
                                 << QStringList{"line 2", "157 to 4000000", "\"50\""};
        QTest::newRow("baud 110") << B << QByteArray("4\r\n110\r\n5\r\n")
                                  << QStringList{"line 2", "157 to 4000000", "\"110\""};
        // One below the limit; 157 is accepted in the other table.
        QTest::newRow("baud 156") << B << QByteArray("4\r\n156\r\n5\r\n")
                                  << QStringList{"line 2", "157 to 4000000", "\"156\""};
        QTest::newRow("baud empty")
            << B << QByteArray("4\r\n\r\n5\r\n") << QStringList{"line 2", "baud rate"};
        QTest::newRow("baud 0") << B << QByteArray("4\r\n0\r\n5\r\n")
                                << QStringList{"line 2", "baud rate", "\"0\""};
        QTest::newRow("baud too high")
            << Q << QByteArray("4\r\n4000001\r\n") << QStringList{"line 2", "baud rate", "4000001"};
        QTest::newRow("baud negative") << B << QByteArray("4\r\n-9600\r\n5\r\n")
                                       << QStringList{"line 2", "baud rate", "-9600"};
        QTest::newRow("baud with decimals") << B << QByteArray("4\r\n9600.0\r\n5\r\n")
                                            << QStringList{"line 2", "baud rate", "9600.0"};
        QTest::newRow("baud sharing line 1")
            << B << QByteArray("4,fast,5\r\n") << QStringList{"line 1", "baud rate", "fast"};

        // Line numbers count every kind of line end, and an empty line between them.
        QTest::newRow("cr before crlf is two lines")
            << B << QByteArray("4\r\r\n9600\r\n5\r\n") << QStringList{"line 2", "baud rate"};
        QTest::newRow("lf before cr is two lines")
            << B << QByteArray("4\r9600\n\r5\r\n") << QStringList{"line 3", "at least 1 second"};
        QTest::newRow("lone lf line count") << Q << "3\n9600\nN1\nN2\nN3\n\nN5\nN6\nN7\nN8\nN\0"_ba
                                            << QStringList{"line 11", "relay 9", "NUL"};

        QTest::newRow("name of 4097 bytes") << Q << Quillet(NamesWith(3, QByteArray(4097, 'a')))
                                            << QStringList{"line 5", "relay 3", "4096"};
        QTest::newRow("10 MB line") << Q << Quillet(NamesWith(2, QByteArray(10 * 1024 * 1024, 'x')))
                                    << QStringList{"line 4", "relay 2", "too long"};
        // Skipped blanks count towards the length limit too, so a huge run of them is refused and
        // not read through to its end.
        QTest::newRow("10 MB of spaces") << B << QByteArray(10 * 1024 * 1024, ' ')
                                         << QStringList{"line 1", "port number", "too long"};
        // Text after the closing quote is dropped, but its 5000 bytes still count towards the
        // limit of 4096.
        QTest::newRow("long junk after closing quote")
            << Q << Quillet(NamesWith(1, "\"Pump\"" + QByteArray(5000, 'j')))
            << QStringList{"line 3", "too long"};

        // The _ba suffix keeps the literal's full length. A QByteArray made from a plain char
        // pointer would stop at the NUL and the row would test "Pu".
        QTest::newRow("nul in name")
            << Q << Quillet(NamesWith(4, "Pu\0mp"_ba)) << QStringList{"line 6", "relay 4", "NUL"};
        QTest::newRow("nul in port")
            << B << "4\0\r\n9600\r\n5\r\n"_ba << QStringList{"line 1", "port number", "NUL"};
        // A NUL is refused even in the part after the closing quote that would otherwise be
        // dropped.
        QTest::newRow("nul after closing quote")
            << Q << Quillet(NamesWith(1, "\"Pump\" \0"_ba)) << QStringList{"line 3", "NUL"};
        // Each ASCII character is followed by a zero byte in this encoding, so the NUL check
        // catches the file at its first character. The literal is split so that "\0" and a
        // following digit do not merge into one octal escape, as "\06" would.
        QTest::newRow("utf-16 file") << B
                                     << "\xFF\xFE"
                                        "4\0\r\0\n\0"
                                        "9\0"
                                        "6\0"
                                        "0\0"
                                        "0\0\r\0\n\0"_ba
                                     << QStringList{"line 1", "NUL", "plain text"};
    }

    // The message must begin with the file's name and contain every listed piece, in whatever
    // order. A failed check prints the piece and the full message.
    void refusesBadFile()
    {
        QFETCH(SetupVariant, variant);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, words);

        const SetupResult result = ReadSetupFile(variant, write(variant, bytes));

        QVERIFY(!result.ok());
        const QString text = result.failure.text;
        QVERIFY2(text.startsWith(SetupFileName(variant)), qPrintable(text));
        for (const QString &word : words)
            QVERIFY2(text.contains(word),
                     qPrintable(QStringLiteral("\"%1\" not in: %2").arg(word, text)));
    }

    // The reason goes into failure.secondary, which the table of refused files does not look at.
    void tooSlowBaudRateSaysWhy()
    {
        const SetupResult result =
            ReadSetupFile(SetupVariant::Quillet, write(SetupVariant::Quillet, "4\r\n110\r\n"));
        QVERIFY(!result.ok());
        QCOMPARE(
            result.failure.secondary,
            QStringLiteral("Slower lines cannot carry a status request and its reply within the 3 "
                           "seconds a reading may take."));
    }

    // The failure has two parts: the main text depends only on the variant, the secondary on what
    // was found. The folder stays a %1 here because the table is filled before init() creates the
    // folder for each row.
    void missingFile_data()
    {
        QTest::addColumn<SetupVariant>("variant");
        QTest::addColumn<InPlace>("there");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secondary"); // %1: the folder

        const QString brenlow =
            QStringLiteral("BrenlowSetup.dat not found. Line 1 is commport, line 2 is baud rate, "
                           "Line 3 is length in seconds to cycle power.");
        const QString quillet =
            QStringLiteral("QuilletSetup.dat not found. Line 1 is commport, line 2 is baud rate, "
                           "lines 3 - 12 are names for the 10 relay channels.");
        const auto B = SetupVariant::Brenlow;
        const auto Q = SetupVariant::Quillet;
        QTest::newRow("brenlow") << B << InPlace::Nothing << brenlow << "Looked for it in %1.";
        QTest::newRow("quillet") << Q << InPlace::Nothing << quillet << "Looked for it in %1.";
        // Something is there, but no file: the main text stays, the secondary says what it is.
        QTest::newRow("brenlow folder of that name")
            << B << InPlace::Folder << brenlow << "%1 holds a folder of that name, not a file.";
        QTest::newRow("quillet folder of that name")
            << Q << InPlace::Folder << quillet << "%1 holds a folder of that name, not a file.";
        // Opening a pipe for reading would wait for a writer: it must never be opened.
        QTest::newRow("named pipe") << Q << InPlace::Fifo << quillet
                                    << "%1 holds a named pipe (FIFO) of that name, not a file.";
        // The message names the link's target and what it is. Reading /dev/zero would give zero
        // bytes without end.
        QTest::newRow("link to /dev/zero")
            << B << InPlace::LinkToDevZero << brenlow
            << "%1 holds a link of that name to /dev/zero, which is a device, not a file.";
        QTest::newRow("link loop") << Q << InPlace::LinkLoop << quillet
                                   << "%1 holds a link of that name that leads round in a loop.";
        QTest::newRow("dangling link")
            << B << InPlace::DanglingLink << brenlow
            << "%1 holds a link of that name to /nonexistent/setup.dat, which does not exist.";
    }

    // Puts the row's object at the exact path the reader is given, then compares both texts in
    // full. A failed setup step returns at once, so the reader is not blamed for a link or pipe
    // that was never made.
    void missingFile()
    {
        QFETCH(SetupVariant, variant);
        QFETCH(InPlace, there);
        QFETCH(QString, text);
        QFETCH(QString, secondary);
        const QString path = m_dir->filePath(SetupFileName(variant));
        switch (there) {
        case InPlace::Nothing:
            break;
        case InPlace::Folder:
            QVERIFY(QDir(m_dir->path()).mkdir(SetupFileName(variant)));
            break;
        case InPlace::Fifo:
            // mkfifo takes a path in the file system's byte encoding, which encodeName supplies.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
            break;
        case InPlace::LinkToDevZero:
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case InPlace::LinkLoop:
            // The first argument of QFile::link is the target and the second the new link. Path
            // leads to path.other, and path.other back to path. The target of the first link does
            // not exist yet, which a symbolic link allows.
            QVERIFY(QFile::link(path + QStringLiteral(".other"), path));
            QVERIFY(QFile::link(path, path + QStringLiteral(".other")));
            break;
        case InPlace::DanglingLink:
            QVERIFY(QFile::link(QStringLiteral("/nonexistent/setup.dat"), path));
            break;
        }

        const SetupResult result = ReadSetupFile(variant, path);

        QVERIFY(!result.ok());
        QCOMPARE(result.failure.text, text);
        // Fills in this row's folder, which the table could not know.
        QCOMPARE(result.failure.secondary, secondary.arg(m_dir->path()));
    }

    // Takes away every permission bit and then tries to open the file itself. A user such as root
    // can still read it, and then the refusal cannot be provoked, so the test is skipped.
    void unreadableFile()
    {
        const QString path = write(SetupVariant::Brenlow, "4\r\n9600\r\n5\r\n");
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        if (QFile probe(path); probe.open(QIODevice::ReadOnly))
            QSKIP("permission bits do not stop this user from reading (root)");

        const SetupResult result = ReadSetupFile(SetupVariant::Brenlow, path);

        QVERIFY(!result.ok());
        QVERIFY2(result.failure.text.startsWith("BrenlowSetup.dat"),
                 qPrintable(result.failure.text));
        QVERIFY2(result.failure.text.contains("cannot be read"), qPrintable(result.failure.text));
        QVERIFY(!result.failure.secondary.isEmpty());
    }

    // Reading address 0 of the process's own memory fails with an I/O error, even as root.
    void readErrorAfterOpening()
    {
        // The entry counts as a regular file, so it gets past the check that stops /dev/zero. That
        // leaves the first read as the step that fails.
        if (!QFileInfo(QStringLiteral("/proc/self/mem")).isFile())
            QSKIP("needs /proc/self/mem");
        const QString path = m_dir->filePath(SetupFileName(SetupVariant::Quillet));
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));

        const SetupResult result = ReadSetupFile(SetupVariant::Quillet, path);

        QVERIFY(!result.ok());
        QCOMPARE(result.failure.text,
                 QStringLiteral("QuilletSetup.dat cannot be read: reading failed at line 1."));
        QVERIFY(!result.failure.secondary.isEmpty());
    }

    // The callback gets relay numbers from 1 and decoded names. The quoted comma stays in the name
    // for relay 3, the comma after the closing quote starts relay 4, and N10 is not reached.
    void sinkGetsNamesInOrder()
    {
        std::vector<NameCall> calls;
        const SetupResult result =
            ReadSetupFile(SetupVariant::Quillet,
                          write(SetupVariant::Quillet, Quillet(NamesWith(3, "\"Pump, main\",Fan"))),
                          [&](int relay, const QString &name) { calls.emplace_back(relay, name); });

        QVERIFY(result.ok());
        const std::vector<NameCall> expected{{1, "N1"}, {2, "N2"}, {3, "Pump, main"}, {4, "Fan"},
                                             {5, "N4"}, {6, "N5"}, {7, "N6"},         {8, "N7"},
                                             {9, "N8"}, {10, "N9"}};
        QCOMPARE(calls, expected);
    }

    // Names are handed over while reading, not after the file has proved good: the NUL in relay 6
    // fails the file after five calls. A caller has to expect names from a file that is then
    // refused.
    void sinkKeepsNamesBeforeFailure()
    {
        std::vector<NameCall> calls;
        const SetupResult result = ReadSetupFile(
            SetupVariant::Quillet, write(SetupVariant::Quillet, Quillet(NamesWith(6, "N\0"_ba))),
            [&](int relay, const QString &name) { calls.emplace_back(relay, name); });

        QVERIFY(!result.ok());
        const std::vector<NameCall> expected{{1, "N1"}, {2, "N2"}, {3, "N3"}, {4, "N4"}, {5, "N5"}};
        QCOMPARE(calls, expected);
    }

    void brenlowNeverCallsSink()
    {
        int calls = 0;
        const SetupResult result =
            ReadSetupFile(SetupVariant::Brenlow, write(SetupVariant::Brenlow, "4\r\nN1\r\n5\r\n"),
                          [&](int, const QString &) { ++calls; });
        QVERIFY(!result.ok()); // "N1" is no baud rate
        QCOMPARE(calls, 0);
    }

    void readSetupUsesWorkingDirectory()
    {
        // Declared before setCurrent, so the old directory comes back on every way out of the
        // test, including a failed check.
        CurrentDirGuard guard;
        write(SetupVariant::Brenlow, "7\r\n19200\r\n9\r\n");
        QVERIFY(QDir::setCurrent(m_dir->path()));

        const SetupResult brenlow = ReadSetup(SetupVariant::Brenlow);
        QVERIFY2(brenlow.ok(), qPrintable(brenlow.failure.text));
        QCOMPARE(int(brenlow.record->CommPortNumber), 7);
        QCOMPARE(int(brenlow.record->BaudRate), 19200);
        QCOMPARE(int(brenlow.record->CycleSeconds), 9);

        // The folder holds only the Brenlow file, so the same lookup for Quillet must fail and
        // name the working directory it searched.
        const SetupResult quillet = ReadSetup(SetupVariant::Quillet);
        QVERIFY(!quillet.ok());
        QVERIFY(quillet.failure.text.startsWith("QuilletSetup.dat not found."));
        QCOMPARE(quillet.failure.secondary,
                 QStringLiteral("Looked for it in %1.").arg(m_dir->path()));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// the code moc generates for a Q_OBJECT class defined in a .cpp file, and it has to follow the
// class.
QTEST_GUILESS_MAIN(TestSetupFile)
#include "tst_setup_file.moc"
