// Which addresses the environment may point the application at.
#include <cloud/ServiceAddress.h>

#include <gtest/gtest.h>

namespace
{
struct AddressCase
{
    const char* value;
    bool allowed;
};

void PrintTo (const AddressCase& c, std::ostream* out) { *out << '"' << c.value << '"'; }

class ServiceAddress : public ::testing::TestWithParam<AddressCase> {};
} // namespace

TEST_P (ServiceAddress, OnlyALoopbackHostIsTaken)
{
    const auto& c = GetParam();
    const juce::String value (c.value);
    EXPECT_EQ (zvl::loopbackServiceUrl (value), c.allowed ? value : juce::String());
}

INSTANTIATE_TEST_SUITE_P (Addresses, ServiceAddress, ::testing::Values (
    AddressCase { "http://127.0.0.1:8787", true },
    AddressCase { "http://127.0.0.1", true },
    AddressCase { "https://localhost/api-base", true },
    AddressCase { "HTTP://LOCALHOST:8787", true },
    AddressCase { "http://[::1]:8787", true },
    AddressCase { "http://[::1]", true },
    AddressCase { "http://127.0.0.1:8787/", true },
    AddressCase { "http://127.0.0.1.evil.com", false },
    AddressCase { "http://127.0.0.1.evil.com:8787", false },
    AddressCase { "http://localhost@evil", false },
    AddressCase { "http://127.0.0.1:8787@evil.example", false },
    AddressCase { "http://evil.example#@127.0.0.1", false },
    AddressCase { "http://evil.example?127.0.0.1", false },
    AddressCase { "http://evil.example/127.0.0.1", false },
    AddressCase { "http://localhost.evil.example", false },
    AddressCase { "http://localhost.", false },
    AddressCase { "http://127.0.0.1\\@evil.example", false },
    AddressCase { "http://127.0.0.1 .evil.example", false },
    AddressCase { "http://127.0.0.1:port", false },
    AddressCase { "http://127.0.0.1:", false },
    AddressCase { "http://[::1].evil.example", false },
    AddressCase { "http://[::ffff:127.0.0.1]", false },
    AddressCase { "http://::1", false },
    AddressCase { "http://0x7f000001", false },
    AddressCase { "http://2130706433", false },
    AddressCase { "http://%31%32%37.0.0.1", false },
    AddressCase { "https://api.vesk.example", false },
    AddressCase { "ftp://127.0.0.1", false },
    AddressCase { "file:///etc/hostname", false },
    AddressCase { "127.0.0.1:8787", false },
    AddressCase { "", false }));
