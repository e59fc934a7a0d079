#include "viewer/run/plan.h"

#include "viewer/run/input.h"
#include "viewer/host/folder_names.h"
#include "viewer/text/output.h"
#include "viewer/text/strcat.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vcfview {
namespace {

namespace fs = std::filesystem;

// Makes `dir` (and its parents) unless it is a directory already.
bool MakeDirectory(const std::string &dir, std::string *error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        *error = OneLine(dir) + ": " + (ec ? ec.message() : std::string("not a directory"));
        return false;
    }
    return true;
}

uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

bool IsRegular(const std::string &path, uint64_t *size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

// "NAME: is also an input; not overwritten" when the file at `path` is one
// of the inputs waiting.
bool OverAnInput(const std::string &path, const std::deque<InputName> &inputs, std::string *error) {
    FileKey out{};
    if (!KeyOf(path, &out)) return false;
    for (const InputName &in : inputs) {
        FileKey key{};
        if (in.error.empty() && in.path != "-" && KeyOf(in.path, &key) && key == out) {
            *error = OneLine(path) + ": is also an input; not overwritten";
            return true;
        }
    }
    return false;
}

}  // namespace

bool KeyOf(const std::string &path, FileKey *key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *key = FileKey{st.st_dev, st.st_ino};
    return true;
}

// ---------------------------------------------------------------------------
// HashSet64

uint64_t Hash64(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;   // FNV-1a, then mixed
    for (const char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return Mix(h);
}

uint64_t Hash64(const FileKey &key) {
    return Mix(static_cast<uint64_t>(key.ino) * 0x9E3779B97F4A7C15ull ^ Mix(static_cast<uint64_t>(key.dev)));
}

bool HashSet64::contains(uint64_t value) const {
    if (value == 0) return hasZero_;
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(value) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == value) return true;
        if (slots_[i] == 0) return false;
    }
}

bool HashSet64::insert(uint64_t value) {
    if (value == 0) {
        const bool added = !hasZero_;
        hasZero_ = true;
        return added;
    }
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
        used_ = 0;
        for (const uint64_t v : old)
            if (v != 0) insert(v);
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(value) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == value) return false;
        if (slots_[i] == 0) {
            slots_[i] = value;
            ++used_;
            return true;
        }
    }
}

// ---------------------------------------------------------------------------
// OutputNames

std::string OutputNames::take(std::string name) {
    const uint64_t key = Hash64(name);
    const auto known = next_.find(key);
    unsigned n = known != next_.end() ? known->second : 1;
    for (;; ++n) {
        std::string candidate = n == 1 ? name : NumberedName(name, n);
        ++probes_;
        if (!given_.insert(Hash64(candidate))) continue;
        // Only a name that was taken is kept: one given once costs nothing.
        if (n > 1) next_[key] = n + 1;
        return candidate;
    }
}

// ---------------------------------------------------------------------------
// Mirrored names

std::string MirrorPath(std::string_view path) {
    if (path == "-") return "stdin";
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);   // above the root is the root
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string_view part : parts) {
        if (!out.empty()) out += '/';
        out.append(part == ".." ? std::string_view("_up") : part);
    }
    return out.empty() ? std::string("input") : out;
}

std::string MirrorDirName(std::string_view dir) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(dir), ec);
    if (ec) p = fs::path(dir);
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    const std::size_t slash = s.rfind('/');
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    if (name == "." || name == "..") name.clear();
    return name;
}

// ---------------------------------------------------------------------------
// InputSource

InputSource::~InputSource() {
    if (ownsList_ && list_ != nullptr) std::fclose(list_);
    std::free(line_);
}

void InputSource::push(InputName in) {
    if (in.error.empty()) ++inputsWaiting_;
    pending_.push_back(std::move(in));
}

