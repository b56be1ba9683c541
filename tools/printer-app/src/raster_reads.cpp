#include "raster_reads.h"

#include <dlfcn.h>

#include <cups/raster.h>

namespace printerapp {

namespace {

thread_local uint64_t failed_reads = 0;
// The stream whose data ended on this thread: PAPPL goes on reading the
// rest of the page from it, and each further read of the client's
// connection would wait out its timeout (60 s) for data that is not coming.
thread_local cups_raster_t *ended_stream = nullptr;

template <typename Fn>
Fn Libcups(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

uint64_t FailedRasterReads() { return failed_reads; }

}  // namespace printerapp

// libcups' own, counted: a read that returns fewer bytes than asked for
// (0) is data the page did not have, and the stream has ended for good.
extern "C" unsigned cupsRasterReadPixels(cups_raster_t *r, unsigned char *p, unsigned len) {
    using ReadPixels = unsigned (*)(cups_raster_t *, unsigned char *, unsigned);
    static const ReadPixels real = printerapp::Libcups<ReadPixels>("cupsRasterReadPixels");
    const unsigned n = r != printerapp::ended_stream && real ? real(r, p, len) : 0;
    if (n < len) {
        ++printerapp::failed_reads;
        printerapp::ended_stream = r;
    }
    return n;
}

// A closed stream's address may be a new stream's.
extern "C" void cupsRasterClose(cups_raster_t *r) {
    using Close = void (*)(cups_raster_t *);
    static const Close real = printerapp::Libcups<Close>("cupsRasterClose");
    if (r == printerapp::ended_stream) printerapp::ended_stream = nullptr;
    if (real) real(r);
}
