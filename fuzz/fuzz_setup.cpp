// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Feeds arbitrary bytes to the setup file reader as the program's own setup file.

#include "fuzz/fuzz_check.h"
#include "link/link_timing.h"
#include "link/setup_file.h"

#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RELAY_FUZZ_VARIANT
#error "RELAY_FUZZ_VARIANT must be Brenlow or Quillet"
#endif

namespace {

constexpr SetupVariant kVariant = SetupVariant::RELAY_FUZZ_VARIANT;
constexpr int kRelays = protocol::RelayCount;

// Longest field the reader takes, in file bytes. A decoded field has at most one UTF-16
// unit per byte: Windows-1252 gives one per byte, UTF-8 one or two per sequence of 1 to 4.
constexpr qsizetype kMaxFieldUnits = 4096;

// The failure text goes into a message box; a field quoted in it is cut short.
constexpr qsizetype kMaxFailureText = 300;

// One file for the whole run, rewritten for every input: the reader takes a path, and the
// file's name is part of what it reports. RELAY_FUZZ_TMP names the folder to put it in.
class InputFile
{
public:
    InputFile()
    {
        std::string base;
        if (const char *dir = std::getenv("RELAY_FUZZ_TMP"); dir && *dir)
            base = dir;
        else
            base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/relay-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            Violated("cannot make the scratch folder", QString::fromStdString(pattern));
        m_dir = pattern;
        m_path = m_dir + "/" + SetupFileName(kVariant).toStdString();
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_fd < 0)
            Violated("cannot make the input file", QString::fromStdString(m_path));
    }

    ~InputFile()
    {
        ::close(m_fd);
        ::unlink(m_path.c_str());
        ::rmdir(m_dir.c_str());
    }

    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    void write(const std::uint8_t *data, std::size_t size)
    {
        if (::ftruncate(m_fd, 0) != 0)
            Violated("cannot empty the input file");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size - done, off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Violated("cannot write the input file");
            done += std::size_t(n);
        }
    }

    QString path() const { return QString::fromStdString(m_path); }

private:
    std::string m_dir;
    std::string m_path;
    int m_fd = -1;
};

bool HasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

void CheckTextField(const QString &text, const char *lineBreak, const char *tooLong)
{
    Require(!HasLineBreak(text), lineBreak, text);
    Require(text.size() <= kMaxFieldUnits, tooLong, QString::number(text.size()));
}

// The rate the port will be set to: one a port can take and a reading can wait for.
void CheckBaudRate(qint32 baud)
{
    Require(baud >= LowestBaudRate && baud <= HighestBaudRate, "accepted baud rate out of range",
            QString::number(baud));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static InputFile file;
    file.write(data, size);

    std::vector<QString> names;
    const auto sink = [&](int relay, const QString &name) {
        Require(kVariant == SetupVariant::Quillet, "a Brenlow file handed out a relay name");
        Require(relay == int(names.size()) + 1, "relay names out of order or with a gap",
                QString::number(relay));
        Require(relay <= kRelays, "more relay names than relays", QString::number(relay));
        CheckTextField(name, "a relay name holds a line break", "a relay name is too long");
        names.push_back(name);
    };

    const SetupResult result = ReadSetupFile(kVariant, file.path(), sink);

    if (result.ok()) {
        const SetupRecord &record = *result.record;
        CheckBaudRate(record.BaudRate);
        if (kVariant == SetupVariant::Brenlow) {
            Require(record.CycleSeconds >= 1, "accepted cycle length below 1 second",
                    QString::number(record.CycleSeconds));
        } else {
            Require(names.size() == kRelays, "a complete file did not name every relay",
                    QString::number(names.size()));
            for (int i = 0; i < kRelays; ++i) {
                Require(record.RelayNames[i] == names[i],
                        "a stored name differs from the one handed out", record.RelayNames[i]);
            }
        }
    } else {
        const QString &text = result.failure.text;
        Require(!text.isEmpty(), "a failure without text");
        Require(text.startsWith(QFileInfo(file.path()).fileName()),
                "a failure that does not name the file", text);
        Require(text.size() <= kMaxFailureText, "a failure text too long for a message box",
                QString::number(text.size()));
        Require(!HasLineBreak(text), "a failure text holds a line break", text);
    }
    return 0;
}
