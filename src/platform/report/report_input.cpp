// The images the reports read; see report_input.h.
#include "platform/report/report_input.h"

#include "platform/flux/flux_files.h"
#include "platform/media/bounded_input.h"

namespace pc {

namespace {

// A buffer kept past this goes with its image: one large capture does not hold its size on
// every thread for the rest of the run.
constexpr std::size_t KEPT_BYTES = std::size_t{8} << 20;

}  // namespace

std::unique_ptr<Disk> load_report_image(const std::string& path, ImageFormat* format, std::string* error) {
    thread_local std::string content;
    std::unique_ptr<Disk> d;
    // A KryoFlux stream folder is a set of files, read by the stream reader itself.
    if (is_kryoflux_folder(path)) {
        content.clear();
        d = decode_image(path, content, format, error);
    } else if (read_image_file(path, &content, error)) {
        d = decode_image(path, content, format, error);
    }
    if (content.capacity() > KEPT_BYTES) std::string().swap(content);
    return d;
}

}  // namespace pc
