// The console's own state beside the video cells, and the video cells read for a machine.
#include "platform/console/console.h"

#include "platform/console/console_state.h"
#include "platform/machine/bios_data_area.h"
#include "platform/machine/machine.h"

namespace pc {

Console::Console(Machine& m) : m_(m), state_(new State) { reset(); }
Console::~Console() { delete state_; }
void Console::reset() { state_->reset(video_columns(m_), video_rows(m_)); }

int video_columns(const Machine& m) { return VideoCells(m.memory).columns(); }
int video_rows(const Machine& m) { return VideoCells(m.memory).rows(); }
int video_mode(const Machine& m) { return VideoCells(m.memory).mode(); }
std::uint32_t screen_base(const Machine& m) { return VideoCells(m.memory).visible_base(); }

}  // namespace pc
