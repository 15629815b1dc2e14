// --convert's files (see convert_output.h and MediaSession::convert).
#include "platform/session/convert_output.h"

#include <sys/stat.h>

#include "platform/session/file_names.h"
#include "platform/session/format_calls.h"
#include "platform/session/media_session.h"

namespace pc {

// Converts one image file into another format through the run's own file owners. The names are
// checked first, then the input is loaded and decoded, the output claimed, the conversion made in
// memory and the result saved last, so a refusal on the way leaves nothing half written. Refusals
// here return 2 with the reason in err, while a nonzero status of convert_disk is passed on as it
// is. Both convert_main forms run this on a session of their own.
int MediaSession::convert(const std::string& in, const std::string& out, const ConvertOptions& opt,
                          std::string* said, std::string* err) {
    // OUT's format is that of the file its name leads to.
    std::string resolved = out;
    struct stat st {};
    // lstat looks at the name itself, so even a link that leads nowhere counts as existing and
    // needs force.
    const bool exists = ::lstat(out.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode))
        if (char* r = ::realpath(out.c_str(), nullptr)) {
            resolved = r;
            std::free(r);
        }
    const ImageFormat to = format_of_name(resolved);
    if (to == ImageFormat::UNKNOWN) {
        *err = shown(out) + ": cannot tell the image format from the name (known: " + known_extensions() + ")";
        return 2;
    }
    if (!opt.check && !opt.force && exists) {
        *err = shown(out) + ": exists; not written (--force replaces it)";
        return 2;
    }
    // The input first, so that an output that is the input (by any name) is known as such.
    ImageOwner input(run_, "the input");
    OwnerOptions io;
    io.want_write = false;
    io.folder = is_stream_set_folder(in);
    std::string content;
    if (!input.load(in, io, largest_image_read(), &content, err)) return 2;
    ImageFormat from = ImageFormat::UNKNOWN;
    std::unique_ptr<Disk> disk = decode_disk(in, content, &from, err);
    if (!disk) return 2;
    // The bytes are given up once decoded, because the same string receives the converted image
    // below.
    content.clear();
    content.shrink_to_fit();
    ImageOwner target(run_, "the output");
    target.without_recovery();  // the input is still there
    if (opt.check) {
        // A check claims nothing; it only asks the run whether the resolved path is already in its
        // hands.
        const std::string other = run_.at(resolved);
        if (!other.empty()) {
            *err = shown(out) + ": would not be written: it is " + other;
            return 2;
        }
    } else if (!target.claim(out, {true, backup_, false}, err)) {
        return 2;
    }
    const int status = convert_disk(*disk, shown(in), to, shown(out), opt, &content, said, err);
    if (status == 0 && opt.check && !opt.force && exists)
        *said += "(" + shown(out) + " exists: only --force replaces it)\n";
    if (status != 0 || opt.check) return status;
    target.narrow_new_mode(input.new_copy_mode());
    // The size is known only after the conversion. From here on a failure also empties said, so
    // that no conversion is reported that was not written.
    if (!target.plan_target(content.size(), {}, err)) {
        said->clear();
        return 2;
    }
    if (!target.save(content, "")) {
        said->clear();
        *err = shown(out) + ": not written: " + target.failure();
        return 2;
    }
    // These lines reach err with status 0, so a filled err does not by itself mean failure.
    for (const std::string& l : target.exit_lines()) *err += (err->empty() ? "" : "\n") + l;
    return 0;
}

int convert_main(const std::string& in, const std::string& out, const ConvertOptions& options, std::string* said,
                 std::string* err, bool backup) {
    MediaSession session(backup);
    return session.convert(in, out, options, said, err);
}

int convert_main(const std::string& in, const std::string& out, bool lossy, std::string* err) {
    ConvertOptions opt;
    opt.lossy = lossy;
    opt.force = true;
    std::string said;
    const int status = convert_main(in, out, opt, &said, err);
    // Relies on the wording of the conversion's lines: only when one contains " changed" do they
    // go to err.
    if (status == 0 && lossy && said.find(" changed") != std::string::npos) {
        *err = said;
        if (!err->empty() && err->back() == '\n') err->pop_back();
    }
    return status;
}

}  // namespace pc
