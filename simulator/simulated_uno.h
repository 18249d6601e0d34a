// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include "boardport/board_port.h"
#include "firmware/relay_controller/line_parser.h"
#include "link/link_timing.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct avr_t;
struct avr_irq_t;
struct avr_uart_t;

// An Arduino Uno in simulation: an ATmega328P at 16 MHz in simavr running a firmware, its
// UART0 bridged to a pseudo-terminal (BoardPort). A program opens the slave side as its
// serial port; an open resets the chip when DTR would rise on a real Uno (BoardPort's rule). The
// relay outputs (the firmware's own pin table, relay_config.h) are watched and every change is
// reported with its simulated and wall-clock time. Runs on a thread of its own; usable in-process
// by tests and from the uno-sim program.
class SimulatedUno : private BoardPort::Events
{
public:
    struct Options {
        std::string firmware;   // .elf or .hex for the application section; may be empty
                                // when a bootloader is given (a blank board)
        std::string bootloader; // .hex for the boot section: the chip starts there (BOOTRST)
        bool realtime = false;  // hold the simulation to the wall clock; else run free
        // Without a bootloader nothing imitates the bootloader's wait after a reset: input is
        // dropped this long (simulated time) after each reset made by an open, as long as a
        // real Uno's bootloader keeps the line (optiboot itself, in simulation, hands over
        // after 1.4 s).
        int bootDropMs = int(UnoBootMs);
        bool activeLow = false; // a relay is on while its pin drives low
    };

    using Clock = std::chrono::steady_clock;
    using Relays = std::array<bool, relayfw::RelayCount>;

    struct RelayEdge {
        int relay = 0; // 1..relayfw::RelayCount
        bool on = false;
        double simSeconds = 0; // simulated time since start
        Clock::time_point wall;
    };

    explicit SimulatedUno(Options options);
    ~SimulatedUno();

    SimulatedUno(const SimulatedUno &) = delete;
    SimulatedUno &operator=(const SimulatedUno &) = delete;

    // Loads the images, opens the pty and starts running. False (with error()) on failure.
    bool start();
    void stop();
    std::string error() const;

    std::string devicePath() const;
    // A symlink at linkPath to the device (an old symlink there is replaced); removed on stop.
    bool link(const std::string &linkPath);

    // The relays as the pins drive them now, relay 1 first.
    Relays relays() const;
    std::vector<RelayEdge> edges() const;
    void clearEdges();
    // Blocks until relay (1..relayfw::RelayCount) is in state on, or timeoutMs of wall time; true
    // if it is.
    bool waitForRelay(int relay, bool on, int timeoutMs) const;

    // Resets the chip as the Uno's reset button does (relays off, the boot again), without
    // anything on the port.
    void pressReset();

    // Holds the simulation to the wall clock from now on, or lets it run free (e.g. held while
    // avrdude talks to the bootloader, free for what follows).
    void setRealtime(bool realtime);

    // Simulated seconds since start.
    double simulatedSeconds() const;
    // How often the port was opened from the other side, how often the chip was reset for
    // any reason, and whether the port is open now.
    int opens() const;
    int resets() const;
    bool portOpen() const;
    // Every open the port saw: when, whether it reset the chip, when its first byte came.
    std::vector<BoardPort::Open> openRecord() const;
    // Simulated milliseconds from the last bytes the port delivered entering the chip's line
    // to the end of the stop bit of the last byte the chip sent after them: for a request, its
    // line time, the firmware's answer and the reply's line time. 0 before any answer.
    double lastExchangeMs() const;
    // True once the simulated chip has stopped on a fault (e.g. running into blank flash);
    // the next open resets it.
    bool crashed() const;

    // Data-space address of a variable of the firmware's ELF symbol table, if it has one.
    std::optional<std::uint16_t> symbolAddress(const std::string &name) const;
    // One byte of the chip's data space (registers, I/O and RAM), read between instructions.
    std::uint8_t readData(std::uint16_t address) const;
    // Bytes of the simulated flash.
    std::vector<std::uint8_t> readFlash(std::uint32_t address, std::uint32_t size) const;

