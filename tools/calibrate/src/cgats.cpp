/*
 * Reads the first data table of a CGATS text file into its field names and rows of string values.
 * ReadCgats walks the lines through a small state machine: header lines are passed over until
 * BEGIN_DATA_FORMAT starts collecting field names or BEGIN_DATA starts collecting rows, and the
 * first END_DATA stops reading, so later tables are never looked at. Words splits every line, so
 * quoting and comments are handled in one place, and Column turns a field name into an index into
 * each row.
 */
#include "cgats.h"

#include <algorithm>
#include <fstream>

namespace calibrate {

namespace {

// The words of a line: quoted strings are one word, '#' outside quotes
// starts a comment.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '#') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '"') {
            // An unclosed quote takes the rest of the line as one word, so `"abc` gives `abc` and
            // the loop ends.
            const size_t end = line.find('"', i + 1);
            words.push_back(line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            // A bare word stops at whitespace, a quote or '#', so `a"b c"` gives `a` and then `b
            // c`.
            const size_t end = std::min(line.find_first_of(" \t\r\"#", i), line.size());
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

}  // namespace

int CgatsTable::Column(const std::string &field) const {
    const auto it = std::find(fields.begin(), fields.end(), field);
    // With a repeated field name, the first column wins.
    return it == fields.end() ? -1 : static_cast<int>(it - fields.begin());
}

bool ReadCgats(const std::string &path, CgatsTable *table, std::string *error) {
    std::ifstream in(path);
    if (!in) return *error = "cannot read " + path, false;
    enum { kHeader, kFormat, kData, kDone } state = kHeader;
    *table = {};
    for (std::string line; state != kDone && std::getline(in, line);) {
        const std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        if (state == kHeader) {
            // After END_DATA_FORMAT the state returns to the header, so keywords such as
            // NUMBER_OF_SETS may stand between the format and BEGIN_DATA.
            if (words[0] == "BEGIN_DATA_FORMAT") state = kFormat;
            if (words[0] == "BEGIN_DATA") state = kData;
        } else if (state == kFormat) {
            if (words[0] == "END_DATA_FORMAT") {
                state = kHeader;
                continue;
            }
            table->fields.insert(table->fields.end(), words.begin(), words.end());
        } else if (words[0] == "END_DATA") {
            state = kDone;
        } else {
            // Rows of any length are kept here and checked together once the table is read.
            table->rows.push_back(words);
        }
    }
    if (table->fields.empty() || table->rows.empty())
        return *error = path + " is not a CGATS file with a table of patches", false;
    for (size_t r = 0; r < table->rows.size(); ++r) {
        // Row numbers in the message count data rows from 1, not lines of the file.
        if (table->rows[r].size() != table->fields.size())
            return *error = path + ": row " + std::to_string(r + 1) + " does not have a value for each field", false;
    }
    return true;
}

}  // namespace calibrate
