// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "console/board_choice.h"

#include "console/port_list.h"
#include "link/digits.h"
#include "link/serial_port.h"
#include "link/setup_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Port number n: COM<n> of folder, named as there (so that what is said about it names the
// link, not its target), else the platform's device, with a note that says why.
void SelectPort(BoardChoice &board, std::int16_t n, const QString &folder)
{
    const QString entry = QStringLiteral("COM%1").arg(n);
    const QFileInfo link(QDir(folder).filePath(entry));
    // Both tests are needed: exists() follows a symlink and is false when its target is gone, as
    // for an unplugged board, while isSymLink() is true even then. A dangling COM3 is therefore
    // still chosen, and a failed open names COM3.
    if (link.isSymLink() || link.exists()) {
        // For the current folder the bare name is kept, "COM3" and not "./COM3"; for a setup
        // file's folder the path includes the folder.
        board.device = folder == QStringLiteral(".") ? entry : link.filePath();
        // The note explains a fallback to the platform's device, so it must be empty when the
        // entry itself is used.
        board.deviceNote.clear();
        return;
    }
    board.device = DevicePathForPort(n, folder);
    board.deviceNote = QStringLiteral("There is no %1 in %2, so port %3 is %4.")
                           .arg(entry, QDir(folder).absolutePath())
                           .arg(n)
                           .arg(board.device);
}

std::optional<qint32> BaudFrom(const QString &text)
{
    // The digit check comes before toLong(), which would also take a sign or surrounding spaces.
    // Eight digits fit a long and the qint32 returned.
    if (!IsDigits(text, 8))
        return std::nullopt;
    const long baud = text.toLong();
    if (baud < LowestBaudRate || baud > HighestBaudRate)
        return std::nullopt;
    return qint32(baud);
}

// " (RELAYCTL_PORT)": where a value came from, when not from an option.
QString EnvironmentNote(const char *variable)
{
    // The leading space lets the note follow the value directly in a message; an option passes an
    // empty string there and leaves no gap.
    return QStringLiteral(" (%1)").arg(QLatin1String(variable));
}

// A port as --port (or RELAYCTL_PORT, which where then names) gives it: a number selects a port,
// anything else is a path.
std::optional<Failure> TakePort(BoardChoice &board, const QString &value, const QString &where,
                                const QString &hint)
{
    // Only an empty --port gets here, which is why the message names no variable: ChooseBoard()
    // passes over an empty RELAYCTL_PORT.
    if (value.isEmpty())
        return UsageError(QStringLiteral("--port needs a device or a port number%1.").arg(hint));
    // With the value's own length as the limit, a row of digits of any length counts as a port
    // number, never as a path.
    if (!IsDigits(value, value.size())) {
        board.device = value;
        board.deviceNote.clear();
        return std::nullopt;
    }
    // A number too long to convert becomes 0 and so fails the range check below, as 0 itself does.
    // "40000" converts but is above INT16_MAX (32767) and is refused too. What passes fits the
    // std::int16_t that SelectPort() takes.
    const long n = IsDigits(value, 9) ? value.toLong() : 0;
    if (n < 1 || n > INT16_MAX) {
        return UsageError(QStringLiteral("there is no port %1%2: give a port number from 1 "
                                         "to %3, or a device%4.")
                              .arg(value, where)
                              .arg(INT16_MAX)
                              .arg(hint));
    }
    SelectPort(board, std::int16_t(n), QStringLiteral("."));
    return std::nullopt;
}

// On failure board.baud keeps the value it had, DefaultBaudRate when called from ChooseBoard().
std::optional<Failure> TakeBaud(BoardChoice &board, const QString &value, const QString &where,
                                const QString &hint)
{
    const std::optional<qint32> rate = BaudFrom(value);
    if (!rate) {
        return UsageError(QStringLiteral("the baud rate \"%1\"%2 is not a whole number from "
                                         "%3 to %4%5.")
                              .arg(value, where)
                              .arg(LowestBaudRate)
                              .arg(HighestBaudRate)
                              .arg(hint));
    }
    board.baud = *rate;
    return std::nullopt;
}

// The setup file's port: COM<n> in the file's folder.
std::optional<Failure> TakeSetupPort(BoardChoice &board, const SetupRecord &record,
                                     const QString &file)
{
    // The message quotes the port as the record's text has it, not the converted number.
    if (record.CommPortNumber < 1) {
        return UsageError(QStringLiteral("the setup file %1 names port %2; port numbers start "
                                         "at 1.")
                              .arg(file, record.CommPortText));
    }
    // The folder is the file's own, not the current one: port 3 in /srv/panel/setup.txt looks for
    // /srv/panel/COM3 wherever the program was started.
    SelectPort(board, record.CommPortNumber, QFileInfo(file).absolutePath());
    return std::nullopt;
}

