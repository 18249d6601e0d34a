// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "simulator/simulated_uno.h"

#include "firmware/relay_controller/relay_config.h"
#include "simulator/intel_hex.h"

#include <simavr/avr_extint.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_io.h>

#include <gelf.h>
#include <libelf.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t cpuHz = 16000000;
constexpr std::uint32_t bootSection = 0x7E00; // optiboot's 512 bytes at the top of the flash
// Running free, simulated time run between two looks at the port.
constexpr std::uint64_t freeSliceCycles = cpuHz / 1000;
// Held to the wall clock, the longest wait between two steps while the line is quiet; while it
// may carry bytes, half a byte's time, so that each byte the board sends is seen before its
// stop bit ends and goes out on the port then.
constexpr std::uint64_t quietStepCycles = cpuHz / 1000;
constexpr std::uint64_t lineBusyCycles = cpuHz / 50; // 20 ms after the last byte either way
// Held to the wall clock and fallen this far behind (a loaded machine): carry on from there.
constexpr std::uint64_t fallenBehindCycles = cpuHz / 20;

// Data-space addresses of the ATmega328P's port registers.
constexpr std::uint16_t regDDRB = 0x24, regPORTB = 0x25, regDDRD = 0x2A, regPORTD = 0x2B;

// Where the Uno's digital pins D0..D13 are on the ATmega328P (Arduino's standard variant).
struct PinBit {
    std::uint16_t port; // the PORTx register: the level driven
    std::uint16_t ddr;  // the DDRx register: set while the pin is an output
    std::uint8_t bit;
};
constexpr PinBit UnoPins[] = {
    {regPORTD, regDDRD, 0}, {regPORTD, regDDRD, 1}, {regPORTD, regDDRD, 2}, {regPORTD, regDDRD, 3},
    {regPORTD, regDDRD, 4}, {regPORTD, regDDRD, 5}, {regPORTD, regDDRD, 6}, {regPORTD, regDDRD, 7},
    {regPORTB, regDDRB, 0}, {regPORTB, regDDRB, 1}, {regPORTB, regDDRB, 2}, {regPORTB, regDDRB, 3},
    {regPORTB, regDDRB, 4}, {regPORTB, regDDRB, 5},
};
constexpr std::size_t UnoPinCount = sizeof UnoPins / sizeof UnoPins[0];

static_assert(relayfw::RelayCount <= 32, "the relays' states are kept as bits of 32");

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
    for (const std::uint8_t pin : RelayPins) {
        if (pin >= UnoPinCount) {
            m_error = "relay_config.h names pin " + std::to_string(pin) +
                      ", which is not one of the Uno's D0..D13";
            return false;
        }
    }
    avr_global_logger_set(logErrors);
    m_avr = avr_make_mcu_by_name("atmega328p");
    if (!m_avr) {
        m_error = "simavr has no atmega328p";
        return false;
    }
    avr_init(m_avr);
    m_avr->frequency = cpuHz;
    m_avr->log = LOG_ERROR;
    if (!loadImages() || !openPort()) {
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
    for (avr_io_t *io = m_avr->io_port; io && !m_uart; io = io->next) {
        if (std::strcmp(io->kind, "uart") == 0 && reinterpret_cast<avr_uart_t *>(io)->name == '0')
            m_uart = reinterpret_cast<avr_uart_t *>(io);
    }
    if (!m_uart) {
        m_error = "simavr's atmega328p has no UART0";
        stop();
        return false;
    }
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
    m_port.close();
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

bool SimulatedUno::openPort()
{
    if (!m_port.open()) {
        m_error = m_port.error();
        return false;
    }
    return true;
}

std::string SimulatedUno::devicePath() const
{
    return m_port.devicePath();
}

bool SimulatedUno::link(const std::string &linkPath)
{
    std::lock_guard lock(m_mutex);
    if (!m_port.link(linkPath)) {
        m_error = m_port.error();
        return false;
    }
    return true;
}

void SimulatedUno::run()
{
    t_running = this;
    t_resetSeen = &m_resetSeen;
    // Held to the wall clock, the waits are a fraction of a byte's time at 115200 baud: the
    // default 50 us of timer slack would make every one of them late.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    rebase(Clock::now());
    bool wasRealtime = m_realtime;
    while (m_running) {
        const bool realtime = m_realtime;
        bool stopped = false;
        {
            std::lock_guard chip(m_chipMutex);
            if (realtime && !wasRealtime)
                rebase(Clock::now());
            wasRealtime = realtime;
            // The bytes that fell due while waiting are known already: out first, on time.
            if (realtime)
                writeDue(cycleAt(Clock::now()));
            if (m_resetRequested.exchange(false)) {
                resetChip(true);
                note("reset button pressed: board reset");
            }
            servicePort();
            if (realtime) {
                // Never ahead of the wall clock: a byte from the port then enters as it came.
                const Clock::time_point now = Clock::now();
                if (cycleAt(now) > m_state.cycles + fallenBehindCycles)
                    rebase(now);
                runUntil(cycleAt(now));
            } else {
                runUntil(m_state.cycles + freeSliceCycles);
            }
            writeDue(m_state.cycles);
            stopped = m_state.crashed;
        }
        publish();
        if (stopped) {
            // Nothing runs until an open resets the chip; keep watching the port.
            ::usleep(1000);
            std::lock_guard chip(m_chipMutex);
            rebase(Clock::now());
        } else if (realtime) {
            waitForWork();
        }
    }
    t_running = nullptr;
    t_resetSeen = nullptr;
}

void SimulatedUno::rebase(Clock::time_point now)
{
    m_paceBase = m_state.cycles;
    m_paceWall = now;
}

std::uint64_t SimulatedUno::cycleAt(Clock::time_point wall) const
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall - m_paceWall).count();
    return ns <= 0 ? m_paceBase : m_paceBase + std::uint64_t(ns) * 16 / 1000;
}

