#include "printer_attributes.h"

#include <cstdio>
#include <iterator>

namespace printerapp {

namespace {

// Set-Printer-Attributes takes these (PAPPL's own handling of the operation).
const char *const kPrinterSettable[] = {"printer-geo-location", "printer-location", "printer-organization",
                                        "printer-organizational-unit"};
// Set-Job-Attributes takes these (the application's handling of it).
const char *const kJobSettable[] = {"job-hold-until"};
const char *const kRenderingIntents[] = {"auto", "perceptual", "relative", "relative-bpc", "saturation",
                                         "absolute"};

struct Ink {
    pappl_supply_color_t color;
    const char *name;
};
constexpr Ink kInks[] = {{PAPPL_SUPPLY_COLOR_CYAN, "Cyan ink"},
                         {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta ink"},
                         {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow ink"},
                         {PAPPL_SUPPLY_COLOR_BLACK, "Black ink"}};
constexpr int kBlackInk = 3;

void AddKeywords(ipp_t *attrs, const char *name, const char *const *values, size_t count) {
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name, static_cast<int>(count), nullptr, values);
}

// The identify action: the printer has no panel, so "display" shows the
// message in the log, where the operator's pages show it.
void Identify(pappl_printer_t *printer, pappl_identify_actions_t, const char *message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify: %s", message && *message ? message : "(no message)");
}

}  // namespace

ipp_t *ExtraPrinterAttributes() {
    ipp_t *attrs = ippNew();
    AddKeywords(attrs, "printer-settable-attributes-supported", kPrinterSettable, std::size(kPrinterSettable));
    AddKeywords(attrs, "job-settable-attributes-supported", kJobSettable, std::size(kJobSettable));
    AddKeywords(attrs, "print-rendering-intent-supported", kRenderingIntents, std::size(kRenderingIntents));
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    // Get-Notifications: how long events are kept for a client that polls.
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "ippget-event-life", 300);
    // The roll is printed on one side only; PWG raster's back side is never used.
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    return attrs;
}

void SetConformanceDefaults(pappl_pr_driver_data_t *d) {
    // A roll has no orientation of its own; pages are placed as they come.
    d->orient_default = IPP_ORIENT_PORTRAIT;
    d->identify_cb = Identify;
    d->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    d->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    d->has_supplies = true;
}

void SetSupplies(pappl_printer_t *printer, bool black_only) {
    pappl_supply_t supplies[std::size(kInks)] = {};
    int count = 0;
    for (int i = black_only ? kBlackInk : 0; i < int(std::size(kInks)); ++i) {
        pappl_supply_t &s = supplies[count++];
        s.color = kInks[i].color;
        std::snprintf(s.description, sizeof s.description, "%s", kInks[i].name);
        s.is_consumed = true;
        s.level = -1;  // the board does not report ink levels
        s.type = PAPPL_SUPPLY_TYPE_INK;
    }
    papplPrinterSetSupplies(printer, count, supplies);
}

}  // namespace printerapp
