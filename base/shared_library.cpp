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
    if (handle_ != nullptr) return std::string(shown) + " is too old: it lacks a call this program makes";
    if (failure_.empty() || failure_.find("No such file") != std::string::npos)
        return std::string(shown) + " is not installed";
    return std::string(shown) + " cannot be loaded: " + failure_;
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}
