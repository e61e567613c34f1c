// Wiping copies of secrets before their memory goes back to the allocator.
//
// A connect makes several copies of the password (the input string, the
// keyword table, the output string, the option string).  Each is wiped on
// every path that releases it, so that no freed block keeps the password for
// the next allocation, a core dump or a memory scan to find.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

inline void WipeBytes(void *data, size_t size)
{
    if (data && size)
        explicit_bzero(data, size);
}

// Overwrites a NUL-terminated text in place; NULL is fine.
inline void WipeText(char *text)
{
    if (text)
        WipeBytes(text, strlen(text));
}

// Overwrites the whole buffer of a string, also the part beyond its length
// that an earlier, longer value used, and empties it.
inline void WipeString(std::string &s)
{
    s.resize(s.capacity());
    WipeBytes(s.data(), s.size());
    s.clear();
}

// A string that is wiped when it is replaced or destroyed.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text) : text_(text) {}
    SecretString(const SecretString &) = delete;
    SecretString &operator=(const SecretString &) = delete;
    ~SecretString() { WipeString(text_); }

    void assign(std::string_view text)
    {
        WipeString(text_);
        text_.assign(text);
    }
    void wipe() { WipeString(text_); }

    std::string &str() { return text_; }
    const std::string &str() const { return text_; }
    const char *c_str() const { return text_.c_str(); }

private:
    std::string text_;
};