// With no port from an option, a setup file or the environment: /dev/ttyACM0 when there is
// one, else the one Uno-like port there is.
std::optional<Failure> TakeOnlyBoard(BoardChoice &board)
{
    // Set before the search because it is also the answer when no port looks like a board: no
    // failure is returned then, and opening this path is left to fail.
    board.device = DevicePath(QStringLiteral("ttyACM0"));
    if (QFileInfo::exists(board.device))
        return std::nullopt;
    QStringList boards;
    for (const SerialPortEntry &port : ListSerialPorts()) {
        if (port.unoLike)
            boards << port.device;
    }
    if (boards.size() == 1)
        board.device = boards.front();
    // Several candidates are refused rather than guessed between, since the choice decides which
    // relays get switched. board.device is still the ttyACM0 path here, which the message names as
    // absent.
    if (boards.size() > 1) {
        return UsageError(QStringLiteral("there is no %1, and %2 ports look like boards: %3. "
                                         "Name one with --port.")
                              .arg(board.device)
                              .arg(boards.size())
                              .arg(boards.join(QStringLiteral(", "))));
    }
    return std::nullopt;
}

} // namespace

QString HelpHintFor(const QString &program)
{
    return QStringLiteral(" (%1 --help)").arg(program);
}

BoardChoiceResult ChooseBoard(const BoardOptions &options, PortUse use, const QString &program)
{
    const QString hint = HelpHintFor(program);
    BoardChoiceResult result;
    BoardChoice &board = result.board;
    const QString envPort = qEnvironmentVariable("RELAYCTL_PORT");
    const QString envBaud = qEnvironmentVariable("RELAYCTL_BAUD");
    const bool setupOption = options.setup.has_value();
    // An empty --setup still counts as given: RELAYCTL_SETUP is not consulted, and no file is
    // read.
    const QString file = setupOption ? *options.setup : qEnvironmentVariable("RELAYCTL_SETUP");
    std::optional<SetupRecord> record;
    if (!file.isEmpty()) {
        const SetupResult read = ReadSetupFile(SetupVariant::Quillet, file);
        if (!read.ok()) {
            QString text = read.failure.text;
            if (!read.failure.secondary.isEmpty())
                text += QLatin1Char(' ') + read.failure.secondary;
            result.setupFailure = UsageError(
                QStringLiteral("the setup file %1%2 cannot be used: %3")
                    .arg(file, setupOption ? QString() : QStringLiteral(" (RELAYCTL_SETUP)"),
                         text));
            // The port, rate and names may all depend on the file, so none is worked out; the
            // board keeps its defaults.
            return result;
        }
        record = read.record;
    }

    // With port 3 in the file and RELAYCTL_PORT=5, a file from --setup gives port 3, one from
    // RELAYCTL_SETUP gives port 5. The rate is ranked the same way, but separately: port and rate
    // may come from different sources.
    const bool fileFirst = record && setupOption; // else below the environment's variables
    // For NameOnly just --port counts; without it the device stays empty.
    const bool chosen = use != PortUse::NameOnly;
    if (options.port)
        result.portFailure = TakePort(board, *options.port, {}, hint);
    else if (chosen && (fileFirst || (record && envPort.isEmpty())))
        result.portFailure = TakeSetupPort(board, *record, file);
    else if (chosen && !envPort.isEmpty())
        result.portFailure = TakePort(board, envPort, EnvironmentNote("RELAYCTL_PORT"), hint);
    else if (use == PortUse::Open)
        result.portFailure = TakeOnlyBoard(board);
    // Done even after a port failure, so that the result can carry both and firstFailure() puts
    // the port's first.
    if (options.baud)
        result.baudFailure = TakeBaud(board, *options.baud, {}, hint);
    else if (fileFirst || (record && envBaud.isEmpty()))
        board.baud = record->BaudRate;
    else if (!envBaud.isEmpty())
        result.baudFailure = TakeBaud(board, envBaud, EnvironmentNote("RELAYCTL_BAUD"), hint);
    // The names have no option or variable of their own, so they come from the file even where its
    // port and rate were overruled.
    if (record)
        board.names = record->RelayNames;
    return result;
}

BoardOptions GivenBoardOptions(const QCommandLineParser &parser, const QCommandLineOption &port,
                               const QCommandLineOption &baud, const QCommandLineOption &setup,
                               const std::function<QString(const QString &)> &value)
{
    BoardOptions given;
    // Each option is paired with the address of its field in given, so the assignment below fills
    // that field directly.
    for (const auto &[option, field] :
         {std::pair{&port, &given.port}, std::pair{&baud, &given.baud},
          std::pair{&setup, &given.setup}}) {
        // isSet() keeps an option given with an empty value apart from one not given, a difference
        // ChooseBoard() relies on for --port and --setup.
        if (parser.isSet(*option))
            *field = value ? value(parser.value(*option)) : parser.value(*option);
    }
    return given;
}
