// The images the reports read; see report_input.h.
#include "platform/report/report_input.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <thread>

#include <nettle/sha2.h>

#include "platform/flux/flux.h"
#include "platform/formats/bounded_input.h"
#include "platform/formats/kryoflux.h"
#include "platform/report/image_list.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

// A buffer kept past this goes with its image: one large capture does not hold its size on
// every thread for the rest of the run.
constexpr std::size_t KEPT_BYTES = std::size_t{8} << 20;
// Files this large are digested beside their decoding (a thread's start costs less).
constexpr std::size_t DIGEST_APART_BYTES = std::size_t{4} << 20;

// The stream files of the KryoFlux set `path` names (the folder's most common set, or the
// set of the file named), in the order the reader takes them: track, then side.
std::vector<std::string> stream_set_files(const std::string& path) {
    std::error_code ec;
    const bool folder = fs::is_directory(path, ec);
    const fs::path dir = folder ? fs::path(path) : fs::path(path).parent_path();
    std::map<std::string, std::vector<std::string>> sets;  // by the set's first file name
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string key = stream_set_key(name);
        std::error_code e2;
        if (!key.empty() && it->is_regular_file(e2)) sets[key].push_back(name);
    }
    std::string key = folder ? std::string() : stream_set_key(fs::path(path).filename().string());
    if (folder)
        for (const auto& [k, names] : sets)
            if (key.empty() || names.size() > sets[key].size()) key = k;
    std::vector<std::string> names = key.empty() ? std::vector<std::string>() : sets[key];
    if (names.empty()) return {path};  // a lone stream file under another name
    std::sort(names.begin(), names.end());  // NAMEtt.s.raw: by track, then side
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back((dir.empty() ? fs::path(n) : dir / n).string());
    return out;
}

bool fixity_of(const std::string& path, const std::string* content, FileFixity* f) {
    f->path = path;
    std::string scratch, error;
    if (!content) {
        if (!read_input_file(path, any_image_size_cap(), &scratch, &error)) return false;
        content = &scratch;
    }
    f->bytes = static_cast<long long>(content->size());
    f->sha256 = sha256_hex(content->data(), content->size());
    return true;
}

// The reader's notes, kept as it joins them ("...; ...; ").
std::vector<std::string> split_notes(const std::string& notes) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < notes.size();) {
        std::size_t end = notes.find("; ", at);
        if (end == std::string::npos) end = notes.size();
        if (end > at) out.push_back(notes.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

}  // namespace

std::string sha256_hex(const void* data, std::size_t n) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, n, static_cast<const std::uint8_t*>(data));
    unsigned char md[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, md);
    const unsigned len = SHA256_DIGEST_SIZE;
    static const char HEX[] = "0123456789abcdef";
    std::string out(2 * len, '0');
    for (unsigned i = 0; i < len; ++i) {
        out[2 * i] = HEX[md[i] >> 4];
        out[2 * i + 1] = HEX[md[i] & 15];
    }
    return out;
}

std::unique_ptr<Disk> load_report_image(const std::string& path, ImageFormat* format, std::string* error,
                                        ImageFacts* facts, bool fixity) {
    thread_local std::string content;
    std::unique_ptr<Disk> d;
    std::string digest;
    // A KryoFlux stream folder is a set of files, read by the stream reader itself.
    const bool set_folder = is_kryoflux_folder(path);
    if (set_folder) {
        content.clear();
        d = decode_image(path, content, format, error);
    } else if (read_image_file(path, &content, error)) {
        // A large file (a flux capture) is digested while it is decoded, on a thread of its own.
        const std::string* file = &content;
        std::thread digesting;
        if (facts && fixity && file->size() >= DIGEST_APART_BYTES)
            digesting = std::thread([&digest, file] { digest = sha256_hex(file->data(), file->size()); });
        d = decode_image(path, content, format, error);
        if (digesting.joinable()) digesting.join();
    }
    if (d && facts) {
        *facts = ImageFacts{};
        if (fixity && *format == ImageFormat::KRYOFLUX) {
            for (const std::string& f : stream_set_files(path)) {
                FileFixity fx;
                if (fixity_of(f, set_folder || f != path ? nullptr : &content, &fx)) facts->files.push_back(fx);
            }
        } else if (fixity) {
            facts->files.push_back({path, static_cast<long long>(content.size()),
                                    digest.empty() ? sha256_hex(content.data(), content.size()) : digest});
        }
        if (const FluxDisk* f = flux_of(*d)) {
            facts->reader_notes = split_notes(f->notes);
            // The SCP reader says so among its notes; others keep only the flag.
            if (!f->checksum_ok && facts->reader_notes.empty())
                facts->reader_notes.push_back("the header checksum does not match the file");
        }
    }
    if (content.capacity() > KEPT_BYTES) std::string().swap(content);
    return d;
}

}  // namespace pc
