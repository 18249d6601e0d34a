// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "simulator/simulated_uno.h"

#include "simulator/intel_hex.h"

#include <simavr/avr_extint.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>

#include <gelf.h>
#include <libelf.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t cpuHz = 16000000;
constexpr std::uint32_t bootSection = 0x7E00; // optiboot's 512 bytes at the top of the flash
// Simulated time run between two looks at the port: 1 ms running free; held to the wall clock,
// a quarter of that, so that an answer waits less for its slice to end.
constexpr std::uint64_t freeSliceCycles = cpuHz / 1000;
constexpr std::uint64_t realtimeSliceCycles = cpuHz / 4000;

// Data-space addresses of the ATmega328P's port registers.
constexpr std::uint16_t regDDRB = 0x24, regPORTB = 0x25, regDDRD = 0x2A, regPORTD = 0x2B;

// The simulation whose chip is running on this thread: simavr resets the chip from inside
// avr_run (watchdog), and its reset hook carries no pointer of ours.
thread_local SimulatedUno *t_running = nullptr;
thread_local bool *t_resetSeen = nullptr;

void noSleep(avr_t *, avr_cycle_count_t) {}

// simavr's own logger prints its chatter ("Loaded 2512 .text ...") on standard output, where
// uno-sim prints the device path; only its errors are worth showing, on standard error.
void logErrors(avr_t *, const int level, const char *format, va_list arguments)
{
    if (level > LOG_ERROR)
        return;
    std::fputs("simavr: ", stderr);
    std::vfprintf(stderr, format, arguments);
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The data-space variables of an AVR ELF file: avr-gcc places RAM at 0x800000 and up.
std::vector<std::pair<std::string, std::uint16_t>> readDataSymbols(const std::string &path)
{
    std::vector<std::pair<std::string, std::uint16_t>> symbols;
    if (elf_version(EV_CURRENT) == EV_NONE)
        return symbols;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return symbols;
    Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
    Elf_Scn *section = nullptr;
    while (elf && (section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_SYMTAB)
            continue;
        Elf_Data *data = elf_getdata(section, nullptr);
        const std::size_t count = header.sh_entsize ? header.sh_size / header.sh_entsize : 0;
        for (std::size_t i = 0; data && i < count; ++i) {
            GElf_Sym symbol;
            if (!gelf_getsym(data, int(i), &symbol) || GELF_ST_TYPE(symbol.st_info) != STT_OBJECT)
                continue;
            if (symbol.st_value < 0x800000 || symbol.st_value >= 0x810000)
                continue;
            const char *name = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (name)
                symbols.emplace_back(name, std::uint16_t(symbol.st_value - 0x800000));
        }
    }
    if (elf)
        elf_end(elf);
    ::close(fd);
    return symbols;
}

} // namespace

SimulatedUno::SimulatedUno(Options options) : m_options(std::move(options)) {}

SimulatedUno::~SimulatedUno()
{
    stop();
}

