// The files a user hands the calibration tools and the front ends: a
// measurement or target in CGATS text (.ti1, .ti3, from any instrument's
// software), and a media setting (JSON), each of any content.
#include "cgats.h"
#include "fuzz_input.h"
#include "media_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in{data, size};
    const uint8_t which = in.Byte();
    const std::vector<uint8_t> bytes = in.Rest();
    std::string error;
    if (which & 1) {
        const std::string path = fuzz::HiddenFile("setting.json");
        fuzz::WriteBytes(path, bytes.data(), bytes.size());
        frontend::MediaSetting setting;
        if (!frontend::LoadMediaSetting(path, &setting, &error)) return 0;
        // A setting that loads applies at any mode without fault.
        frontend::ColourOptions options;
        if (frontend::FindMode(setting, 720, 720) &&
            !frontend::ApplyMediaSetting(setting, 720, 720, 12, &options, &error))
            std::abort();
        return 0;
    }
    const std::string path = fuzz::HiddenFile("measurement.ti3");
    fuzz::WriteBytes(path, bytes.data(), bytes.size());
    calibrate::CgatsTable table;
    if (calibrate::ReadCgats(path, &table, &error)) {
        // Every row holds a value for every field.
        for (const auto &row : table.rows)
            if (row.size() != table.fields.size()) std::abort();
    }
    return 0;
}
