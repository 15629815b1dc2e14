// The screen log (see screen_log.h).
#include "platform/console/screen_log.h"

#include <cinttypes>
#include <cstdio>

#include "platform/console/console.h"
#include "platform/machine/machine.h"

namespace pc {

void ScreenLog::screen(const Machine& m, const char* what, Nanos since) {
    char head[64];
    std::snprintf(head, sizeof head, "--- t=%" PRId64 " ", since / NS_PER_MS);
    text_ += head;
    text_ += what;
    text_ += '\n';
    rows_.append(m, &text_);
    if (file_ && text_.size() - written_ >= LOG_CHUNK) write();
}

void ScreenLog::write() {
    std::fwrite(text_.data() + written_, 1, text_.size() - written_, file_);
    if (keep_) {
        written_ = text_.size();
    } else {
        text_.clear();  // its storage is used again for the next screens
        written_ = 0;
    }
}

void ScreenLog::flush() {
    if (file_ && text_.size() > written_) write();
}

}  // namespace pc
