/*
 * Reads the CMYK patches of a CGATS chart target and writes measured L*a*b* values back as a CGATS
 * .ti3. ReadTarget splits the file into words and takes the field names between BEGIN_DATA_FORMAT
 * and END_DATA_FORMAT, then the values between BEGIN_DATA and END_DATA. It finds the SAMPLE_ID and
 * four CMYK columns by name and cuts the values into rows of that many fields. It also keeps any
 * TOTAL_INK_LIMIT value. MeasurementText writes the header and one line per patch, pairing patches
 * with Lab values by index.
 */
#include "target_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace swathmeasure {

namespace {

// The words of a CGATS file: quoted strings stay whole (without their
// quotes), '#' starts a comment outside them.
std::vector<std::string> Words(std::istream &in) {
    // Words from all lines go into one list; line ends carry no meaning in the tables read here.
    std::vector<std::string> words;
    std::string line;
    while (std::getline(in, line)) {
        for (std::size_t i = 0; i < line.size();) {
            const char c = line[i];
            // Reached only between words, so a '#' inside a quoted string stays part of that
            // string.
            if (c == '#') break;
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '"') {
                const std::size_t close = line.find('"', i + 1);
                // An unclosed quote takes the rest of the line as the word.
                const std::size_t end = close == std::string::npos ? line.size() : close;
                words.push_back(line.substr(i + 1, end - i - 1));
                // Skips the closing quote; for an unclosed quote this moves i past the end, ending
                // the line.
                i = end + 1;
            } else {
                // A quote or '#' also ends a bare word: abc"d" yields "abc" and then "d".
                const std::size_t end = std::min(line.find_first_of(" \t\r\"#", i), line.size());
                words.push_back(line.substr(i, end - i));
                i = end;
            }
        }
    }
    return words;
}

// The words between `begin` and `end` after position *at; false if absent.
bool Section(const std::vector<std::string> &words, std::size_t *at, const char *begin, const char *end,
             std::vector<std::string> *out) {
    // The search starts at *at, so a second call looks only past the end of the previous section.
    // That is why the data must follow the format.
    auto from = std::find(words.begin() + static_cast<long>(*at), words.end(), begin);
    if (from == words.end()) return false;
    auto to = std::find(from + 1, words.end(), end);
    if (to == words.end()) return false;
    out->assign(from + 1, to);
    *at = static_cast<std::size_t>(to - words.begin()) + 1;
    return true;
}

}  // namespace

bool ReadTarget(const std::string &path, Target *target, std::string *error) {
    std::ifstream in(path);
    if (!in) return *error = "cannot read " + path, false;
    const std::vector<std::string> words = Words(in);
    std::size_t at = 0;
    std::vector<std::string> fields, data;
    if (!Section(words, &at, "BEGIN_DATA_FORMAT", "END_DATA_FORMAT", &fields) ||
        !Section(words, &at, "BEGIN_DATA", "END_DATA", &data) || fields.empty())
        return *error = path + " is not a CGATS target: it has no data table", false;
    // TOTAL_INK_LIMIT is searched for only before the end of the data, so a word after END_DATA is
    // ignored.
    const auto limit = std::find(words.begin(), words.begin() + static_cast<long>(at), "TOTAL_INK_LIMIT");
    // The value is the next word, kept as text and copied into the .ti3 unchanged; a keyword that
    // is the very last word is skipped.
    if (limit != words.begin() + static_cast<long>(at) && limit + 1 != words.end()) target->total_ink_limit = *(limit + 1);

    // Positions of the needed fields within a row, in the order of `needed`.
    std::array<std::size_t, 5> column{};
    const char *needed[5] = {"SAMPLE_ID", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    for (std::size_t n = 0; n < 5; ++n) {
        const auto f = std::find(fields.begin(), fields.end(), needed[n]);
        if (f == fields.end())
            return *error = path + " has no " + needed[n] + " field: only CMYK charts are measured", false;
        column[n] = static_cast<std::size_t>(f - fields.begin());
    }
    // With 7 fields, 21 values make 3 rows, and 22 values are refused rather than losing the last
    // one.
    if (data.size() % fields.size() != 0)
        return *error = path + ": its data do not fill whole rows of " + std::to_string(fields.size()) + " fields",
               false;
    target->patches.clear();
    // The CMYK values stay strings, so the .ti3 repeats them exactly as the target wrote them.
    for (std::size_t row = 0; row < data.size(); row += fields.size()) {
        Patch p;
        p.id = data[row + column[0]];
        for (std::size_t k = 0; k < 4; ++k) p.cmyk[k] = data[row + column[k + 1]];
        target->patches.push_back(std::move(p));
    }
    if (target->patches.empty()) return *error = path + " names no patch", false;
    return true;
}

// labs[i] belongs to target.patches[i]; labs needs at least as many entries as there are patches.
std::string MeasurementText(const Target &target, const std::vector<Lab> &labs, const std::string &created) {
    std::ostringstream out;
    out << "CTI3\n\nDESCRIPTOR \"Calibration target chart information 3\"\n\n"
        << "ORIGINATOR \"swathmeasure\"\n\nCREATED \"" << created << "\"\n"
        << "KEYWORD \"DEVICE_CLASS\"\nDEVICE_CLASS \"OUTPUT\"\n";
    // The ink limit line is written only when the target gave one.
    if (!target.total_ink_limit.empty())
        out << "KEYWORD \"TOTAL_INK_LIMIT\"\nTOTAL_INK_LIMIT \"" << target.total_ink_limit << "\"\n";
    out << "KEYWORD \"COLOR_REP\"\nCOLOR_REP \"CMYK_LAB\"\n\n"
        << "NUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
        << "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n\n"
        << "NUMBER_OF_SETS " << target.patches.size() << "\nBEGIN_DATA\n";
    for (std::size_t i = 0; i < target.patches.size(); ++i) {
        const Patch &p = target.patches[i];
        char lab[96];
        // Four decimals each; 96 characters leave room for three large values and their
        // separators.
        std::snprintf(lab, sizeof lab, "%.4f %.4f %.4f", labs[i][0], labs[i][1], labs[i][2]);
        out << p.id << ' ' << p.cmyk[0] << ' ' << p.cmyk[1] << ' ' << p.cmyk[2] << ' ' << p.cmyk[3] << ' ' << lab
            << '\n';
    }
    out << "END_DATA\n";
    return out.str();
}

}  // namespace swathmeasure
