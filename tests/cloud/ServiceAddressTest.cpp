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

namespace
{
struct ChoiceCase
{
    const char* fromEnvironment;
    const char* used;
    bool warns;
};

void PrintTo (const ChoiceCase& c, std::ostream* out) { *out << '"' << c.fromEnvironment << '"'; }

class ServiceUrlChoice : public ::testing::TestWithParam<ChoiceCase> {};

constexpr const char* builtAddress = "https://api.vesk.example";
} // namespace

// A real service's recipe builds with its address and starts with the same address in the
// variable: that is no conflict, and only an address that is neither this machine's nor the
// built one is refused, with a line that says which address is used instead.
TEST_P (ServiceUrlChoice, TheBuiltAddressAndThisMachineAreTakenAndAnythingElseIsRefusedAloud)
{
    const auto& c = GetParam();
    const auto choice = zvl::chooseServiceUrl (c.fromEnvironment, builtAddress);
    EXPECT_EQ (choice.url, juce::String (c.used));
    if (c.warns)
    {
        EXPECT_TRUE (choice.warning.startsWith ("VESK_SERVICE_URL ignored")) << choice.warning;
        EXPECT_TRUE (choice.warning.contains (juce::String ("Using ") + builtAddress + ".")) << choice.warning;
    }
    else
    {
        EXPECT_EQ (choice.warning, juce::String()) << "nothing to say";
    }
}

INSTANTIATE_TEST_SUITE_P (Choices, ServiceUrlChoice, ::testing::Values (
    ChoiceCase { "", builtAddress, false },
    ChoiceCase { "https://api.vesk.example", builtAddress, false },
    ChoiceCase { "https://api.vesk.example/", builtAddress, false },
    ChoiceCase { "HTTPS://API.Vesk.Example", builtAddress, false },
    ChoiceCase { "http://127.0.0.1:8787", "http://127.0.0.1:8787", false },
    ChoiceCase { "http://localhost:8787/base", "http://localhost:8787/base", false },
    ChoiceCase { "https://service.elsewhere.example", builtAddress, true },
    ChoiceCase { "http://api.vesk.example", builtAddress, true },
    ChoiceCase { "https://api.vesk.example:8443", builtAddress, true },
    ChoiceCase { "https://api.vesk.example/other", builtAddress, true },
    ChoiceCase { "https://api.vesk.example.evil.example", builtAddress, true },
    ChoiceCase { "https://api.vesk.example@evil.example", builtAddress, true },
    ChoiceCase { "https://api.vesk.example /", builtAddress, true },
    ChoiceCase { "api.vesk.example", builtAddress, true }));
