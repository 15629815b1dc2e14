// One run from the command line to the final screen (see run.h).
#include "platform/app/run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/app/command_line.h"
#include "platform/app/headless.h"
#include "platform/app/key_script.h"
#include "platform/app/machine_media.h"
#include "platform/app/stop_signals.h"
#include "platform/board/board.h"
#include "platform/console/console.h"
#include "platform/console/screen_log.h"
#include "platform/console/screen_png.h"
#include "platform/console/terminal.h"
#include "platform/floppy/floppy.h"
#include "platform/machine/machine.h"
#include "platform/machine/trace.h"
#include "platform/report/image_report.h"
#include "platform/session/convert_output.h"
#include "platform/session/file_names.h"
#include "platform/session/media_session.h"

namespace pc {

namespace {

// A build that checks for leaks at exit takes the machine apart as a test run does.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool LEAKS_CHECKED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool LEAKS_CHECKED = true;
#else
constexpr bool LEAKS_CHECKED = false;
#endif
#else
constexpr bool LEAKS_CHECKED = false;
#endif

// A line for standard error, one line whatever the names in it hold.
void add_line(std::string* err, const std::string& line) { *err += "disklens: " + one_line(line) + "\n"; }

// A message of several lines (a refusal that names every track), each kept one line.
void add_text(std::string* err, const std::string& text) {
    std::string lines;
    for (std::size_t at = 0, end; at <= text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines += (at ? "\n" : "") + one_line(text.substr(at, end - at));
    }
    *err += "disklens: " + lines + "\n";
}

// A path of "-" is standard output: the text is kept in `dumps` for it.
bool write_lines(const std::string& path, const std::vector<std::string>& lines, std::string* err,
                 std::string* dumps) {
    if (path == "-") {
        for (const std::string& l : lines) *dumps += l + "\n";
        return true;
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        add_line(err, "cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    for (const std::string& l : lines) {
        std::fwrite(l.data(), 1, l.size(), f);
        std::fputc('\n', f);
    }
    bool ok = std::fclose(f) == 0;
    if (!ok) add_line(err, "cannot write " + path);
    return ok;
}

bool write_text(const std::string& path, const std::string& text, std::string* err, std::string* dumps) {
    if (path == "-") {
        *dumps += text;
        return true;
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        add_line(err, "cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

// Runs the program on the current machine; its own status, or that of the run's end.
int run_program(Machine& m, ProgramEntry entry, std::string* err) {
    std::vector<std::string> words;
    words.push_back("DISKLENS.EXE");
    for (const std::string& a : m.options.program_args) words.push_back(a);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    try {
        return entry(static_cast<int>(words.size()), argv.data());
    } catch (const RunEnded& e) {
        return e.status;
    } catch (const std::exception& e) {
        add_line(err, std::string("internal error: ") + e.what());
        return 1;
    } catch (...) {  // whatever went wrong, the images are still saved
        add_line(err, "internal error");
        return 1;
    }
}

// Takes over the terminal at the program's first wait; without a usable terminal the run ends
// there with status 2 and the reason (`unusable`, when it is known before the run).
class LazyTerminal : public FrontEnd {
public:
    LazyTerminal(Machine& m, std::string* error, int screen_fd, std::string unusable, ScreenLog* log)
        : m_(m), error_(error), screen_fd_(screen_fd), unusable_(std::move(unusable)), log_(log) {}
    void key_wanted(Machine& m) override { real().key_wanted(m); }
    void key_tested(Machine& m) override { real().key_tested(m); }
    void wait_started(Machine& m, Nanos ns) override { real().wait_started(m, ns); }
    void key_taken(Machine& m) override {
        if (real_) real_->key_taken(m);
    }

private:
    FrontEnd& real() {
        if (!real_) {
            if (!unusable_.empty()) *error_ = unusable_;
            else real_ = make_terminal_front_end(m_, error_, screen_fd_, log_);
            if (!real_) throw RunEnded{2};
        }
        return *real_;
    }
    Machine& m_;
    std::string* error_;
    int screen_fd_;
    std::string unusable_;
    ScreenLog* log_;
    std::unique_ptr<FrontEnd> real_;
};

// The screen log's file, unbuffered: the log gathers its text in pieces of a buffer's size
// and each goes straight to the file. Closed here if the run leaves by an exception.
struct LogFile {
    std::FILE* file = nullptr;
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() {
        if (file) std::fclose(file);
    }
    // Closes it now: false when any of it could not be written.
    bool close() {
        std::FILE* f = file;
        file = nullptr;
        const bool written = !std::ferror(f);
        return std::fclose(f) == 0 && written;
    }
};

}  // namespace

RunResult run_with_entry(const std::vector<std::string>& args, ProgramEntry entry, bool terminal, bool at_exit) {
    RunResult res;
    // A file-size limit reached during a save makes the write fail with EFBIG, which the
    // save handles, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    Invocation inv;
    std::string error;
    auto refuse = [&](const std::string& line) {
        add_line(&res.err, line);
        res.status = 2;
        return res;
    };
    if (!parse_command_line(args, &inv, &error)) return refuse(error);
    if (inv.help) {
        res.out = inv.help_text;
        return res;
    }
    // A picture is not sent to a terminal, where it would show as garbage.
    const bool stdout_is_terminal = terminal && isatty(STDOUT_FILENO);
    for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"--disk-map", inv.disk_map},
                                       {"--png-out", inv.options.png_out}})
        if (path == "-" && stdout_is_terminal)
            return refuse(std::string(option) + " -: standard output is a terminal, which cannot show a PNG " +
                          "picture; give a file, or send standard output to one or to a program");
    if (!inv.image_info_paths.empty() || !inv.files_from.empty()) {
        ImageReportRequest req{inv.image_info_paths, inv.json, inv.summary, inv.recursive, inv.disk_map,
                               {inv.files_from, inv.null_separated}};
        if (terminal) {  // the process: each image's lines as soon as they are done
            res.status = image_report_run(req, process_sink(&stop_signal));
            return res;
        }
        res.status = image_report_main(req, &res.out, &error);
        for (std::size_t at = 0, end; at < error.size(); at = end + 1) {  // a line for each file that failed
            end = error.find('\n', at);
            if (end == std::string::npos) end = error.size();
            if (end > at) add_line(&res.err, error.substr(at, end - at));
        }
        return res;
    }
    if (inv.convert.size() == 2) {
        ConvertOptions convert;
        convert.lossy = inv.lossy;
        convert.force = inv.force;
        convert.check = inv.check;
        res.status = convert_main(inv.convert[0], inv.convert[1], convert, &res.out, &error, !inv.options.no_backup);
        if (!error.empty()) add_text(&res.err, error);
        return res;
    }

    std::vector<ScriptItem> script;
    if (inv.options.keys && !parse_key_script(*inv.options.keys, &script, &error)) {
        // "key script: what" becomes "--keys: what" (or the keys file's name).
        const std::string said = "key script: ";
        if (error.rfind(said, 0) == 0) error = inv.keys_from + ": " + error.substr(said.size());
        return refuse(error + SEE_HELP);
    }

    MachineOptions& opts = inv.options;
    res.out_to_stderr = opts.screen_out == "-" || opts.attrs_out == "-" || opts.screen_log == "-" ||
                        opts.trace == "-" || opts.png_out == "-";
    const bool use_terminal = terminal && !inv.keys_given;
    // The terminal is asked about before the machine is built. A run that cannot have it is
    // refused here, unless the program has arguments: then it may only print its usage text,
    // which needs no terminal, and it is refused at its first wait if it does want one.
    int screen_fd = STDOUT_FILENO;
    std::string unusable;
    if (use_terminal) {
        unusable = terminal_unusable(&screen_fd);
        if (!unusable.empty() && opts.program_args.empty()) return refuse(unusable);
    }
    // The trace is held in a file of its own until the run is over when the screen is drawn
    // on standard output (a trace meant for it comes after the terminal is given back), and
    // when the run may yet be refused (a refused run writes nothing).
    std::string held_trace, trace_to = opts.trace;
    if (use_terminal && !opts.trace.empty() &&
        (!unusable.empty() || (opts.trace == "-" && screen_fd == STDOUT_FILENO))) {
        char name[] = "/tmp/disklens-trace-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) return refuse(std::string("cannot hold the trace: ") + std::strerror(errno));
        close(fd);
        held_trace = opts.trace = name;
    }

    // The files of the run's media are the session's, from their loading to the last save.
    MediaSession media(!opts.no_backup);
    std::unique_ptr<Machine> m = build_machine_with_media(inv.options, media, &error);
    if (!m) {
        if (!held_trace.empty()) unlink(held_trace.c_str());
        return refuse(error);
    }
    MachineScope scope(*m);
    m->std_out_capture = &res.out;
    res.out_from_program = true;
    // Said before the screen is taken: which media cannot be changed this session, and why.
    std::vector<std::string> start_lines = media.start_lines();
    for (const std::string& n : floppy_start_notices(*m)) start_lines.push_back(n);
    for (const std::string& n : start_lines) {
        if (terminal) std::fprintf(stderr, "disklens: %s\n", one_line(n).c_str());
        else add_line(&res.err, n);
    }

    // The screen log goes to its file as the run goes, not held until the end (a log of "-"
    // is held, and comes with the dumps; so is the log of a run that may yet be refused,
    // which must leave a file of that name as it was).
    LogFile log;
    if (!inv.options.screen_log.empty() && inv.options.screen_log != "-" && unusable.empty()) {
        log.file = std::fopen(inv.options.screen_log.c_str(), "w");
        if (!log.file) {
            if (!held_trace.empty()) unlink(held_trace.c_str());
            return refuse("--screen-log " + inv.options.screen_log + ": cannot write it: " + std::strerror(errno));
        }
        std::setvbuf(log.file, nullptr, _IONBF, 0);
    }

    std::unique_ptr<FrontEnd> front;
    HeadlessFrontEnd* headless = nullptr;
    ScreenLog terminal_log;
    std::string terminal_error;
    if (use_terminal) {
        // The terminal is taken only when the program first waits: a run that just prints its
        // usage text works without one.
        if (log.file) terminal_log.stream_to(log.file, false);
        front = std::make_unique<LazyTerminal>(*m, &terminal_error, screen_fd, unusable,
                                               inv.options.screen_log.empty() ? nullptr : &terminal_log);
    } else {
        // The process keeps the log only for --screen-log; a caller in this process reads it.
        bool keep_log = !terminal || !inv.options.screen_log.empty();
        auto h = std::make_unique<HeadlessFrontEnd>(*m, std::move(script), keep_log);
        headless = h.get();
        if (log.file) headless->stream_log_to(log.file, !terminal);
        front = std::move(h);
    }
    m->front_end = front.get();

    res.status = run_program(*m, entry, &res.err);
    if (headless) headless->flush_log();
    else terminal_log.flush();
    // Refused for want of a terminal: nothing of the run is written, not even its trace.
    const bool refused = !terminal_error.empty();
    if (refused) add_line(&res.err, terminal_error);

    // The run is over: nothing more may be scripted, timed or drawn.
    m->front_end = nullptr;
    res.log = headless ? headless->screen_log() : terminal_log.text();
    front.reset();  // the terminal is given back here

    std::vector<std::string> notices;
    if (!refused) {
        try {
            finish_media(*m, media, &notices);
        } catch (const RunEnded&) {
        }
    }
    bool ok = true;
    if (!held_trace.empty()) {
        m->ports.set_trace(nullptr);
        m->trace.reset();  // flushed and closed
        std::ifstream in(held_trace, std::ios::binary);
        std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        unlink(held_trace.c_str());
        if (!refused) ok &= write_text(trace_to, traced, &res.err, &res.dumps);
        m->options.trace = trace_to;
    }
    if (refused) {
        res.status = 2;
        return res;
    }
    const MachineOptions& o = m->options;
    // The process reads the final screen only for the files that ask for it.
    if (!at_exit || !o.screen_out.empty()) res.screen = screen_text_lines(*m);
    if (!at_exit || !o.attrs_out.empty()) res.attrs = screen_attr_lines(*m);
    if (!o.screen_out.empty()) ok &= write_lines(o.screen_out, res.screen, &res.err, &res.dumps);
    if (!o.attrs_out.empty()) ok &= write_lines(o.attrs_out, res.attrs, &res.err, &res.dumps);
    if (log.file) {
        if (!log.close()) {
            add_line(&res.err, "cannot write " + o.screen_log);
            ok = false;
        }
    } else if (!o.screen_log.empty()) {
        ok &= write_text(o.screen_log, res.log, &res.err, &res.dumps);
    }
    if (o.png_out == "-") {
        std::string png;
        if (screen_png_bytes(*m, &png, &error)) res.dumps += png;
        else add_line(&res.err, error), ok = false;
    } else if (!o.png_out.empty() && !write_screen_png(*m, o.png_out, &error)) {
        add_line(&res.err, error);
        ok = false;
    }
    for (const std::string& n : notices) add_line(&res.err, n);
    if (media.save_failed() && res.status == 0) res.status = SAVE_FAILED_STATUS;
    if (!ok && res.status == 0) res.status = 2;
    if (at_exit && !LEAKS_CHECKED) {
        m->ports.set_trace(nullptr);
        m->trace.reset();  // flushed and closed here, its errors as at any other end
        static_cast<void>(m.release());
    }
    return res;
}

}  // namespace pc
