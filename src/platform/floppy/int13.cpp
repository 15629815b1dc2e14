// The BIOS diskette service, INT 13h, on top of the virtual controller, DMA and drives,
// reached through the ports as a BIOS reaches them: AH=00h reset, 02h read sectors, 08h
// drive parameters. Other functions answer "bad command" (01h) with the carry set.
//
// The last status is kept in 40:41h, as the BIOS does; the motor is switched on through the
// DOR with its cells 40:3Fh and 40:40h kept up to date, and the IRQ 6 handler's bit 7 of
// 40:3Eh tells the interrupt came.
#include <algorithm>
#include <vector>

#include "platform/firmware/firmware.h"
#include "platform/floppy/floppy_board.h"
#include "platform/machine/machine.h"

namespace pc {

namespace {

// These values go unchanged into AH and 40:41h, where guest programs read them, so they are fixed
// by the BIOS interface.
enum : std::uint8_t {
    BIOS_OK = 0x00, BIOS_BAD_COMMAND = 0x01, BIOS_ADDRESS_MARK = 0x02, BIOS_WRITE_PROTECT = 0x03,
    BIOS_NOT_FOUND = 0x04, BIOS_DMA_OVERRUN = 0x08, BIOS_DMA_BOUNDARY = 0x09, BIOS_CRC = 0x10,
    BIOS_CONTROLLER = 0x20, BIOS_SEEK = 0x40, BIOS_TIMEOUT = 0x80,
};

// All three are measured on the machine's clock, m.now(), not in host time.
constexpr Nanos POLL_NS = 10 * NS_PER_US;
constexpr Nanos BYTE_TIMEOUT_NS = 500 * NS_PER_MS;
constexpr Nanos IRQ_TIMEOUT_NS = 2 * NS_PER_S;

// Keeps nothing but the machine reference. Motor, recalibration and interrupt state live in the
// BIOS data area, so a fresh object for each INT 13h call carries on where the last one stopped.
class Bios {
public:
    Bios(Machine& m) : m_(m) {}

