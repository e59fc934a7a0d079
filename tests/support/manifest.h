// The shared corpus's MANIFEST.tsv as rows of cells.  Header-only, so that
// every suite can use it without linking the module.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testmanifest {

// Every line of the manifest at `path` (its header line too), split at tabs.
inline std::vector<std::vector<std::string>> Rows(const std::string &path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        std::string cell;
        while (std::getline(cellsIn, cell, '\t')) cells.push_back(cell);
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace testmanifest
