// The media of one run and the files written for them (see media_session.h).
#include "platform/session/media_session.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/session/file_names.h"
#include "platform/session/file_replace.h"
#include "platform/session/format_calls.h"
#include "platform/session/lossless_fallback.h"

namespace pc {

namespace {

const char* LETTERS[2] = {"A:", "B:"};

std::string save_option(int d) { return d == 0 ? "--save-a" : "--save-b"; }

// "a raw sector image", "an HFE", ... as the messages name a format.
std::string a_format(ImageFormat f) {
    const std::string name = format_name_of(f);
    const bool vowel = name[0] == 'H' || name[0] == 'M' || name[0] == 'I' || name[0] == 'S';
    return (vowel ? "an " : "a ") + name;
}

}  // namespace

bool MediaSession::open(const DriveFiles (&drives)[2], std::string* error) {
    for (int d = 0; d < 2; ++d) {
        drives_[d].letter = LETTERS[d];
        drives_[d].asked = drives[d];
    }
    // Every image first, so that each later check knows all the files the run reads.
    for (Drive& dr : drives_) {
        if (dr.asked.image.empty()) continue;
        dr.image = std::make_unique<ImageOwner>(run_, "the image in drive " + dr.letter);
        OwnerOptions o;
        o.want_write = !dr.asked.read_only;
        o.backup = backup_;
        o.folder = is_stream_set_folder(dr.asked.image);
        std::string content, why;
        if (dr.image->load(dr.asked.image, o, largest_image_read(), &content, &why))
            dr.disk = decode_disk(dr.asked.image, content, &dr.format, &why);
        if (!dr.disk) {
            // The readers name the file as given: shown here as every message shows names.
            if (why.compare(0, dr.asked.image.size() + 1, dr.asked.image + ":") == 0)
                why = shown(dr.asked.image) + why.substr(dr.asked.image.size());
            *error = "drive " + dr.letter + " " + why;
            return false;
        }
    }
    for (Drive& dr : drives_) {
        if (!dr.image || !dr.image->writable()) continue;
        // The lossless file a change of it would go to, for the lengths of the names saving
        // makes (every lossless format's extension is as long; the disk's tracks are not
        // made to tell which it would be).
        const ImageFormat f = dr.disk->revolutions ? ImageFormat::SCP : ImageFormat::HFE;
        const std::string beside = run_.free_name(beside_stem(dr.image->path(), *dr.disk), beside_extension(f));
        dr.image->plan_saves(format_written(dr.format), dr.image->size(),
                             beside.empty() ? std::vector<std::string>{} : std::vector<std::string>{beside});
        if (format_written(dr.format)) keep_blocks_of_load(*dr.disk, dr.format);
    }
    for (Drive& dr : drives_)
        if (dr.image && !dr.asked.read_only && !dr.image->writable())
            start_lines_.push_back(dr.letter + " " + shown(dr.asked.image) +
                                   " is write-protected for this session: " + dr.image->protect_reason());
    // Then the --save files, which may be none of those.
    for (int d = 0; d < 2; ++d) {
        Drive& dr = drives_[d];
        if (dr.asked.save_to.empty()) continue;
        dr.target = std::make_unique<ImageOwner>(run_, "the " + save_option(d) + " file");
        std::string why;
        if (!dr.target->claim(dr.asked.save_to, {true, backup_, false}, &why)) {
            *error = save_option(d) + " " + why;
            return false;
        }
        dr.target_format = format_of_name(dr.target->path());
        if (dr.target_format == ImageFormat::UNKNOWN) {
            *error = save_option(d) + ": " + shown(dr.asked.save_to) + ": not an image name (known extensions: " +
                     known_extensions() + ")";
            return false;
        }
        if (dr.image) dr.target->narrow_new_mode(dr.image->new_copy_mode());
    }
    check_recovery_folder();
    return true;
}

// Said at the start where a failed save would have nowhere to go.
void MediaSession::check_recovery_folder() {
    bool writes = false;
    for (const Drive& dr : drives_) writes |= (dr.image && dr.image->writable()) || dr.target;
    if (!writes) return;
    // The nearest folder of it that exists must let this process make the rest.
    std::string folder = recovery_folder();
    struct stat st {};
    while (::lstat(folder.c_str(), &st) != 0 && folder.size() > 1) folder = folder_of_path(folder);
    int err = 0;
    if (::stat(folder.c_str(), &st) != 0) err = errno;
    else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
    else if (::access(folder.c_str(), W_OK | X_OK) != 0) err = errno;
    if (err == 0) return;
    start_lines_.push_back("recovery files cannot be made in " + shown(recovery_folder()) + ": " +
                           std::strerror(err) + "; a save that fails would lose the session's changes");
}

std::unique_ptr<Disk> MediaSession::take_disk(int d) { return std::move(drives_[d].disk); }

bool MediaSession::write_protected(int d) const {
    const Drive& dr = drives_[d];
    return dr.asked.read_only || (dr.image && !dr.image->writable());
}

bool MediaSession::media_ready(Disk* a, Disk* b, std::string* error) {
    for (int d = 0; d < 2; ++d) {
        Drive& dr = drives_[d];
        Disk* disk = d == 0 ? a : b;
        if (!dr.target || !disk) continue;
        // The first save's content, so that its size is known; where the format cannot hold
        // the disk, the lossless file beside it is what is written.
        ImageFormat f = dr.target_format;
        std::vector<std::string> beside;
        if (!capacity_of(f, *disk).holds()) {
            f = lossless_fallback_format(*disk);
            if (f != ImageFormat::UNKNOWN) {
                const std::string name = run_.free_name(beside_stem(dr.target->path(), *disk), beside_extension(f));
                if (!name.empty()) beside.push_back(name);
            }
        }
        std::string content, why;
        if (f != ImageFormat::UNKNOWN) encode_disk(*disk, f, &content, &why);
        if (!dr.target->plan_target(content.size(), beside, &why)) {
            *error = save_option(d) + " " + why;
            return false;
        }
    }
    return true;
}

ImageOwner* MediaSession::beside_owner(Drive& dr, bool of_target, const Disk& disk, ImageFormat f) {
    auto& owners = of_target ? dr.target_beside : dr.beside;
    auto it = owners.find(f);
    if (it != owners.end()) return it->second.get();
    const ImageOwner* of = of_target ? dr.target.get() : dr.image.get();
    auto o = std::make_unique<ImageOwner>(run_, "the lossless copy beside " + std::string(of_target ? "the --save file of drive " : "the image in drive ") + dr.letter);
    if (!o->create(beside_stem(of->path(), disk), beside_extension(f), of, 0666)) return nullptr;
    return (owners[f] = std::move(o)).get();
}

void MediaSession::save(int d, Disk& disk, bool at_exit) {
    Drive& dr = drives_[d];
    const bool changed = disk.changed;
    if (changed && dr.image && dr.image->writable()) save_image(dr, disk);
    if (dr.target && (changed || at_exit)) save_target(dr, disk);
}

void MediaSession::save_image(Drive& dr, Disk& disk) {
    const std::string n = dr.letter + " " + shown(dr.asked.image);
    const Capacity cap = capacity_of(dr.format, disk);
    const std::string why = cap.reasons(3);
    std::string content, error;
    if (cap.holds() && dr.image->replaces()) {
        if (!encode_disk(disk, dr.format, &content, &error)) {
            dr.notice = n + ": " + error;
            save_failed_ = true;
            return;
        }
        // A save that cannot replace the image went to the recovery file; the owner says so.
        disk.changed = false;
        if (!dr.image->save(content, recovery_extension(dr.format))) {
            save_failed_ = true;
            return;
        }
        dr.notice.clear();
        const std::string kept = sectors_only_line(dr.format, cap);  // said of the file written
        dr.sectors_note = kept.empty() ? "" : n + ": " + kept;
        return;
    }
    // Never less than the disk: it goes losslessly beside the image.
    const std::string cannot = a_format(dr.format) + " cannot hold the changes (" + why + ")";
    disk.changed = false;
    const ImageFormat f = lossless_fallback_format(disk);
    if (f == ImageFormat::UNKNOWN) {
        dr.notice = n + " was left unchanged: " + cannot + "; they were kept in memory only";
        save_failed_ = true;
        return;
    }
    if (!encode_disk(disk, f, &content, &error)) {
        dr.notice = n + " was left unchanged: " + cannot + "; " + error;
        save_failed_ = true;
        return;
    }
    ImageOwner* beside = beside_owner(dr, false, disk, f);
    if (!beside) {
        dr.image->save_elsewhere(content, recovery_extension(f), "no file beside it could be made");
        dr.notice = n + " was left unchanged: " + cannot;
        save_failed_ = true;
        return;
    }
    if (beside->save(content, beside_extension(f))) {
        dr.notice = n + " cannot hold the changes (" + why + "); they were saved losslessly beside it as " +
                    shown(beside->path());
    } else {
        dr.notice = n + " was left unchanged: " + cannot;  // the copy's owner says where they went
        save_failed_ = true;
    }
}

void MediaSession::save_target(Drive& dr, Disk& disk) {
    const std::string n = dr.letter + " " + shown(dr.asked.save_to);
    const ImageFormat f = dr.target_format;
    const Capacity cap = capacity_of(f, disk);
    const std::string why = cap.reasons(3);
    std::string content, error;
    if (!cap.holds()) {
        const ImageFormat lf = lossless_fallback_format(disk);
        ImageOwner* beside = lf == ImageFormat::UNKNOWN ? nullptr : beside_owner(dr, true, disk, lf);
        if (beside && encode_disk(disk, lf, &content, &error) && beside->save(content, beside_extension(lf))) {
            dr.target_notice = n + " cannot hold this disk (" + why + "); it was saved losslessly beside it as " +
                               shown(beside->path());
        } else {
            dr.target_notice = n + " was not written: " + a_format(f) + " cannot hold this disk (" + why + ")";
            save_failed_ = true;
        }
        return;
    }
    if (!encode_disk(disk, f, &content, &error)) {
        dr.target_notice = n + ": " + error;
        save_failed_ = true;
    } else if (!dr.target->save(content, recovery_extension(f))) {
        save_failed_ = true;  // its owner says where the disk went
    } else if (!dr.image) {
        disk.changed = false;
        const std::string kept = sectors_only_line(f, cap);  // said of the file written
        dr.sectors_note = kept.empty() ? "" : n + ": " + kept;
    }
}

void MediaSession::finish(Disk* a, Disk* b) {
    if (a) save(0, *a, true);
    if (b) save(1, *b, true);
}

std::vector<std::string> MediaSession::exit_lines() const {
    std::vector<std::string> out;
    for (const Drive& dr : drives_) {
        auto add = [&](const std::string& l) {
            if (!l.empty()) out.push_back(l);
        };
        auto add_owner = [&](const ImageOwner* o) {
            if (o)
                for (const std::string& l : o->exit_lines()) out.push_back(dr.letter + " " + l);
        };
        add(dr.sectors_note);
        add(dr.notice);
        add_owner(dr.image.get());
        for (const auto& [f, o] : dr.beside) add_owner(o.get());
        add(dr.target_notice);
        add_owner(dr.target.get());
        for (const auto& [f, o] : dr.target_beside) add_owner(o.get());
    }
    return out;
}

}  // namespace pc
