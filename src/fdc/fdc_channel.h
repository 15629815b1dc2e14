// The floppy controller's command channel: bytes to and from the data register under tick
// time-outs, the interrupt wait and handler, motor bookkeeping shared with the BIOS, drive
// selection, reset, SPECIFY and the BIOS drive-type query.
#pragma once

void fdc_out(int byte);     // dropped silently after 8 tick waits without RQM
int fdc_in();               // 0-255, or -1 when no byte came
int fdc_wait_irq();         // 1 = interrupt came within 36 tick changes; flag clear after
void fdc_irq_handler();     // IRQ 6 (INT 0Eh): sets bit 7 of 40:3Eh, specific EOI
void motor_on(int drive);   // spin-up wait of 1000 ms unless 40:3Fh shows the motor on
void motor_release();       // 40:40h = 37h
void drive_select(int drive, int rate_code);
void fdc_reset(int drive);
void fdc_specify(int rate_code);
int bios_drive_type(int drive);  // 1-6, or -1 when the BIOS gives none

// DOR values of a drive: running (motor, select, DMA/IRQ gate, out of reset) and in reset.
inline int dor_running(int drive) { return (1 << (drive + 4)) | drive | 0x0C; }
inline int dor_reset(int drive) { return (1 << (drive + 4)) | drive | 0x08; }
