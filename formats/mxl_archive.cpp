/*
 * Packs a MusicXML text into a zip archive built in memory and hands back its bytes. write_mxl
 * loads libzip on first use, opens an archive over a growing buffer, adds three entries, closes it
 * and reads the buffer back. Closing is what writes the archive, so the entries' bytes have to
 * live until then and reading has to wait for it. Ownership moves along the way: the archive takes
 * over each source it accepts, while one extra reference keeps the buffer alive past the close.
 */
#include "formats/mxl_archive.h"

#include <zip.h>

#include "base/shared_library.h"

// The function pointers below take their types from zip.h, so a library of another version could
// be called with the wrong signatures.
static_assert(LIBZIP_VERSION_MAJOR == ZIMBELA_LIBZIP_VERSION_MAJOR && LIBZIP_VERSION_MINOR == ZIMBELA_LIBZIP_VERSION_MINOR,
              "zip.h is not the header of the libzip that pkg-config names");

namespace {

constexpr std::string_view MIMETYPE = "application/vnd.recordare.musicxml";

// The libzip calls we make, found in the library when the first compressed
// score is written: a program that writes none never loads it and the
// compression libraries it pulls in.
struct ZipLibrary {
    SharedLibrary library{ZIMBELA_LIBZIP_SONAME};
    // Null until load() has found it, as are the pointers that follow. decltype ties each to its
    // declaration in zip.h, but the names given to load() are plain strings that the compiler
    // can't match to them.
    decltype(&zip_error_init) error_init = nullptr;
    decltype(&zip_error_fini) error_fini = nullptr;
    decltype(&zip_error_strerror) error_strerror = nullptr;
    decltype(&zip_strerror) strerror = nullptr;
    decltype(&zip_source_buffer_create) source_buffer_create = nullptr;
    decltype(&zip_source_buffer) source_buffer = nullptr;
    decltype(&zip_source_keep) source_keep = nullptr;
    decltype(&zip_source_free) source_free = nullptr;
    decltype(&zip_source_stat) source_stat = nullptr;
    decltype(&zip_source_error) source_error = nullptr;
    decltype(&zip_source_open) source_open = nullptr;
    decltype(&zip_source_read) source_read = nullptr;
    decltype(&zip_source_close) source_close = nullptr;
    decltype(&zip_open_from_source) open_from_source = nullptr;
    decltype(&zip_file_add) file_add = nullptr;
    decltype(&zip_set_file_compression) set_file_compression = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_close) close = nullptr;
    bool loaded = false;

    bool load() {
        if (loaded) return true;
        // Stops at the first name that is missing and leaves loaded false, so a later call tries
        // again from the start. Some pointers may be set by then, which is why callers go by the
        // result.
        loaded = library.open() &&
                 library.find(error_init, "zip_error_init") &&
                 library.find(error_fini, "zip_error_fini") &&
                 library.find(error_strerror, "zip_error_strerror") &&
                 library.find(strerror, "zip_strerror") &&
                 library.find(source_buffer_create, "zip_source_buffer_create") &&
                 library.find(source_buffer, "zip_source_buffer") &&
                 library.find(source_keep, "zip_source_keep") &&
                 library.find(source_free, "zip_source_free") &&
                 library.find(source_stat, "zip_source_stat") &&
                 library.find(source_error, "zip_source_error") &&
                 library.find(source_open, "zip_source_open") &&
                 library.find(source_read, "zip_source_read") &&
                 library.find(source_close, "zip_source_close") &&
                 library.find(open_from_source, "zip_open_from_source") &&
                 library.find(file_add, "zip_file_add") &&
                 library.find(set_file_compression, "zip_set_file_compression") &&
                 library.find(discard, "zip_discard") &&
                 library.find(close, "zip_close");
        return loaded;
    }
};

// Shared by the functions below, which call through it unchecked; write_mxl has to see load()
// succeed before it uses them.
ZipLibrary libzip;