void InputSource::expand(const std::string &name, bool fromList) {
    if (name == "-") {
        InputName in;
        in.path = name;
        in.mirror = MirrorPath(name);
        if (fromList && listFromStdin_) in.error = "-: standard input is the list of names (--files-from -)";
        push(std::move(in));
        return;
    }
    std::error_code ec;
    if (!fs::is_directory(name, ec)) {
        push(InputName{name, MirrorPath(name), {}, false});
        return;
    }
    const std::vector<FoundInput> found = WalkDirectory(name);
    const std::string below = MirrorDirName(name);
    // Where a path of the walk lands below -o DIR: below the directory's
    // name (the walk builds its names from the operand as it is given).
    auto mirror = [&](std::string_view path) {
        if (path.compare(0, name.size(), name) == 0) path.remove_prefix(name.size());
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        return MirrorPath(below.empty() ? std::string(path) : Cat(below, "/", path));
    };
    // A folder that could not be read stands in its place among the files.
    for (const FoundInput &f : found) push(InputName{f.path, mirror(f.path), f.error, false});
    // A directory with nothing to read is an error, not a silent success.
    if (found.empty()) {
        const std::string error = name + ": nothing to read (no .vcf, .vcard, .vcs or .ics file in it)";
        push(InputName{name, mirror(name), error, false});
    }
}

bool InputSource::open(const Options &options, std::string *error) {
    for (const std::string &arg : options.inputs) expand(arg, false);
    if (options.filesFrom.empty()) return true;
    delimiter_ = options.nullSeparated ? '\0' : '\n';
    if (options.filesFrom == "-") {
        list_ = stdin;
        listFromStdin_ = true;
        listName_ = "standard input";
    } else {
        list_ = std::fopen(options.filesFrom.c_str(), "rb");
        if (list_ == nullptr) {
            *error = Cat(OneLine(options.filesFrom), ": ", Reason(errno));
            return false;
        }
        ownsList_ = true;
        listName_ = options.filesFrom;
    }
    return true;
}

// Reads names up to the next one that is not empty and expands it; false
// at the end of the list.
bool InputSource::readName() {
    while (list_ != nullptr) {
        errno = 0;
        const ssize_t n = ::getdelim(&line_, &lineCapacity_, delimiter_, list_);
        if (n < 0) {
            if (std::ferror(list_)) listError_ = Cat(OneLine(listName_), ": ", Reason(errno != 0 ? errno : EIO));
            if (ownsList_) std::fclose(list_);
            list_ = nullptr;
            return false;
        }
        std::size_t len = static_cast<std::size_t>(n);
        if (len > 0 && line_[len - 1] == delimiter_) --len;
        if (len == 0) continue;
        expand(std::string(line_, len), true);
        return true;
    }
    return false;
}

bool InputSource::next(InputName *out) {
    while (pending_.empty()) {
        if (!readName()) return false;
    }
    *out = std::move(pending_.front());
    pending_.pop_front();
    if (out->error.empty()) --inputsWaiting_;
    return true;
}

std::size_t InputSource::peek(std::size_t n) {
    while (inputsWaiting_ < n && readName()) {
    }
    return inputsWaiting_;
}

// ---------------------------------------------------------------------------
// The plan

Plan::~Plan() {
    if (status != nullptr) std::fclose(status);
}

