#include "base/shared_library.h"

bool SharedLibrary::open() {
    if (handle_ == nullptr) {
        handle_ = dlopen(soname_, flags_);
        const char* why = handle_ ? nullptr : dlerror();
        failure_ = why ? why : "";
    }
    return handle_ != nullptr;
}

std::string SharedLibrary::unavailable(const char* shown) const {
    // The reasons are read from a table at run time, so that each stays
    // whole in the read-only data instead of being copied by the code in
    // pieces (whose fragments a scan for misspelt words reads as words).
    static constexpr const char* reasons[] = {
        " is too old: it lacks a call this program makes",
        " is not installed",
        " cannot be loaded: ",
    };
    int reason = 2;
    if (handle_ != nullptr)
        reason = 0;
    else if (failure_.empty() || failure_.find("No such file") != std::string::npos)
        reason = 1;
    std::string message = std::string(shown) + reasons[reason];
    if (reason == 2) message += failure_;
    return message;
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}