    // Called on the simulation's thread: a relay pin changed; a note worth telling a person
    // (the port opened or closed, the chip reset or stopped).
    void onRelayEdge(std::function<void(const RelayEdge &)> callback);
    void onNote(std::function<void(const std::string &)> callback);

private:
    bool loadImages();
    bool openPort();
    void run();
    void servicePort();
    void portOpened(bool reset, Clock::time_point at) override;
    void portClosed() override;
    void portReceived(const char *bytes, std::size_t count, Clock::time_point at) override;
    bool runCycles(std::uint64_t cycles);
    void runUntil(std::uint64_t cycle);
    void takeArrived();
    void writeDue(std::uint64_t cycle);
    void waitForWork();
    void rebase(Clock::time_point now);
    std::uint64_t cycleAt(Clock::time_point wall) const;
    Clock::time_point wallAt(std::uint64_t cycle) const;
    std::uint64_t cycleNow() const;
    void correctUartTiming();
    void resetChip(bool external);
    void applyChipSettings();
    void sampleRelays();
    void feedInput();
    void note(const std::string &text);
    void publish();
    double cyclesToSeconds(std::uint64_t cycles) const;

    static void uartOutput(avr_irq_t *irq, std::uint32_t value, void *param);
    static void uartXon(avr_irq_t *irq, std::uint32_t value, void *param);
    static void uartXoff(avr_irq_t *irq, std::uint32_t value, void *param);
    static void chipReset(avr_t *avr);

    Options m_options;
    avr_t *m_avr = nullptr;
    void (*m_coreReset)(avr_t *) = nullptr;
    std::vector<std::pair<std::string, std::uint16_t>> m_symbols;

    // What the simulation shows the world, copied out after every slice.
    struct State {
        Relays relays{};
        int opens = 0;
        int resets = 0;
        bool portOpen = false;
        bool crashed = false;
        std::uint64_t cycles = 0;      // simulated cycles since start, across resets
        std::uint64_t lastArrival = 0; // cycle the port's last bytes entered the line
        std::uint64_t lastSentEnd = 0; // cycle the chip's last byte since then ends
    };

    mutable std::mutex m_mutex; // guards the fields up to m_onNote
    mutable std::condition_variable m_changed;
    State m_published;
    std::vector<RelayEdge> m_edges;
    std::string m_error;
    std::function<void(const RelayEdge &)> m_onRelayEdge;
    std::function<void(const std::string &)> m_onNote;

    mutable std::mutex m_chipMutex; // held while the chip runs a slice
    // The simulation's thread only (and m_chipMutex), but for the port's path and record.
    BoardPort m_port;
    State m_state;
    struct avr_irq_t *m_uartIn = nullptr;
    std::uint32_t m_relayMask = 0;
    std::uint32_t m_pinRegisters = ~std::uint32_t(0); // PORTB, DDRB, PORTD, DDRD as last seen
    std::vector<RelayEdge> m_edgesToReport;
    std::vector<std::string> m_notesToReport;
    // Bytes from the port, each chunk from the cycle it arrived at (held to the wall clock,
    // the simulation never runs ahead of it, so a chunk enters when it came).
    struct Arriving {
        std::string bytes;
        std::uint64_t cycle = 0;
    };
    std::deque<Arriving> m_arriving;
    std::string m_toBoard; // bytes arrived, waiting for room in the UART
    // Bytes from the UART, each due on the port at the cycle its stop bit ends.
    struct Leaving {
        char byte = 0;
        std::uint64_t cycle = 0;
    };
    std::deque<Leaving> m_fromBoard;
    bool m_outputBlocked = false;   // the port took only part: wait until it can take more
    std::uint64_t m_lineFreeAt = 0; // cycle the UART's transmitter is done with what it has
    std::uint64_t m_busyUntil = 0;  // until this cycle the line may carry bytes: step finely
    avr_uart_t *m_uart = nullptr;
    std::uint64_t m_uartByteCycles = 0; // a byte's time as set, start to stop bit
    std::uint8_t m_uartFormat = 0;      // UCSR0C when it was set
    std::uint64_t m_runBase = 0;        // simavr's own count as the current avr_run began
    std::uint64_t m_paceBase = 0;       // held to the wall clock: this cycle ...
    Clock::time_point m_paceWall;       // ... was this moment
    bool m_xon = true;
    bool m_resetSeen = false;
    std::uint64_t m_dropInputUntil = 0; // cycle count
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_realtime{false};
    std::atomic<bool> m_resetRequested{false};
};