SimulatedUno::Clock::time_point SimulatedUno::wallAt(std::uint64_t cycle) const
{
    if (cycle <= m_paceBase)
        return m_paceWall;
    return m_paceWall + std::chrono::nanoseconds((cycle - m_paceBase) * 1000 / 16);
}

// Until a byte from the port arrives, an open or close, the next byte due out, or the next step.
void SimulatedUno::waitForWork()
{
    Clock::time_point until;
    {
        std::lock_guard chip(m_chipMutex);
        const bool busy = m_state.cycles < m_busyUntil;
        const std::uint64_t step =
            busy ? std::max<std::uint64_t>(m_uartByteCycles / 2, 64) : quietStepCycles;
        std::uint64_t next = m_state.cycles + step;
        if (!m_fromBoard.empty() && !m_outputBlocked)
            next = std::min(next, m_fromBoard.front().cycle);
        until = wallAt(next);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
    if (wait <= std::chrono::nanoseconds::zero())
        return;
    pollfd fds[2] = {{m_port.masterFd(), short(POLLIN | (m_outputBlocked ? POLLOUT : 0)), 0},
                     {m_port.eventFd(), POLLIN, 0}};
    const timespec timeout{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
    ::ppoll(fds, 2, &timeout, nullptr);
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

void SimulatedUno::servicePort()
{
    m_port.service(*this);
}

// What the UART has sent by the cycle goes out on the port: each byte once its stop bit has
// ended, as a USB serial adapter hands it on.
void SimulatedUno::writeDue(std::uint64_t cycle)
{
    char bytes[4096];
    std::size_t count = 0;
    while (count < sizeof bytes && count < m_fromBoard.size() && m_fromBoard[count].cycle <= cycle)
        bytes[count] = m_fromBoard[count].byte, ++count;
    m_outputBlocked = false;
    if (count == 0)
        return;
    const ssize_t put = m_port.write(bytes, count);
    const std::size_t taken = put > 0 ? std::size_t(put) : 0;
    m_fromBoard.erase(m_fromBoard.begin(), m_fromBoard.begin() + std::ptrdiff_t(taken));
    m_outputBlocked = taken < count;
}

void SimulatedUno::portOpened(bool reset, Clock::time_point)
{
    m_state.portOpen = true;
    ++m_state.opens;
    if (reset) {
        resetChip(true);
        note("port opened: board reset");
    } else {
        note("port opened: no reset (DTR stayed up)");
    }
}

void SimulatedUno::portClosed()
{
    m_state.portOpen = false;
    m_arriving.clear();
    m_toBoard.clear();
    m_fromBoard.clear();
    note("port closed");
}

void SimulatedUno::portReceived(const char *bytes, std::size_t count, Clock::time_point at)
{
    const std::uint64_t cycle = m_realtime ? std::max(cycleAt(at), m_state.cycles) : m_state.cycles;
    m_arriving.push_back({std::string(bytes, count), cycle});
    m_state.lastArrival = cycle;
    m_busyUntil = std::max(m_busyUntil, cycle + lineBusyCycles);
}

// The chunks that have arrived by now go to the UART, but for what the boot drops.
void SimulatedUno::takeArrived()
{
    bool taken = false;
    while (!m_arriving.empty() && m_arriving.front().cycle <= m_state.cycles) {
        if (m_arriving.front().cycle >= m_dropInputUntil) {
            m_toBoard += m_arriving.front().bytes;
            taken = true;
        }
        m_arriving.pop_front();
    }
    if (taken)
        feedInput();
}

void SimulatedUno::runUntil(std::uint64_t cycle)
{
    takeArrived();
    while (m_state.cycles < cycle && !m_state.crashed) {
        std::uint64_t until = cycle;
        if (!m_arriving.empty())
            until = std::min(until, std::max(m_arriving.front().cycle, m_state.cycles + 1));
        if (!runCycles(until - m_state.cycles))
            break;
        takeArrived();
    }
}

std::uint64_t SimulatedUno::cycleNow() const
{
    // A reset inside avr_run starts simavr's count from zero again.
    const std::uint64_t count = m_avr->cycle;
    return m_state.cycles + (count >= m_runBase ? count - m_runBase : count);
}

// simavr counts a parity bit into every byte whether the frame has one or not: 11 bit times
// for 8N1, a tenth slower than the line. A byte takes its start, data, parity (if any) and
// stop bits at the rate the divisor gives.
void SimulatedUno::correctUartTiming()
{
    avr_uart_t &uart = *m_uart;
    const std::uint32_t divisor =
        avr_regbit_get(m_avr, uart.ubrrl) | std::uint32_t(avr_regbit_get(m_avr, uart.ubrrh)) << 8;
    const std::uint64_t bitCycles = (divisor + 1) * (avr_regbit_get(m_avr, uart.u2x) ? 8 : 16);
    constexpr int dataBits[] = {5, 6, 7, 8, 8, 8, 8, 9};
    const int data =
        dataBits[avr_regbit_get(m_avr, uart.ucsz) | avr_regbit_get(m_avr, uart.ucsz2) << 2];
    m_uartFormat = m_avr->data[uart.r_ucsrc];
    const bool parity = (m_uartFormat >> 4 & 3) != 0; // UPM01:UPM00
    const int stop = 1 + avr_regbit_get(m_avr, uart.usbs);
    m_uartByteCycles = bitCycles * std::uint64_t(1 + data + (parity ? 1 : 0) + stop);
    uart.cycles_per_byte = m_uartByteCycles;
}

// False when the chip stopped or idles before the cycles were run.
bool SimulatedUno::runCycles(std::uint64_t cycles)
{
    const std::uint64_t until = m_state.cycles + cycles;
    int idle = 0;
    while (m_state.cycles < until) {
        m_runBase = m_avr->cycle;
        const int state = avr_run(m_avr);
        m_state.cycles = cycleNow();
        // simavr sets a byte's time whenever the divisor is written.
        if (m_uart->cycles_per_byte != m_uartByteCycles ||
            m_avr->data[m_uart->r_ucsrc] != m_uartFormat)
            correctUartTiming();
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
            return false;
        }
        if (m_avr->cycle == m_runBase && ++idle > 1000)
            return false;
    }
    return true;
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
    m_arriving.clear();
    m_toBoard.clear();
    m_fromBoard.clear();
    m_lineFreeAt = 0;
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
    // Checked after every instruction: look at the pins only when their registers changed.
    const std::uint32_t registers = std::uint32_t(data[regPORTB]) | data[regDDRB] << 8 |
                                    data[regPORTD] << 16 | std::uint32_t(data[regDDRD]) << 24;
    if (registers == m_pinRegisters)
        return;
    m_pinRegisters = registers;
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < relayfw::RelayCount; ++i) {
        const PinBit &pin = UnoPins[RelayPins[i]];
        // Only a pin set as output drives its relay.
        const bool output = data[pin.ddr] >> pin.bit & 1;
        const bool high = data[pin.port] >> pin.bit & 1;
        if (output && high != m_options.activeLow)
            mask |= std::uint32_t(1) << i;
    }
    if (mask == m_relayMask)
        return;
    const double seconds = cyclesToSeconds(m_state.cycles);
    const auto wall = Clock::now();
    for (std::size_t i = 0; i < relayfw::RelayCount; ++i) {
        const bool on = mask >> i & 1;
        if (on != bool(m_relayMask >> i & 1)) {
            m_state.relays[i] = on;
            const RelayEdge edge{int(i) + 1, on, seconds, wall};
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
    // simavr hands the byte over as UDR0 is written; it leaves the chip once the transmitter
    // has sent what it held before it, start to stop bit.
    const std::uint64_t now = self->cycleNow();
    self->m_lineFreeAt = std::max(self->m_lineFreeAt, now) + self->m_uartByteCycles;
    self->m_busyUntil = std::max(self->m_busyUntil, self->m_lineFreeAt + lineBusyCycles);
    // A USB serial adapter drops what comes while nobody listens, or while the program holding
    // the port reads nothing and its buffers are full.
    if (self->m_state.portOpen && self->m_fromBoard.size() < 65536)
        self->m_fromBoard.push_back({char(value), self->m_lineFreeAt});
    self->m_state.lastSentEnd = self->m_lineFreeAt;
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

SimulatedUno::Relays SimulatedUno::relays() const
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

double SimulatedUno::lastExchangeMs() const
{
    std::lock_guard lock(m_mutex);
    const State &state = m_published;
    return state.lastSentEnd > state.lastArrival
               ? cyclesToSeconds(state.lastSentEnd - state.lastArrival) * 1000
               : 0;
}

std::vector<BoardPort::Open> SimulatedUno::openRecord() const
{
    return m_port.opens();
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
