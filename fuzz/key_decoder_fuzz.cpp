// libFuzzer target for the key decoder: whatever bytes the terminal sends,
// the keys are the same whether the bytes come whole or in pieces (each
// within the Escape window of the one before, the program looking for more
// between them); nothing is decided before the window after the last byte
// ends and nothing waits once it has; there are no more keys than bytes; a
// cursor report comes only while one is asked for; and every character is a
// Unicode scalar value (in UTF-8 and in the locale's encoding, C.UTF-8).
//
// The first byte chooses the encoding (bit 0), whether a cursor report is
// asked for (bit 1) and seeds the pieces; the rest are the terminal's bytes.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "key decoder fuzz: %s\n", what);
    std::abort();
}

struct Setting {
    TextEncoding encoding;
    bool report_expected;
};

KeyDecoder make_decoder(const Setting& setting) {
    KeyDecoder decoder;
    decoder.set_encoding(setting.encoding);
    decoder.expect_cursor_report(setting.report_expected);
    return decoder;
}

// After the last byte came at last_ns: a look just before the window ends
// decides nothing, a look when it ends leaves nothing waiting.
void finish(KeyDecoder& decoder, uint64_t last_ns, std::vector<DecodedKey>& out) {
    std::size_t before = out.size();
    decoder.expire(last_ns + ESCAPE_WINDOW_NS - 1, out);
    if (out.size() != before) fail("a key decided before the Escape window ended");
    decoder.expire(last_ns + ESCAPE_WINDOW_NS, out);
    if (decoder.deadline_ns() != 0 || decoder.key_pending() || decoder.pasting())
        fail("something still waits after the Escape window");
}

std::vector<DecodedKey> whole(const Setting& setting, std::span<const uint8_t> bytes) {
    KeyDecoder decoder = make_decoder(setting);
    std::vector<DecodedKey> out;
    decoder.feed(bytes, 0, out);
    finish(decoder, 0, out);
    return out;
}

// Pieces of 1 to max_piece bytes, the gap before each under the window.
std::vector<DecodedKey> in_pieces(const Setting& setting, std::span<const uint8_t> bytes, uint32_t seed,
                                  std::size_t max_piece) {
    KeyDecoder decoder = make_decoder(setting);
    std::vector<DecodedKey> out;
    uint64_t now = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        seed = seed * 1664525u + 1013904223u;
        std::size_t n = 1 + (seed >> 8) % max_piece;
        if (n > bytes.size() - at) n = bytes.size() - at;
        if (at > 0) now += (seed >> 4) % ESCAPE_WINDOW_NS;
        std::size_t before = out.size();
        decoder.expire(now, out);  // the program looked, and nothing more had come
        if (out.size() != before) fail("a look within the window decided a key");
        decoder.feed(bytes.subspan(at, n), now, out);
        uint64_t deadline = decoder.deadline_ns();
        if (deadline != 0 && deadline != now + ESCAPE_WINDOW_NS) fail("a deadline not a window after the last byte");
        at += n;
    }
    finish(decoder, now, out);
    return out;
}

void check_keys(const std::vector<DecodedKey>& keys, const Setting& setting, std::size_t byte_count) {
    if (keys.size() > byte_count) fail("more keys than bytes");
    for (const DecodedKey& k : keys) {
        if (k.key == InputKey::CursorReport && !setting.report_expected) fail("a cursor report nobody asked for");
        if (k.key != InputKey::Character) continue;
        if (k.ch > 0x10FFFF || (k.ch >= 0xD800 && k.ch <= 0xDFFF)) fail("a character that is no Unicode scalar");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) fail("no C.UTF-8 locale");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Setting setting{data[0] & 1 ? TextEncoding::Locale : TextEncoding::Utf8, (data[0] & 2) != 0};
    std::span<const uint8_t> bytes(data + 1, size - 1);
    const std::vector<DecodedKey> keys = whole(setting, bytes);
    check_keys(keys, setting, bytes.size());
    const uint32_t seed = data[0] * 2654435761u + static_cast<uint32_t>(size);
    if (in_pieces(setting, bytes, seed, 1) != keys) fail("other keys when the bytes come one by one");
    if (in_pieces(setting, bytes, seed, 7) != keys) fail("other keys when the bytes come in pieces");
    return 0;
}
