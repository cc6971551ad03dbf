// libpulse, loaded at run time for the PulseAudio output (included only
// where the build has libpulse's headers).
#pragma once

#include <pulse/pulseaudio.h>

#include "base/shared_library.h"

// The libpulse calls we make, found in the library once it is loaded: the
// editor loads libpulse and the dozens of libraries it pulls in only on the
// start thread, while the title shows, never before its first frame.
#define PULSE_CALLS(X) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_get_sink_info_by_index) \
    X(pa_context_get_state) \
    X(pa_context_new) \
    X(pa_context_set_state_callback) \
    X(pa_context_unref) \
    X(pa_operation_unref) \
    X(pa_stream_connect_playback) \
    X(pa_stream_cork) \
    X(pa_stream_disconnect) \
    X(pa_stream_flush) \
    X(pa_stream_get_buffer_attr) \
    X(pa_stream_get_device_index) \
    X(pa_stream_get_state) \
    X(pa_stream_new) \
    X(pa_stream_set_state_callback) \
    X(pa_stream_set_write_callback) \
    X(pa_stream_unref) \
    X(pa_stream_writable_size) \
    X(pa_stream_write) \
    X(pa_threaded_mainloop_free) \
    X(pa_threaded_mainloop_get_api) \
    X(pa_threaded_mainloop_lock) \
    X(pa_threaded_mainloop_new) \
    X(pa_threaded_mainloop_signal) \
    X(pa_threaded_mainloop_start) \
    X(pa_threaded_mainloop_stop) \
    X(pa_threaded_mainloop_unlock) \
    X(pa_threaded_mainloop_wait) \

struct PulseLibrary {
#define PULSE_POINTER(name) decltype(&::name) name = nullptr;
    PULSE_CALLS(PULSE_POINTER)
#undef PULSE_POINTER
    bool loaded = false;

    // False where libpulse is not installed (or lacks a call). Kept loaded
    // for the life of the process.
    bool load() {
        if (loaded) return true;
        static SharedLibrary library{ZIMBELA_PULSE_SONAME};
        if (!library.open()) return false;
        bool ok = true;
#define PULSE_FIND(name) ok = library.find(name, #name) && ok;
        PULSE_CALLS(PULSE_FIND)
#undef PULSE_FIND
        loaded = ok;
        return ok;
    }
};
