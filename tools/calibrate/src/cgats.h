// CGATS text files as colour tools exchange them: a target (.ti1) that
// names each patch's device values, and a measurement (.ti3) that adds what
// an instrument read. Only the first table of a file is read: that is
// where the patches are.
#pragma once

#include <string>
#include <vector>

namespace calibrate {

struct CgatsTable {
    std::vector<std::string> fields;             // the names of DATA_FORMAT
    std::vector<std::vector<std::string>> rows;  // one value per field

    // The field's column, or -1 when the table has none of that name.
    int Column(const std::string &field) const;
};

// False, with one sentence naming the file in *error, when it cannot be read
// or holds no table.
bool ReadCgats(const std::string &path, CgatsTable *table, std::string *error);

}  // namespace calibrate
