// The machine of a run together with its media session. The session opens every file the
// drives name before the machine is built (so that a bad image or an unwritable --save file
// is refused before anything starts), the board is given the disks it loaded, every change
// of a medium goes to the session, and at the end the session saves and says what it did.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/session/media_session.h"

namespace pc {

// Opens the session's files for the drives `options` names and builds the machine on them;
// null with one line in `error`. `media` must outlive the machine.
std::unique_ptr<Machine> build_machine_with_media(const MachineOptions& options, MediaSession& media,
                                                  std::string* error);

// The end of the run: the controller brought up to the present, every medium saved; the
// session's lines for the user are appended to `notices` (when given).
void finish_media(Machine& m, MediaSession& media, std::vector<std::string>* notices);

}  // namespace pc
