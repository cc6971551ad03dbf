#include "base/shared_library.h"

bool SharedLibrary::open() {
    if (handle_ == nullptr) handle_ = dlopen(soname_, flags_);
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}
