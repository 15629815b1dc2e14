// The host PC's own floppy controller on the virtual board's controller ports (3F2h-3F5h,
// 3F7h), in place of the model: --fdc host.
//
// The program's bytes go to the real chip in order, and its answers come back, through the
// DOR, the status and data registers and DSR/CCR/DIR. What the bridge does on top, and why:
// - Data move in the chip's non-DMA mode (SPECIFY is sent with ND set, whatever the program
//   asked): the bridge takes each byte from the chip's data register and hands it to the
//   virtual 8237, or takes it from the 8237 for a write, so the program's own DMA set-up
//   decides where the bytes go and when its count runs out. The status register shows the
//   program what a chip in DMA mode would: CB alone through the execution phase.
// - The real chip's DMA and interrupt outputs are never used: DOR bit 3 is kept low on the
//   chip (the program's value of it still gates the virtual IRQ 6), so no DMA cycle and no
//   interrupt of the chip reaches the host.
// - IRQ 6 is raised on the virtual board when the chip enters the result phase of a data
//   command, or when a seek or a reset has left an interrupt status. Those are found by
//   polling: the status register, and SENSE INTERRUPT STATUS sent by the bridge while a seek
//   or reset is outstanding. A status so taken is kept per drive and given to the program's
//   own SENSE INTERRUPT STATUS, lowest drive first; after a reset the bridge takes all four
//   drive-polling statuses at once, so a stale one never stands in for a later seek end.
// - Result bytes are read from the chip when the program reads the first of them (so that
//   reading them costs the program's time, not the interval up to the interrupt), and given
//   to the program from there. They are the chip's own, with one change that non-DMA mode
//   makes necessary: a command whose terminal count came (from the 8237) within its last
//   sector ends, in non-DMA mode, with EN at EOT; a DMA-mode chip has no EN there, and that
//   is what the program is shown (see apply_terminal_count()).
// - Without --host-write, a command that writes (WRITE DATA, WRITE DELETED DATA, FORMAT) is
//   never sent: its bytes are taken by the bridge, which answers as a write-protected disk
//   (NW), and SENSE DRIVE STATUS shows WP.
// - Virtual time follows the wall clock (Machine::wall_clock): the bridge's polling event
//   holds virtual time back to it, and time spent never ends before it, so the program's
//   timer readings measure the real disk.
// - --trace gets every byte the real chip was given or gave, and every change of its status
//   register, with the wall-clock instant on the virtual time scale.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/floppy/dma.h"
#include "platform/hostfdc/host_commands.h"
#include "platform/hostfdc/host_ports.h"
#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace pc {

class Machine;

class HostFdcBridge : public PortDevice {
public:
    HostFdcBridge(Machine& m, Dma8237& dma, std::unique_ptr<HostPorts> host, std::uint16_t base,
                  bool writes_allowed);
    ~HostFdcBridge() override;

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    // Anchors virtual time to the wall clock and starts the polling; call once, before the
    // program runs, with the chip idle (see probe_host_fdc()).
    void start();
    // The virtual instant the wall clock has reached.
    Nanos wall_virtual();

    // For tests: the virtual IRQ 6 request before the DOR's gate.
    bool interrupt_pending() const { return irq_result_ || irq_status_; }

private:
    // What the program's data register is: the chip's; a command held back; result bytes
    // the bridge holds; the chip's result phase, its bytes not yet taken.
    enum class Shown { CHIP, HELD, RESULT, CHIP_RESULT };
    enum class Work { IDLE, COMMAND, EXECUTION };   // what the chip does for the program

    // Host register access, traced.
    std::uint8_t host_in(int reg);
    void host_out(int reg, std::uint8_t value);
    void trace_host(const std::string& what);

    void write_dor(std::uint8_t v);
    void write_dsr(std::uint8_t v);
    void write_data(std::uint8_t v);
    std::uint8_t read_data();
    std::uint8_t shown_msr();

    void reset_seen();
    void reset_released();
    void first_byte(std::uint8_t v);
    void forward_command_byte(std::uint8_t v);
    bool send_when_ready(std::uint8_t v);
    void send_own_specify();
    void command_sent();
    void refuse_write();
    void answer_from_slot();
    int take_result(std::uint8_t* out, int max);
    void collect_result(bool interrupt);

    // Keeping the chip's work going: called on every access and from the polling event.
    void service();
    void pump();
    bool chip_byte_for_memory();
    bool memory_byte_for_chip();
    void terminal_count();
    void sense_poll();
    void update_irq();
    void arm_soon(Nanos within);
    Nanos poll_step() const;
    void poll_fire();

    Machine& m_;
    Dma8237& dma_;
    std::unique_ptr<HostPorts> host_;
    std::uint16_t base_;
    bool writes_;
    Event poll_;
    Nanos anchor_wall_ = 0, anchor_virtual_ = 0;

    std::uint8_t dor_ = 0x0C;  // as the program wrote it
    bool in_reset_ = false;
    Shown shown_ = Shown::CHIP;
    Work work_ = Work::IDLE;

    // The command being sent (or held back), as the program gave it.
    HostCommand cmd_;
    std::array<std::uint8_t, 16> cmd_bytes_{};
    int sent_ = 0;
    bool specified_ = false;  // a SPECIFY (ND set) has reached the chip since its last reset
    std::array<std::uint8_t, 2> specify_{0xDF, 0x02};  // the program's last SPECIFY values

    // Result bytes taken from the chip (or made by the bridge), given to the program.
    std::array<std::uint8_t, 16> result_{};
    int result_len_ = 0, result_pos_ = 0;

    // The data transfer of the command in execution.
    int sector_bytes_ = 512;
    long moved_ = 0;          // bytes the 8237 served
    bool tc_ = false;         // its terminal count came
    int tc_sector_left_ = 0;  // bytes of the sector of the terminal count still to pass
    long beyond_tc_ = 0;      // bytes the chip moved past that sector
    bool read_last_ = false;  // the last thing done was a data byte read from the chip
    std::uint8_t last_read_ = 0;

    // Interrupt statuses the bridge has sensed, per drive, for the program's SENSE
    // INTERRUPT STATUS.
    struct Slot {
        bool valid = false;
        std::uint8_t st0 = 0, pcn = 0;
    };
    std::array<Slot, 4> slots_{};
    std::uint8_t seeking_ = 0;    // drives whose seek end has not been sensed
    bool resetting_ = false;      // the drive-polling statuses after a reset not yet taken
    int reset_statuses_ = 0;      // of them, taken so far
    Nanos sense_due_wall_ = 0;    // wall time of the next SENSE INTERRUPT STATUS poll
    Nanos sense_give_up_wall_ = 0;

    bool irq_result_ = false;  // a data command's result phase, until its first byte is read
    bool irq_status_ = false;  // a sensed status, until SENSE INTERRUPT STATUS

    int last_traced_msr_ = -1;
};

}  // namespace pc
