/*
 * Packs a MusicXML document into a zip archive held in memory: a mimetype entry, a container file
 * that names the score, and the score itself. write_mxl adds the three entries, closes the
 * archive, which writes the zip into a buffer source, and then reads that buffer back into out.
 * The buffer is counted by reference, so it must be kept once more to outlast the archive.
 * Failures return false with the library's message or our own in error.
 */
#include "transfer/mxl_archive.h"

#include <zip.h>

#include <cstdio>
#include <memory>

namespace {

constexpr std::string_view MIMETYPE = "application/vnd.recordare.musicxml";

std::string container_xml() {
    // The path comes from the same constant as the score's entry name; readers find the score
    // through it, so the two must agree.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<container>\n"
                       "  <rootfiles>\n"
                       "    <rootfile full-path=\"") +
           MXL_SCORE_NAME +
           "\" media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
           "  </rootfiles>\n"
           "</container>\n";
}

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// Adds the bytes (which must outlive the archive's close) as an entry.
bool add(zip_t* archive, const char* name, std::string_view bytes, bool stored, std::string& error) {
    // The closing 0 leaves the bytes in the caller's hands; libzip does not free them.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source) {
        error = zip_strerror(archive);
        return false;
    }
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The archive owns the source only once the add succeeds; after that, freeing it here
        // would free it twice.
        zip_source_free(source);
        error = zip_strerror(archive);
        return false;
    }
    const zip_int32_t method = stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 9) != 0) {
        error = zip_strerror(archive);
        return false;
    }
    return true;
}

}  // namespace

bool write_mxl(std::string_view musicxml, std::vector<uint8_t>& out, std::string& error) {
    zip_error_t zerror;
    zip_error_init(&zerror);
    // The archive is made in memory, so that the caller writes it out whole.
    std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &zerror));
    if (!buffer) {
        error = zip_error_strerror(&zerror);
        zip_error_fini(&zerror);
        return false;
    }
    zip_source_keep(buffer.get());  // the archive's close would free it otherwise
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &zerror);
    if (!archive) {
        zip_source_free(buffer.get());  // the reference the open did not take
        error = zip_error_strerror(&zerror);
        zip_error_fini(&zerror);
        return false;
    }
    zip_error_fini(&zerror);
    const std::string container = container_xml();
    // The mimetype goes first and uncompressed, so its text can be read near the start of the
    // file. The first failure stops the chain and keeps its message.
    const bool added = add(archive, "mimetype", MIMETYPE, true, error) &&
                       add(archive, "META-INF/container.xml", container, false, error) &&
                       add(archive, MXL_SCORE_NAME, musicxml, false, error);
    if (!added) {
        zip_discard(archive);
        return false;
    }
    if (zip_close(archive) != 0) {
        // A failed close leaves the archive open. Its message is fetched before the discard, which
        // frees the archive.
        error = zip_strerror(archive);
        zip_discard(archive);
        return false;
    }

    zip_source_t* made = buffer.get();
    zip_stat_t st;
    // The size counts only if its flag is set; out is sized from it before the read.
    if (zip_source_stat(made, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(made) != 0) {
        error = zip_error_strerror(zip_source_error(made));
        return false;
    }
    out.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t got = zip_source_read(made, out.data(), out.size());
    zip_source_close(made);
    // A short read is a failure too; out may then hold incomplete bytes.
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
        error = "the archive cannot be read back";
        return false;
    }
    return true;
}