std::string container_xml() {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container>\n  <rootfiles>\n    <rootfile full-path=\"";
    // The same constant names the entry in write_mxl, so that the path given here leads to the
    // score.
    out += MXL_SCORE_NAME;
    out += "\" media-type=\"application/vnd.recordare.musicxml+xml\"/>\n  </rootfiles>\n</container>\n";
    return out;
}

// Adds the bytes (which must outlive the archive's close) as an entry.
bool add(zip_t* archive, const char* name, std::string_view bytes, bool stored, std::string& error) {
    // The last argument, 0, leaves the bytes with the caller: libzip neither copies nor frees
    // them.
    zip_source_t* source = libzip.source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source) {
        error = libzip.strerror(archive);
        return false;
    }
    const zip_int64_t index = libzip.file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A source that was refused is still ours to free. Once accepted it belongs to the
        // archive, so the failure further down must not free it.
        libzip.source_free(source);
        error = libzip.strerror(archive);
        return false;
    }
    const zip_int32_t method = stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    // 9 is the strongest deflate level; a stored entry makes no use of it.
    if (libzip.set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 9) != 0) {
        error = libzip.strerror(archive);
        return false;
    }
    return true;
}

// The in-memory archive's bytes, once it is closed.
bool read_back(zip_source_t* made, std::vector<uint8_t>& out, std::string& error) {
    zip_stat_t st;
    // The size is needed before the read to make room in out, so a source that doesn't report one
    // counts as a failure.
    if (libzip.source_stat(made, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || libzip.source_open(made) != 0) {
        error = libzip.error_strerror(libzip.source_error(made));
        return false;
    }
    out.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t got = libzip.source_read(made, out.data(), out.size());
    // Closed before the result is judged, so that a short read closes it too. On failure out has
    // already been resized and holds nothing of use.
    libzip.source_close(made);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
        error = "the archive cannot be read back";
        return false;
    }
    return true;
}

}  // namespace

bool write_mxl(std::string_view musicxml, std::vector<uint8_t>& out, std::string& error) {
    if (!libzip.load()) {
        error = libzip.library.unavailable("libzip (libzip4)");
        return false;
    }
    zip_error_t zerror;
    libzip.error_init(&zerror);
    // The archive is made in memory, so that the caller writes it out whole.
    zip_source_t* buffer = libzip.source_buffer_create(nullptr, 0, 0, &zerror);
    if (!buffer) {
        // The text is copied into error before the fini, which may free what it points to.
        error = libzip.error_strerror(&zerror);
        libzip.error_fini(&zerror);
        return false;
    }
    // Two references from here on: one passes to the archive on opening, the other is ours until
    // the end.
    libzip.source_keep(buffer);  // the archive's close would free it otherwise
    zip_t* archive = libzip.open_from_source(buffer, ZIP_TRUNCATE, &zerror);
    if (!archive) {
        error = libzip.error_strerror(&zerror);
        libzip.error_fini(&zerror);
        libzip.source_free(buffer);  // the reference the open did not take
        libzip.source_free(buffer);
        return false;
    }
    libzip.error_fini(&zerror);
    // Named rather than passed as a temporary, since closing the archive still reads it.
    const std::string container = container_xml();
    // The entries go in this order, and the first failure skips the rest and keeps its reason in
    // error.
    bool ok = add(archive, "mimetype", MIMETYPE, true, error) &&
              add(archive, "META-INF/container.xml", container, false, error) &&
              add(archive, MXL_SCORE_NAME, musicxml, false, error);
    if (ok && libzip.close(archive) != 0) {
        error = libzip.strerror(archive);
        ok = false;
    }
    // A successful close has freed the archive, but a failed or skipped one has not. Discarding
    // drops it unwritten, after its error text has been copied.
    if (!ok) libzip.discard(archive);
    ok = ok && read_back(buffer, out, error);
    libzip.source_free(buffer);
    return ok;
}