bool SimulatedUno::start()
{
    if (m_running)
        return true;
    avr_global_logger_set(logErrors);
    m_avr = avr_make_mcu_by_name("atmega328p");
    if (!m_avr) {
        m_error = "simavr has no atmega328p";
        return false;
    }
    avr_init(m_avr);
    m_avr->frequency = cpuHz;
    m_avr->log = LOG_ERROR;
    if (!loadImages() || !openPty()) {
        avr_terminate(m_avr);
        std::free(m_avr); // simavr allocates the chip but leaves freeing it to us
        m_avr = nullptr;
        return false;
    }
    m_avr->frequency = cpuHz;
    m_avr->sleep = noSleep; // the slices below keep time, simavr's usleep would only disturb it
    m_coreReset = m_avr->reset;
    m_avr->reset = chipReset;

    m_uartIn = avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            uartOutput, this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON),
                            uartXon, this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                            uartXoff, this);
    applyChipSettings();

    m_realtime = m_options.realtime;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void SimulatedUno::stop()
{
    if (m_running) {
        m_running = false;
        m_thread.join();
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    if (m_watch >= 0) {
        ::close(m_watch);
        m_watch = -1;
    }
    if (!m_linkPath.empty()) {
        ::unlink(m_linkPath.c_str());
        m_linkPath.clear();
    }
    if (m_avr) {
        avr_terminate(m_avr);
        std::free(m_avr); // simavr allocates the chip but leaves freeing it to us
        m_avr = nullptr;
    }
}

std::string SimulatedUno::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool SimulatedUno::loadImages()
{
    if (m_options.firmware.empty() && m_options.bootloader.empty()) {
        m_error = "no firmware and no bootloader to run";
        return false;
    }
    auto loadHex = [this](const std::string &path, const char *what) {
        std::vector<HexBlock> blocks;
        if (!readIntelHex(path, blocks, m_error))
            return false;
        for (const HexBlock &block : blocks) {
            if (block.address + block.bytes.size() > m_avr->flashend + 1u) {
                char where[64];
                std::snprintf(where, sizeof where, " reaches 0x%X, past the end of the flash",
                              unsigned(block.address + block.bytes.size() - 1));
                m_error = std::string(what) + " " + path + where;
                return false;
            }
            std::memcpy(m_avr->flash + block.address, block.bytes.data(), block.bytes.size());
        }
        return true;
    };
    if (!m_options.firmware.empty()) {
        if (endsWith(m_options.firmware, ".hex")) {
            if (!loadHex(m_options.firmware, "firmware"))
                return false;
        } else {
            elf_firmware_t firmware{};
            if (elf_read_firmware(m_options.firmware.c_str(), &firmware) != 0) {
                m_error = "cannot read the firmware ELF " + m_options.firmware;
                return false;
            }
            avr_load_firmware(m_avr, &firmware);
            // Copied into the chip's flash; simavr leaves the file's image and symbols to us.
            std::free(firmware.flash);
            for (std::uint32_t i = 0; i < firmware.symbolcount; ++i)
                std::free(firmware.symbol[i]);
            std::free(firmware.symbol);
            m_symbols = readDataSymbols(m_options.firmware);
        }
    }
    if (!m_options.bootloader.empty()) {
        if (!loadHex(m_options.bootloader, "bootloader"))
            return false;
        m_avr->reset_pc = m_avr->pc = bootSection; // the BOOTRST fuse
    }
    return true;
}

bool SimulatedUno::openPty()
{
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
        m_error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    // Raw both ways, as a USB serial port is; the settings stay with the pty when the slave
    // is closed. Closing it means the master sees POLLHUP whenever nobody holds the port.
    termios settings{};
    if (::tcgetattr(slave, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(slave, TCSANOW, &settings);
    }
    ::close(slave);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    m_devicePath = name;
    // A program that closes the port and opens it again at once (as the programs do while
    // starting) may do both between two looks at POLLHUP; the device's own open events
    // tell every open.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 && ::inotify_add_watch(m_watch, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(m_watch);
        m_watch = -1;
    }
    return true;
}

std::string SimulatedUno::devicePath() const
{
    return m_devicePath;
}

bool SimulatedUno::link(const std::string &linkPath)
{
    struct stat info {
    };
    if (::lstat(linkPath.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            std::lock_guard lock(m_mutex);
            m_error = linkPath + " exists and is not a symlink";
            return false;
        }
        ::unlink(linkPath.c_str());
    }
    if (::symlink(m_devicePath.c_str(), linkPath.c_str()) != 0) {
        std::lock_guard lock(m_mutex);
        m_error = "cannot link " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    m_linkPath = linkPath;
    return true;
}

void SimulatedUno::run()
{
    t_running = this;
    t_resetSeen = &m_resetSeen;
    const auto wallStart = Clock::now();
    std::uint64_t paceBase = 0; // cycles at which the wall clock and the simulation last met
    auto paceWall = wallStart;
    bool wasRealtime = m_realtime;
    while (m_running) {
        bool stopped = false;
        {
            std::lock_guard chip(m_chipMutex);
            if (m_resetRequested.exchange(false)) {
                resetChip(true);
                note("reset button pressed: board reset");
            }
            servicePort();
            stopped = m_state.crashed;
            if (!stopped)
                runCycles(m_realtime ? realtimeSliceCycles : freeSliceCycles);
        }
        const std::uint64_t cycles = m_state.cycles;
        publish();

        if (stopped) {
            // Nothing runs until an open resets the chip; keep watching the port.
            ::usleep(1000);
            paceBase = cycles;
            paceWall = Clock::now();
            continue;
        }
        const bool realtime = m_realtime;
        if (realtime && !wasRealtime) {
            paceBase = cycles;
            paceWall = Clock::now();
        }
        wasRealtime = realtime;
        if (realtime) {
            const auto due = paceWall + std::chrono::nanoseconds((cycles - paceBase) * 1000 / 16);
            const auto now = Clock::now();
            if (due > now) {
                std::this_thread::sleep_until(due);
            } else if (now - due > std::chrono::milliseconds(50)) {
                // Fallen behind (a loaded machine): carry on from here rather than race.
                paceBase = cycles;
                paceWall = now;
            }
        }
    }
    t_running = nullptr;
    t_resetSeen = nullptr;
}

void SimulatedUno::publish()
{
    std::vector<RelayEdge> edges;
    std::vector<std::string> notes;
    std::function<void(const RelayEdge &)> onEdge;
    std::function<void(const std::string &)> onNote;
    {
        std::lock_guard lock(m_mutex);
        m_published = m_state;
        m_edges.insert(m_edges.end(), m_edgesToReport.begin(), m_edgesToReport.end());
        edges.swap(m_edgesToReport);
        notes.swap(m_notesToReport);
        onEdge = m_onRelayEdge;
        onNote = m_onNote;
    }
    if (!edges.empty())
        m_changed.notify_all();
    for (const auto &text : notes)
        if (onNote)
            onNote(text);
    for (const auto &edge : edges)
        if (onEdge)
            onEdge(edge);
}

// The device's open and close events, in order: exact however quickly they follow, except
// that inotify merges two identical events in a row (our own open for the flush and a
// program's), which the look at POLLHUP below puts right.
void SimulatedUno::readWatch()
{
    alignas(inotify_event) char events[4096];
    ssize_t got;
    while ((got = ::read(m_watch, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_OPEN) {
                if (m_ownOpens > 0)
                    --m_ownOpens;
                else if (m_holders++ == 0)
                    portOpened();
                else
                    ++m_state.opens; // a second holder: no new DTR edge, no reset
            } else if (event->mask & IN_CLOSE) {
                if ((event->mask & IN_CLOSE_NOWRITE) && m_ownCloses > 0)
                    --m_ownCloses;
                else if (m_holders > 0 && --m_holders == 0)
                    portClosed();
            }
        }
    }
}

bool SimulatedUno::nobodyHolds() const
{
    pollfd poller{m_master, 0, 0};
    return ::poll(&poller, 1, 0) >= 0 && (poller.revents & POLLHUP);
}

void SimulatedUno::servicePort()
{
    if (m_watch >= 0) {
        readWatch();
        const bool hangUp = nobodyHolds();
        if (m_holders > 0 && hangUp) {
            // A close is queued before the device is released: read it now, or put it right.
            readWatch();
            if (m_holders > 0 && nobodyHolds()) {
                m_holders = 0;
                portClosed();
            }
            m_openUnseen = false;
        } else if (m_holders == 0 && !hangUp) {
            // An open is queued only after the device is open: give it one more look.
            if (m_openUnseen) {
                m_holders = 1;
                portOpened();
            }
            m_openUnseen = !m_openUnseen;
        } else {
            m_openUnseen = false;
        }
    } else {
        // Without inotify, the master's POLLHUP: an open and close between two looks is missed.
        const bool open = !nobodyHolds();
        if (open && !m_state.portOpen)
            portOpened();
        else if (!open && m_state.portOpen)
            portClosed();
    }
    pollfd poller{m_master, short(POLLIN | (m_fromBoard.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&poller, 1, 0) < 0)
        return;
    if (!m_state.portOpen)
        return;
    if (poller.revents & POLLIN) {
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got > 0 && m_state.cycles >= m_dropInputUntil) {
            m_toBoard.append(buffer, std::size_t(got));
            feedInput();
        }
    }
    if (!m_fromBoard.empty()) {
        const ssize_t put = ::write(m_master, m_fromBoard.data(), m_fromBoard.size());
        if (put > 0)
            m_fromBoard.erase(0, std::size_t(put));
    }
}

void SimulatedUno::portOpened()
{
    m_state.portOpen = true;
    ++m_state.opens;
    resetChip(true);
    note("port opened: board reset");
}

void SimulatedUno::portClosed()
{
    m_state.portOpen = false;
    m_toBoard.clear();
    m_fromBoard.clear();
    flushSlave();
    note("port closed");
}

// What the board wrote and nobody read would wait in the pty for the next program that
// opens it; a real USB serial port starts empty. (A program that opens the port again within
// a fraction of a millisecond of closing it can still be handed some of it.)
void SimulatedUno::flushSlave()
{
    // Read-only, so that its close (IN_CLOSE_NOWRITE) differs from a program's.
    const int fd = ::open(m_devicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    ::tcflush(fd, TCIOFLUSH);
    ::close(fd);
    if (m_watch >= 0) {
        ++m_ownOpens;
        ++m_ownCloses;
    }
    char discard[4096];
    while (::read(m_master, discard, sizeof discard) > 0) {
    }
}

void SimulatedUno::runCycles(std::uint64_t cycles)
{
    const std::uint64_t until = m_state.cycles + cycles;
    int idle = 0;
    while (m_state.cycles < until) {
        const avr_cycle_count_t before = m_avr->cycle;
        const int state = avr_run(m_avr);
        const avr_cycle_count_t after = m_avr->cycle;
        // A reset starts simavr's count from zero again.
        m_state.cycles += after >= before ? after - before : after;
        if (m_resetSeen) {
            m_resetSeen = false;
            applyChipSettings();
            ++m_state.resets;
            m_xon = true;
            note("board reset by its watchdog");
        }
        sampleRelays();
        if (state == cpu_Crashed || state == cpu_Done) {
            m_state.crashed = true;
            char text[96];
            std::snprintf(text, sizeof text,
                          "board stopped at pc 0x%04X: waits for an open to reset it",
                          unsigned(m_avr->pc));
            note(text);
            return;
        }
        if (after == before && ++idle > 1000)
            return;
    }
}

void SimulatedUno::resetChip(bool external)
{
    avr_reset(m_avr);
    m_resetSeen = false;
    if (external)
        avr_regbit_set(m_avr, m_avr->reset_flags.extrf); // else optiboot hands over at once
    applyChipSettings();
    ++m_state.resets;
    m_state.crashed = false;
    m_xon = true;
    m_toBoard.clear();
    m_fromBoard.clear();
    if (external && m_options.bootloader.empty())
        m_dropInputUntil = m_state.cycles + std::uint64_t(m_options.bootDropMs) * (cpuHz / 1000);
    sampleRelays();
}

// simavr puts these back to its defaults on every reset.
void SimulatedUno::applyChipSettings()
{
    // Level-triggered INT0/INT1 would be checked every cycle while D2/D3 are low, masked or
    // not: a fifth of the speed for nothing.
    avr_extint_set_strict_lvl_trig(m_avr, 0, 0);
    avr_extint_set_strict_lvl_trig(m_avr, 1, 0);
    std::uint32_t flags = 0;
    avr_ioctl(m_avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~std::uint32_t(AVR_UART_FLAG_POLL_SLEEP | AVR_UART_FLAG_STDIO);
    avr_ioctl(m_avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
}

void SimulatedUno::sampleRelays()
{
    const std::uint8_t *data = m_avr->data;
    const unsigned portD = m_options.activeLow ? std::uint8_t(~data[regPORTD]) : data[regPORTD];
    const unsigned portB = m_options.activeLow ? std::uint8_t(~data[regPORTB]) : data[regPORTB];
    // Only a pin set as output drives its relay: D2..D7 are PD2..PD7, D8..D11 are PB0..PB3.
    const std::uint16_t mask = std::uint16_t(((portD & data[regDDRD]) >> 2 & 0x3F) |
                                             ((portB & data[regDDRB]) & 0x0F) << 6);
    if (mask == m_relayMask)
        return;
    const double seconds = cyclesToSeconds(m_state.cycles);
    const auto wall = Clock::now();
    for (int i = 0; i < 10; ++i) {
        const bool on = mask >> i & 1;
        if (on != bool(m_relayMask >> i & 1)) {
            m_state.relays[std::size_t(i)] = on;
            const RelayEdge edge{i + 1, on, seconds, wall};
            m_edgesToReport.push_back(edge);
        }
    }
    m_relayMask = mask;
}

void SimulatedUno::feedInput()
{
    std::size_t taken = 0;
    while (m_xon && taken < m_toBoard.size())
        avr_raise_irq(m_uartIn, std::uint8_t(m_toBoard[taken++]));
    m_toBoard.erase(0, taken);
}

void SimulatedUno::note(const std::string &text)
{
    char when[32];
    std::snprintf(when, sizeof when, " at %.3f s", cyclesToSeconds(m_state.cycles));
    m_notesToReport.push_back(text + when);
}

double SimulatedUno::cyclesToSeconds(std::uint64_t cycles) const
{
    return double(cycles) / cpuHz;
}

void SimulatedUno::uartOutput(avr_irq_t *, std::uint32_t value, void *param)
{
    auto *self = static_cast<SimulatedUno *>(param);
    // A USB serial adapter drops what comes while nobody listens, or while the program holding
    // the port reads nothing and its buffers are full.
    if (self->m_state.portOpen && self->m_fromBoard.size() < 65536)
        self->m_fromBoard.push_back(char(value));
}

void SimulatedUno::uartXon(avr_irq_t *, std::uint32_t, void *param)
{
    auto *self = static_cast<SimulatedUno *>(param);
    self->m_xon = true;
    self->feedInput();
}

void SimulatedUno::uartXoff(avr_irq_t *, std::uint32_t, void *param)
{
    static_cast<SimulatedUno *>(param)->m_xon = false;
}

void SimulatedUno::chipReset(avr_t *avr)
{
    if (t_running && t_running->m_coreReset)
        t_running->m_coreReset(avr);
    if (t_resetSeen)
        *t_resetSeen = true;
}

std::array<bool, 10> SimulatedUno::relays() const
{
    std::lock_guard lock(m_mutex);
    return m_published.relays;
}

std::vector<SimulatedUno::RelayEdge> SimulatedUno::edges() const
{
    std::lock_guard lock(m_mutex);
    return m_edges;
}

void SimulatedUno::clearEdges()
{
    std::lock_guard lock(m_mutex);
    m_edges.clear();
}

bool SimulatedUno::waitForRelay(int relay, bool on, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_published.relays[std::size_t(relay - 1)] == on; });
}

double SimulatedUno::simulatedSeconds() const
{
    std::lock_guard lock(m_mutex);
    return cyclesToSeconds(m_published.cycles);
}

int SimulatedUno::opens() const
{
    std::lock_guard lock(m_mutex);
    return m_published.opens;
}

int SimulatedUno::resets() const
{
    std::lock_guard lock(m_mutex);
    return m_published.resets;
}

bool SimulatedUno::portOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_published.portOpen;
}

bool SimulatedUno::crashed() const
{
    std::lock_guard lock(m_mutex);
    return m_published.crashed;
}

std::optional<std::uint16_t> SimulatedUno::symbolAddress(const std::string &name) const
{
    for (const auto &[symbol, address] : m_symbols)
        if (symbol == name)
            return address;
    return std::nullopt;
}

std::uint8_t SimulatedUno::readData(std::uint16_t address) const
{
    std::lock_guard lock(m_chipMutex);
    return m_avr && address <= m_avr->ramend ? m_avr->data[address] : 0;
}

std::vector<std::uint8_t> SimulatedUno::readFlash(std::uint32_t address, std::uint32_t size) const
{
    std::lock_guard lock(m_chipMutex);
    if (!m_avr || address > m_avr->flashend)
        return {};
    size = std::min(size, m_avr->flashend + 1 - address);
    return {m_avr->flash + address, m_avr->flash + address + size};
}

void SimulatedUno::pressReset()
{
    m_resetRequested = true;
}

void SimulatedUno::setRealtime(bool realtime)
{
    m_realtime = realtime;
}

void SimulatedUno::onRelayEdge(std::function<void(const RelayEdge &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onRelayEdge = std::move(callback);
}

void SimulatedUno::onNote(std::function<void(const std::string &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onNote = std::move(callback);
}
