/*
 * Looks only at environment variables and socket files, without connecting, so a socket file left
 * by a dead server still counts. The name one entry point sets is recognised by the other, which
 * rebuilds the same string.
 */
#include "sound/sound_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

bool is_socket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Unset and empty both come back as an empty string.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Where the user's own server listens.
std::string user_socket() {
    std::string runtime = variable("XDG_RUNTIME_DIR");
    // User 1000 ends up with /run/user/1000/pulse/native.
    if (runtime.empty()) runtime = "/run/user/" + std::to_string(getuid());
    return runtime + "/pulse/native";
}

bool socket_in_sight() {
    const std::string runtime = variable("PULSE_RUNTIME_PATH");
    if (!runtime.empty() && is_socket(runtime + "/native")) return true;
    if (is_socket(user_socket())) return true;
    // The system-wide server's.
    return is_socket("/run/pulse/native") || is_socket("/var/run/pulse/native");
}

}  // namespace

void sound_server_name_if_none() {
    if (!variable("PULSE_SERVER").empty() || socket_in_sight()) return;
    // The 1 overwrites: a PULSE_SERVER that is set but empty gets here too and would otherwise
    // stay empty.
    setenv("PULSE_SERVER", ("unix:" + user_socket()).c_str(), 1);
}

bool sound_server_in_sight() {
    const std::string named = variable("PULSE_SERVER");
    if (named.empty()) return socket_in_sight();
    // One we named ourselves counts once its socket is there.
    return named != "unix:" + user_socket() || is_socket(user_socket());
}
