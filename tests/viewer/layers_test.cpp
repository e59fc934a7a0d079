// The viewer's folders are stages, each using only those below it:
//   viewer/main.cpp, run/, host/, formats/, paragraph/, text/
// with hostkit/ and include/ below all of them.  These tests read the
// sources and fail on an include that runs up, on an include of main.cpp,
// and on a source of the viewer outside the folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A stage's height: a file may include files of its own stage and below.
// Nothing for a path that is in no stage (a system header, tests/, ...).
std::optional<int> Stage(std::string_view path) {
    struct Entry {
        std::string_view prefix;
        int height;
    };
    static constexpr Entry kStages[] = {
        {"include/", 0},          {"hostkit/", 0},       {"viewer/text/", 1},
        {"viewer/paragraph/", 2}, {"viewer/formats/", 3}, {"viewer/host/", 4},
        {"viewer/run/", 5},       {"viewer/main.cpp", 6},
    };
    for (const Entry &e : kStages) {
        if (path.substr(0, e.prefix.size()) == e.prefix) return e.height;
    }
    return std::nullopt;
}

// Why `file` may not include `included` (both relative to the source
// root), or "" when it may.
std::string Fault(std::string_view file, std::string_view included) {
    if (included == "viewer/main.cpp") return "includes main.cpp";
    const std::optional<int> from = Stage(file);
    const std::optional<int> to = Stage(included);
    if (!from) return "is in no stage";
    if (included.substr(0, 7) == "viewer/" && !to) return "includes a file of the viewer outside its folders";
    if (to && *to > *from) return "includes a stage above it";
    return {};
}

// What an include names, relative to the source root: a quoted name next
// to the including file first, then under the root and include/, as the
// build's include path has them.  "" for a header outside the tree.
std::string Resolve(const fs::path &root, const fs::path &file, const std::string &name, bool quoted) {
    std::vector<fs::path> bases;
    if (quoted) bases.push_back(file.parent_path());
    bases.push_back(root);
    bases.push_back(root / "include");
    for (const fs::path &base : bases) {
        std::error_code ec;
        const fs::path p = fs::weakly_canonical(base / name, ec);
        if (!ec && fs::is_regular_file(p, ec)) return p.lexically_relative(root).generic_string();
    }
    return {};
}

struct Include {
    std::string file;       // the including file
    std::string included;   // what it includes
};

// The name of an #include line ("name" or <name>), and whether it is quoted.
bool IncludeLine(std::string_view line, std::string *name, bool *quoted) {
    auto blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    blanks();
    if (line.empty() || line.front() != '#') return false;
    line.remove_prefix(1);
    blanks();
    if (line.substr(0, 7) != "include") return false;
    line.remove_prefix(7);
    blanks();
    if (line.empty() || (line.front() != '"' && line.front() != '<')) return false;
    *quoted = line.front() == '"';
    const std::size_t end = line.find(*quoted ? '"' : '>', 1);
    if (end == std::string_view::npos) return false;
    *name = std::string(line.substr(1, end - 1));
    return true;
}

std::vector<Include> Includes(const fs::path &root, const fs::path &file) {
    std::vector<Include> out;
    std::ifstream in(file);
    std::string line, name;
    bool quoted = false;
    const std::string from = file.lexically_relative(root).generic_string();
    while (std::getline(in, line)) {
        if (!IncludeLine(line, &name, &quoted)) continue;
        const std::string included = Resolve(root, file, name, quoted);
        if (!included.empty()) out.push_back({from, included});
    }
    return out;
}

bool IsSource(const fs::path &p) {
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".cc" || ext == ".hpp" || ext == ".inc";
}

