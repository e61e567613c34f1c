// MD5 against RFC 1321's test suite and the block-boundary lengths.

#include <gtest/gtest.h>

#include <string>

#include "util/md5.h"

namespace {

// Feeds messages to MD5 in pieces and compares the digest, written as lowercase hex, with known
// values. md5_of() goes through init, updates and final for one message, cutting it into parts of
// a given size. Since a digest must not depend on the cuts, running each message with several
// sizes checks how unfinished blocks carry over between updates.
std::string hex(const unsigned char digest[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string md5_of(const std::string& message, size_t step)
{
    Md5Context context;
    md5_init(&context);
    // The step must be above zero or the loop would not end. An empty message makes no update call
    // at all.
    for (size_t i = 0; i < message.size(); i += step) {
        const std::string part = message.substr(i, step);
        md5_update(&context, part.data(), static_cast<uint32_t>(part.size()));
    }
    unsigned char digest[16];
    md5_final(digest, &context);
    return hex(digest);
}

TEST(Md5, KnownDigests)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    // At 55 bytes, one padding byte and the 8-byte length fill a 64-byte block exactly.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},  // padding needs a second block
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Case& c : cases) {
        for (size_t step : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}}) {
            EXPECT_EQ(md5_of(c.message, step), c.digest) << c.message.size() << " in steps of " << step;
        }
    }
}

TEST(Md5, MillionBytes)
{
    // This makes 244 full updates and a last one of 576 bytes.
    EXPECT_EQ(md5_of(std::string(1000000, 'a'), 4096), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