bool MakePlan(const Options &options, const Document &document, Plan *plan, std::string *error) {
    InputSource &source = plan->source;
    if (!source.open(options, error)) return false;
    const bool hasList = !options.filesFrom.empty();
    const std::string &out = options.outputPath;
    const std::string &status = options.statusPath;
    if (hasList && options.filesFrom != "-") {
        FileKey list{}, other{};
        for (const std::string *path : {&out, &status}) {
            if (!path->empty() && KeyOf(options.filesFrom, &list) && KeyOf(*path, &other) && list == other) {
                *error = OneLine(*path) + ": is also the list of names; not overwritten";
                return false;
            }
        }
    }
    if (!status.empty() && !out.empty()) {
        FileKey a{}, b{};
        if (status == out || (KeyOf(status, &a) && KeyOf(out, &b) && a == b)) {
            *error = OneLine(status) + ": is both the output and the status file";
            return false;
        }
    }

    std::error_code ec;
    const bool outIsDir = !out.empty() && (out.back() == '/' || fs::is_directory(out, ec));
    // A file that exists before the run is checked against every input, so
    // then the whole list is read first.
    FileKey existing{};
    if (hasList && ((!out.empty() && !outIsDir && KeyOf(out, &existing)) ||
                    (!status.empty() && KeyOf(status, &existing))))
        source.readAll();
    const std::size_t known = source.peek(2);
    if (source.waiting().empty() && source.complete() && source.listError().empty()) {
        // An empty list is no input, as no FILE is; the status file says
        // so by holding no line.
        plan->noInputs = true;
        if (!status.empty()) {
            plan->status = std::fopen(status.c_str(), "wb");
            if (plan->status == nullptr) {
                *error = Cat(OneLine(status), ": ", Reason(errno));
                return false;
            }
            plan->statusPath = status;
        }
        return true;
    }

    if (!options.extractDir.empty() && !MakeDirectory(options.extractDir, error)) return false;
    // jsonl is one stream: several inputs go into one file unless -o names
    // a directory.
    plan->dirMode = !out.empty() && (outIsDir || (known > 1 && options.format != FormatKind::Jsonl));
    if (plan->dirMode) {
        if (!MakeDirectory(out, error)) return false;
        plan->outputDir = out;
        while (plan->outputDir.size() > 1 && plan->outputDir.back() == '/') plan->outputDir.pop_back();
        plan->extension = document.extension();
    }
    plan->recordsEveryInput = document.recordsEveryInput();

    std::deque<InputName> &waiting = source.waiting();
    uint64_t total = 0;
    for (const InputName &in : waiting) {
        if (!in.error.empty() || in.path == "-") continue;
        FileKey key{};
        if (KeyOf(in.path, &key)) plan->inputKeys.insert(Hash64(key));
        uint64_t size = 0;
        if (IsRegular(in.path, &size)) total += size;
    }
    if (!plan->dirMode && !out.empty() && OverAnInput(out, waiting, error)) return false;
    if (!status.empty()) {
        if (OverAnInput(status, waiting, error)) return false;
        plan->status = std::fopen(status.c_str(), "wb");
        if (plan->status == nullptr) {
            *error = Cat(OneLine(status), ": ", Reason(errno));
            return false;
        }
        plan->statusPath = status;
    }

    plan->several = !plan->dirMode && known > 1;
    if (source.complete()) {
        plan->totalBytes = total;
        const InputName *only = nullptr;
        for (const InputName &in : waiting)
            if (in.error.empty()) only = &in;
        plan->title = known == 1 && only != nullptr ? DisplayName(only->path) : Cat(std::to_string(known), " files");
    } else {
        plan->title = Cat("files from ", source.listName());
    }
    return true;
}

namespace {

// Below -o DIR, the file of an input's output (or record): its mirrored
// name, the later ones of one name numbered (standard input and a file
// "stdin", a path given twice).  Empty, with a message in *error, when
// that file is an input met so far: it is never written over.
std::string OutputFile(Plan &plan, const std::string &mirror, std::string *error) {
    std::string path = Cat(plan.outputDir, "/", plan.outputNames.take(Cat(mirror, ".", plan.extension)));
    FileKey out{};
    if (KeyOf(path, &out) && plan.inputKeys.contains(Hash64(out))) {
        *error = path + ": is also an input; not overwritten";
        path.clear();
    }
    return path;
}

}  // namespace

bool NextTask(Plan &plan, Task *task) {
    InputName in;
    if (!plan.source.next(&in)) return false;
    *task = Task{};
    task->path = std::move(in.path);
    if (!in.error.empty()) {
        task->presetError = std::move(in.error);
        task->reported = in.reported;
        // Its record has its file, named as an input's output is.
        std::string error;
        if (plan.dirMode && plan.recordsEveryInput) task->outputPath = OutputFile(plan, in.mirror, &error);
        if (!error.empty()) task->errors.push_back(std::move(error));
        return true;
    }
    // The input's place in its output: in a directory of outputs each is
    // the first of its own.
    ++plan.count;
    task->ordinal = plan.dirMode ? 1 : plan.count;
    FileKey key{};
    if (task->path != "-" && KeyOf(task->path, &key)) plan.inputKeys.insert(Hash64(key));
    if (plan.dirMode) task->outputPath = OutputFile(plan, in.mirror, &task->presetError);
    return true;
}

}  // namespace vcfview