    bool out_byte(std::uint8_t v) {
        Nanos until = m_.now() + BYTE_TIMEOUT_NS;
        while (m_.now() < until) {
            std::uint8_t msr = fw_in(m_, 0x3F4);
            // Bit 7 says the controller is ready for a transfer and bit 6 gives the direction: 80h
            // means it expects a byte, C0h that it has one to give. Writing in any other state
            // would break the command sequence.
            if ((msr & 0xC0) == 0x80) {
                fw_out(m_, 0x3F5, v);
                return true;
            }
        }
        return false;
    }
    // Returns 0 to 255, or -1 on timeout; the int type keeps a real FFh apart from the failure.
    int in_byte() {
        Nanos until = m_.now() + BYTE_TIMEOUT_NS;
        while (m_.now() < until) {
            std::uint8_t msr = fw_in(m_, 0x3F4);
            if ((msr & 0xC0) == 0xC0) return fw_in(m_, 0x3F5);
        }
        return -1;
    }
    // Waits for the IRQ 6 handler's mark with interrupts enabled, as the BIOS does (STI).
    bool wait_irq() {
        bool saved_if = m_.interrupt_flag();
        // The mark is set by an interrupt handler, so with interrupts off, as they are on entry to
        // an INT, this wait would run its full two seconds. The caller's flag is restored below.
        m_.set_interrupt_flag(true);
        Nanos until = m_.now() + IRQ_TIMEOUT_NS;
        bool came = false;
        while (m_.now() < until) {
            if (m_.bda(0x3E) & 0x80) {
                came = true;
                break;
            }
            m_.spend(POLL_NS);
        }
        // Cleared after a timeout as well, so the next wait does not start with an old mark.
        m_.set_bda(0x3E, static_cast<std::uint8_t>(m_.bda(0x3E) & 0x7F));
        m_.set_interrupt_flag(saved_if);
        return came;
    }
    void motor_on(int drive) {
        // The BIOS timer tick counts this cell down and stops the motor at zero; the highest value
        // keeps it running during the transfer.
        m_.set_bda(0x40, 0xFF);
        bool was_on = m_.bda(0x3F) & (1 << drive);
        std::uint8_t motors = static_cast<std::uint8_t>(m_.bda(0x3F) & 0x03);
        motors = static_cast<std::uint8_t>(motors | (1 << drive));
        // Bits 0-1 are the running motors and bits 4-5 the selected drive. Starting B: while A:
        // runs gives motors = 3, so this cell gets 13h in those bits and the DOR gets 3Dh: both
        // motors, DMA and interrupts on, not in reset, drive 1.
        m_.set_bda(0x3F, static_cast<std::uint8_t>((m_.bda(0x3F) & 0xCF) | motors | (drive << 4)));
        fw_out(m_, 0x3F2, static_cast<std::uint8_t>((motors << 4) | 0x0C | drive));
        if (!was_on) m_.spend(500 * NS_PER_MS);  // spin-up, as the parameter table asks
    }
    // 37 ticks at about 18.2 per second leave the motor on for some two seconds, so a read that
    // follows soon needs no spin-up.
    void motor_release() { m_.set_bda(0x40, 37); }
    bool reset(int drive) {
        // An interrupt mark left from before must go first, or wait_irq would return at once
        // without the reset having finished.
        m_.set_bda(0x3E, static_cast<std::uint8_t>(m_.bda(0x3E) & 0x7F));
        std::uint8_t motors = static_cast<std::uint8_t>((m_.bda(0x3F) & 0x03) << 4);
        // DOR bit 2 is clear here, which holds the controller in reset; the second write sets it
        // again and the controller answers with an interrupt. The motor bits are repeated so that
        // running motors keep turning.
        fw_out(m_, 0x3F2, static_cast<std::uint8_t>(motors | 0x08 | drive));
        m_.spend(10 * NS_PER_US);
        fw_out(m_, 0x3F2, static_cast<std::uint8_t>(motors | 0x0C | drive));
        bool ok = wait_irq();
        // After a reset the controller has a status pending for each of its four drive numbers,
        // and each is collected with its own Sense Interrupt command (08h).
        for (int i = 0; i < 4 && ok; ++i) {
            ok = out_byte(0x08);
            int st0 = in_byte();
            int pcn = in_byte();
            if (st0 < 0 || pcn < 0) ok = false;
        }
        m_.set_bda(0x3E, 0x00);  // every drive must be recalibrated again
        return ok;
    }
    void specify(int rate_code) {
        fw_out(m_, 0x3F7, static_cast<std::uint8_t>(rate_code));
        out_byte(0x03);
        // The high half of this byte sets the step time as 16 minus its value, in units that
        // depend on the data rate. At 500 kbps, Ah gives 6 units of 1 ms; at 250 kbps, Dh gives 3
        // units of 2 ms: 6 ms both times.
        out_byte(rate_code == 0 || rate_code == 3 ? 0xAF : 0xDF);
        out_byte(0x02);
    }
    bool seek(int drive, int head, int cylinder) {
        std::uint8_t recal = m_.bda(0x3E);
        // Bits 0-1 of 40:3Eh say which drives have a known head position. After a reset they are
        // clear, so the head is first brought to track 0.
        if (!(recal & (1 << drive))) {
            // One Recalibrate issues a limited number of steps, so a head far in may need a second
            // one. Success is ST0 with seek end set and no error bits (20h).
            for (int pass = 0; pass < 2; ++pass) {
                out_byte(0x07);
                out_byte(static_cast<std::uint8_t>(drive));
                if (!wait_irq()) return false;
                out_byte(0x08);
                int st0 = in_byte();
                in_byte();
                if (st0 >= 0 && (st0 & 0xF0) == 0x20) break;
                if (pass == 1) return false;
            }
            m_.set_bda(0x3E, static_cast<std::uint8_t>(m_.bda(0x3E) | (1 << drive)));
        }
        out_byte(0x0F);
        out_byte(static_cast<std::uint8_t>((head << 2) | drive));
        out_byte(static_cast<std::uint8_t>(cylinder));
        if (!wait_irq()) return false;
        // A seek has no result phase of its own; Sense Interrupt fetches its outcome and ends the
        // interrupt condition. The second byte, the cylinder reached, is read to empty the
        // controller and not compared.
        out_byte(0x08);
        int st0 = in_byte();
        in_byte();
        m_.spend(15 * NS_PER_MS);  // head settle
        return st0 >= 0 && (st0 & 0xC0) == 0;
    }

private:
    Machine& m_;
};

// The data rates a medium in this drive type may be written at, most likely first, as an AT
// BIOS's media sensing tries them.
std::vector<int> rate_codes_for(int type) {
    // Rate codes are 0 for 500, 1 for 300, 2 for 250 and 3 for 1000 kbps. The 1.2 MB drive (type
    // 2) turns faster, so it reads double-density media at 300 instead of 250.
    switch (type) {
    case 2: return {0, 1};
    case 4: return {0, 2};
    case 5: case 6: return {3, 0, 2};
    default: return {2};
    }
}

// The order of the tests matters because several bits can be set together: the first match wins. A
// first byte that timed out is -1, whose top two bits are both set, and so gives BIOS_CONTROLLER.
std::uint8_t status_from_result(const int res[7]) {
    int st0 = res[0], st1 = res[1], st2 = res[2];
    if ((st0 & 0xC0) == 0) return BIOS_OK;
    if ((st0 & 0xC0) != 0x40) return BIOS_CONTROLLER;
    if (st1 & 0x80) return BIOS_NOT_FOUND;  // end of cylinder
    if (st1 & 0x20) return BIOS_CRC;
    if (st1 & 0x10) return BIOS_DMA_OVERRUN;
    if (st1 & 0x04) return BIOS_NOT_FOUND;
    if (st1 & 0x02) return BIOS_WRITE_PROTECT;
    if (st1 & 0x01) return BIOS_ADDRESS_MARK;
    if (st2 & 0x10 || st2 & 0x02) return BIOS_SEEK;
    return BIOS_CONTROLLER;
}

void finish(Machine& m, Regs& regs, std::uint8_t status) {
    m.set_bda(0x41, status);
    regs.set_ah(status);
    regs.carry = status != BIOS_OK;
}

void read_sectors(Machine& m, Regs& regs) {
    FloppyBoard& board = floppy_board(m);
    int drive = regs.dl();
    int count = regs.al();
    if (drive > 1 || !board.drives[static_cast<std::size_t>(drive)].fitted) {
        finish(m, regs, BIOS_TIMEOUT);
        return;
    }
    const Drive& dr = board.drives[static_cast<std::size_t>(drive)];
    // CL carries cylinder bits 9-8 in its top two bits. CH=05h with CL=41h is cylinder 261, sector
    // 1.
    int cylinder = regs.ch() | ((regs.cl() & 0xC0) << 2);
    int sector = regs.cl() & 0x3F;
    int head = regs.dh() & 1;
    std::uint32_t address = (static_cast<std::uint32_t>(regs.es) << 4) + regs.bx;
    std::uint32_t bytes = static_cast<std::uint32_t>(count) * 512;
    // The DMA page register does not advance, so a transfer may not cross a 64 KB boundary. At
    // 1FE00h one sector ends exactly at FFFFh and passes; two would reach 101FFh and are refused.
    // The same test limits a call to 128 sectors.
    if (count == 0 || ((address & 0xFFFF) + bytes - 1) > 0xFFFF) {
        regs.set_al(0);
        finish(m, regs, count == 0 ? BIOS_BAD_COMMAND : BIOS_DMA_BOUNDARY);
        return;
    }
    Bios bios(m);
    bios.motor_on(drive);
    // The rate that worked last for this drive (media state byte 40:90h + drive, bits 7-6)
    // is tried first.
    std::vector<int> rates = rate_codes_for(dr.type.bios_type);
    std::uint8_t media_state = m.bda(static_cast<std::uint16_t>(0x90 + drive));
    int last = (media_state >> 6) & 3;
    if (media_state & 0x10) {  // media established
        // Moved to the front, not added, so no rate is tried twice. State 95h on a type 4 drive
        // holds rate 2 and turns {0, 2} into {2, 0}.
        rates.erase(std::remove(rates.begin(), rates.end(), last), rates.end());
        rates.insert(rates.begin(), last);
    }
    std::uint8_t status = BIOS_TIMEOUT;
    int moved = 0;
    for (int rate : rates) {
        bios.specify(rate);
        // A double-density medium in the 1.2 MB drive has its tracks every second step.
        bool double_step = dr.type.bios_type == 2 && rate == 1;
        // Only the head position is doubled: cylinder 20 is sought at step 40, while the read
        // command still asks for 20, the number in the sector IDs.
        if (!bios.seek(drive, head, double_step ? cylinder * 2 : cylinder)) {
            status = BIOS_SEEK;
            break;
        }
        std::uint16_t n = static_cast<std::uint16_t>(bytes - 1);
        // Channel 2 is masked while its registers are half written and opened again at the end.
        // Each clearing of the byte pointer (0Ch) makes the next 8-bit write the low half of a
        // 16-bit register.
        fw_out(m, 0x0A, 0x06);
        fw_out(m, 0x0C, 0x00);
        fw_out(m, 0x0B, 0x46);
        fw_out(m, 0x04, static_cast<std::uint8_t>(address));
        fw_out(m, 0x04, static_cast<std::uint8_t>(address >> 8));
        fw_out(m, 0x81, static_cast<std::uint8_t>(address >> 16));
        fw_out(m, 0x0C, 0x00);
        // The DMA controller counts one more than its register holds, hence bytes - 1: one sector
        // is programmed as 511.
        fw_out(m, 0x05, static_cast<std::uint8_t>(n));
        fw_out(m, 0x05, static_cast<std::uint8_t>(n >> 8));
        fw_out(m, 0x0A, 0x02);
        // E6h is a multi-track MFM read that skips deleted data, so a run starting on head 0 goes
        // on to head 1 after the drive's last sector. Size code 2 means 512 bytes.
        const std::uint8_t cmd[9] = {0xE6, static_cast<std::uint8_t>((head << 2) | drive),
                                     static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                                     static_cast<std::uint8_t>(sector), 2,
                                     static_cast<std::uint8_t>(dr.type.max_sector), 0x1B, 0xFF};
        bool sent = true;
        for (std::uint8_t b : cmd) sent = sent && bios.out_byte(b);
        if (!sent || !bios.wait_irq()) {
            // A controller that stopped in the middle of a command would take the next command's
            // bytes as the rest of this one, so it is reset before giving up.
            bios.reset(drive);
            status = BIOS_TIMEOUT;
            break;
        }
        int res[7];
        // All seven bytes are taken whatever they say; the controller accepts no new command until
        // its result has been read out.
        for (int& r : res) r = bios.in_byte();
        status = status_from_result(res);
        // A run that ends at EOT without TC still moved every sector asked for.
        std::uint16_t left = static_cast<std::uint16_t>(board.dma.current_count(2) + 1);
        // A completed count has wrapped to FFFFh. With three sectors asked for and one moved, the
        // register holds 1023, so left is 1024 and (1536 - 1024) / 512 gives 1.
        moved = board.dma.current_count(2) == 0xFFFF ? count : static_cast<int>((bytes - left) / 512);
        if (status == BIOS_NOT_FOUND && (res[1] & 0x80) && moved == count) status = BIOS_OK;
        // A missing address mark is what a wrong data rate looks like, so it alone leads to the
        // next rate. Other outcomes end the search, and if every rate fails this status remains.
        if (status != BIOS_ADDRESS_MARK) {
            if (status == BIOS_OK)
                m.set_bda(static_cast<std::uint16_t>(0x90 + drive),
                          static_cast<std::uint8_t>((media_state & 0x0F) | 0x10 | (rate << 6)));
            break;
        }
    }
    bios.motor_release();
    // On an error AL tells how many whole sectors reached memory before it.
    regs.set_al(static_cast<std::uint8_t>(status == BIOS_OK ? count : moved));
    finish(m, regs, status);
}

void drive_parameters(Machine& m, Regs& regs) {
    int drive = regs.dl();
    const DriveOptions* o = drive < 2 ? &m.options.drive[drive] : nullptr;
    int fitted_count = 0;
    for (const DriveOptions& d : m.options.drive)
        if (d.fitted) ++fitted_count;
    // The equipment setting replaces the count of fitted drives, so the guest can be told a number
    // that differs from what is there.
    if (m.options.equipment_drives) fitted_count = *m.options.equipment_drives;
    // An absent drive is not an error for this function: carry stays clear and the zeroed
    // registers tell the caller, while DL still gives the drive count.
    if (!o || !o->fitted) {
        regs.ax = 0;
        regs.bx = static_cast<std::uint16_t>(regs.bx & 0xFF00);
        regs.cx = 0;
        regs.dx = static_cast<std::uint16_t>(fitted_count & 0xFF);
        regs.carry = false;
        return;
    }
    // A configured answer changes the type reported in BL alone; the geometry below still comes
    // from the real type.
    int answer = o->bios_answer ? *o->bios_answer : o->type;
    const DriveType* t = drive_type_info(o->type);
    if (answer >= 0) regs.set_bl(static_cast<std::uint8_t>(answer));  // -1: BL left unchanged
    int max_cyl = t ? t->cylinders - 1 : 0;
    regs.set_ch(static_cast<std::uint8_t>(max_cyl));
    // CH and CL use the packing that the read function unpacks, with the highest numbers instead
    // of counts. 80 cylinders with 18 sectors give CH=4Fh and CL=12h.
    regs.set_cl(static_cast<std::uint8_t>((t ? t->max_sector : 0) | ((max_cyl >> 2) & 0xC0)));
    regs.set_dh(1);
    regs.set_dl(static_cast<std::uint8_t>(fitted_count));
    regs.set_ah(0);
    regs.set_al(0);
    regs.carry = false;
}

}  // namespace

void int13_service(Machine& m, Regs& regs) {
    m.spend(CALL_NS);
    switch (regs.ah()) {
    case 0x00: {
        Bios bios(m);
        // Just the lowest bit of DL selects the drive, so 80h resets as drive 0.
        bool ok = bios.reset(regs.dl() & 1);
        finish(m, regs, ok ? BIOS_OK : BIOS_CONTROLLER);
        break;
    }
    case 0x02: read_sectors(m, regs); break;
    case 0x08: drive_parameters(m, regs); break;
    default: finish(m, regs, BIOS_BAD_COMMAND); break;
    }
}

}  // namespace pc