TEST(ViewerLayers, TheRuleTellsEachKindOfFault) {
    struct Case {
        const char *file;
        const char *included;
        const char *fault;
    };
    const Case cases[] = {
        {"viewer/text/escape.h", "viewer/text/utf8.h", ""},
        {"viewer/paragraph/paragraph.h", "viewer/text/copy.h", ""},
        {"viewer/formats/format.h", "viewer/paragraph/model.h", ""},
        {"viewer/host/host.h", "viewer/formats/format.h", ""},
        {"viewer/run/convert.h", "viewer/host/host.h", ""},
        {"viewer/run/convert.h", "hostkit/session.h", ""},
        {"viewer/main.cpp", "viewer/run/jobs.h", ""},
        {"viewer/text/output.cpp", "include/vcfilter.h", ""},
        {"viewer/text/escape.h", "viewer/host/text_decoder.h", "includes a stage above it"},
        {"viewer/formats/format.h", "viewer/run/options.h", "includes a stage above it"},
        {"viewer/paragraph/paragraph.h", "viewer/formats/format.h", "includes a stage above it"},
        {"viewer/host/host.h", "viewer/run/plan.h", "includes a stage above it"},
        {"hostkit/session.h", "viewer/text/writer.h", "includes a stage above it"},
        {"viewer/run/jobs.cpp", "viewer/main.cpp", "includes main.cpp"},
        {"tests/viewer/run.cpp", "viewer/main.cpp", "includes main.cpp"},
        {"viewer/format.h", "viewer/text/writer.h", "is in no stage"},
        {"viewer/run/plan.cpp", "viewer/objects.h", "includes a file of the viewer outside its folders"},
    };
    for (const Case &c : cases) EXPECT_EQ(Fault(c.file, c.included), c.fault) << c.file << " -> " << c.included;
}

TEST(ViewerLayers, IncludeLinesAreReadInEachSpelling) {
    struct Case {
        const char *line;
        bool include;
        const char *name;
        bool quoted;
    };
    const Case cases[] = {
        {"#include \"viewer/text/utf8.h\"", true, "viewer/text/utf8.h", true},
        {"  #  include   \"../host/host.h\"  // why", true, "../host/host.h", true},
        {"#\tinclude <viewer/run/options.h>", true, "viewer/run/options.h", false},
        {"#include <string>", true, "string", false},
        {"// #include \"viewer/main.cpp\"", false, "", false},
        {"#pragma once", false, "", false},
        {"#include \"unterminated", false, "", false},
    };
    for (const Case &c : cases) {
        std::string name;
        bool quoted = false;
        ASSERT_EQ(IncludeLine(c.line, &name, &quoted), c.include) << c.line;
        if (!c.include) continue;
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(quoted, c.quoted) << c.line;
    }
}

TEST(ViewerLayers, EachFolderIncludesOnlyTheFoldersBelowIt) {
    const fs::path root = fs::weakly_canonical(VCF_SOURCE_DIR);
    std::size_t files = 0, viewerIncludes = 0;
    std::vector<std::string> faults;
    for (const char *dir : {"viewer", "hostkit"}) {
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(root / dir)) {
            if (!e.is_regular_file() || !IsSource(e.path())) continue;
            ++files;
            const std::string rel = e.path().lexically_relative(root).generic_string();
            if (!Stage(rel)) faults.push_back(rel + " is in no stage");
            for (const Include &inc : Includes(root, e.path())) {
                if (inc.included.substr(0, 7) == "viewer/") ++viewerIncludes;
                const std::string fault = Fault(inc.file, inc.included);
                if (!fault.empty()) faults.push_back(inc.file + " " + fault + ": " + inc.included);
            }
        }
    }
    // Nobody else builds main.cpp into itself.
    for (const char *dir : {"tests", "tools", "bench", "fuzz"}) {
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(root / dir)) {
            if (!e.is_regular_file() || !IsSource(e.path())) continue;
            for (const Include &inc : Includes(root, e.path())) {
                if (inc.included == "viewer/main.cpp") faults.push_back(inc.file + " includes main.cpp");
            }
        }
    }
    std::sort(faults.begin(), faults.end());
    std::string all;
    for (const std::string &f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    // The walk saw the tree: every folder's sources and their includes.
    EXPECT_GT(files, 60u);
    EXPECT_GT(viewerIncludes, 100u);
}

}  // namespace
