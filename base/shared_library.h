// A shared library opened at run time, so that a program that never needs
// it never loads it and the libraries it pulls in. The soname comes from the
// build (cmake/shared_library.cmake reads it from the library that
// pkg-config names, and checks that library's version against its header),
// never written by hand. Opened on the first open() and kept for the life
// of the process.
#pragma once

#include <dlfcn.h>

#include <string>

class SharedLibrary {
public:
    // `flags` as dlopen takes them; RTLD_LOCAL keeps the library's symbols
    // out of the way of everything loaded later.
    explicit SharedLibrary(const char* soname, int flags = RTLD_NOW | RTLD_LOCAL)
        : soname_(soname), flags_(flags) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Opens the library if it is not open yet; false where it is missing.
    bool open();
    // Points `function` at the library's function `name` (the library must
    // be open); false, and a null pointer, where it has none.
    template <typename Function>
    bool find(Function*& function, const char* name) const {
        function = reinterpret_cast<Function*>(symbol(name));
        return function != nullptr;
    }
    const char* soname() const { return soname_; }
    // Why the library cannot be used, for a message that names it as
    // `shown` (its name and package): not installed, what kept it from
    // loading (no memory left, a broken file), or a call it lacks.
    std::string unavailable(const char* shown) const;

private:
    void* symbol(const char* name) const;

    const char* soname_;
    int flags_;
    void* handle_ = nullptr;
    std::string failure_;  // dlopen's reason, where it failed
};
