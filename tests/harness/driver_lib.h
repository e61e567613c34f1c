// Direct access to a built driver library, without a Driver Manager: the
// library is loaded with dlopen and its exports are called as they stand.
// Used for what a Driver Manager would answer itself (bad handles, sequence
// errors, lengths) and for the XA switch.
#pragma once

#include <string>

namespace vnxtest {

class DriverLib {
public:
    explicit DriverLib(bool unicode);
    explicit DriverLib(const std::string &path);
    ~DriverLib();
    DriverLib(const DriverLib &) = delete;
    DriverLib &operator=(const DriverLib &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string &error() const { return error_; }
    const std::string &path() const { return path_; }

    // Address of an export, nullptr when the library does not export it.
    void *symbol(const char *name) const;

    // Typed lookup: lib.fn<decltype(&SQLAllocHandle)>("SQLAllocHandle").
    template <typename Fn>
    Fn fn(const char *name) const
    {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    std::string path_;
    std::string error_;
    void *handle_ = nullptr;
};

}  // namespace vnxtest
